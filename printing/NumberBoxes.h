#pragma once
// The number boxes of the printing tabs: each has a change flag, a reset
// text and a follow-up. A change sets the flag; leaving the box after a
// change, or Enter at any time, puts the reset text in place of a text that
// is no number, runs the follow-up and clears the flag.

#include <QObject>
#include <QString>

#include <functional>

class QLineEdit;

namespace morvane {

struct NumberBox {
    QLineEdit* box;
    bool* flag;
    QString resetText;
    std::function<void()> followUp;
    bool sizeBox = false;  // an envelope's width or height
};

// Exit: only after an edit.
void NumberBoxExit(const NumberBox& b);
// Enter (Qt::Key_Return or Qt::Key_Enter): always checked, and the key is
// set to 0 so it goes no further. Other keys do nothing.
void NumberBoxKeyDown(const NumberBox& b, int& key);

// Leaving a box and pressing Enter in it, delivered to the box's exit and
// key-down handlers (each run guarded). Owned by the box.
class NumberBoxEvents : public QObject {
public:
    NumberBoxEvents(QLineEdit* box, std::function<void()> exit, std::function<void(int&)> keyDown);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    std::function<void()> exit_;
    std::function<void(int&)> keyDown_;
};

}  // namespace morvane
