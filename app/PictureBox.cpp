/*
 * Implements the picture area: setting a picture stores it and schedules a repaint, painting
 * scales the held image into the contents rectangle, and a left double click becomes the
 * doubleClicked signal.
 */
#include "app/PictureBox.h"

#include <QMouseEvent>
#include <QPainter>

namespace morvane {

PictureBox::PictureBox(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(16, 16);
}

// The image is paired with an empty byte array, so the picture carries no source bytes.
void PictureBox::setImage(const QImage& image) { setPicture({image, QByteArray()}); }

void PictureBox::setPicture(const Picture& picture) {
    picture_ = picture;
    update();
}

void PictureBox::clear() { setPicture({}); }

void PictureBox::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (!hasImage()) return;
    const QRect area = contentsRect();
    if (area.isEmpty()) return;
    // KeepAspectRatio fits the whole image inside: a 400×200 image in a 100×100 area becomes
    // 100×50, drawn 25 pixels down from the top.
    const QSize fitted = picture_.image.size().scaled(area.size(), Qt::KeepAspectRatio);
    if (fitted.isEmpty()) return;
    const QRect target(area.x() + (area.width() - fitted.width()) / 2,
                       area.y() + (area.height() - fitted.height()) / 2, fitted.width(), fitted.height());
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, picture_.image);
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit doubleClicked();
        event->accept();
        return;
    }
    QFrame::mouseDoubleClickEvent(event);
}

}  // namespace morvane
