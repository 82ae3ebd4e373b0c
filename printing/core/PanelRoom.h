#pragma once
// Where the main window goes when the printing panel opens or closes, worked
// out without widgets: the window's outer geometry and the width its record
// views give up to the panel. Geometries are outer ones, frame included, in
// the screen's coordinates.

#include <QRect>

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
// geometry as it was; once the window is back at normal size, `stale` says
// so and `place` fits it to the panel.
class PrintPanelRoom {
public:
    // The window's new place for the panel's new width; a normal window's
    // placement is remembered.
    PanelPlacement place(const QRect& available, const QRect& frame, bool maximized, int panelWidth);
    // The window's outer width with the panel closed and the record views
    // whole, for a window now `outerWidth` wide.
    int closedWidth(int outerWidth, bool maximized) const;
    // The normal geometry holds another panel width than `panelWidth`.
    bool stale(int panelWidth) const { return heldPanel_ != panelWidth; }
    // The panel is closed and the window holds nothing for it.
    void reset() { heldPanel_ = heldGive_ = 0; }

private:
    int heldPanel_ = 0;
    int heldGive_ = 0;
};

}  // namespace morvane
