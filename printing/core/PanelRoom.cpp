#include "printing/core/PanelRoom.h"

#include <algorithm>

namespace morvane {

PanelPlacement PlacePrintPanel(const QRect& available, const QRect& frame, bool maximized, int closedWidth,
                               int panelWidth) {
    if (maximized) return {frame, panelWidth};
    PanelPlacement out{frame, 0};
    int width = std::max(0, closedWidth) + panelWidth;
    if (panelWidth > 0 && width > available.width()) {
        out.recordsGive = width - available.width();
        width = available.width();
    }
    out.frame.setWidth(width);
    if (panelWidth > 0) {
        // Back onto the area: first off its right edge, then off its left.
        if (out.frame.right() > available.right()) out.frame.moveRight(available.right());
        if (out.frame.left() < available.left()) out.frame.moveLeft(available.left());
    }
    return out;
}

QRect OntoArea(const QRect& available, const QRect& frame) {
    QRect out(frame.topLeft(), frame.size().boundedTo(available.size()));
    if (out.right() > available.right()) out.moveRight(available.right());
    if (out.bottom() > available.bottom()) out.moveBottom(available.bottom());
    if (out.left() < available.left()) out.moveLeft(available.left());
    if (out.top() < available.top()) out.moveTop(available.top());
    return out;
}

QMargins WidestFrame(const QMargins& a, const QMargins& b) {
    return {std::max(a.left(), b.left()), std::max(a.top(), b.top()), std::max(a.right(), b.right()),
            std::max(a.bottom(), b.bottom())};
}

// `back`: the window comes back to its normal geometry, which the panel's
// placement replaces whole.
PrintPanelRoom::Placement PrintPanelRoom::placeNormal(const QRect& available, const WindowGeometry& at,
                                                      int panelWidth, bool back) {
    const int sides = at.margins.left() + at.margins.right();
    const QRect from = at.outer();
    placedClosed_ = at.client.width() - extra_;
    Placement out;
    out.outer = PlacePrintPanel(available, from, false, placedClosed_ + sides, panelWidth);
    if (panelWidth > heldPanel_) {
        // The whole window on the area, as it comes back from elsewhere too;
        // a window that had to move for the room goes back when it closes.
        if (back) out.outer.frame = OntoArea(available, out.outer.frame);
        madeRoomFrom_.reset();
        if (out.outer.frame.topLeft() != from.topLeft()) {
            madeRoomFrom_ = from.topLeft();
            madeRoomTo_ = out.outer.frame.topLeft();
        }
    } else if (panelWidth < heldPanel_) {
        if (madeRoomFrom_ && from.topLeft() == madeRoomTo_) out.outer.frame.moveTopLeft(*madeRoomFrom_);
        madeRoomFrom_.reset();
    }
    out.client = out.outer.frame.marginsRemoved(at.margins);
    out.margins = at.margins;
    normal_ = {out.client, at.margins};
    heldPanel_ = panelWidth;
    extra_ = out.client.width() - placedClosed_;
    return out;
}

PrintPanelRoom::Placement PrintPanelRoom::place(const QRect& available, const WindowGeometry& at, bool normal,
                                                int panelWidth) {
    restoring_.reset();
    if (!normal || away_) return {{at.outer(), panelWidth}, at.client, at.margins};
    return placeNormal(available, at, panelWidth, false);
}

void PrintPanelRoom::settled(const WindowGeometry& at) {
    if (away_) return;
    normal_ = at;
    // What the window really took counts: closing gives back exactly what
    // opening added, whatever width opening ended at.
    extra_ = at.client.width() - placedClosed_;
}

std::optional<PrintPanelRoom::Placement> PrintPanelRoom::normal(const QRect& available, const WindowGeometry& at,
                                                                int panelWidth) {
    if (away_) {
        away_ = false;
        // Placed with the frame the normal geometry had: the one reported
        // now may still be the maximized window's.
        if (heldPanel_ != panelWidth && normal_.client.isValid()) {
            const QRect before = normal_.client;
            restoring_ = Restoring{before, placeNormal(available, normal_, panelWidth, true)};
            return restoring_->placement;
        }
    }
    if (restoring_) {
        // The window manager may put back the normal geometry it kept, size
        // first, after the placement: the placement stands. A size of the
        // user's own ends that.
        const QRect& before = restoring_->before;
        const QSize placed = restoring_->placement.client.size();
        if (at.client == before || (at.client.size() == before.size() && before.size() != placed))
            return restoring_->placement;
        if (at.client.size() != placed) restoring_.reset();
    }
    // A geometry that covers the whole area may be the maximized one, come
    // before the state that goes with it: the normal geometry is the one
    // the window had before, or the one the panel's placement gave it.
    const QRect outer = at.outer();
    if (outer.width() >= available.width() && outer.height() >= available.height()) return std::nullopt;
    normal_ = at;
    return std::nullopt;
}

QSize PrintPanelRoom::closedSize(const QRect& available, const WindowGeometry& at) const {
    if (!away_ || !normal_.client.isValid()) {
        const QRect outer = at.outer();
        return {outer.width() - extra_, outer.height()};
    }
    // Away, never larger than the area, whatever the normal geometry was.
    const QRect outer = normal_.outer();
    return QSize(outer.width() - extra_, outer.height()).boundedTo(available.size());
}

}  // namespace morvane
