#pragma once
// Reads back part of a sheet a reader returned, so that a cell pointing
// outside the reader's text shows up under the sanitizers.

#include "FuzzSupport.h"

#include "exchange/core/Workbook.h"

#include <algorithm>

namespace fuzz {

inline void touchSheet(const morvane::SheetCells& sheet) {
    const int rows = std::min(sheet.rowCount(), 200);
    const int cols = std::min(sheet.colCount(), 64);
    qsizetype total = 0;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) total += sheet.cellText(r, c).size();
    QStringList row;
    if (sheet.rowCount() > 0) {
        // As the import takes a row (its 31 columns, whatever the sheet's width), and whole.
        sheet.rowTexts(sheet.rowCount(), row, 31);
        if (sheet.colCount() <= 4096) sheet.rowTexts(sheet.rowCount(), row);
    }
    (void)total;
}

// The body of a workbook reader's harness: the reader may refuse the file,
// never crash, hang or read outside its buffers.
template <class Reader>
int readWorkbookInput(const QString& name, const uint8_t* data, size_t size, Reader read) {
    const QString path = writeInput(name, data, size);
    try {
        touchSheet(read(path));
    } catch (const morvane::WorkbookError&) {
    }
    return 0;
}

}  // namespace fuzz
