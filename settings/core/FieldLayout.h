#pragma once
// The arrangement of the thirty fields on the views, without widgets: where
// field n sits, how wide the cells of a row are once some fields are off,
// the captions made from the field names, the columns that switched-off
// fields hide, the lines of a quick-pick list, and the tab-position moves the
// views' tab order is built from.

#include <QFont>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <vector>

namespace morvane {

inline constexpr int kFieldCount = 30;
inline constexpr int kFieldRows = 10;

// Field n (1..30) sits in row ceil(n/3), cell ((n-1) mod 3) + 1.
struct FieldPlace {
    int row;
    int cell;
};
FieldPlace FieldPlaceOf(int field);

// Widths of the three cells of a row whose fields are on (a, b, c), with base
// width w: the visible cells share 3w; a hidden cell keeps a width too.
std::array<int, 3> RowCellWidths(bool a, bool b, bool c, int w);

// Captions made from a field's name.
QString FieldCaption(const QString& name);        // name + U+3000
QString QuickFilterCaption(const QString& name);  // name + " "
QString QuickPickHeading(const QString& name);    // name + " <快選>"

// The pixel size a caption's font takes so its text fits `width` pixels on
// one line: `largest` when it fits at that size, else the largest smaller
// size that fits (never below 6).
int FittingPixelSize(QFont font, const QString& text, int width, int largest);

// Entries of switched-off fields (fieldOn[1..30]) and of a switched-off note
// become -1; everything else is left as it is.
void HideUncheckedEntries(std::array<int, 33>& widths, const std::array<bool, 31>& fieldOn, bool noteOn);

// The lines of a multi-line text box, one item a line: an empty line between
// others is an item, the empty piece after a final line break is not.
QStringList TextLines(const QString& text);

// A control's tab position in its parent's list: it moves to `position`, the
// others close up behind it; a position past the end makes it the last one.
template <class T>
void MoveTabPosition(std::vector<T>& list, const T& item, int position) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return;
    list.erase(it);
    position = std::clamp(position, 0, int(list.size()));
    list.insert(list.begin() + position, item);
}

}  // namespace morvane
