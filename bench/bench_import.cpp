// Spreadsheet import through the main window, as the user meets it: the
// window (after login) on a copy of the 100,000-record benchmark database,
// the import button, until the end message. The workbooks are written first
// from that database's cells (a header row, then item1 .. item30 and note):
// the .xlsx of all 100,000 records with libxlsxwriter (constant-memory mode),
// the .xls of the first 65,535 (the most the format holds under its header
// row) by the program's own export.
//
//   import_xlsx_100k_s, import_xls_65535_s: button to the grid refreshed
//     after the end message (read, insert, end, refresh of the browse query);
//   import_{xlsx,xls}_rows_per_s: data rows per second of that;
//   import_{xlsx,xls}_longest_paint_gap_ms: the longest time between two
//     repaints of the window from the button to the end message, while the
//     worker reads and inserts (a repaint is asked for every 10 ms);
//   import_xlsx_end_refresh_ms: the refresh of the browse query after the
//     end message, which reads the 100,000 new rows on the main thread.
//
// The reading alone, ours against the user's alternative of reading the same
// file in Python, each reading every cell's value into memory:
//   read_xls_65535_ours_s: ReadWorkbook (the import's reader: every cell's
//     text into the sheet) and then every row's texts as QStrings, as the
//     import's worker takes them; median of 3;
//   read_xls_65535_xlrd_s: python3-xlrd, open_workbook and row_values of
//     every row into a list (interpreter start and module import left out);
//   read_xls_xlrd_over_ours: the ratio of the two;
//   read_xlsx_100k_ours_s, read_xlsx_100k_openpyxl_s,
//   read_xlsx_openpyxl_over_ours: the same for the .xlsx, against openpyxl's
//     read-only mode, iter_rows(values_only=True) into a list.
//   {xls_65535,xlsx_100k}_file_mb, _text_cells: the files' sizes and the
//     cells that hold a text.
// Cold for the workbooks (written just before, so in the page cache), warm
// for the database.
#include "app/Dialogs.h"
#include "app/Form1.h"
#include "bench/support/Generator.h"
#include "bench/support/Measure.h"
#include "exchange/SpreadsheetImport.h"
#include "exchange/core/SheetExport.h"
#include "exchange/core/Workbook.h"
#include "records/core/Database.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <functional>
#include <vector>

using namespace morvane;
using namespace morvane::bench;

namespace {

constexpr qint64 kRecords = 100000;
constexpr int kXlsRecords = kXlsMaxRows - 1;

class SilentDialogs : public DialogSeam {
public:
    QStringList messages;
    QString file;
    std::function<void()> onMessage;
    void showMessage(const QString& text) override {
        messages << text;
        if (onMessage) onMessage();
    }
    bool question(const QString&, const QString&) override { return true; }
    QString openFileName(const QString&, const QString&, const QString&) override { return file; }
    QString saveFileName(const QString&, const QString&, const QString&, const QString&) override { return {}; }
    bool printDialog(QPrinter&) override { return false; }
    int execModal(QDialog&) override { return 0; }
};

bool writeWorkbook(const QString& dbPath, const QString& xlsxPath) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return false;
    QByteArray sql = "select ";
    for (int n = 1; n <= 30; ++n) sql += "item" + QByteArray::number(n) + ",";
    sql += "note from commerce";
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    lxw_workbook_options options{};
    options.constant_memory = 1;
    lxw_workbook* book = workbook_new_opt(QFile::encodeName(xlsxPath).constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    for (int c = 0; c < 31; ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), c < 30 ? QByteArray("欄位" + QByteArray::number(c + 1)).constData() : "備註", nullptr);
    lxw_row_t row = 1;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < 31; ++c) {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            if (text && *text) worksheet_write_string(sheet, row, lxw_col_t(c), text, nullptr);
        }
        ++row;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return workbook_close(book) == LXW_NO_ERROR;
}

// The first `limit` records' cells, a header row first, for the export.
class DatabaseSheet : public SheetSource {
public:
    std::vector<std::vector<QByteArray>> rows;
    bool load(const QString& dbPath, int limit) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            return false;
        QByteArray sql = "select ";
        for (int n = 1; n <= 30; ++n) sql += "item" + QByteArray::number(n) + ",";
        sql += "note from commerce order by rowid limit " + QByteArray::number(limit);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
        rows.emplace_back();
        for (int c = 0; c < 31; ++c) rows.back().push_back(c < 30 ? "欄位" + QByteArray::number(c + 1) : QByteArray("備註"));
        while (sqlite3_step(st) == SQLITE_ROW) {
            rows.emplace_back();
            for (int c = 0; c < 31; ++c) {
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                rows.back().push_back(text ? QByteArray(text) : QByteArray());
            }
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return int(rows.size()) == limit + 1;
    }
    int rowCount() const override { return int(rows.size()); }
    int columnCount() const override { return 31; }
    QByteArray cellUtf8(int row, int col) const override { return rows[size_t(row)][size_t(col)]; }
    int columnWidth(int) const override { return 64; }
};

// Our side of the reading: the import's reader, then every row as the worker takes it.
double readOurs(const QString& path, int expectedRows) {
    return medianSeconds(3, [&] {
        const SheetCells sheet = ReadWorkbook(path);
        QStringList row;
        qsizetype chars = 0;
        for (int r = 1; r <= sheet.rowCount(); ++r) {
            sheet.rowTexts(r, row, kImportedColumns);
            for (const QString& t : row) chars += t.size();
        }
        if (sheet.rowCount() != expectedRows + 1 || chars == 0) std::fprintf(stderr, "our reader read %d rows\n", sheet.rowCount());
    });
}

// The Python side, timed inside the interpreter; -1 when it cannot run.
double readPython(const QString& kind, const QString& path, int expectedRows) {
    static const char* script = R"(
import sys, time
kind, path = sys.argv[1], sys.argv[2]
if kind == "xls":
    import xlrd
    t = time.perf_counter()
    book = xlrd.open_workbook(path)
    sheet = book.sheet_by_index(0)
    rows = [sheet.row_values(r) for r in range(sheet.nrows)]
else:
    import openpyxl
    t = time.perf_counter()
    book = openpyxl.load_workbook(path, read_only=True)
    rows = [row for row in book.active.iter_rows(values_only=True)]
    book.close()
print(time.perf_counter() - t, len(rows))
)";
    QProcess p;
    // The system's Python, which the Debian packages of xlrd and openpyxl serve.
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), kind, path});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "python3 %s failed: %s\n", qPrintable(kind), p.readAllStandardError().constData());
        return -1;
    }
    const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
    if (out.size() != 2 || out[1].toInt() != expectedRows + 1) {
        std::fprintf(stderr, "python3 %s read %s\n", qPrintable(kind), out.join(' ').constData());
        return -1;
    }
    return out[0].toDouble();
}

void compare(const QString& name, double ours, double theirs, const QString& theirName) {
    printMetric(QStringLiteral("read_%1_ours_s").arg(name), ours, QStringLiteral("s"));
    if (theirs < 0) return;
    printMetric(QStringLiteral("read_%1_%2_s").arg(name, theirName), theirs, QStringLiteral("s"));
    printMetric(QStringLiteral("read_%1_%2_over_ours").arg(name.section(QLatin1Char('_'), 0, 0), theirName),
                theirs / ours, QStringLiteral("x"), 1);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SilentDialogs dialogs;
    setDialogs(&dialogs);

    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const QString dbPath = folder + QStringLiteral("data.db");
    if (!copyBenchDatabase(kRecords, dbPath)) return 1;
    const QString xlsxPath = folder + QStringLiteral("records.xlsx");
    const QString xlsPath = folder + QStringLiteral("records.xls");
    if (!writeWorkbook(dbPath, xlsxPath)) {
        std::fprintf(stderr, "could not write the workbook\n");
        return 1;
    }
    {
        DatabaseSheet sheet;
        if (!sheet.load(dbPath, kXlsRecords)) {
            std::fprintf(stderr, "could not read %d records\n", kXlsRecords);
            return 1;
        }
        SaveSheetAsWorkbook(sheet, xlsPath, WorkbookFormat::Xls);
    }

    TForm1 form(folder);
    form.password_win->hide();
    form.project_panel->show();
    form.resize(990, 857);
    form.show();
    QCoreApplication::processEvents();

    struct Run {
        double seconds = 0;
        qint64 longestGap = 0;
        qint64 endMessage = 0;
    };
    // One import through the button; false when its end is not the expected one.
    auto importFile = [&](const QString& path, qint64 rows, qint64 tableRows, Run& run) {
        dialogs.file = path;
        dialogs.messages.clear();
        // Repaints asked for every 10 ms; the gaps between them are what the user sees.
        QElapsedTimer clock;
        qint64 lastPaint = -1;
        QTimer painter;
        painter.setInterval(10);
        QObject::connect(&painter, &QTimer::timeout, [&] {
            form.repaint();
            const qint64 now = clock.nsecsElapsed();
            if (lastPaint >= 0) run.longestGap = std::max(run.longestGap, now - lastPaint);
            lastPaint = now;
        });
        dialogs.onMessage = [&] {
            run.endMessage = clock.nsecsElapsed();
            run.longestGap = std::max(run.longestGap, run.endMessage - lastPaint);
            painter.stop();
        };
        clock.start();
        painter.start();
        form.imp_xlsx->click();
        while (form.import_running || form.spreadsheet_import->import_thread)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        run.seconds = clock.nsecsElapsed() / 1e9;
        dialogs.onMessage = nullptr;
        const QString expected = QStringLiteral("「匯入完成!」\n\n匯入 %1 筆資料。").arg(rows);
        if (dialogs.messages != QStringList{expected} || form.FDQuery->recordCount() != tableRows) {
            std::fprintf(stderr, "import of %s failed: %s, %d rows\n", qPrintable(path),
                         qPrintable(dialogs.messages.join(QLatin1Char('\n'))), form.FDQuery->recordCount());
            return false;
        }
        return true;
    };

    Run xlsx, xls;
    if (!importFile(xlsxPath, kRecords, 2 * kRecords, xlsx)) return 1;
    printMetric(QStringLiteral("import_xlsx_100k_s"), xlsx.seconds, QStringLiteral("s"));
    printMetric(QStringLiteral("import_xlsx_rows_per_s"), double(kRecords) / xlsx.seconds, QStringLiteral("rows/s"), 0);
    printMetric(QStringLiteral("import_xlsx_longest_paint_gap_ms"), xlsx.longestGap / 1e6, QStringLiteral("ms"), 1);
    printMetric(QStringLiteral("import_xlsx_end_refresh_ms"), (xlsx.seconds * 1e9 - xlsx.endMessage) / 1e6,
                QStringLiteral("ms"), 1);
    if (!importFile(xlsPath, kXlsRecords, 2 * kRecords + kXlsRecords, xls)) return 1;
    printMetric(QStringLiteral("import_xls_65535_s"), xls.seconds, QStringLiteral("s"));
    printMetric(QStringLiteral("import_xls_rows_per_s"), double(kXlsRecords) / xls.seconds, QStringLiteral("rows/s"), 0);
    printMetric(QStringLiteral("import_xls_longest_paint_gap_ms"), xls.longestGap / 1e6, QStringLiteral("ms"), 1);

    // What the files hold: their size and the cells with a text.
    for (const auto& [name, path] : {std::pair{QStringLiteral("xls_65535"), xlsPath}, std::pair{QStringLiteral("xlsx_100k"), xlsxPath}}) {
        const SheetCells sheet = ReadWorkbook(path);
        qint64 cells = 0;
        for (int r = 1; r <= sheet.rowCount(); ++r)
            for (int c = 1; c <= sheet.colCount(); ++c) cells += sheet.cellText(r, c).isEmpty() ? 0 : 1;
        printMetric(name + QStringLiteral("_file_mb"), QFileInfo(path).size() / 1e6, QStringLiteral("MB"), 1);
        printMetric(name + QStringLiteral("_text_cells"), cells, QStringLiteral("cells"));
    }
    compare(QStringLiteral("xls_65535"), readOurs(xlsPath, kXlsRecords), readPython(QStringLiteral("xls"), xlsPath, kXlsRecords),
            QStringLiteral("xlrd"));
    compare(QStringLiteral("xlsx_100k"), readOurs(xlsxPath, int(kRecords)),
            readPython(QStringLiteral("xlsx"), xlsxPath, int(kRecords)), QStringLiteral("openpyxl"));
    return 0;
}
