/*
 * Maps colour identifiers to their RGB values, groups and palette roles through one constant table
 * of 52 entries, kept in a fixed order. Every lookup by name trims the text and scans the table
 * with a case-insensitive comparison, so the first matching entry answers. The list builders walk
 * the same table, so their output keeps its order. Going from a colour back to a name looks only
 * at the standard and extended rows.
 */
#include "settings/core/ColourTable.h"

#include <array>

namespace morvane {

namespace {

// One table row: the identifier in its table spelling, the colour as 0xRRGGBB without alpha, its
// group, and a palette role held as an int so that kNoRole can mark a row without one.
struct Entry {
    const char* name;
    QRgb rgb;
    ColourGroup group;
    int role;  // QPalette::ColorRole, or -1
};

// Marks rows that have no palette role; systemColourRole turns it into nothing.
constexpr int kNoRole = -1;

// System colours take the values of a default light Windows 10 desktop.
const std::array<Entry, 52> kColours{{
    {"clBlack", 0x000000, ColourGroup::Standard, kNoRole},
    {"clMaroon", 0x800000, ColourGroup::Standard, kNoRole},
    {"clGreen", 0x008000, ColourGroup::Standard, kNoRole},
    {"clOlive", 0x808000, ColourGroup::Standard, kNoRole},
    {"clNavy", 0x000080, ColourGroup::Standard, kNoRole},
    {"clPurple", 0x800080, ColourGroup::Standard, kNoRole},
    {"clTeal", 0x008080, ColourGroup::Standard, kNoRole},
    {"clGray", 0x808080, ColourGroup::Standard, kNoRole},
    {"clSilver", 0xC0C0C0, ColourGroup::Standard, kNoRole},
    {"clRed", 0xFF0000, ColourGroup::Standard, kNoRole},
    {"clLime", 0x00FF00, ColourGroup::Standard, kNoRole},
    {"clYellow", 0xFFFF00, ColourGroup::Standard, kNoRole},
    {"clBlue", 0x0000FF, ColourGroup::Standard, kNoRole},
    {"clFuchsia", 0xFF00FF, ColourGroup::Standard, kNoRole},
    {"clAqua", 0x00FFFF, ColourGroup::Standard, kNoRole},
    {"clWhite", 0xFFFFFF, ColourGroup::Standard, kNoRole},
    {"clMoneyGreen", 0xC0DCC0, ColourGroup::Extended, kNoRole},
    {"clSkyBlue", 0xA6CAF0, ColourGroup::Extended, kNoRole},
    {"clCream", 0xFFFBF0, ColourGroup::Extended, kNoRole},
    {"clMedGray", 0xA0A0A4, ColourGroup::Extended, kNoRole},
    {"clScrollBar", 0xC8C8C8, ColourGroup::System, QPalette::Button},
    {"clBackground", 0x000000, ColourGroup::System, kNoRole},
    {"clActiveCaption", 0x99B4D1, ColourGroup::System, kNoRole},
    {"clInactiveCaption", 0xBFCDDB, ColourGroup::System, kNoRole},
    {"clMenu", 0xF0F0F0, ColourGroup::System, QPalette::Window},
    {"clWindow", 0xFFFFFF, ColourGroup::System, QPalette::Base},
    {"clWindowFrame", 0x646464, ColourGroup::System, QPalette::Shadow},
    {"clMenuText", 0x000000, ColourGroup::System, QPalette::WindowText},
    {"clWindowText", 0x000000, ColourGroup::System, QPalette::Text},
    {"clCaptionText", 0x000000, ColourGroup::System, kNoRole},
    {"clActiveBorder", 0xB4B4B4, ColourGroup::System, kNoRole},
    {"clInactiveBorder", 0xF4F7FC, ColourGroup::System, kNoRole},
    {"clAppWorkSpace", 0xABABAB, ColourGroup::System, QPalette::Dark},
    {"clHighlight", 0x0078D7, ColourGroup::System, QPalette::Highlight},
    {"clHighlightText", 0xFFFFFF, ColourGroup::System, QPalette::HighlightedText},
    {"clBtnFace", 0xF0F0F0, ColourGroup::System, QPalette::Button},
    {"clBtnShadow", 0xA0A0A0, ColourGroup::System, QPalette::Mid},
    {"clGrayText", 0x6D6D6D, ColourGroup::System, QPalette::PlaceholderText},
    {"clBtnText", 0x000000, ColourGroup::System, QPalette::ButtonText},
    {"clInactiveCaptionText", 0x000000, ColourGroup::System, kNoRole},
    {"clBtnHighlight", 0xFFFFFF, ColourGroup::System, QPalette::Light},
    {"cl3DDkShadow", 0x696969, ColourGroup::System, QPalette::Shadow},
    {"cl3DLight", 0xE3E3E3, ColourGroup::System, QPalette::Midlight},
    {"clInfoText", 0x000000, ColourGroup::System, QPalette::ToolTipText},
    {"clInfoBk", 0xFFFFE1, ColourGroup::System, QPalette::ToolTipBase},
    {"clHotLight", 0x0066CC, ColourGroup::System, QPalette::Link},
    {"clGradientActiveCaption", 0xB9D1EA, ColourGroup::System, kNoRole},
    {"clGradientInactiveCaption", 0xD7E4F2, ColourGroup::System, kNoRole},
    {"clMenuHighlight", 0x3399FF, ColourGroup::System, QPalette::Highlight},
    {"clMenuBar", 0xF0F0F0, ColourGroup::System, QPalette::Window},
    {"clNone", 0x000000, ColourGroup::Special, kNoRole},
    {"clDefault", 0x000000, ColourGroup::Special, kNoRole},
}};

// Linear scan comparing against each Latin-1 name with letter case ignored; nullptr when no row
// matches. Because no name is empty, an empty text never matches. Callers trim the text first.
const Entry* find(const QString& identifier) {
    for (const Entry& e : kColours)
        if (identifier.compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0) return &e;
    return nullptr;
}

}  // namespace

// All 52 names, in table order.
QStringList colourIdentifiers() {
    QStringList out;
    for (const Entry& e : kColours) out << QLatin1String(e.name);
    return out;
}

// Filters the table by group, keeping its order; System gives the 30 names from "clScrollBar" to
// "clMenuBar".
QStringList colourIdentifiers(ColourGroup group) {
    QStringList out;
    for (const Entry& e : kColours)
        if (e.group == group) out << QLatin1String(e.name);
    return out;
}

std::optional<QColor> colourFromIdentifier(const QString& identifier) {
    const Entry* e = find(identifier.trimmed());
    if (!e) return std::nullopt;
    // "clNone" is stored as 0x000000, the same value as "clBlack", so it is told apart by name.
    // "clDefault" falls through and comes out black.
    if (qstrcmp(e->name, "clNone") == 0) return QColor(Qt::transparent);
    // QColor::fromRgb ignores the alpha bits of a QRgb, so the result is opaque.
    return QColor::fromRgb(e->rgb);
}

// Returns the table spelling, e.g. " clbtnface " gives "clBtnFace".
std::optional<QString> canonicalColourIdentifier(const QString& identifier) {
    const Entry* e = find(identifier.trimmed());
    if (!e) return std::nullopt;
    return QString::fromLatin1(e->name);
}

std::optional<QString> identifierFromColour(const QColor& colour) {
    if (!colour.isValid()) return std::nullopt;
    // The alpha is masked off: a fully transparent black still gives "clBlack".
    const QRgb rgb = colour.rgb() & 0xFFFFFF;
    for (const Entry& e : kColours) {
        // System and special rows are skipped. 0xF0F0F0, which only clMenu, clBtnFace and
        // clMenuBar carry, therefore gives nothing.
        if (e.group != ColourGroup::Standard && e.group != ColourGroup::Extended) continue;
        if (e.rgb == rgb) return QString::fromLatin1(e.name);
    }
    return std::nullopt;
}

std::optional<QPalette::ColorRole> systemColourRole(const QString& identifier) {
    const Entry* e = find(identifier.trimmed());
    // Nothing for an unknown identifier or a role-less row: "clActiveCaption" gives nothing,
    // "clBtnFace" gives QPalette::Button.
    if (!e || e->role == kNoRole) return std::nullopt;
    return static_cast<QPalette::ColorRole>(e->role);
}

}  // namespace morvane
