#include "app/RoomScrollArea.h"

#include <QEvent>

#include <algorithm>

namespace morvane {

RoomScrollArea::RoomScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);  // a container, never a stop of its own
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void RoomScrollArea::setWidget(QWidget* widget) {
    QScrollArea::setWidget(widget);
    // A change of what the widget needs reaches the window's layout.
    if (widget) widget->installEventFilter(this);
}

void RoomScrollArea::setRoom(const QSize& room) {
    if (room == room_) return;
    room_ = room;
    // Every layout up to the window's takes the new minimum at its next
    // activation, even one asked for at once.
    for (QWidget* w = this; w && !w->isWindow(); w = w->parentWidget()) w->updateGeometry();
}

QSize RoomScrollArea::minimumSizeHint() const {
    const QWidget* w = widget();
    if (!w) return QScrollArea::minimumSizeHint();
    QSize need = w->minimumSizeHint().expandedTo(w->minimumSize());
    if (room_.isValid()) need = need.boundedTo(room_);
    return need;
}

QSize RoomScrollArea::sizeHint() const {
    const QWidget* w = widget();
    return w ? w->sizeHint().expandedTo(minimumSizeHint()) : QScrollArea::sizeHint();
}

bool RoomScrollArea::eventFilter(QObject* watched, QEvent* e) {
    if (watched == widget() && e->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, e);
}

}  // namespace morvane
