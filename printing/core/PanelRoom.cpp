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

PanelPlacement PrintPanelRoom::place(const QRect& available, const QRect& frame, bool maximized, int panelWidth) {
    const PanelPlacement out =
        PlacePrintPanel(available, frame, maximized, closedWidth(frame.width(), maximized), panelWidth);
    if (!maximized) {
        heldPanel_ = panelWidth;
        heldGive_ = out.recordsGive;
    }
    return out;
}

std::optional<PanelPlacement> PrintPanelRoom::restored(const QRect& available, const QRect& frame, int panelWidth) {
    if (heldPanel_ == panelWidth) return std::nullopt;
    QRect normal = frame;
    if (normalWidth_ > 0) normal.setWidth(normalWidth_);
    return place(available, normal, false, panelWidth);
}

int PrintPanelRoom::closedWidth(int outerWidth, bool maximized) const {
    return maximized ? outerWidth : outerWidth - heldPanel_ + heldGive_;
}

}  // namespace morvane
