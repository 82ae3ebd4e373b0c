#pragma once
// Where the main window goes when the printing panel opens or closes, worked
// out without widgets: the window's outer geometry and the width its record
// views give up to the panel. Geometries are outer ones, frame included, in
// the screen's coordinates.

#include <QRect>

#include <optional>

namespace morvane {

struct PanelPlacement {
    QRect frame;          // the window's new outer geometry
    int recordsGive = 0;  // width the record views give up to the panel
};

// The window stands at `frame`; `closedWidth` is its outer width with the
// panel closed and the record views whole. When the panel takes
// `panelWidth` pixels:
// - a maximized (or full-screen) window keeps its geometry, and the panel's
//   width comes from the record views;
// - any other window grows (or shrinks) by the panel on its right. When the
//   panel opens, the window then moves back onto the available area; one
//   still wider than that area is cut to its width, the record views giving
//   up the rest. Its top and height stay as they are.
PanelPlacement PlacePrintPanel(const QRect& available, const QRect& frame, bool maximized, int closedWidth,
                               int panelWidth);

// What the window's normal (not maximized) geometry makes room for: the
// panel width it holds and how much of that its record views gave up. A
// panel opened or closed while the window is maximized leaves the normal
// geometry as it was; once the window is back at normal size, `restored`
// fits it to the panel.
class PrintPanelRoom {
public:
    // The window's new place for the panel's new width; a normal window's
    // placement is remembered.
    PanelPlacement place(const QRect& available, const QRect& frame, bool maximized, int panelWidth);
    // The window is being maximized from a normal outer width (0: unknown).
    void maximizing(int normalWidth) { normalWidth_ = normalWidth; }
    // The window's size while maximized; one that still has it after it was
    // told to be back at normal size has not got its normal geometry yet.
    void maximizedAt(const QSize& size) { maximizedSize_ = size; }
    bool awaitsNormalGeometry(const QSize& size) const { return size == maximizedSize_; }
    // Back at normal size at `frame`, with the panel `panelWidth` wide: the
    // window's new place when its normal geometry holds another panel width.
    // The width it had before it was maximized counts, not the one a window
    // manager may have widened it to for the panel's sake.
    std::optional<PanelPlacement> restored(const QRect& available, const QRect& frame, int panelWidth);
    // The window's outer width with the panel closed and the record views
    // whole, for a window now `outerWidth` wide.
    int closedWidth(int outerWidth, bool maximized) const;
    // The panel is closed and the window holds nothing for it.
    void reset() { *this = PrintPanelRoom(); }

private:
    int heldPanel_ = 0;
    int heldGive_ = 0;
    int normalWidth_ = 0;
    QSize maximizedSize_;
};

}  // namespace morvane
