#pragma once
// Where the main window goes when the printing panel opens or closes, worked
// out without widgets: the window's outer geometry and the width its record
// views give up to the panel. Geometries are outer ones, frame included, in
// the screen's coordinates.

#include <QMargins>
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

// `frame` moved onto the available area, first off its right and bottom
// edges, then off its left and top ones; a frame larger than the area is
// cut to its size.
QRect OntoArea(const QRect& available, const QRect& frame);

// The widest of two frames, side by side.
QMargins WidestFrame(const QMargins& a, const QMargins& b);

// A window's geometry as the window system reports it: the part inside the
// frame, and the frame's margins (which a window manager may change, and
// tell, a little after the window's new state or size).
struct WindowGeometry {
    QRect client;
    QMargins margins;
    QRect outer() const { return client.marginsAdded(margins); }
};

// The window's normal geometry (neither maximized, minimized nor full
// screen) and what it holds for the panel. The window reports every move,
// resize and change of state; while it is away from its normal geometry the
// last one stands, so the window can be put back where and as large as it
// was, the panel taken or given back if it opened or closed meanwhile, and
// the size saved is the normal one. What the panel adds is counted inside
// the frame, so a frame that changes does not change it. A window that
// opening the panel moved to make room goes back where it stood when the
// panel closes, unless it was moved since.
class PrintPanelRoom {
public:
    // The panel's new width: the window's new place (`client`: where the
    // window goes inside its frame). A window at its normal geometry moves
    // or resizes; any other keeps its geometry.
    struct Placement {
        PanelPlacement outer;
        QRect client;
        QMargins margins;  // the frame it was worked out with
    };
    Placement place(const QRect& available, const WindowGeometry& at, bool normal, int panelWidth);
    // The geometry the window took after the last placement: a minimum size
    // or the window manager may have changed what was asked for.
    void settled(const WindowGeometry& at);
    // The window at its normal geometry has a frame of `margins` (noted
    // before the panel ever opens too; a frame reported at normal size is
    // taken as at least the one seen before, which the normal state's first
    // report may still lack).
    void framed(const QMargins& margins) { normal_.margins = WidestFrame(normal_.margins, margins); }

    // The window is maximized, full screen or minimized.
    void away() {
        away_ = true;
        restoring_.reset();
    }
    // The window is in its normal state at `at`, the panel `panelWidth`
    // wide. Back from away: the window's place when the panel opened or
    // closed meanwhile, from the normal geometry it had (the geometry the
    // window reports may not be it yet: some window managers tell the new
    // state first, then a size at the old position, then the position).
    std::optional<Placement> normal(const QRect& available, const WindowGeometry& at, int panelWidth);
    // Whether the window is at its normal geometry, as far as reported.
    bool atNormal() const { return !away_; }
    // The frame of the normal geometry as last reported.
    QMargins normalMargins() const { return normal_.margins; }

    // The window's outer size with the panel closed and the record views
    // whole, at its normal geometry: the one it has, else the last one it
    // had, then never larger than `available`. The size the settings keep.
    QSize closedSize(const QRect& available, const WindowGeometry& at) const;

    // The panel is closed and the window holds nothing for it; its normal
    // frame, which belongs to the window manager, stays known.
    void reset() {
        const QMargins frame = normal_.margins;
        *this = PrintPanelRoom();
        normal_.margins = frame;
    }

private:
    Placement placeNormal(const QRect& available, const WindowGeometry& at, int panelWidth, bool back);

    WindowGeometry normal_;  // the last normal geometry
    int heldPanel_ = 0;      // the panel width it holds
    int extra_ = 0;          // how much wider it is than with the panel closed
    int placedClosed_ = 0;   // the closed width of the last placement, inside the frame
    // Where opening the panel moved the window from and to (outer top
    // left); closing puts a window still standing there back.
    std::optional<QPoint> madeRoomFrom_;
    QPoint madeRoomTo_;
    // The placement of a window back at its normal geometry, and where the
    // window stood inside its frame before it.
    struct Restoring {
        QRect before;
        Placement placement;
    };
    std::optional<Restoring> restoring_;
    bool away_ = false;
};

}  // namespace morvane
