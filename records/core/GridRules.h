#pragma once
// Rules of the browse grid that need no widget: the header-click alignment
// cycle, auto-fit and default column widths, the record counter's text and
// the table count that is only redone when the database file has changed.

#include <QString>
#include <QtGlobal>

#include <array>

namespace morvane {

class Connection;

// Grid columns: 0..29 the fields, 30 the note, 31 the record key, 32 the photo.
inline constexpr int kGridColumns = 33;
inline constexpr int kNoteColumn = 30;
inline constexpr int kKeyColumn = 31;
inline constexpr int kPhotoColumn = 32;

// Column alignments: 0 left, 1 right, 2 centred; anything else draws left.
enum : quint8 { kAlignLeft = 0, kAlignRight = 1, kAlignCentre = 2 };

// A header click: left -> centred -> right -> left; values above 2 stay.
quint8 NextAlignment(quint8 current);

// Width an auto-fitted column gets: the widest text plus the margin, but
// margin + 200 once the widest text is wider than 300 pixels, and never more
// than the widest width the settings load accepts, so the grid comes back
// as fitted. A hidden column (-1) and a switched-off field's column (0) keep
// their width.
int AutoFitWidth(int currentWidth, int widestText, int margin);
// Auto-fit only needs to know whether a text is wider than this.
inline constexpr int kAutoFitLimit = 300;
// The widest column width a settings load takes back.
inline constexpr int kWidestStoredColumn = 300;

// The defaults: fields 64, note 128 (both unless hidden at -1); key and photo -1.
void ResetColumnWidths(std::array<int, kGridColumns>& widths);
// The widths of a fresh settings file.
std::array<int, kGridColumns> DefaultColumnWidths();

// "沒有資料" for an empty table, otherwise 資料(shown/total).
QString RecordCounterText(int total, int shown);

// The number of rows of table commerce, counted again only when the file has
// changed (a write by this connection or another, a new connection, a schema
// change) since the last count.
class RecordCounter {
public:
    int total(Connection& connection);
    void forget() { known_ = false; }
    // How often the table was really counted (for tests).
    int counts() const { return counts_; }

private:
    bool known_ = false;
    qint64 stamp_ = 0;
    qint64 schema_ = 0;
    int total_ = 0;
    int counts_ = 0;
};

}  // namespace morvane
