#pragma once
// The one drawing path of the report engine: the preview control, the printer
// and PDF output all draw prepared pages through these functions.

#include "printing/core/Report.h"

#include <QFont>
#include <QPageLayout>

class QPaintDevice;

namespace morvane {

// Draws a prepared page so that the whole sheet fills `target`, in the
// painter's current coordinates. Every item is clipped to its rectangle and
// the page to `target`; text wraps inside the part of its item that lies on
// the page (less the gaps), and text that does not fit there is drawn
// smaller until it fits (not below 4 pt; what then still overflows is
// clipped). Fonts are
// sized in report units with hinting off on every device, so the screen and
// the paper measure text alike and break lines at the same places.
void renderPreparedPage(QPainter& painter, const PreparedPage& page, const QRectF& target);

// The font of a text format as drawn on `device` (scaled so that its size in
// points holds at 96 units to the inch). Windows font names that this machine
// lacks ("新細明體", "微軟正黑體", "標楷體", ...) fall back to an installed
// Traditional Chinese font.
QFont reportFont(const TextFormat& format, const QPaintDevice* device);

// The largest font size drawn, in points: as tall as the largest page a PDF
// can hold (200 inches). A larger size is drawn at this one.
inline constexpr double kLargestFontPoints = 14400;
// The size a text format's font is drawn at: its own, within 0.1 pt and
// the largest size.
double drawnFontPoints(double points);

// Maps the usual Windows Chinese font names onto installed CJK fonts; run
// once, before the first text is drawn (reportFont does it itself).
void installReportFontSubstitutes();

// The paper of a prepared page as a page layout without margins (full page).
QPageLayout preparedPageLayout(const PreparedPage& page);

}  // namespace morvane
