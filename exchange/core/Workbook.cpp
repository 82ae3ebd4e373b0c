/*
 * Holds the storage behind SheetCells and the text helpers the readers use. Readers add cells in
 * any order into one UTF-8 arena. finish() then sorts the cells, drops earlier duplicates and
 * builds a per-row index. cellText, rowTexts and rowBytes depend on that index, so before finish()
 * they return nothing. ReadWorkbook chooses the .xlsx or .xls reader from the file's first bytes.
 */
#include "exchange/core/Workbook.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace morvane {

WorkbookError::WorkbookError(const QString& message) : std::runtime_error(message.toStdString()) {}

// ---- memory ----------------------------------------------------------------------

namespace {
// Four MiB: smaller blocks come from malloc, larger ones from mmap.
constexpr size_t kLarge = size_t(4) << 20;
}

void* AllocateLarge(size_t bytes) {
    if (bytes < kLarge) {
        // malloc(0) may return null, so a zero-byte request asks for one byte and is not taken for
        // a failure.
        if (void* p = std::malloc(bytes ? bytes : 1)) return p;
        throw std::bad_alloc();
    }
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Only a hint; its result is ignored and the mapping works either way.
    madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
}

void FreeLarge(void* p, size_t bytes) {
    if (!p) return;
    // The size must be the one given to AllocateLarge, or free and munmap get mixed up;
    // LargeAllocator passes n * sizeof(T) both times.
    if (bytes < kLarge)
        std::free(p);
    else
        munmap(p, bytes);
}

// ---- the sheet -------------------------------------------------------------------

void SheetCells::reserve(size_t textBytes, size_t cells) {
    arena_.reserve(textBytes);
    cells_.reserve(cells);
}

void SheetCells::noteRow(int row) {
    // Only checks the number; rows_ grows through cells with text, not through named rows.
    if (row < 1 || row > kMaxRows) throw WorkbookError(QStringLiteral("列號 %1 超出範圍").arg(row));
}

size_t SheetCells::appendText(std::string_view text) {
    const size_t at = arena_.size();
    arena_.insert(arena_.end(), text.begin(), text.end());
    return at;
}

void SheetCells::addSharedCell(int row, int col, size_t offset, size_t length) {
    noteRow(row);
    if (col < 1 || col > kMaxCols) throw WorkbookError(QStringLiteral("欄號 %1 超出範圍").arg(col));
    // A cell without text (a blank that only carries a format, an empty
    // string) is not kept and widens the sheet by nothing.
    if (length == 0) return;
    // Reached only for cells with text, so blank or format-only cells never widen the sheet.
    rows_ = std::max(rows_, row);
    cols_ = std::max(cols_, col);
    if (!cells_.empty()) {
        const Cell& last = cells_.back();
        // A cell at the same place as the previous one also clears sorted_, so finish() then
        // removes the duplicate.
        if (row < last.row || (row == last.row && col <= last.col)) sorted_ = false;
    }
    if (offset + length > UINT32_MAX) throw WorkbookError(QStringLiteral("工作表的文字超過 4 GB"));
    cells_.push_back({row, uint16_t(col), 0, uint32_t(offset), uint32_t(length)});
}

void SheetCells::addCell(int row, int col, std::string_view text) {
    if (text.empty()) {
        // Routed through addSharedCell so its range checks still apply; nothing is appended to the
        // arena.
        addSharedCell(row, col, 0, 0);
        return;
    }
    addSharedCell(row, col, appendText(text), text.size());
}

void SheetCells::finish() {
    if (!sorted_) {
        // A later cell of the same place replaces an earlier one.
        std::stable_sort(cells_.begin(), cells_.end(), [](const Cell& a, const Cell& b) {
            return a.row != b.row ? a.row < b.row : a.col < b.col;
        });
        // In place: a sheet of millions of cells is not copied.
        size_t kept = 0;
        for (size_t i = 0; i < cells_.size(); ++i) {
            if (kept > 0 && cells_[kept - 1].row == cells_[i].row && cells_[kept - 1].col == cells_[i].col)
                cells_[kept - 1] = cells_[i];
            else
                cells_[kept++] = cells_[i];
        }
        cells_.resize(kept);
        sorted_ = true;
    }
    // Indices run 0 .. rows_ + 1, and each starts at cells_.size(). The backward pass sets each
    // row's first cell index. Example: rows_ 3 and cells in rows 1, 1, 3 give [3,0,3,2,3], then
    // the min pass gives [3,0,2,2,3]. Row 2's range is then [2,2), which is empty.
    rowFirst_.assign(size_t(rows_) + 2, uint32_t(cells_.size()));
    for (size_t i = cells_.size(); i-- > 0;) rowFirst_[size_t(cells_[i].row)] = uint32_t(i);
    // Rows without cells start where the next row starts.
    for (size_t r = size_t(rows_) + 1; r-- > 1;) rowFirst_[r] = std::min(rowFirst_[r], rowFirst_[r + 1]);
}

QString SheetCells::cellText(int row, int col) const {
    // An empty rowFirst_ means finish() has not run.
    if (row < 1 || row > rows_ || rowFirst_.empty()) return {};
    for (uint32_t i = rowFirst_[size_t(row)]; i < rowFirst_[size_t(row) + 1]; ++i) {
        const Cell& c = cells_[i];
        if (c.col == col) return QString::fromUtf8(arena_.data() + c.offset, qsizetype(c.length));
    }
    return {};
}

void SheetCells::rowTexts(int row, QStringList& out, int lastCol) const {
    // The output always has clamp(lastCol, 0, cols_) entries; with lastCol 0 or an empty sheet it
    // is empty.
    const int width = std::clamp(lastCol, 0, cols_);
    out.clear();
    out.reserve(width);
    for (int c = 0; c < width; ++c) out.append(QString());
    if (row < 1 || row > rows_ || rowFirst_.empty()) return;
    // A row's cells are in column order.
    for (uint32_t i = rowFirst_[size_t(row)]; i < rowFirst_[size_t(row) + 1] && cells_[i].col <= width; ++i) {
        const Cell& c = cells_[i];
        out[c.col - 1] = QString::fromUtf8(arena_.data() + c.offset, qsizetype(c.length));
    }
}

// lastCol is not clamped here; a value beyond cols_ simply counts every cell of the row.
size_t SheetCells::rowBytes(int row, int lastCol) const {
    if (row < 1 || row > rows_ || rowFirst_.empty()) return 0;
    size_t bytes = 0;
    for (uint32_t i = rowFirst_[size_t(row)]; i < rowFirst_[size_t(row) + 1] && cells_[i].col <= lastCol; ++i)
        bytes += cells_[i].length;
    return bytes;
}

// ---- texts ---------------------------------------------------------------------

size_t GeneralNumberChars(double value, char* out) {
    char* o = out;
    auto put = [&](const char* text) {
        while (*text) *o++ = *text++;
    };
    if (std::isnan(value)) {
        put("NAN");
        return size_t(o - out);
    }
    if (value < 0) *o++ = '-';
    if (std::isinf(value)) {
        put("INF");
        return size_t(o - out);
    }
    if (value == 0) {
        // -0.0 equals 0 and is not below it, so no '-' was written before this.
        out[0] = '0';  // no "-0"
        return 1;
    }
    const double magnitude = std::fabs(value);
    // Whole numbers below 1e15 are exact in a qint64 and printed as is; 1e15 itself goes on to
    // scientific form.
    if (magnitude < 1e15 && magnitude == std::floor(magnitude)) {
        o = std::to_chars(o, out + 32, qint64(magnitude)).ptr;
        return size_t(o - out);
    }
    char buf[40];
    // d.dddddddddddddde±XX: fifteen significant digits, rounded.
    *std::to_chars(buf, buf + sizeof buf - 1, magnitude, std::chars_format::scientific, 14).ptr = '\0';
    char digits[16];
    int count = 0;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits[count++] = *p;
    const int exponent = std::atoi(p + 1);
    while (count > 1 && digits[count - 1] == '0') --count;

    // 1e15 gives "1E15", and 1.5e20 gives "1.5E20". With 0.1, the last branch writes "0." and then
    // no zeros, giving "0.1". With 123.45, the exponent is 2, so three whole digits are written,
    // giving "123.45".
    if (exponent >= 15 || exponent < -5) {
        *o++ = digits[0];
        if (count > 1) {
            *o++ = '.';
            for (int i = 1; i < count; ++i) *o++ = digits[i];
        }
        *o++ = 'E';
        if (exponent < 0) *o++ = '-';
        o += std::snprintf(o, 8, "%d", std::abs(exponent));
    } else if (exponent >= 0) {
        const int whole = exponent + 1;
        for (int i = 0; i < whole; ++i) *o++ = i < count ? digits[i] : '0';
        if (count > whole) {
            *o++ = '.';
            for (int i = whole; i < count; ++i) *o++ = digits[i];
        }
    } else {
        *o++ = '0';
        *o++ = '.';
        for (int i = 0; i < -exponent - 1; ++i) *o++ = '0';
        for (int i = 0; i < count; ++i) *o++ = digits[i];
    }
    return size_t(o - out);
}

QString GeneralNumberText(double value) {
    char buf[40];
    return QString::fromLatin1(buf, qsizetype(GeneralNumberChars(value, buf)));
}

QString DecodeEscapedText(QStringView text) {
    if (!text.contains(u"_x")) return text.toString();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Seven characters are needed. If the four middle ones fail to parse, the text is copied
        // unchanged.
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const uint code = text.mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out.append(QChar(char16_t(code)));
                // Skipping past the closing '_' makes "_x005F_x0041_" decode to "_x0041_". That
                // undoes escapeXlsxText in SheetExport.
                i += 6;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

// ---- which reader ----------------------------------------------------------------

SheetCells ReadWorkbook(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw WorkbookError(QStringLiteral("無法開啟檔案 %1：%2").arg(QFileInfo(path).fileName(), file.errorString()));
    // Eight bytes are enough for both signatures, and "PK" is the zip header an .xlsx starts with.
    const QByteArray head = file.read(8);
    file.close();
    if (head.startsWith("PK")) return ReadXlsx(path);
    if (LooksLikeXls(head.constData(), size_t(head.size()))) return ReadXls(path);
    // Checked after both readers decline, so an empty file gets its own message.
    if (head.isEmpty()) throw WorkbookError(QStringLiteral("檔案 %1 是空的").arg(QFileInfo(path).fileName()));
    throw WorkbookError(QStringLiteral("檔案 %1 不是 .xlsx 或 .xls 活頁簿").arg(QFileInfo(path).fileName()));
}

}  // namespace morvane
