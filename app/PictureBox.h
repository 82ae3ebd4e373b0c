#pragma once
// A picture area: holds one image and draws it scaled to fit the area while
// keeping its proportions, centred. Draws nothing when it holds no image.

#include <QFrame>
#include <QImage>

namespace morvane {

class PictureBox : public QFrame {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    void clear();
    // True when an image is held and it is not empty.
    bool hasImage() const { return !image_.isNull(); }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QImage image_;
};

}  // namespace morvane
