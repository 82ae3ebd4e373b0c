#include "printing/PrintProgress.h"

#include <QApplication>
#include <QEvent>
#include <QProgressBar>
#include <QPushButton>

namespace morvane {

namespace {
// How often a running print lets the window handle its events.
constexpr qint64 kEventsEveryMs = 50;
}  // namespace

PrintProgressShown::PrintProgressShown(QWidget* row, QProgressBar* bar, QPushButton* cancel)
    : row_(row), bar_(bar), cancel_(cancel) {}

void PrintProgressShown::start() {
    started_ = true;
    bar_->setRange(0, 1);
    bar_->setValue(0);
    cancel_->setEnabled(true);
    row_->show();
    clicked_ = QObject::connect(cancel_, &QPushButton::clicked, cancel_, [this] { cancelled_ = true; });
    qApp->installEventFilter(this);
    sinceEvents_.start();
}

PrintProgressShown::~PrintProgressShown() {
    if (!started_) return;
    qApp->removeEventFilter(this);
    QObject::disconnect(clicked_);
    row_->hide();
}

bool PrintProgressShown::step(int done, int total) {
    if (!started_) start();
    if (done == 1 || done >= total || sinceEvents_.elapsed() >= kEventsEveryMs) {
        bar_->setRange(0, std::max(1, total));
        bar_->setValue(done);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        sinceEvents_.restart();
    }
    return !cancelled_;
}

bool PrintProgressShown::eventFilter(QObject* watched, QEvent* e) {
    // The windows pass their input on to their widgets: it is held there.
    if (!watched->isWidgetType() || watched == cancel_) return false;
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
        // Only the cancel button takes input while the print runs.
        return true;
    case QEvent::Close:
        e->ignore();
        return true;
    default:
        return false;
    }
}

}  // namespace morvane
