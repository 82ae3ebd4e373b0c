#pragma once
// Where the printout of a panel's picture goes on the page.

#include <QRect>
#include <QSize>

namespace morvane {

// The rectangle, in the printer's device pixels, that a panel of `panel`
// screen pixels is drawn into on a page `pageWidth` pixels wide: from (20, 20)
// to (pageWidth - 20, scale * height - 20), scale being the whole number of
// times the panel's width fits the page. A panel wider than the page is
// scaled down to the page's width less 20 pixels each side, keeping its
// proportions. Empty for an empty panel or a page too narrow to hold anything.
QRect panelPictureRect(const QSize& panel, int pageWidth);

}  // namespace morvane
