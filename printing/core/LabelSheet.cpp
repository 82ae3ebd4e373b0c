/*
 * Parses number-box texts with a strict pattern plus a range check, and derives page counts and
 * cell texts. LayoutLabelsPage hides the envelope texts, applies margins and sizes TableObject1 to
 * the printable area. It then splits the table into equal rows and columns. FillLabelTable relies
 * on the row and column counts set by that layout. It writes one record per cell while stepping
 * the work query forward, so the caller must position the query and zero the cell counter first.
 */
#include "printing/core/LabelSheet.h"

#include "printing/core/Report.h"
#include "records/core/Database.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace morvane {

namespace {

const char* const kEnvelopeTexts[] = {"Portrait_from_name",    "Portrait_from_address",  "Portrait_to_name",
                                      "Portrait_to_address",   "Landscape_from_address", "Landscape_to_address"};

}  // namespace

bool IsIntegerText(const QString& text, int* value) {
    // Anchored: spaces, "1.0" and the empty text fail.
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    if (!re.match(text).hasMatch()) return false;
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    // "3000000000" matches the pattern but is beyond int, so it fails.
    if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    if (value) *value = int(v);
    return true;
}

bool IsFloatText(const QString& text, double* value) {
    // Accepts "5", "5.", ".5" and "1e3"; rejects "1,5", "inf" and "nan".
    static const QRegularExpression re(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!re.match(text).hasMatch()) return false;
    bool ok = false;
    const double v = text.toDouble(&ok);
    // "1e400" matches the pattern but overflows, and the finiteness check rejects it.
    if (!ok || !std::isfinite(v)) return false;
    if (value) *value = v;
    return true;
}

bool IsLabelCountText(const QString& text, int* value) {
    int n = 0;
    if (!IsIntegerText(text, &n) || n < 1) return false;
    if (value) *value = n;
    return true;
}

int LabelPageCount(int records, int cellsPerPage) {
    if (records < 1 || cellsPerPage < 1) return 0;
    // Rounds up: 25 records at 12 cells give 2 + 1 = 3 pages.
    return records / cellsPerPage + (records % cellsPerPage ? 1 : 0);
}

QString LabelCountText(int records, int pages) {
    return QStringLiteral("筆數：") + QString::number(records) + QStringLiteral("、頁數：") + QString::number(pages);
}

QString LabelCellText(const std::array<QString, 4>& before, const std::array<QString, 4>& values,
                      const std::array<QString, 4>& after) {
    QString text;
    for (int n = 0; n < 4; ++n) {
        // Always four lines joined by three LFs, even when every part is empty.
        if (n) text += QLatin1Char('\n');
        text += before[n];
        text += values[n];
        text += after[n];
    }
    return text;
}

std::optional<double> NumberBoxValue(const QString& text) {
    double v = 0;
    if (!IsFloatText(text, &v)) return std::nullopt;
    return v;
}

std::optional<int> FontSizeBoxValue(const QString& text) {
    double v = 0;
    if (!IsFloatText(text, &v)) return std::nullopt;
    // "10.9" gives 10 and "-2.5" gives -2.
    v = std::trunc(v);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
    return int(v);
}

bool LayoutLabelsPage(Report& report, const LabelSheetSettings& s) {
    ReportPage* page = report.findObjectAs<ReportPage>(QStringLiteral("Page1"));
    ReportTable* table = report.findObjectAs<ReportTable>(QStringLiteral("TableObject1"));

    // Margins, in the order top, left, bottom, right; a box without a number keeps its margin.
    if (page && table) {
        if (s.marginTop) page->setTopMargin(*s.marginTop);
        if (s.marginLeft) page->setLeftMargin(*s.marginLeft);
        if (s.marginBottom) page->setBottomMargin(*s.marginBottom);
        if (s.marginRight) page->setRightMargin(*s.marginRight);
    }
    // The margin sums come from the page holding the table when the template
    // has no page named Page1.
    ReportPage* sized = page ? page : (table ? table->page() : nullptr);
    float H = 0, V = 0;
    if (sized) {
        // H and V are the summed horizontal and vertical margins in report units, taken after any
        // new margins are set.
        H = float((sized->leftMargin() + sized->rightMargin()) * kUnitsPerMm);
        V = float((sized->topMargin() + sized->bottomMargin()) * kUnitsPerMm);
    }

    // Hidden even when the template has no table.
    for (const char* name : kEnvelopeTexts)
        if (ReportObject* o = report.findObject(QString::fromLatin1(name))) o->setVisible(false);

    if (!table) return false;

    table->setVisible(true);
    // Client alignment is dropped while the table is positioned and sized, and set again once all
    // sizes are done.
    table->setAlign(ObjectAlign::None);
    table->setColumnCount(s.columns);
    table->setRowCount(s.rows);
    table->setLeft(0);
    table->setTop(0);
    ReportObject* holder = table->page();
    table->setWidth(holder->width() - H);
    table->setHeight(holder->height() - V);
    if (s.columns > 0) {
        // Equal widths: 900 units across 3 columns gives 300 each.
        const double w = table->width() / s.columns;
        for (int c = 0; c < table->columnCount(); ++c) table->setColumnWidth(c, w);
    }
    if (s.rows > 0) {
        const double h = table->height() / s.rows;
        for (int r = 0; r < table->rowCount(); ++r) table->setRowHeight(r, h);
    }
    // Frames are set only when the template has TableCell1 and at least one row.
    if (report.findObject(QStringLiteral("TableCell1")) && table->rowCount() > 0) {
        for (int r = 0; r < table->rowCount(); ++r)
            for (int c = 0; c < table->columnCount(); ++c) table->cell(c, r)->setFrameAll(s.frames);
    }
    table->setAlign(ObjectAlign::Client);
    return true;
}

LabelFill FillLabelTable(Report& report, const LabelSheetSettings& s, Query& work, int* cellCount) {
    LabelFill out;
    ReportTable* table = report.findObjectAs<ReportTable>(QStringLiteral("TableObject1"));
    if (!table) return out;
    out.filled = true;
    const int R = table->rowCount();
    const int C = table->columnCount();
    // An inactive query gives 0 records and so 0 pages.
    out.records = work.active() ? work.recordCount() : 0;
    out.pages = LabelPageCount(out.records, R * C);

    // Gaps are converted from millimetres to units; a missing gap keeps the cell's own value.
    const std::optional<double> gapX = s.gapX ? std::optional<double>(*s.gapX * kUnitsPerMm) : std::nullopt;
    const std::optional<double> gapY = s.gapY ? std::optional<double>(*s.gapY * kUnitsPerMm) : std::nullopt;
    const FontStyle style = s.bold ? FontStyle(FontStyleFlag::Bold) : FontStyle();

    // Column positions of the picked fields, looked up once.
    std::array<int, 4> columns;
    for (int n = 0; n < 4; ++n) {
        columns[n] = -1;
        // An empty picker or an inactive query leaves -1, which reads as an empty value.
        if (s.pickedColumns[n].isEmpty() || !work.active()) continue;
        columns[n] = work.fieldIndex(s.pickedColumns[n]);
        // A column the statement does not return fails as the field lookup does.
        if (columns[n] < 0) work.fieldValue(s.pickedColumns[n]);
    }

    std::array<QString, 4> values;
    for (int r = 0; r < R; ++r) {
        for (int c = 0; c < C; ++c) {
            ReportCell* cell = table->cell(c, r);
            if (gapX) cell->setGapX(*gapX);
            if (gapY) cell->setGapY(*gapY);
            if (s.fontSize) cell->setFontSize(*s.fontSize);
            if (s.fontColor.isValid()) cell->setFontColor(s.fontColor);
            cell->setFontName(s.fontName);
            cell->setFontStyle(style);

            // Checked again for every cell, so once the query reaches its end every later cell is
            // emptied.
            const bool remains = work.active() && work.recordCount() > 0 && !work.eof();
            // recNo counts from 1, and cellText takes a 0-based row.
            const int row = work.recNo() - 1;
            for (int n = 0; n < 4; ++n)
                values[n] = (columns[n] >= 0 && work.recordCount() > 0) ? work.cellText(row, columns[n]) : QString();
            cell->setText(remains ? LabelCellText(s.before, values, s.after) : QString());

            // The query steps once per cell, whether or not a record was written.
            work.next();
            // Incremented rather than set, so the count keeps growing across calls until the
            // caller resets it.
            if (cellCount) ++*cellCount;
        }
    }
    out.lastValues = values;
    return out;
}

}  // namespace morvane
