#pragma once
// Reading spreadsheet workbooks: the cells of one sheet as plain texts.
// .xlsx is read by our own reader over libzip and a small XML scanner, .xls
// (Excel 5.0 to 2003) by our own reader of BIFF records in a Compound File.
// A cell's text is the plain text of its stored value, not
// its displayed form: numbers (dates among them, which a sheet stores as
// serial numbers) in general form with at most 15 significant digits, a
// formula as its stored result, a truth value as TRUE or FALSE.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// Large blocks come straight from the system on huge pages where it has
// them: a sheet of 100,000 rows fills some 100 MB, and faulting that in page
// by page costs more than reading the file.
void* AllocateLarge(size_t bytes);
void FreeLarge(void* p, size_t bytes);
template <class T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { FreeLarge(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const LargeAllocator<U>&) const { return true; }
};

// A workbook that cannot be read; the text names the problem.
class WorkbookError : public std::runtime_error {
public:
    explicit WorkbookError(const QString& message);
    explicit WorkbookError(const char* utf8) : std::runtime_error(utf8) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// One sheet's cells. Rows and columns are numbered from 1. The texts live in
// one UTF-8 arena, so a sheet of 100,000 rows costs little more than its text.
class SheetCells {
public:
    // The last row and the last column that hold a value, a cell whose text
    // is not empty (0 for a sheet without one). Rows, blank cells and empty
    // texts that only carry a format count for nothing, so formatted rows
    // below the data add none; a row without values between two rows that
    // have some is still counted.
    int rowCount() const { return rows_; }
    int colCount() const { return cols_; }
    // The cell's text; empty for an empty cell or one outside the sheet.
    QString cellText(int row, int col) const;
    // The texts of columns 1 .. colCount() of a row, but none right of
    // lastCol, empty cells included. Cells further right cost nothing: a
    // sheet widened by one far cell gives its rows no more work.
    void rowTexts(int row, QStringList& out, int lastCol = kMaxCols) const;
    // The bytes of text the sheet holds (UTF-8).
    size_t textBytes() const { return arena_.size(); }
    // The bytes of text of one row's cells in columns 1 .. lastCol (UTF-8).
    size_t rowBytes(int row, int lastCol) const;

    // Building (the readers): cells in any order; finish() once at the end.
    // reserve() spares the copies of a growing sheet when its size can be told.
    void reserve(size_t textBytes, size_t cells);
    // A row the file names (a row element or record): only its number is checked.
    void noteRow(int row);
    void addCell(int row, int col, std::string_view utf8);
    void addCell(int row, int col, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        addCell(row, col, std::string_view(utf8.constData(), size_t(utf8.size())));
    }
    // A cell that repeats text already in the arena (a shared string).
    void addSharedCell(int row, int col, size_t offset, size_t length);
    size_t appendText(std::string_view utf8);
    // The arena from `offset` to its end, and cutting it back to `offset`:
    // a reader builds a cell's text in place and replaces it when it must.
    // No cell may refer to the part cut.
    std::string_view textFrom(size_t offset) const { return {arena_.data() + offset, arena_.size() - offset}; }
    void dropTextFrom(size_t offset) { arena_.resize(offset); }
    void finish();

    // The largest sheet either format allows.
    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxCols = 16384;

private:
    struct Cell {  // 16 bytes: a sheet may hold millions
        int32_t row;
        uint16_t col;
        uint16_t unused;
        uint32_t offset;
        uint32_t length;
    };
    std::vector<char, LargeAllocator<char>> arena_;
    std::vector<Cell, LargeAllocator<Cell>> cells_;
    std::vector<uint32_t> rowFirst_;  // index of row r's first cell; rows_ + 2 entries
    int rows_ = 0;
    int cols_ = 0;
    bool sorted_ = true;
};

// Reads the active sheet of an .xlsx or .xls file; which reader is used
// follows the file's content, not its name. Raises WorkbookError.
SheetCells ReadWorkbook(const QString& path);
SheetCells ReadXlsx(const QString& path);
SheetCells ReadXls(const QString& path);
// An .xls workbook held in memory; displayName names it in messages.
SheetCells ReadXlsBytes(const char* data, size_t size, const QString& displayName);
// Whether bytes start as an .xls workbook does (a Compound File, or a bare
// BIFF stream as the oldest versions write).
bool LooksLikeXls(const char* data, size_t size);

// A number in general form: at most 15 significant digits, no digit
// grouping, scientific form ("1.5E20", "1E-6") for 16 or more digits before
// the point and for magnitudes below 0.00001.
QString GeneralNumberText(double value);
// The same into a buffer of at least 32 bytes; returns the length.
size_t GeneralNumberChars(double value, char* out);

// Excel's "_xHHHH_" escapes in a text (control characters, "_x005F_" for an
// underscore) turned back into characters.
QString DecodeEscapedText(QStringView text);

}  // namespace morvane
