#pragma once
// The spreadsheet export of the browse grid.

#include <QString>

class QTableView;

namespace morvane {

// Writes rows 0 (the header) to the last record of the grid's browse result
// and its first `columnCount` columns into a new workbook: "v2019" an .xlsx
// file, "v2003" an .xls file. Does nothing without a grid or a file name.
// Raises ExportError; the file named is then left as it was.
void SaveGridAsXls(QTableView* grid, const QString& fileName, int columnCount, const QString& version);

}  // namespace morvane
