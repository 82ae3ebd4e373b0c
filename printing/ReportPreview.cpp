/*
 * Lays out and paints the pages a report hands over, one under the other and centred. Each sheet
 * is rendered once into a cached image at its on-screen size. The cache is cleared whenever zoom
 * or pages change. The scroll bars set how far the stack is moved.
 */
#include "printing/ReportPreview.h"

#include "printing/core/ReportRender.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace morvane {

ReportPreview::ReportPreview(QWidget* parent)
    : QAbstractScrollArea(parent), background_(palette().color(QPalette::Button)) {
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
}

ReportPreview::~ReportPreview() { detachFromReport(); }

void ReportPreview::setZoom(double zoom) {
    // Written this way, the test also turns away NaN.
    if (!(zoom > 0) || zoom == zoom_) return;
    zoom_ = zoom;
    refresh();
}

void ReportPreview::setBackgroundColor(const QColor& colour) {
    background_ = colour;
    viewport()->update();
}

void ReportPreview::refresh() {
    // Every entry becomes an empty image, so each sheet is rendered again the next time it is
    // painted.
    cache_.assign(pages_.size(), QImage());
    updateScrollBars();
    viewport()->update();
}

void ReportPreview::showPreparedPages(const PreparedPages& pages) {
    pages_ = pages;
    refresh();
}

void ReportPreview::clearPreparedPages() {
    pages_.clear();
    refresh();
}

QSize ReportPreview::sheetSize(int index) const {
    const PreparedPage& p = *pages_[index];
    const double f = zoom_ * logicalDpiX() / kUnitsPerInch;
    // Each side is its size in units times zoom times dpi divided by kUnitsPerInch, rounded and at
    // least 1 pixel.
    return QSize(std::max(1, int(std::lround(p.widthUnits() * f))), std::max(1, int(std::lround(p.heightUnits() * f))));
}

QRect ReportPreview::pageRect(int index) const {
    if (index < 0 || index >= int(pages_.size())) return QRect();
    int widest = 0;
    for (int i = 0; i < int(pages_.size()); ++i) widest = std::max(widest, sheetSize(i).width());
    // The content is at least as wide as the viewport, so narrow sheets are centred in the view.
    const int contentWidth = std::max(widest + 2 * kSpacing, viewport()->width());
    int y = kSpacing;
    // With spacing 10 and sheets 300 high, sheet 2 starts at 10 + 310 + 310 = 630.
    for (int i = 0; i < index; ++i) y += sheetSize(i).height() + kSpacing;
    const QSize s = sheetSize(index);
    const int x = (contentWidth - s.width()) / 2;
    // Subtracting the scroll positions gives viewport coordinates.
    return QRect(QPoint(x - horizontalScrollBar()->value(), y - verticalScrollBar()->value()), s);
}

void ReportPreview::updateScrollBars() {
    int widest = 0, total = kSpacing;
    for (int i = 0; i < int(pages_.size()); ++i) {
        const QSize s = sheetSize(i);
        widest = std::max(widest, s.width());
        total += s.height() + kSpacing;
    }
    const QSize vp = viewport()->size();
    // A widest sheet of 800 in a 600-wide viewport gives a range of 800 + 20 - 600 = 220.
    horizontalScrollBar()->setRange(0, std::max(0, widest + 2 * kSpacing - vp.width()));
    horizontalScrollBar()->setPageStep(vp.width());
    verticalScrollBar()->setRange(0, std::max(0, total - vp.height()));
    verticalScrollBar()->setPageStep(vp.height());
}

void ReportPreview::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), background_);
    const QRect visible = viewport()->rect();
    for (int i = 0; i < int(pages_.size()); ++i) {
        const QRect r = pageRect(i);
        // Sheets go down in order, so once one starts below the view, none after it can show.
        if (r.top() > visible.bottom()) break;
        if (!r.intersects(visible)) continue;
        QImage& img = cache_[i];
        // A sheet is rendered again only when its on-screen size has changed.
        if (img.size() != r.size()) {
            img = QImage(r.size(), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::white);
            QPainter ip(&img);
            renderPreparedPage(ip, *pages_[i], QRectF(QPointF(0, 0), QSizeF(r.size())));
        }
        // A translucent shadow is drawn 2 pixels down and to the right.
        p.fillRect(r.translated(2, 2), QColor(0, 0, 0, 60));
        p.drawImage(r.topLeft(), img);
        p.setPen(QColor(160, 160, 160));
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

void ReportPreview::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void ReportPreview::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    emit doubleClicked();
}

// Only a repaint is needed, since pageRect reads the scroll positions afresh.
void ReportPreview::scrollContentsBy(int, int) { viewport()->update(); }

}  // namespace morvane
