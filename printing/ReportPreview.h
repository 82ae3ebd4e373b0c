#pragma once
// The report preview control (the printing panel's `frxPreview1` and the
// preview window's own). It shows the pages a report last prepared, one under
// the other, each as a white sheet at the chosen zoom; the report hands them
// over through Report::showReport() once it has this control as its preview
// (Report::setPreview). The control keeps its own copy of the pages, so
// re-preparing the report changes nothing here until the report shows again.

#include "printing/core/Report.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>

#include <vector>

namespace morvane {

class ReportPreview : public QAbstractScrollArea, public ReportPreviewTarget {
    Q_OBJECT
public:
    explicit ReportPreview(QWidget* parent = nullptr);
    ~ReportPreview() override;

    // Zoom 1 shows a sheet at its real size on a 96-dpi screen; the printing
    // panel uses 0.45. Values at or below zero are ignored.
    double zoom() const { return zoom_; }
    void setZoom(double zoom);

    // Colour around the sheets.
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& colour);

    // Lays the pages out anew and repaints them.
    void refresh();
    // Shows nothing.
    void clear() { clearPreparedPages(); }

    int pageCount() const { return int(pages_.size()); }
    const PreparedPages& pages() const { return pages_; }
    // Where sheet `index` is drawn, in viewport coordinates (empty when out of range).
    QRect pageRect(int index) const;

    // ReportPreviewTarget
    void showPreparedPages(const PreparedPages& pages) override;
    void clearPreparedPages() override;

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSize sheetSize(int index) const;
    void updateScrollBars();

    PreparedPages pages_;
    std::vector<QImage> cache_;  // rendered sheets at the current zoom, filled on demand
    double zoom_ = 1.0;
    QColor background_;
    static constexpr int kSpacing = 10;
};

}  // namespace morvane
