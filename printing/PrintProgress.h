#pragma once
// The progress of a long print in the printing panel: a bar and a cancel
// button that show while the print runs. Now and then the window gets to
// repaint and to take a click on the cancel button; every other click, key
// and close request of the application is held back meanwhile, so nothing
// can change the report or the work query under the print.

#include <QElapsedTimer>
#include <QObject>

class QProgressBar;
class QPushButton;
class QWidget;

namespace morvane {

class PrintProgressShown : public QObject {
public:
    PrintProgressShown(QWidget* row, QProgressBar* bar, QPushButton* cancel);
    ~PrintProgressShown() override;

    // `done` of `total` printed; false once the user has cancelled. The
    // first step shows the bar and starts holding back input, so that a
    // print dialog before it is answered as usual.
    bool step(int done, int total);
    bool cancelled() const { return cancelled_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void start();
    QWidget* row_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    QElapsedTimer sinceEvents_;
    bool started_ = false;
    bool cancelled_ = false;
    QMetaObject::Connection clicked_;
};

}  // namespace morvane
