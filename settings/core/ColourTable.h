#pragma once
// The colour identifiers that setup.ini and the colour boxes use ("clBlack",
// "clBtnFace", ...). Standard and extended colours are fixed RGB values; the
// system colours stand for a role of the desktop and are given the fixed
// colours of a default light Windows desktop here, with the palette role that
// draws the same thing where one exists.

#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <optional>

namespace morvane {

enum class ColourGroup { Standard, Extended, System, Special };

// Every identifier, in table order: 16 standard, 4 extended, 30 system
// colours, then "clNone" and "clDefault".
QStringList colourIdentifiers();
// The identifiers of one group, in table order.
QStringList colourIdentifiers(ColourGroup group);

// The colour of an identifier (letter case ignored), or nothing for a text
// that is no identifier. "clNone" gives a fully transparent colour and
// "clDefault" the default text colour, black.
std::optional<QColor> colourFromIdentifier(const QString& identifier);

// The identifier written in its table spelling ("clblack" -> "clBlack").
std::optional<QString> canonicalColourIdentifier(const QString& identifier);

// The first standard or extended identifier whose colour equals `colour`
// (alpha ignored); nothing when the colour has no such name.
std::optional<QString> identifierFromColour(const QColor& colour);

// For a system colour, the palette role that paints the same element.
std::optional<QPalette::ColorRole> systemColourRole(const QString& identifier);

}  // namespace morvane
