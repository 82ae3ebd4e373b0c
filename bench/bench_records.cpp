// Keyword search and record insert on the 100,000-record database, through
// the main window as the user drives it.
//
//   records_search_1kw_ms / _3kw_ms: Enter in the search box until the grid
//     has painted the result (median);
//   records_search_*_sqlite3_ms: the sqlite3 shell running the search's
//     statement with the columns the program reads when it asks SQLite (the
//     rowid, the text columns and the photo's length, not the photo), process
//     start included, warm; and the ratio of the two. The program answers the
//     search from the rows it holds; *_same_rows is 1 when its rows are
//     exactly SQLite's, in SQLite's order;
//   records_insert_ms: the create button (expert mode) until the grid has
//     painted the new last row: insert, refresh of all rows, move (median).
#include "app/Dialogs.h"
#include "app/Form1.h"
#include "bench/support/Generator.h"
#include "bench/support/Measure.h"
#include "bench/support/Window.h"
#include "records/core/Database.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>

using namespace morvane;
using namespace morvane::bench;

namespace {

constexpr qint64 kRecords = 100000;

class SilentDialogs : public DialogSeam {
public:
    QStringList messages;
    void showMessage(const QString& text) override { messages << text; }
    bool question(const QString&, const QString&) override { return true; }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&, const QString&) override { return {}; }
    bool printDialog(QPrinter&) override { return false; }
    int execModal(QDialog&) override { return 0; }
};

void pressEnter(QWidget* w) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(w, &release);
}

void paintGrid(TForm1& form) {
    QCoreApplication::processEvents();
    form.StringGrid1->viewport()->repaint();
}

// The search statement with the columns the program reads from SQLite.
QString shellStatement(const QString& searchSql) {
    QString columns = QStringLiteral("rowid");
    for (int i = 1; i <= 30; ++i) columns += QStringLiteral(",item%1").arg(i);
    columns += QStringLiteral(",note,random,length(photo)");
    return QStringLiteral("select ") + columns + QStringLiteral(" from commerce") +
           searchSql.mid(searchSql.indexOf(QStringLiteral(" where ")));
}

// 1 when the browse query holds exactly the rows SQLite gives for its statement.
int sameRowsAsSqlite(TForm1& form, const QString& dbPath) {
    Connection c;
    c.setParam(QStringLiteral("Database"), dbPath);
    c.setConnected(true);
    Query q(&c, QStringLiteral("check"));
    q.setSQL(form.FDQuery->sqlText());
    q.open();
    if (q.pickedFromHeldRows() || q.recordCount() != form.FDQuery->recordCount()) return 0;
    for (int r = 0; r < q.recordCount(); ++r)
        if (q.rowId(r) != form.FDQuery->rowId(r)) return 0;
    return 1;
}

double searchMs(TForm1& form, const QString& text, int repeats, int* rows) {
    QList<double> times;
    for (int i = 0; i < repeats + 1; ++i) {
        form.RunQuery(QStringLiteral("select * from commerce"));
        paintGrid(form);
        form.serach_name->setText(text);
        QElapsedTimer t;
        t.start();
        pressEnter(form.serach_name);
        paintGrid(form);
        const double ms = t.nsecsElapsed() / 1e6;
        if (i > 0) times << ms;  // the first run warms the caches
    }
    *rows = form.FDQuery->recordCount();
    return median(times);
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

    TForm1 form(folder);
    // As after the login: the record work and the grid on screen.
    showAsAfterLogin(form);
    paintGrid(form);
    if (form.FDQuery->recordCount() != kRecords) {
        std::fprintf(stderr, "expected %lld rows, got %d\n", static_cast<long long>(kRecords),
                     form.FDQuery->recordCount());
        return 1;
    }

    struct Case {
        const char* name;
        QString text;
    };
    const Case cases[] = {
        {"records_search_1kw", QStringLiteral("歐陽")},
        {"records_search_3kw", QStringLiteral("歐陽,司馬,苓雅區")},
    };
    for (const Case& c : cases) {
        int rows = 0;
        const double ours = searchMs(form, c.text, 7, &rows);
        printMetric(QString::fromLatin1(c.name) + QStringLiteral("_same_rows"), sameRowsAsSqlite(form, dbPath),
                    QStringLiteral("bool"));
        const double shell = sqliteShellSeconds(dbPath, shellStatement(form.search_sql), 5) * 1000.0;
        printMetric(QString::fromLatin1(c.name) + QStringLiteral("_rows"), rows, QStringLiteral("rows"));
        printMetric(QString::fromLatin1(c.name) + QStringLiteral("_ms"), ours, QStringLiteral("ms"));
        printMetric(QString::fromLatin1(c.name) + QStringLiteral("_sqlite3_ms"), shell, QStringLiteral("ms"));
        if (shell > 0)
            printMetric(QString::fromLatin1(c.name) + QStringLiteral("_ratio"), ours / shell, QStringLiteral("x"));
    }

    // Inserting from the create view.
    form.RunQuery(QStringLiteral("select * from commerce"));
    form.master_mode->setChecked(true);
    QList<double> inserts;
    QList<double> refreshes;
    for (int i = 0; i < 15; ++i) {
        form.Create_Edit_1->setEditText(QStringLiteral("測試%1").arg(i));
        for (int n = 3; n <= 30; ++n) form.Create_Edit[n]->setText(QStringLiteral("欄位%1").arg(n));
        QElapsedTimer t;
        t.start();
        form.BitBtn7->click();
        paintGrid(form);
        inserts << t.nsecsElapsed() / 1e6;
        t.restart();
        form.FDQuery->refresh();
        refreshes << t.nsecsElapsed() / 1e6;
    }
    if (!dialogs.messages.isEmpty()) {
        std::fprintf(stderr, "messages: %s\n", qPrintable(dialogs.messages.join(QLatin1Char('\n'))));
        return 1;
    }
    if (form.FDQuery->recNo() != form.FDQuery->recordCount()) return 1;
    printMetric(QStringLiteral("records_insert_ms"), median(inserts), QStringLiteral("ms"));
    printMetric(QStringLiteral("records_refresh_100k_ms"), median(refreshes), QStringLiteral("ms"));
    return 0;
}
