#pragma once
// A scroll area as large as its widget asks for where there is room, and
// smaller where there is not: its minimum size is the widget's, but never
// more than the room it is given. Below the widget's minimum it scrolls.

#include <QScrollArea>

namespace morvane {

class RoomScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit RoomScrollArea(QWidget* parent = nullptr);

    // The most the minimum size may be; an invalid size sets no bound.
    void setRoom(const QSize& room);
    QSize room() const { return room_; }

    void setWidget(QWidget* widget);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QSize room_;
};

}  // namespace morvane
