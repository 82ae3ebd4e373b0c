/*
 * Checks the text of a printing-tab number box when the user leaves it after an edit or presses
 * Enter in it: a text the box cannot accept is replaced by the reset text, then the follow-up runs
 * and the change flag is cleared. NumberBoxEvents is an event filter that passes a line edit's
 * focus-out and Enter presses to the exit and key-down callbacks.
 */
#include "printing/NumberBoxes.h"

#include "app/Dialogs.h"
#include "printing/core/Envelope.h"
#include "printing/core/LabelSheet.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace morvane {

namespace {
void checkNumberBox(const NumberBox& b) {
    // A width or height box of an envelope accepts only text EnvelopeSizeValue can read; every
    // other box takes what IsFloatText accepts.
    const bool accepted = b.sizeBox ? EnvelopeSizeValue(b.box->text()).has_value() : IsFloatText(b.box->text());
    if (!accepted) b.box->setText(b.resetText);
    // The follow-up runs whether or not the text was reset.
    if (b.followUp) b.followUp();
    *b.flag = false;
}
}  // namespace

void NumberBoxExit(const NumberBox& b) {
    if (*b.flag) checkNumberBox(b);
}

void NumberBoxKeyDown(const NumberBox& b, int& key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return;
    // Zeroing the key before the check is what tells the event filter to swallow the press.
    key = 0;
    checkNumberBox(b);
}

NumberBoxEvents::NumberBoxEvents(QLineEdit* box, std::function<void()> exit, std::function<void(int&)> keyDown)
    : QObject(box), exit_(std::move(exit)), keyDown_(std::move(keyDown)) {
    // The filter is a child of the box, so it goes when the box is deleted.
    box->installEventFilter(this);
}

bool NumberBoxEvents::eventFilter(QObject*, QEvent* e) {
    if (e->type() == QEvent::FocusOut) {
        // Only a move of the focus to another control is leaving the box.
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        // Losing focus because the window was deactivated or a popup opened does not count as
        // leaving.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) guarded(exit_);
    } else if (e->type() == QEvent::KeyPress) {
        int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            guarded([&] { keyDown_(key); });
            // The press is consumed only when the handler zeroed the key.
            return key == 0;
        }
    }
    return false;
}

}  // namespace morvane
