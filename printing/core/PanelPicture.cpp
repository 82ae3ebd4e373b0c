/*
 * Places a panel's picture on a page inside 20-pixel margins.
 */
#include "printing/core/PanelPicture.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {
constexpr int kMargin = 20;
}

QRect panelPictureRect(const QSize& panel, int pageWidth) {
    if (panel.isEmpty() || pageWidth <= 2 * kMargin) return {};
    const int width = pageWidth - 2 * kMargin;
    // Integer division: a 400-pixel panel on a 1000-pixel page gives 2, and a rectangle 2 * height
    // - 40 tall. A panel wider than the page gives 0 and is scaled to 960 wide instead.
    const int scale = pageWidth / panel.width();
    if (scale >= 1) {
        const int bottom = scale * panel.height() - kMargin;
        if (bottom <= kMargin) return {};
        return QRect(kMargin, kMargin, width, bottom - kMargin);
    }
    const int height = int(std::lround(double(width) * panel.height() / panel.width()));
    return QRect(kMargin, kMargin, width, std::max(1, height));
}

}  // namespace morvane
