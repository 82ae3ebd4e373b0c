#pragma once
// Leaving an edit box and pressing Enter in it, as the box's exit and
// key-down handlers see them.

#include "app/Dialogs.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QObject>

#include <functional>

namespace morvane {

class EditBoxEvents : public QObject {
public:
    EditBoxEvents(QLineEdit* box, std::function<void()> exit, std::function<void(int&)> keyDown)
        : QObject(box), exit_(std::move(exit)), keyDown_(std::move(keyDown)) {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::FocusOut) {
            // Only a move of the focus to another control is leaving the box.
            const auto reason = static_cast<QFocusEvent*>(e)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) guarded(exit_);
        } else if (e->type() == QEvent::KeyPress) {
            int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                guarded([&] { keyDown_(key); });
                return key == 0;
            }
        }
        return false;
    }

private:
    std::function<void()> exit_;
    std::function<void(int&)> keyDown_;
};

}  // namespace morvane
