/*
 * Draws prepared pages one after another onto a paged device, through one painter kept open across
 * pages. A failed start or page switch marks the stream failed, and every later call then returns
 * false.
 */
#include "printing/core/PageStream.h"

#include "printing/core/PdfText.h"
#include "printing/core/ReportRender.h"

#include <QPagedPaintDevice>

namespace morvane {

PageStream::~PageStream() {
    if (painter_.isActive()) painter_.end();
}

bool PageStream::add(const PreparedPage& page) {
    if (failed_) return false;
    // The layout must be set before begin or newPage, so that the sheet being started takes this
    // page's paper.
    device_.setPageLayout(preparedPageLayout(page));
    if (pages_ == 0) {
        if (!painter_.begin(&device_)) {
            failed_ = true;
            return false;
        }
    } else if (!device_.newPage()) {
        painter_.end();
        failed_ = true;
        return false;
    }
    ++pages_;
    if (DrawnText* drawn = DrawnText::of(&device_)) drawn->beginPage();
    // Pixels per millimetre: 300 dpi gives about 11.8, so 210 mm spans about 2480 pixels.
    const double sx = device_.logicalDpiX() / 25.4, sy = device_.logicalDpiY() / 25.4;
    renderPreparedPage(painter_, page, QRectF(0, 0, page.paperWidth * sx, page.paperHeight * sy));
    return true;
}

bool PageStream::finish() {
    if (failed_ || pages_ == 0) return false;
    return painter_.end();
}

}  // namespace morvane
