#pragma once
// A picture area: holds one image and draws it scaled to fit the area while
// keeping its proportions, centred. Draws nothing when it holds no image.
// It also keeps the bytes the picture was read from, which are what a record
// stores for it.

#include "records/core/Photo.h"

#include <QFrame>
#include <QImage>

namespace morvane {

class PictureBox : public QFrame {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    // A picture made in the program: it has no bytes of its own.
    void setImage(const QImage& image);
    void setPicture(const Picture& picture);
    const QImage& image() const { return picture_.image; }
    const Picture& picture() const { return picture_; }
    void clear();
    // True when an image is held and it is not empty.
    bool hasImage() const { return !picture_.image.isNull(); }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    Picture picture_;
};

}  // namespace morvane
