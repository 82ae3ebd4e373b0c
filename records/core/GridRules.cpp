/*
 * Keeps the browse grid's widget-free rules as free functions plus one caching counter.
 * RecordCounter::total keeps the commerce row count together with the connection's change stamp
 * and schema version. It counts again only when either of those has moved or forget() was called.
 */
#include "records/core/GridRules.h"

#include "records/core/Database.h"

#include <algorithm>

namespace morvane {

quint8 NextAlignment(quint8 current) {
    switch (current) {
    case kAlignLeft: return kAlignCentre;
    case kAlignCentre: return kAlignRight;
    case kAlignRight: return kAlignLeft;
    default: return current;
    }
}

int AutoFitWidth(int currentWidth, int widestText, int margin) {
    if (currentWidth <= 0) return currentWidth;
    // With a margin of 10, a widest text of 120 gives 130, a widest text of 400 gives 210, and a
    // widest text of 295 gives 305, which the next line clips to 300.
    const int fitted = widestText <= kAutoFitLimit ? margin + widestText : margin + 200;
    return std::min(fitted, kWidestStoredColumn);
}

void ResetColumnWidths(std::array<int, kGridColumns>& widths) {
    for (int c = 0; c < kNoteColumn; ++c)
        if (widths[c] != -1) widths[c] = 64;
    if (widths[kNoteColumn] != -1) widths[kNoteColumn] = 128;
    widths[kKeyColumn] = -1;
    widths[kPhotoColumn] = -1;
}

std::array<int, kGridColumns> DefaultColumnWidths() {
    // The array starts zero-initialised, so no column is hidden: every field gets 64 and the note
    // gets 128.
    std::array<int, kGridColumns> w{};
    ResetColumnWidths(w);
    return w;
}

QString RecordCounterText(int total, int shown) {
    // Any total below one, negatives included, gives the empty-table text.
    if (total < 1) return QStringLiteral("沒有資料");
    return QStringLiteral("資料(%1/%2)").arg(shown).arg(total);
}

int RecordCounter::total(Connection& connection) {
    if (!connection.connected()) throw DbError(QStringLiteral("資料庫沒有連線"));
    const qint64 stamp = connection.changeStamp();
    // Dropping and re-creating the table changes no row count SQLite keeps.
    const qint64 schema = connection.scalarInt(QStringLiteral("PRAGMA schema_version"));
    if (known_ && stamp == stamp_ && schema == schema_) return total_;
    stamp_ = stamp;
    schema_ = schema;
    known_ = true;
    // The rows of the whole table were just read (at start, after "all"):
    // their number is the count.
    if (const std::optional<int> held = connection.heldRowCount(QStringLiteral("commerce"))) {
        total_ = *held;
        return total_;
    }
    // Only this path increments counts_, because a held row count costs no query.
    total_ = int(connection.scalarInt(QStringLiteral("select count(*) from commerce")));
    ++counts_;
    return total_;
}

}  // namespace morvane
