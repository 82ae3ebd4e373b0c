/*
 * Fills a non-editable drop-down with the identifiers of three colour groups, in group order, each
 * with a swatch icon and the identifier as its data. Selecting by name first turns the given text
 * into its canonical identifier and then looks that up in the item data. The selected colour is
 * found again from the stored identifier.
 */
#include "app/ColorBox.h"

#include <QPainter>
#include <QPixmap>

#include "settings/core/ColourTable.h"

namespace morvane {

QIcon colourSwatch(const QColor& c) {
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.setBrush(c);
    // The 13 by 13 rectangle puts the black outline on the outermost pixels of the 14-pixel map.
    p.drawRect(0, 0, 13, 13);
    return QIcon(pm);
}

ColorBox::ColorBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setMaxVisibleItems(16);
    for (ColourGroup g : {ColourGroup::Standard, ColourGroup::Extended, ColourGroup::System}) {
        for (const QString& id : colourIdentifiers(g)) {
            // An identifier the table cannot resolve still gets an item, with an invalid colour as
            // its swatch.
            const QColor c = colourFromIdentifier(id).value_or(QColor());
            addItem(colourSwatch(c), id, id);
        }
    }
    setCurrentIndex(0);  // clBlack
}

QString ColorBox::selectedName() const {
    return currentIndex() < 0 ? QString() : currentData().toString();
}

bool ColorBox::setSelectedName(const QString& identifier) {
    const auto canonical = canonicalColourIdentifier(identifier);
    // A text with no canonical form fails before the lookup, and the selection stays as it was.
    if (!canonical) return false;
    const int i = findData(*canonical);
    if (i < 0) return false;
    setCurrentIndex(i);
    return true;
}

QColor ColorBox::selectedColor() const {
    const QString id = selectedName();
    if (id.isEmpty()) return QColor();
    return colourFromIdentifier(id).value_or(QColor());
}

}  // namespace morvane
