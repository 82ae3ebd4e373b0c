#pragma once
// The label sheet without widgets: reading the tab's number boxes, laying the
// table of the labels page out on the report and filling its cells from the
// work query. The main window reads its controls into LabelSheetSettings and
// calls these; the benchmarks and tests can call them directly.

#include <QColor>
#include <QString>

#include <array>
#include <optional>

namespace morvane {

class Report;
class Query;

// A text that converts to a whole number (optional sign, decimal digits,
// within 32 bits). The number goes to *value when given.
bool IsIntegerText(const QString& text, int* value = nullptr);
// A text that converts to a floating-point number (optional sign, digits
// with "." as decimal separator, optional exponent).
bool IsFloatText(const QString& text, double* value = nullptr);

// A row or column count the labels tab accepts: a whole number of at least 1.
bool IsLabelCountText(const QString& text, int* value = nullptr);

// Pages for `records` records at `cellsPerPage` labels a page (0 when either is below 1).
int LabelPageCount(int records, int cellsPerPage);
// "筆數：N、頁數：P"
QString LabelCountText(int records, int pages);

// One cell's text: per line the text before, the value and the text after;
// the four lines joined by LF, empty lines included.
QString LabelCellText(const std::array<QString, 4>& before, const std::array<QString, 4>& values,
                      const std::array<QString, 4>& after);

// What the labels tab holds. A number box that holds no number is nullopt:
// that property keeps the value it has in the report.
struct LabelSheetSettings {
    int rows = 0;
    int columns = 0;
    std::optional<double> marginTop, marginLeft, marginBottom, marginRight;  // millimetres
    std::optional<double> gapX, gapY;                                       // millimetres
    std::optional<int> fontSize;                                            // points, cut to whole
    QColor fontColor = Qt::black;  // invalid: keep
    QString fontName;
    bool bold = false;
    bool frames = true;
    std::array<QString, 4> before, after;
    // The column each line shows; empty for no field.
    std::array<QString, 4> pickedColumns;
};

// Reads the texts of the number boxes the way the build does.
std::optional<double> NumberBoxValue(const QString& text);
std::optional<int> FontSizeBoxValue(const QString& text);

// Lays out the labels page of a loaded template: margins (only when both
// Page1 and TableObject1 exist), the envelope texts hidden, TableObject1
// sized to the printable area with equal columns and rows, cell frames when
// the template has TableCell1, then filled to its parent. Returns false when
// the template has no TableObject1 (nothing beyond hiding was done).
bool LayoutLabelsPage(Report& report, const LabelSheetSettings& settings);

// Result of filling the cells of one page.
struct LabelFill {
    bool filled = false;   // false: no table object, nothing written
    int records = 0;       // N, the work query's record count
    int pages = 0;         // P
    std::array<QString, 4> lastValues;  // the values read for the last cell
};

// Fills every cell of TableObject1, row by row and left to right, from the
// work query's current record on. A cell takes a record while records remain
// in the run (the query has not yet stepped past its last record); every
// later cell is emptied. After each cell the query moves to its next record
// and *cellCount grows by one. A NULL field reads as an empty text.
LabelFill FillLabelTable(Report& report, const LabelSheetSettings& settings, Query& work, int* cellCount);

}  // namespace morvane
