#pragma once
// Sends prepared pages to a paged device (printer, PDF writer) one at a
// time, each on its own paper size, so that a long print never holds more
// than the page being drawn.

#include "printing/core/Report.h"

#include <QPainter>

class QPagedPaintDevice;

namespace morvane {

class PageStream {
public:
    explicit PageStream(QPagedPaintDevice& device) : device_(device) {}
    ~PageStream();
    PageStream(const PageStream&) = delete;
    PageStream& operator=(const PageStream&) = delete;

    // Draws the page on a sheet of its own; false when the device cannot
    // start or take another sheet (the stream is then closed).
    bool add(const PreparedPage& page);
    // Ends the job; false when nothing was added or the device failed.
    bool finish();
    int pages() const { return pages_; }
    // After a failed add or finish: NotStarted when no page was begun,
    // NotFinished when the job failed after its first page.
    PrintOutcome failure() const { return pages_ == 0 ? PrintOutcome::NotStarted : PrintOutcome::NotFinished; }

private:
    QPagedPaintDevice& device_;
    QPainter painter_;
    int pages_ = 0;
    bool failed_ = false;
};

}  // namespace morvane
