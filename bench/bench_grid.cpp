// The browse grid on a large database: opening "select * from commerce" and
// painting the first screen against the sqlite3 shell reading the same text
// columns, one row move with everything that follows it, the memory held
// with the database open, and auto-fitting every column: the way it was
// done before (every cell measured, the columns side by side on threads that
// shared one font) against "自動調整欄位大小" as the window does it now.
//
// MORVANE_BENCH_RECORDS overrides the number of records (default 100,000).

#include "app/Dialogs.h"
#include "app/Form1.h"
#include "bench/support/Generator.h"
#include "bench/support/Measure.h"
#include "bench/support/Window.h"
#include "records/BrowseModel.h"
#include "records/GridView.h"
#include "records/core/AutoFit.h"
#include "records/core/Database.h"
#include "records/core/GridRules.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

using namespace morvane;
using namespace morvane::bench;

namespace {

// Any message box would wait for a click: report it and go on.
class ReportingDialogs : public WidgetDialogs {
public:
    void showMessage(const QString& text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
    bool question(const QString&, const QString&) override { return false; }
};

void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// CPU time of the whole process so far, in seconds.
double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The auto-fit as it was: every cell of every column measured, each column
// stopping past the limit, the columns side by side on threads that all
// measure with the grid's one font.
void AutoSizeEveryCell(QTableView* grid, int margin) {
    QAbstractItemModel* model = grid->model();
    const auto* browse = qobject_cast<BrowseModel*>(model);
    const QFont font = grid->font();
    const int rows = model->rowCount();
    const int cols = model->columnCount();
    std::vector<int> columns;
    std::vector<int> widest(size_t(cols), 0);
    {
        const QFontMetrics metrics(font);
        for (int c = 0; c < cols; ++c) {
            if (grid->isColumnHidden(c)) continue;
            const QString head = model->headerData(c, Qt::Horizontal).toString();
            if (!head.isEmpty()) widest[size_t(c)] = OneLineWidth(metrics, head);
            columns.push_back(c);
        }
    }
    const Query* query = browse->query();
    std::atomic<size_t> next{0};
    auto work = [&] {
        const QFontMetrics metrics(font);
        for (size_t i; (i = next++) < columns.size();) {
            const int c = columns[i];
            int w = widest[size_t(c)];
            for (int r = 0; r < rows && w <= kAutoFitLimit; ++r) {
                const QString text = query->cellText(r, c);
                if (!text.isEmpty()) w = std::max(w, OneLineWidth(metrics, text));
            }
            widest[size_t(c)] = w;
        }
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    for (int c : columns) grid->setColumnWidth(c, AutoFitWidth(grid->columnWidth(c), widest[size_t(c)], margin));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ReportingDialogs dialogs;
    setDialogs(&dialogs);

    const qint64 records = qEnvironmentVariableIsSet("MORVANE_BENCH_RECORDS")
                               ? qEnvironmentVariable("MORVANE_BENCH_RECORDS").toLongLong()
                               : 100000;
    const QString cached = ensureBenchDatabase(records);
    if (cached.isEmpty()) return 1;

    // A program folder whose data.db is the cached database (read only here).
    QTemporaryDir folder;
    const QString db = folder.filePath(QStringLiteral("data.db"));
    if (!QFile::link(cached, db) && !copyBenchDatabase(records, db)) return 1;

    // The statement the program runs for "select * from commerce": the rowid,
    // the text columns and the photo's length (photos are read on demand).
    const double shell = sqliteShellSeconds(
        cached,
        QStringLiteral("select rowid as morvane_rowid,item1,item2,item3,item4,item5,item6,item7,item8,item9,item10,"
                       "item11,item12,item13,item14,item15,item16,item17,item18,item19,item20,item21,item22,item23,"
                       "item24,item25,item26,item27,item28,item29,item30,note,random,length(photo) from commerce"),
        3);
    if (shell <= 0) return 1;

    TForm1 form(folder.path());
    // The window as after the login: the views above the grid, every column at
    // its default width and centred.
    form.column_widths = DefaultColumnWidths();
    form.column_alignments.fill(kAlignCentre);
    showAsAfterLogin(form);
    settle();
    form.StringGrid1->setFocus();

    // Each open reads the file (warm in the system's cache): the connection is
    // closed first, which drops the rows it held, as a database switch does.
    auto openAndPaint = [&] {
        form.FDConnection1->setConnected(false);
        form.RunQuery(QStringLiteral("select * from commerce"));
        form.StringGrid1->repaint();
    };
    const double open = medianSeconds(3, openAndPaint, 1);
    // Opening the whole table again while its rows are held (the quick
    // filter's clear button, "all" in the search box) reads nothing.
    const double reopen = medianSeconds(3, [&] {
        form.RunQuery(QStringLiteral("select * from commerce"));
        form.StringGrid1->repaint();
    });
    settle();
    if (form.FDQuery->recordCount() != records) {
        std::fprintf(stderr, "grid holds %d rows, expected %lld\n", form.FDQuery->recordCount(), records);
        return 1;
    }
    printMetric(QStringLiteral("grid_open_seconds"), open, QStringLiteral("s"));
    printMetric(QStringLiteral("grid_shell_seconds"), shell, QStringLiteral("s"));
    printMetric(QStringLiteral("grid_open_ratio"), open / shell, QStringLiteral("x"), 2);
    printMetric(QStringLiteral("grid_reopen_held_seconds"), reopen, QStringLiteral("s"));

    // One row down, as the user presses the arrow key: the query moves, the
    // browse view and the counter follow, and the grid repaints.
    QList<double> moves;
    for (int i = 0; i < 300; ++i) {
        QElapsedTimer t;
        t.start();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(form.StringGrid1, &down);
        form.StringGrid1->repaint();
        form.Brow->repaint();
        moves << t.nsecsElapsed() / 1e6;
    }
    if (form.FDQuery->recNo() != 301) {
        std::fprintf(stderr, "the arrow key moved to record %d\n", form.FDQuery->recNo());
        return 1;
    }
    printMetric(QStringLiteral("grid_move_row_median_ms"), median(moves), QStringLiteral("ms"));
    if (qEnvironmentVariableIsSet("MORVANE_BENCH_DETAIL")) {
        // Where a move's time goes, on stderr.
        QList<double> handlers, grid, view;
        for (int i = 0; i < 100; ++i) {
            QElapsedTimer t;
            t.start();
            form.FDQuery->next();
            handlers << t.nsecsElapsed() / 1e6;
            t.restart();
            form.StringGrid1->repaint();
            grid << t.nsecsElapsed() / 1e6;
            t.restart();
            form.Brow->repaint();
            view << t.nsecsElapsed() / 1e6;
        }
        std::fprintf(stderr, "move: handlers %.2f ms, grid paint %.2f ms, browse view paint %.2f ms\n",
                     median(handlers), median(grid), median(view));
    }
    printMetric(QStringLiteral("grid_memory_mib"), residentMemoryKiB() / 1024.0, QStringLiteral("MiB"), 1);

    // Both auto-fits start from the widths after login and end with the
    // widths kept and saved, as the menu command does; they must agree.
    auto autoFit = [&](const std::function<void()>& fit) {
        form.column_widths = DefaultColumnWidths();
        form.ApplyColumnWidths();
        settle();
        return wallSeconds(fit);
    };
    // The two run alternately (ABBA over the rounds), so neither gains from
    // the other having filled the font caches first.
    const int rounds = 4;
    QList<double> everyCellRuns, fitRuns, everyCellCpuRuns, cpuRuns;
    std::array<int, kGridColumns> everyCellWidths{}, fitWidths{};
    auto runEveryCell = [&] {
        const double cpuStart = processCpuSeconds();
        everyCellRuns.push_back(autoFit([&] {
            AutoSizeEveryCell(form.StringGrid1, 12);
            form.StoreColumnWidths();
            form.SaveSettings(form.program_folder + QStringLiteral("setup.ini"));
        }));
        everyCellCpuRuns.push_back(processCpuSeconds() - cpuStart);
        everyCellWidths = form.column_widths;
    };
    auto runFit = [&] {
        const double cpuStart = processCpuSeconds();
        fitRuns.push_back(autoFit([&] { form.N2Click(); }));
        cpuRuns.push_back(processCpuSeconds() - cpuStart);
        fitWidths = form.column_widths;
    };
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            runEveryCell();
            runFit();
        } else {
            runFit();
            runEveryCell();
        }
    }
    const double everyCell = median(everyCellRuns), fit = median(fitRuns);
    const double everyCellCpu = median(everyCellCpuRuns), cpu = median(cpuRuns);
    if (fitWidths != everyCellWidths) {
        for (int c = 0; c < kGridColumns; ++c)
            if (fitWidths[size_t(c)] != everyCellWidths[size_t(c)])
                std::fprintf(stderr, "column %d: %d wide, measuring every cell gives %d\n", c,
                             fitWidths[size_t(c)], everyCellWidths[size_t(c)]);
        return 1;
    }
    printMetric(QStringLiteral("grid_autofit_every_cell_seconds"), everyCell, QStringLiteral("s"));
    printMetric(QStringLiteral("grid_autofit_seconds"), fit, QStringLiteral("s"));
    printMetric(QStringLiteral("grid_autofit_ratio"), everyCell / fit, QStringLiteral("x"), 1);
    // The processor time each took on all its threads: on a machine whose
    // other programs keep the cores busy, the wall time comes near this.
    printMetric(QStringLiteral("grid_autofit_every_cell_cpu_seconds"), everyCellCpu, QStringLiteral("s"));
    printMetric(QStringLiteral("grid_autofit_cpu_seconds"), cpu, QStringLiteral("s"));
    setDialogs(nullptr);
    return 0;
}
