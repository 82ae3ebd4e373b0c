// Spreadsheet export on the 100,000-record database, through the main window
// as the user drives it ("匯出" with the file chosen), warm: the browse query
// is open and its rows are in memory before each run, as after the login.
//
//   export_xlsx_ms: the whole browse result (header + 100,000 rows, 31
//     columns) to .xlsx, from the click to the "匯出完成！" notice (median);
//   export_xlsx_bare_ms: a bare libxlsxwriter constant-memory writer of the
//     same cells, read from the same query (median), and the ratio;
//   export_xls_60k_ms: 60,000 records (a browse statement that selects them)
//     to .xls, click to notice (median);
//   rows per second for each, and the peak resident memory.
#include "app/Dialogs.h"
#include "app/Form1.h"
#include "bench/support/Generator.h"
#include "bench/support/Measure.h"
#include "bench/support/Window.h"
#include "records/BrowseModel.h"
#include "records/core/Database.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <cstdio>

using namespace morvane;
using namespace morvane::bench;

namespace {

constexpr qint64 kRecords = 100000;
constexpr int kColumns = 31;

class ExportDialogs : public DialogSeam {
public:
    QString file;
    QStringList messages;
    void showMessage(const QString& text) override { messages << text; }
    bool question(const QString&, const QString&) override { return true; }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&, const QString&) override { return file; }
    bool printDialog(QPrinter&) override { return false; }
    int execModal(QDialog&) override { return 0; }
};

// One export through the button; false unless it reports completion.
bool exportOnce(TForm1& form, ExportDialogs& dialogs, const QString& file, double* ms) {
    QFile::remove(file);
    dialogs.file = file;
    dialogs.messages.clear();
    QElapsedTimer t;
    t.start();
    form.exp_xlsx->click();
    *ms = t.nsecsElapsed() / 1e6;
    if (dialogs.messages != QStringList{QStringLiteral("匯出完成！")}) {
        std::fprintf(stderr, "export of %s: %s\n", qPrintable(file), qPrintable(dialogs.messages.join(u'\n')));
        return false;
    }
    return true;
}

// The same cells written by libxlsxwriter alone: header captions, then every
// non-empty cell of the query's first 31 columns.
bool bareXlsx(const Query& query, const BrowseModel& model, const QString& file, double* ms) {
    QFile::remove(file);
    QElapsedTimer t;
    t.start();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(QFile::encodeName(file).constData(), &options);
    if (!wb) return false;
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    for (int c = 0; c < kColumns; ++c) {
        const QByteArray h = model.headerData(c, Qt::Horizontal).toString().toUtf8();
        if (!h.isEmpty()) worksheet_write_string(ws, 0, lxw_col_t(c), h.constData(), nullptr);
    }
    const int rows = query.recordCount();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const QByteArray v = query.cellUtf8(r, c);
            if (!v.isEmpty()) worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c), v.constData(), nullptr);
        }
    }
    const bool ok = workbook_close(wb) == LXW_NO_ERROR;
    *ms = t.nsecsElapsed() / 1e6;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ExportDialogs dialogs;
    setDialogs(&dialogs);

    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    if (!copyBenchDatabase(kRecords, folder + QStringLiteral("data.db"))) return 1;

    TForm1 form(folder);
    showAsAfterLogin(form);
    QCoreApplication::processEvents();
    if (form.FDQuery->recordCount() != kRecords) {
        std::fprintf(stderr, "expected %lld rows, got %d\n", static_cast<long long>(kRecords),
                     form.FDQuery->recordCount());
        return 1;
    }

    // .xlsx of the whole result, ours and bare taken in turns.
    const QString xlsx = folder + QStringLiteral("export.xlsx");
    const QString bare = folder + QStringLiteral("bare.xlsx");
    QList<double> ours, theirs;
    for (int i = 0; i < 4; ++i) {
        double a = 0, b = 0;
        if (!exportOnce(form, dialogs, xlsx, &a)) return 1;
        if (!bareXlsx(*form.FDQuery, *form.grid_model, bare, &b)) return 1;
        if (i > 0) {  // the first round warms the file cache
            ours << a;
            theirs << b;
        }
    }
    const double oursMs = median(ours), bareMs = median(theirs);
    printMetric(QStringLiteral("export_xlsx_rows"), kRecords, QStringLiteral("rows"));
    printMetric(QStringLiteral("export_xlsx_ms"), oursMs, QStringLiteral("ms"));
    printMetric(QStringLiteral("export_xlsx_bare_ms"), bareMs, QStringLiteral("ms"));
    printMetric(QStringLiteral("export_xlsx_ratio"), oursMs / bareMs, QStringLiteral("x"));
    printMetric(QStringLiteral("export_xlsx_rows_per_s"), kRecords / (oursMs / 1000.0), QStringLiteral("rows/s"), 0);
    printMetric(QStringLiteral("export_xlsx_file_bytes"), QFile(xlsx).size(), QStringLiteral("bytes"));

    // .xls of 60,000 records.
    form.RunQuery(QStringLiteral("select * from commerce where rowid <= 60000"));
    QCoreApplication::processEvents();
    const int rows60k = form.FDQuery->recordCount();
    const QString xls = folder + QStringLiteral("export.xls");
    QList<double> xlsTimes;
    for (int i = 0; i < 4; ++i) {
        double ms = 0;
        if (!exportOnce(form, dialogs, xls, &ms)) return 1;
        if (i > 0) xlsTimes << ms;
    }
    const double xlsMs = median(xlsTimes);
    printMetric(QStringLiteral("export_xls_rows"), rows60k, QStringLiteral("rows"));
    printMetric(QStringLiteral("export_xls_60k_ms"), xlsMs, QStringLiteral("ms"));
    printMetric(QStringLiteral("export_xls_rows_per_s"), rows60k / (xlsMs / 1000.0), QStringLiteral("rows/s"), 0);
    printMetric(QStringLiteral("export_xls_file_bytes"), QFile(xls).size(), QStringLiteral("bytes"));
    printMetric(QStringLiteral("export_peak_rss_kib"), peakResidentMemoryKiB(), QStringLiteral("KiB"));
    return 0;
}
