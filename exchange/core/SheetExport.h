#pragma once
// Writing one sheet of text cells into a workbook file: .xlsx through
// libxlsxwriter, .xls through our own BIFF8 writer. A file is written beside
// its target and renamed over it only when complete, so a failure never leaves
// half a workbook nor destroys the file it was to replace.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <stdexcept>

namespace morvane {

// Every failure of an export, with a message for the user.
class ExportError : public std::runtime_error {
public:
    explicit ExportError(const QString& message);
};

// The cells and column widths to write; row 0 is the header row.
class SheetSource {
public:
    virtual ~SheetSource() = default;
    virtual int rowCount() const = 0;
    virtual int columnCount() const = 0;
    // The cell's text in UTF-8, untrimmed.
    virtual QByteArray cellUtf8(int row, int col) const = 0;
    // The column's width in pixels; -1 for a hidden column.
    virtual int columnWidth(int col) const = 0;
};

enum class WorkbookFormat { Xlsx, Xls };

// Most rows an .xls sheet holds, and most characters one cell holds.
inline constexpr int kXlsMaxRows = 65536;
inline constexpr int kXlsMaxColumns = 256;
inline constexpr int kMaxCellChars = 32767;
// A column hidden in the grid is written hidden at the default width, so it
// comes back at a usable width when the user shows it again.
inline constexpr int kHiddenColumnPixels = 64;

// The text of a cell as written: characters U+0020 and below (spaces, tabs,
// line breaks, other control characters) removed from both ends; inner line
// breaks stay. Bytes of that range are never part of a longer UTF-8 sequence.
QByteArrayView TrimmedCell(QByteArrayView utf8);

// A grid width in pixels as a sheet width in 1/256 of a character, seven
// pixels to the character: 64 gives 2341, 128 gives 4681, 0 gives 0.
int SheetColumnWidth(int pixels);

// Writes the sheet to `fileName` in the given format (see the top of this file).
// Raises ExportError; the target is then left as it was.
void SaveSheetAsWorkbook(const SheetSource& sheet, const QString& fileName, WorkbookFormat format);

// Runs `write` on a new file in the target's folder and renames that file over
// the target once `write` returns. On any failure the new file is removed and
// the error passed on. The new file takes the target's permissions when the
// target exists.
void WriteBesideThenReplace(const QString& target, const std::function<void(const QString& path)>& write);

}  // namespace morvane
