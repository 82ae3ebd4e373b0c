#pragma once

#include <QIcon>
// A drop-down list of colours by identifier ("clBlack", "clRed", ...), each
// item drawn with a swatch. It offers the standard, extended and system
// colours; the item data is the identifier.

#include <QColor>
#include <QComboBox>
#include <QString>

namespace morvane {

// A small square of the colour, as the colour lists show it.
QIcon colourSwatch(const QColor& c);

class ColorBox : public QComboBox {
    Q_OBJECT
public:
    explicit ColorBox(QWidget* parent = nullptr);

    // Identifier of the selected item; empty when nothing is selected.
    QString selectedName() const;
    // Selects the item of that identifier (letter case ignored); false and no
    // change when the box does not offer it.
    bool setSelectedName(const QString& identifier);
    // Colour of the selected item; invalid when nothing is selected.
    QColor selectedColor() const;
};

}  // namespace morvane
