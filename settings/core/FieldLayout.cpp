/*
 * Pure layout arithmetic for the thirty fields: where a field sits in the grid, how a row's width
 * is split among its visible cells, caption text, the pixel size at which a caption fits, the
 * width entries that switched-off fields hide, and how text is split into lines.
 */
#include "settings/core/FieldLayout.h"

#include <QFontMetrics>

namespace morvane {

// Field 7 gives row 3, cell 1; field 30 gives row 10, cell 3.
FieldPlace FieldPlaceOf(int field) { return {(field - 1) / 3 + 1, (field - 1) % 3 + 1}; }

std::array<int, 3> RowCellWidths(bool a, bool b, bool c, int w) {
    // Zero visible cells falls through to equal widths, the same as three.
    const int visible = int(a) + int(b) + int(c);
    if (visible == 1) {
        // The lone visible cell takes the whole row.
        if (a) return {3 * w, w, w};
        if (b) return {w, 3 * w, w};
        return {w, w, 3 * w};
    }
    if (visible == 2) {
        // The middle cell widens when it is one of the two, else the first.
        if (b) return {w, 2 * w, w};
        // With a and c visible, the result is {2w, w, w}.
        return {2 * w, w, w};
    }
    return {w, w, w};
}

QString FieldCaption(const QString& name) { return name + QChar(0x3000); }
QString QuickFilterCaption(const QString& name) { return name + QLatin1Char(' '); }
QString QuickPickHeading(const QString& name) { return name + QStringLiteral(" <快選>"); }

int FittingPixelSize(QFont font, const QString& text, int width, int largest) {
    constexpr int smallest = 6;
    int size = largest;
    // Steps down one pixel at a time. At 6 the loop ends even if the text still does not fit.
    for (; size > smallest; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(text) <= width) break;
    }
    return size;
}

void HideUncheckedEntries(std::array<int, 33>& widths, const std::array<bool, 31>& fieldOn, bool noteOn) {
    // fieldOn is indexed from 1, while widths holds field n at n-1; entry 30 is the note, and
    // entries 31 and 32 are never touched.
    for (int n = 1; n <= kFieldCount; ++n)
        if (!fieldOn[size_t(n)]) widths[size_t(n - 1)] = -1;
    if (!noteOn) widths[30] = -1;
}

QStringList TextLines(const QString& text) {
    if (text.isEmpty()) return {};
    QString t = text;
    // CR LF is folded before lone CR, so one CR LF makes a single break; "a\r\n\r\nb\r\n" gives
    // ["a", "", "b"].
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = t.split(QLatin1Char('\n'));
    if (t.endsWith(QLatin1Char('\n'))) lines.removeLast();
    return lines;
}

}  // namespace morvane
