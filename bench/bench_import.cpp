// Spreadsheet import of 100,000 records through the main window, as the
// user meets it: the window (after login) on a copy of the 100,000-record
// benchmark database, the import button, until the end message. The .xlsx is
// written first with libxlsxwriter (constant-memory mode) from that
// database's cells: a header row, then item1 .. item30 and note.
//
//   import_xlsx_100k_s: button to the grid refreshed after the end message
//     (read, insert, end, refresh of the browse query);
//   import_xlsx_rows_per_s: data rows per second of that;
//   import_xlsx_longest_paint_gap_ms: the longest time between two repaints
//     of the window from the button to the end message, while the worker
//     reads and inserts (a repaint is asked for every 10 ms);
//   import_xlsx_end_refresh_ms: the refresh of the browse query after the
//     end message, which reads the 100,000 new rows on the main thread.
// Cold for the workbook (written just before, so in the page cache), warm
// for the database.
#include "app/Dialogs.h"
#include "app/Form1.h"
#include "bench/support/Generator.h"
#include "bench/support/Measure.h"
#include "exchange/SpreadsheetImport.h"
#include "records/core/Database.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <functional>

using namespace morvane;
using namespace morvane::bench;

namespace {

constexpr qint64 kRecords = 100000;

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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SilentDialogs dialogs;
    setDialogs(&dialogs);

    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const QString dbPath = folder + QStringLiteral("data.db");
    if (!copyBenchDatabase(kRecords, dbPath)) return 1;
    dialogs.file = folder + QStringLiteral("records.xlsx");
    if (!writeWorkbook(dbPath, dialogs.file)) {
        std::fprintf(stderr, "could not write the workbook\n");
        return 1;
    }

    TForm1 form(folder);
    form.password_win->hide();
    form.project_panel->show();
    form.resize(990, 857);
    form.show();
    QCoreApplication::processEvents();

    // Repaints asked for every 10 ms; the gaps between them are what the user sees.
    QElapsedTimer clock;
    qint64 lastPaint = -1;
    qint64 longestGap = 0;
    QTimer painter;
    painter.setInterval(10);
    QObject::connect(&painter, &QTimer::timeout, [&] {
        form.repaint();
        const qint64 now = clock.nsecsElapsed();
        if (lastPaint >= 0) longestGap = std::max(longestGap, now - lastPaint);
        lastPaint = now;
    });

    qint64 endMessage = 0;
    dialogs.onMessage = [&] {
        endMessage = clock.nsecsElapsed();
        longestGap = std::max(longestGap, endMessage - lastPaint);
        painter.stop();
    };
    clock.start();
    painter.start();
    form.imp_xlsx->click();
    while (form.import_running || form.spreadsheet_import->import_thread)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double seconds = clock.nsecsElapsed() / 1e9;

    const QString expected = QStringLiteral("「匯入完成!」\n\n匯入 %1 筆資料。").arg(kRecords);
    if (dialogs.messages != QStringList{expected} || form.FDQuery->recordCount() != 2 * kRecords) {
        std::fprintf(stderr, "import failed: %s, %d rows\n", qPrintable(dialogs.messages.join(QLatin1Char('\n'))),
                     form.FDQuery->recordCount());
        return 1;
    }
    printMetric(QStringLiteral("import_xlsx_100k_s"), seconds, QStringLiteral("s"));
    printMetric(QStringLiteral("import_xlsx_rows_per_s"), double(kRecords) / seconds, QStringLiteral("rows/s"), 0);
    printMetric(QStringLiteral("import_xlsx_longest_paint_gap_ms"), longestGap / 1e6, QStringLiteral("ms"), 1);
    printMetric(QStringLiteral("import_xlsx_end_refresh_ms"), (seconds * 1e9 - endMessage) / 1e6, QStringLiteral("ms"), 1);
    return 0;
}
