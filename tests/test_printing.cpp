// The printing panel and the labels tab: the panel toggle, tab changes and
// rebuild timers, the idle rebuild, the field pickers, the row, column and
// number boxes, the labels page and its count label, printing one page and
// all pages (read back from the PDF with pdftotext), and the preview window.

#include "TestSupport.h"
#include "app/ColorBox.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "printing/ReportPreview.h"
#include "printing/Tfrx_prview.h"
#include "printing/core/LabelSheet.h"
#include "printing/core/Report.h"
#include "records/core/Database.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace morvane;

namespace {

// A record's tag in item1: "R" and its number with the digits written as the
// letters A to J ("RAAB" is record 1). Digits drawn in the CJK fonts do come
// back from the PDF text; the letters keep a tag from matching a page number
// or any other figure printed on the page.
QString rec(int n) {
    QString tag = QStringLiteral("R");
    // The number is zero-padded to three digits and each digit is shifted onto a letter, so 12
    // gives "012" and then "RABC"; the print tests match tags with R[A-J]{3}, which fits every n
    // from 0 to 999.
    for (QChar d : QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'))) tag += QChar('A' + d.digitValue());
    return tag;
}

// A main window in its own program folder with the templates, scripted
// dialogs and `count` records: item1 rec(n), item2 an address, item3 a name.
struct Fixture {
    // Members are destroyed in reverse order, so the window in form goes before the program folder
    // and the scripted dialogs it relies on.
    ScriptedDialogs dlg;
    ProgramFolder dir;
    std::unique_ptr<TForm1> form;

    // Open: logged in with the printing panel showing, as if its button had
    // been pressed, so the previews are built. Closed: logged in, panel closed.
    // LoggedOut: the password panel still shows.
    enum Panel { Open, Closed, LoggedOut };
    // Every fixture enables fields 1 to 4 and gives field n the caption 欄位n, so a picker lists
    // those four fields and then the empty item.
    explicit Fixture(int count = 0, Panel panel = Open) {
        // The templates go into the folder before the window is made, because the window reads its
        // folder as it is created (settingsLoadFillsPickers shows setup.ini being read there).
        CopyTemplates(dir.path());
        form = std::make_unique<TForm1>(dir.path());
        if (panel != LoggedOut) {
            // Logging in goes through the password box and the login button, the same path a user
            // takes.
            form->password_edit->setText(QStringLiteral("73190"));
            form->BitBtn8Click();
        }
        if (panel == Open) {
            // Checking the toggle button and setting the panel width directly puts the window in
            // the opened state without running the button's click handler.
            form->SpeedButton1->setChecked(true);
            form->SetPrintPanelWidth(400);
        }
        // Stopped so the labels rebuild that creation scheduled cannot fire in the middle of a
        // test; a test that wants it restarts the timer or calls rebuild().
        form->Timer1->stop();
        // The setup arrays are indexed from 1 to 30, one entry per field; only the first four
        // boxes end up checked.
        for (int n = 1; n <= 30; ++n) {
            form->Setup_CheckBox[n]->setChecked(n <= 4);
            form->Setup_Edit[n]->setText(QStringLiteral("欄位%1").arg(n));
        }
        addRecords(count);
    }

    // All inserts run in one transaction, and the browse query is run again afterwards so it shows
    // the new rows; record i gets rec(i), 台北市中正路i號 and 王i, so i = 2 gives RAAC, 台北市中正路2號, 王2.
    void addRecords(int count, int from = 1) {
        QString sql = QStringLiteral("begin;");
        for (int i = from; i < from + count; ++i)
            sql += QStringLiteral("insert into commerce(item1,item2,item3) values('%1','台北市中正路%2號','王%2');")
                       .arg(rec(i))
                       .arg(i);
        sql += QStringLiteral("commit;");
        form->FDConnection1->execSQL(sql);
        form->RunQuery(QStringLiteral("select * from commerce"));
    }

    // Columns and rows typed, the pickers refreshed and the first `lines` lines picked
    // (line n shows field n).
    void setupLabels(int columns, int rows, int lines = 1) {
        // ComboBox2 holds the column count and ComboBox1 the row count; typing into either
        // restarts the labels timer, as countBoxes checks.
        form->ComboBox2->setEditText(QString::number(columns));
        form->ComboBox1->setEditText(QString::number(rows));
        form->RefreshPrintPickers();
        // Picker index n-1 names field n, and index 4 is the empty item only while exactly four
        // fields are enabled, as in the fixture.
        for (int n = 1; n <= 4; ++n) form->Form1Design::data[n]->setCurrentIndex(n <= lines ? n - 1 : 4);
    }

    // The rebuild the idle handler runs once the labels timer has run out.
    void rebuild() {
        // The timer has to be stopped first, because the idle handler drops the flag without
        // building while the labels timer runs (idleDropsFlagWhileTimerRuns).
        form->Timer1->stop();
        labels_dirty = true;
        form->OnIdle();
    }

    // The table is looked up by name on each call, so the helpers always read the report as it
    // stands after the latest build.
    ReportTable* table() const { return form->frxReport1->findObjectAs<ReportTable>(QStringLiteral("TableObject1")); }
    // Column comes first and row second, the reverse of the loop order in firstLines.
    QString cell(int c, int r) const { return table()->cell(c, r)->text(); }
    // The first line of every cell, row by row.
    QStringList firstLines() const {
        // Cells are taken row by row, so a 2×2 table gives (0,0), (1,0), (0,1), (1,1); only the
        // text before the first line break is kept, and an empty cell gives an empty string.
        QStringList out;
        for (int r = 0; r < table()->rowCount(); ++r)
            for (int c = 0; c < table()->columnCount(); ++c) out << cell(c, r).section(QLatin1Char('\n'), 0, 0);
        return out;
    }
    QString pdf(const QString& name) const { return dir.file(name); }
};

// Both ends are included, so recs(38, 40) holds three tags.
QStringList recs(int first, int last) {
    QStringList out;
    for (int i = first; i <= last; ++i) out << rec(i);
    return out;
}

// Stands for the cells left empty after the last record.
QStringList blanks(int n) { return QStringList(n, QString()); }

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // QVERIFY in a helper only returns from the helper; the failure is still recorded against the
    // running test.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
}

QByteArray readBytes(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty bytes, so it never compares equal to the
    // expected content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the real event loop for `ms` milliseconds (the idle handler runs in it).
void runLoop(int ms, const std::function<void(QEventLoop&)>& during = {}) {
    // The quit timer is queued before the callback runs, so timers the callback schedules fire
    // inside the same loop until ms has passed.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (during) during(loop);
    loop.exec();
}

}  // namespace

class PrintingTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this before every test function; the dirty flags and the label sizes are
    // program-wide globals that outlive each Fixture, so a test would otherwise see what the last
    // one left behind.
    void init() {
        labels_dirty = portrait_dirty = landscape_dirty = false;
        label_rows = label_columns = 0;
    }

    // ---- panel, tabs, timers -------------------------------------------------------

    void panelOpensAndCloses() {
        // The report is cleared, the work query closed and setup.ini removed before the click, so
        // everything checked after it must come from opening the panel itself.
        Fixture f(3, Fixture::Closed);
        f.setupLabels(3, 5);
        f.form->frxReport1->clear();
        f.form->FDQueryWork->close();
        QFile::remove(f.dir.file(QStringLiteral("setup.ini")));
        f.form->SpeedButton1->click();
        QVERIFY(QFile::exists(f.dir.file(QStringLiteral("setup.ini"))));  // the settings are saved
        QCOMPARE(f.form->SpeedButton1->text(), QStringLiteral("關閉功能"));
        QCOMPARE(f.form->right_fastreport->maximumWidth(), 400);
        // Opening on the labels tab sets the tab up and builds its page at once,
        // on the browse query's own rows; no rebuild is left pending.
        QCOMPARE(f.form->frxReport1->fileName(), f.dir.file(QStringLiteral("Morvane.fr3")));
        QCOMPARE(f.form->Label18->text(), QStringLiteral("筆數：3、頁數：1"));
        // A 3×5 page has fifteen cells; with three records the fourth cell is the first empty one.
        QCOMPARE(f.firstLines().mid(0, 4), (QStringList{rec(1), rec(2), rec(3), QString()}));
        QVERIFY(f.form->FDQueryWork->sharesRowsWith(*f.form->FDQuery));
        QVERIFY(!f.form->Timer1->isActive() && !labels_dirty);
        // The second click closes the panel; it collapses to zero width and the work query is
        // closed.
        f.form->SpeedButton1->click();
        QCOMPARE(f.form->SpeedButton1->text(), QStringLiteral("開啟功能"));
        QCOMPARE(f.form->right_fastreport->maximumWidth(), 0);
        QVERIFY(!f.form->FDQueryWork->active());
    }

    // A preview costs nothing while nobody can see it: not before the login,
    // not while the panel is closed, not on a tab behind the open one.
    void previewIsBuiltOnlyWhereItIsSeen() {
        {
            // Before login nothing is built, even with the edits from setupLabels pending.
            Fixture f(3, Fixture::LoggedOut);
            f.setupLabels(1, 2);
            f.form->Label18->setText(QStringLiteral("untouched"));
            // 800 ms gives the labels timer time to run out and the idle handler time to run after
            // it.
            runLoop(800);  // the labels timer started at creation runs out meanwhile
            QCOMPARE(f.form->Label18->text(), QStringLiteral("untouched"));
            QVERIFY(!f.form->FDQueryWork->active());
        }
        // With the panel closed, an explicit rebuild leaves the count label alone as well.
        Fixture f(3, Fixture::Closed);
        f.setupLabels(1, 2);
        f.form->Label18->setText(QStringLiteral("untouched"));
        f.rebuild();
        QCOMPARE(f.form->Label18->text(), QStringLiteral("untouched"));
        QVERIFY(!f.form->FDQueryWork->active());
        f.form->SpeedButton1->click();
        // Opening the panel builds at once: three records on a 1×2 page take two pages.
        QCOMPARE(f.form->Label18->text(), QStringLiteral("筆數：3、頁數：2"));
        f.form->Label35->setText(QStringLiteral("untouched"));
        // The portrait tab sits behind the labels tab, so its flag is consumed but its count label
        // stays as it was.
        f.form->Timer2->stop();
        portrait_dirty = true;
        f.form->OnIdle();
        QCOMPARE(f.form->Label35->text(), QStringLiteral("untouched"));
    }

    // The work query holds no rows of its own: an insert, an update and a
    // delete made through the browse view all show in the next page.
    void previewOnTheBrowseRowsFollowsEveryChange() {
        Fixture f(2);
        f.setupLabels(1, 4);
        f.form->master_mode->setChecked(true);
        // The labels page starts at the selected record, so each rebuild goes back to the first
        // record to show the whole result.
        auto rebuildFromFirst = [&] {
            f.form->FDQuery->first();
            f.rebuild();
            QVERIFY(f.form->FDQueryWork->sharesRowsWith(*f.form->FDQuery));
        };
        rebuildFromFirst();
        QCOMPARE(f.firstLines(), (QStringList{rec(1), rec(2), QString(), QString()}));
        // Adds rec(3) through the create box and its button.
        f.form->Create_Edit_1->setEditText(rec(3));
        f.form->BitBtn7->click();
        rebuildFromFirst();
        QCOMPARE(f.firstLines(), (QStringList{rec(1), rec(2), rec(3), QString()}));
        // Selects record 2, loads it into the edit boxes and saves it under rec(9).
        f.form->FDQuery->setRecNo(2);
        f.form->FillEditFromBrowse();
        f.form->Edit_Edit_1->setEditText(rec(9));
        f.form->BitBtn9->click();
        rebuildFromFirst();
        QCOMPARE(f.firstLines(), (QStringList{rec(1), rec(9), rec(3), QString()}));
        // Deletes the first record, which leaves rec(9) and rec(3) in insert order.
        f.form->FDQuery->setRecNo(1);
        f.form->BitBtn1->click();
        rebuildFromFirst();
        QCOMPARE(f.firstLines(), (QStringList{rec(9), rec(3), QString(), QString()}));
        QCOMPARE(f.form->Label18->text(), QStringLiteral("筆數：2、頁數：1"));
        // None of the three writes raised a message.
        QVERIFY(f.dlg.messages.isEmpty());
    }

    void openingPanelKeepsTheWindowOnScreen() {
        Fixture f(0, Fixture::LoggedOut);
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
        const QRect area = f.form->screen()->availableGeometry();
        f.form->resize(300, 300);
        // Near the right edge: the wider window moves left to stay in sight.
        f.form->move(area.right() - f.form->frameGeometry().width() - 20, area.top() + 10);
        f.form->SpeedButton1->click();
        // QTRY_VERIFY polls, because the window system may apply the move later than the click.
        QTRY_VERIFY(f.form->frameGeometry().right() <= area.right());
        QVERIFY(f.form->frameGeometry().left() >= area.left());
        // Only the horizontal position may change.
        QCOMPARE(f.form->frameGeometry().top(), area.top() + 10);
        // With room to the right it stays where it is.
        f.form->SpeedButton1->click();
        f.form->move(area.left(), area.top() + 10);
        const QPoint before = f.form->pos();
        f.form->SpeedButton1->click();
        QCOMPARE(f.form->pos(), before);
    }

    void panelOpeningOnAnEnvelopeTabLoadsNoTemplate() {
        Fixture f(2, Fixture::Closed);
        // An envelope tab uses no labels template, so opening the panel there loads none and
        // builds its own page from the two records.
        f.form->utility_page_control->setCurrentWidget(f.form->TabSheet2);
        f.form->frxReport1->clear();
        f.form->FDQueryWork->close();
        f.form->SpeedButton1->click();
        QVERIFY(f.form->frxReport1->fileName().isEmpty());
        QCOMPARE(f.form->FDQueryWork->recordCount(), 2);
        QCOMPARE(f.form->Label35->text(), QStringLiteral("筆數(頁數)：2"));  // its page is built at once
    }

    // The tab index picks the timer: 0 is Timer1, 1 is Timer2, 2 is Timer3.
    void tabChangeRestartsItsOwnTimerOnly_data() {
        QTest::addColumn<int>("tab");
        QTest::newRow("labels") << 0;
        QTest::newRow("portrait") << 1;
        QTest::newRow("landscape") << 2;
    }
    void tabChangeRestartsItsOwnTimerOnly() {
        QFETCH(int, tab);
        Fixture f;
        // The test starts on another tab so the next setCurrentIndex really changes the tab; for
        // tab 1 it starts on 0 and then switches to 1.
        f.form->utility_page_control->setCurrentIndex(tab == 0 ? 1 : 0);
        for (QTimer* t : {f.form->Timer1, f.form->Timer2, f.form->Timer3}) t->start();
        f.form->utility_page_control->setCurrentIndex(tab);
        const QTimer* timers[] = {f.form->Timer1, f.form->Timer2, f.form->Timer3};
        // The new tab's timer is restarted and the other two are stopped.
        for (int i = 0; i < 3; ++i) QCOMPARE(timers[i]->isActive(), i == tab);
    }

    void timerTickRaisesItsFlagAndStops_data() {
        QTest::addColumn<int>("timer");
        QTest::newRow("Timer1") << 0;
        QTest::newRow("Timer2") << 1;
        QTest::newRow("Timer3") << 2;
    }
    void timerTickRaisesItsFlagAndStops() {
        QFETCH(int, timer);
        Fixture f;
        // All three flags are raised first, so the checks show that a tick leaves its own flag up
        // and lowers the other two.
        labels_dirty = portrait_dirty = landscape_dirty = true;
        QTimer* timers[] = {f.form->Timer1, f.form->Timer2, f.form->Timer3};
        timers[timer]->start();
        const std::function<void()> ticks[] = {[&] { f.form->Timer1Timer(); }, [&] { f.form->Timer2Timer(); },
                                               [&] { f.form->Timer3Timer(); }};
        ticks[timer]();
        QCOMPARE(labels_dirty, timer == 0);
        QCOMPARE(portrait_dirty, timer == 1);
        QCOMPARE(landscape_dirty, timer == 2);
        QVERIFY(!timers[timer]->isActive());
    }

    // Ten edits 100 ms apart give one rebuild, half a second after the last.
    void quickEditsGiveOneRebuild() {
        Fixture f(5);
        f.setupLabels(2, 2);
        // 700 ms lets the rebuild that the set-up edits scheduled happen before the counting
        // starts.
        runLoop(700);  // the set-up's own rebuild
        int rebuilds = 0;
        QElapsedTimer clock;
        qint64 lastEdit = 0, rebuiltAt = 0;
        // Each build of the report emits prepared, so counting it counts rebuilds.
        connect(f.form->frxReport1, &Report::prepared, [&] {
            ++rebuilds;
            rebuiltAt = clock.elapsed();
        });
        clock.start();
        runLoop(2000, [&](QEventLoop&) {
            // The edits land at 0, 100, … 900 ms, each before the timer runs out, so every edit
            // restarts it and the loop's 2000 ms leaves room for exactly one build after the last.
            for (int i = 0; i < 10; ++i)
                QTimer::singleShot(i * 100, f.form.get(), [&, i] {
                    f.form->before[1]->setText(QStringLiteral("第%1次").arg(i));
                    lastEdit = clock.elapsed();
                });
        });
        QCOMPARE(rebuilds, 1);
        // The 450 ms floor leaves slack below the half second for timer jitter; the difference is
        // printed if it fails.
        QVERIFY2(rebuiltAt - lastEdit >= 450, qPrintable(QString::number(rebuiltAt - lastEdit)));
        QCOMPARE(f.cell(0, 0), QStringLiteral("第9次") + rec(1) + QStringLiteral("\n\n\n"));
    }

    // An edit on the labels tab then a change to the portrait tab: only the portrait page is rebuilt.
    void tabChangeDropsPendingLabelsRebuild() {
        Fixture f(4);
        f.setupLabels(2, 2);
        runLoop(700);
        f.form->Label18->setText(QStringLiteral("untouched"));
        f.form->before[1]->setText(QStringLiteral("x"));
        runLoop(800, [&](QEventLoop&) {
            // The tab changes at 200 ms, before the labels timer has run out, so the pending
            // labels rebuild is dropped and the portrait timer runs instead within the 800 ms.
            QTimer::singleShot(200, f.form.get(), [&] { f.form->utility_page_control->setCurrentIndex(1); });
        });
        QCOMPARE(f.form->Label18->text(), QStringLiteral("untouched"));
        // Each record takes one portrait page, so four records show as four.
        QCOMPARE(f.form->Label35->text(), QStringLiteral("筆數(頁數)：4"));
    }

    // ---- the idle handler ----------------------------------------------------------

    void idleDropsFlagWhileTimerRuns() {
        Fixture f(3);
        f.setupLabels(2, 2);
        f.form->Label18->clear();
        labels_dirty = true;
        f.form->Timer1->start();
        // While Timer1 runs, the idle pass lowers the flag without building; the timer's tick
        // raises it again later (timerTickRaisesItsFlagAndStops).
        f.form->OnIdle();
        QVERIFY(!labels_dirty);
        QVERIFY(f.form->Label18->text().isEmpty());
    }

    // Every flag is consumed; only the page of the tab in sight is built.
    void idleBuildsOnlyTheTabInSight_data() {
        QTest::addColumn<int>("tab");
        QTest::newRow("labels") << 0;
        QTest::newRow("portrait") << 1;
        QTest::newRow("landscape") << 2;
    }
    void idleBuildsOnlyTheTabInSight() {
        QFETCH(int, tab);
        Fixture f(3);
        f.setupLabels(2, 2);
        {
            // Blocking signals changes the tab without restarting any timer; all three are then
            // stopped so only the idle handler acts.
            const QSignalBlocker block(f.form->utility_page_control);
            f.form->utility_page_control->setCurrentIndex(tab);
        }
        QLabel* counts[] = {f.form->Label18, f.form->Label35, f.form->Label50};
        for (QLabel* l : counts) l->clear();
        for (QTimer* t : {f.form->Timer1, f.form->Timer2, f.form->Timer3}) t->stop();
        labels_dirty = portrait_dirty = landscape_dirty = true;
        f.form->OnIdle();
        QVERIFY(!labels_dirty && !portrait_dirty && !landscape_dirty);
        // Three records at 2×2 fill one labels page; the envelope pages take one page per record,
        // so they also show three.
        const QString built[] = {QStringLiteral("筆數：3、頁數：1"), QStringLiteral("筆數(頁數)：3"),
                                 QStringLiteral("筆數(頁數)：3")};
        for (int i = 0; i < 3; ++i) QCOMPARE(counts[i]->text(), i == tab ? built[i] : QString());
    }

    void idleFollowsTheSearchAndTheSelectedRecord() {
        Fixture f(6);
        f.setupLabels(2, 2);
        // The search leaves the rows for records 2, 4 and 5, in that order.
        f.form->RunQuery(QStringLiteral("select * from commerce where item1 in ('RAAC','RAAE','RAAF')"));
        // Row 2 of that result is rec(4), so the page starts there and shows rec(4) and rec(5) and
        // two empty cells, while the count still covers all three rows.
        f.form->FDQuery->setRecNo(2);
        f.rebuild();
        QCOMPARE(f.form->Label18->text(), QStringLiteral("筆數：3、頁數：1"));
        QCOMPARE(f.firstLines(), (QStringList{rec(4), rec(5), QString(), QString()}));
    }

    // A rebuild after a mere move of the browse view reuses the work query's rows;
    // a write to the database or a new statement makes it read them again.
    void idleReadsWorkQueryAgainOnlyAfterAChange() {
        Fixture f(2);
        f.setupLabels(1, 4);
        int opens = 0;
        // opened fires on each read of the work query, so it counts reads.
        connect(f.form->FDQueryWork, &Query::opened, f.form.get(), [&] { ++opens; });
        f.rebuild();
        QCOMPARE(opens, 1);
        // Moving the selection only changes where the page starts, so the rows read before are
        // used again and the page starts at rec(2).
        f.form->FDQuery->setRecNo(2);
        f.rebuild();
        QCOMPARE(opens, 1);
        QCOMPARE(f.firstLines(), (QStringList{rec(2), QString(), QString(), QString()}));
        // A record added through another query (the browse query keeps its old rows).
        f.form->FDConnection1->execSQL(QStringLiteral("insert into commerce(item1) values('%1')").arg(rec(3)));
        // A write through the connection counts as a change, so the work query is read again and
        // sees rec(3), even though the browse view still shows the old rows.
        f.rebuild();
        QCOMPARE(opens, 2);
        QCOMPARE(f.form->Label18->text(), QStringLiteral("筆數：3、頁數：1"));
        QCOMPARE(f.firstLines(), (QStringList{rec(2), rec(3), QString(), QString()}));
        // A new browse statement is a change too, and the count follows its two rows.
        f.form->RunQuery(QStringLiteral("select * from commerce where item1 <> '%1'").arg(rec(2)));
        f.rebuild();
        QCOMPARE(opens, 3);
        QCOMPARE(f.form->Label18->text(), QStringLiteral("筆數：2、頁數：1"));
    }

    void idleHidesProgressBarAtItsMaximum() {
        Fixture f;
        // The bar shows the value of zip_progress on each idle pass and is hidden only when that
        // value reaches the maximum; 9 of 10 keeps it in view.
        f.form->ProgressBar1->setMaximum(10);
        f.form->ProgressBar1->show();
        f.form->zip_progress = 9;
        f.form->OnIdle();
        QCOMPARE(f.form->ProgressBar1->value(), 9);
        QVERIFY(!f.form->ProgressBar1->isHidden());
        f.form->zip_progress = 10;
        f.form->OnIdle();
        QVERIFY(f.form->ProgressBar1->isHidden());
    }

    // The hook is installed at creation: the start-up rebuild runs in the event loop.
    void idleHookRunsInTheEventLoop() {
        Fixture f(2);
        f.setupLabels(1, 2);
        f.form->Label18->clear();
        // Nothing calls the idle handler directly here; the count label is filled only by the
        // event loop running the timer and then the idle pass, with two records on one 1×2 page.
        runLoop(800);
        QCOMPARE(f.form->Label18->text(), QStringLiteral("筆數：2、頁數：1"));
        QVERIFY(!labels_dirty);
    }

    // ---- field pickers -----------------------------------------------------------------

    void pickersListEnabledFieldsAndKeepPositions() {
        Fixture f;
        // picker_captions and picker_columns are global lists kept in step, one entry per enabled
        // field in field order and an empty entry last.
        f.form->RefreshPrintPickers();
        QCOMPARE(picker_captions, (QStringList{QStringLiteral("欄位1"), QStringLiteral("欄位2"),
                                               QStringLiteral("欄位3"), QStringLiteral("欄位4"), QString()}));
        QCOMPARE(picker_columns, (QStringList{QStringLiteral("item1"), QStringLiteral("item2"),
                                              QStringLiteral("item3"), QStringLiteral("item4"), QString()}));
        // Every field picker holds the same five entries.
        for (QComboBox* p : f.form->field_pickers) QCOMPARE(p->count(), 5);
        // data_items holds the column names in the same order as the captions and stays hidden.
        QVERIFY(f.form->data_items->isHidden());
        f.form->Form1Design::data[1]->setCurrentIndex(2);  // 欄位3
        f.form->Form1Design::data[2]->setCurrentIndex(4);  // the empty item
        f.form->Timer1->stop();
        // Field 2 off: positions survive, so line 1 now names field 4, and line 2's
        // position lies beyond the shorter list.
        f.form->Setup_CheckBox[2]->setChecked(false);
        f.form->RefreshPrintPickers();
        QCOMPARE(f.form->Form1Design::data[1]->currentText(), QStringLiteral("欄位4"));
        QCOMPARE(f.form->data_items->itemText(f.form->Form1Design::data[1]->currentIndex()), QStringLiteral("item4"));
        QCOMPARE(f.form->Form1Design::data[2]->currentIndex(), -1);
        // Refilling the pickers does not restart the labels timer.
        QVERIFY(!f.form->Timer1->isActive());  // refilling is no edit
    }

    // The settings load rebuilds the pickers before it gives them their positions.
    void settingsLoadFillsPickers() {
        // No Fixture here, because the window must be created after setup.ini has been written.
        ScriptedDialogs dlg;
        ProgramFolder dir;
        QFile ini(dir.file(QStringLiteral("setup.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // Field 3 is switched off and fields 1 and 2 get captions, so index 1 names field 2 (地址)
        // and index 29 is the empty item at the end of the 30 entries.
        ini.write("[SETUP]\nSetup_Edit_1_Text=姓名\nSetup_Edit_2_Text=地址\nSetup_CheckBox_3_Checked=0\n"
                  "data_1_ItemIndex=1\nl_to_note_ItemIndex=29\n");
        ini.close();
        TForm1 form(dir.path());
        QCOMPARE(form.Form1Design::data[1]->count(), 30);  // 29 fields on and the empty item
        QCOMPARE(form.Form1Design::data[1]->currentText(), QStringLiteral("地址"));
        QCOMPARE(form.l_to_note->currentIndex(), 29);
        QVERIFY(form.l_to_note->currentText().isEmpty());
        // With field 3 off, the third column name is item4.
        QCOMPARE(form.data_items->itemText(2), QStringLiteral("item4"));
    }

    // ---- row and column boxes --------------------------------------------------------

    void countBoxes_data() {
        QTest::addColumn<bool>("columnsBox");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("value");
        QTest::newRow("columns 3") << true << "3" << true << 3;
        QTest::newRow("rows 20, past the list") << false << "20" << true << 20;
        // Every rejected entry leaves the count at 2, the value that setupLabels typed before.
        QTest::newRow("columns abc") << true << "abc" << false << 2;
        QTest::newRow("rows emptied") << false << "" << false << 2;
        QTest::newRow("columns 0") << true << "0" << false << 2;
        QTest::newRow("rows -3") << false << "-3" << false << 2;
        QTest::newRow("columns 2.5") << true << "2.5" << false << 2;
    }
    void countBoxes() {
        QFETCH(bool, columnsBox);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(int, value);
        Fixture f;
        f.setupLabels(2, 2);
        QCOMPARE(f.form->frxReport1->fileName(), f.dir.file(QStringLiteral("Morvane.fr3")));
        f.form->Timer1->stop();
        QComboBox* box = columnsBox ? f.form->ComboBox2 : f.form->ComboBox1;
        // Setting the edit text runs the box's change handler, which updates the global count or
        // rejects the text.
        box->setEditText(typed);
        QCOMPARE(columnsBox ? label_columns : label_rows, value);
        // The timer restarts whether the text was accepted or not.
        QVERIFY(f.form->Timer1->isActive());
        if (accepted) {
            QVERIFY(f.dlg.messages.isEmpty());
            QVERIFY(f.form->print_all_page->isEnabled());
            QCOMPARE(f.form->frxReport1->fileName(), f.dir.file(QStringLiteral("Morvane.fr3")));
        } else {
            // A rejected entry shows one message, empties the box and loads about.fr3 in place of
            // the labels template.
            QCOMPARE(f.dlg.messages, QStringList{QStringLiteral("格數設定必須是數字")});
            QVERIFY(box->currentText().isEmpty());
            QCOMPARE(f.form->frxReport1->fileName(), f.dir.file(QStringLiteral("about.fr3")));
            // While the count is rejected, the grid box, the font size, the first picker and
            // print-all are disabled; print-one and both count boxes stay usable so a valid count
            // can be typed again.
            for (QWidget* w : {static_cast<QWidget*>(f.form->have_grid), static_cast<QWidget*>(f.form->font_size),
                               static_cast<QWidget*>(f.form->Form1Design::data[1]),
                               static_cast<QWidget*>(f.form->print_all_page)})
                QVERIFY(!w->isEnabled());
            QVERIFY(f.form->print_one_page->isEnabled());
            QVERIFY(f.form->ComboBox1->isEnabled() && f.form->ComboBox2->isEnabled());
        }
    }

    // Typing "12" runs the handler for "1" and for "12".
    void typingIntoRowBoxTakesEveryStep() {
        Fixture f;
        f.form->ComboBox2->setEditText(QStringLiteral("3"));
        // keyClicks sends one key at a time, so the row box holds "1" and then "12"; both are
        // valid integers, so no message appears.
        QTest::keyClicks(f.form->ComboBox1->lineEdit(), QStringLiteral("12"));
        QCOMPARE(label_rows, 12);
        QVERIFY(f.dlg.messages.isEmpty());
    }

    // ---- number boxes ---------------------------------------------------------------------

    void numberBoxes_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enter");
        QTest::addColumn<QString>("after");
        // Each row gives the box, the text typed, whether Enter or leaving the box ends the entry,
        // and the text it must show afterwards.
        QTest::newRow("gap x 'x' left") << "cell_gap_x" << "x" << false << "10";
        QTest::newRow("gap y '' enter") << "cell_gap_y" << "" << true << "10";
        QTest::newRow("left margin 2.5 enter") << "page_left_num" << "2.5" << true << "2.5";
        // "-1" and "1e1" pass IsFloatText and are kept, while "x", "a", "big", "1,5" and the empty
        // text fail it and the box shows the value it held before.
        QTest::newRow("top margin -1 left") << "page_top_num" << "-1" << false << "-1";
        QTest::newRow("bottom margin 'a' left") << "page_bottom_num" << "a" << false << "5";
        QTest::newRow("right margin '1,5' enter") << "page_right_num" << "1,5" << true << "5";
        QTest::newRow("font size 'big' left") << "font_size" << "big" << false << "10";
        QTest::newRow("font size 1e1 enter") << "font_size" << "1e1" << true << "1e1";
    }
    void numberBoxes() {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(bool, enter);
        QFETCH(QString, after);
        Fixture f;
        // The box is found by its object name, so each row's name must match the widget exactly.
        auto* edit = f.form->findChild<QLineEdit*>(box);
        QVERIFY(edit);
        f.form->Timer1->stop();
        enter ? typeAndEnter(edit, typed) : typeAndLeave(edit, typed);
        QCOMPARE(edit->text(), after);
        // The timer restarts even for text that is put back.
        QVERIFY(f.form->Timer1->isActive());
        // After the entry ends, every changed flag is lowered again, whichever box was used.
        for (bool flag : {font_size_changed, page_top_num_changed, page_left_num_changed, page_bottom_num_changed,
                          page_right_num_changed, cell_gap_x_changed, cell_gap_y_changed})
            QVERIFY(!flag);
    }

    // Leaving an unchanged box does nothing; Enter always restarts the timer and is swallowed.
    void numberBoxWithoutEdit() {
        Fixture f;
        cell_gap_x_changed = false;
        f.form->Timer1->stop();
        // Leaving a box that was never edited does not start the timer.
        f.form->cell_gap_xExit();
        QVERIFY(!f.form->Timer1->isActive());
        int key = Qt::Key_Enter;
        // The key code is passed by reference: Enter is set to 0 so it goes no further, and any
        // other key comes back unchanged.
        f.form->cell_gap_xKeyDown(key);
        QCOMPARE(key, 0);
        QVERIFY(f.form->Timer1->isActive());
        f.form->Timer1->stop();
        key = Qt::Key_A;
        f.form->cell_gap_xKeyDown(key);
        QCOMPARE(key, int(Qt::Key_A));
        QVERIFY(!f.form->Timer1->isActive());
    }

    // ---- the labels page -----------------------------------------------------------------

    void labelsPageStartsAtSelectedRecord_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QString>("count");
        // A 3×5 page holds fifteen cells, so 40 records need three pages; from record 38 only
        // rec(38) to rec(40) remain, and the other twelve cells stay empty.
        QTest::newRow("40 from 1") << 40 << 1 << recs(1, 15) << QStringLiteral("筆數：40、頁數：3");
        QTest::newRow("40 from 38") << 40 << 38 << recs(38, 40) + blanks(12) << QStringLiteral("筆數：40、頁數：3");
        QTest::newRow("15 exactly") << 15 << 1 << recs(1, 15) << QStringLiteral("筆數：15、頁數：1");
        // With no records, the page is all blanks and the count shows zero pages.
        QTest::newRow("none") << 0 << 0 << blanks(15) << QStringLiteral("筆數：0、頁數：0");
    }
    void labelsPageStartsAtSelectedRecord() {
        QFETCH(int, records);
        QFETCH(int, selected);
        QFETCH(QStringList, cells);
        QFETCH(QString, count);
        Fixture f(records);
        f.setupLabels(3, 5);
        f.form->FDQuery->setRecNo(selected);
        f.rebuild();
        QCOMPARE(f.firstLines(), cells);
        QCOMPARE(f.form->Label18->text(), count);
        // label_record_count is columns times rows, here 3 × 5 = 15.
        QCOMPARE(label_record_count, 15);
        QVERIFY(f.dlg.messages.isEmpty());
        // The preview shows the page.
        QCOMPARE(f.form->frxPreview1->pageCount(), 1);
    }

    void cellTextJoinsFourLines_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("text");
        QTest::newRow("three fields, fourth line empty")
            << 3 << QStringLiteral("〒RAAB號\n地址：台北市中正路1號\n王1 收\n(備註)");
        // With no field picked, only the before and after texts are left on each line.
        QTest::newRow("no field picked") << 0 << QStringLiteral("〒號\n地址：\n 收\n(備註)");
    }
    void cellTextJoinsFourLines() {
        QFETCH(int, lines);
        QFETCH(QString, text);
        Fixture f(1);
        f.setupLabels(1, 1, lines);
        f.form->before[1]->setText(QStringLiteral("〒"));
        f.form->after[1]->setText(QStringLiteral("號"));
        f.form->before[2]->setText(QStringLiteral("地址："));
        f.form->after[3]->setText(QStringLiteral(" 收"));
        f.form->before[4]->setText(QStringLiteral("("));
        f.form->after[4]->setText(QStringLiteral("備註)"));
        f.rebuild();
        QCOMPARE(f.cell(0, 0), text);
    }

    void emptyPickersAndTextsGiveThreeLineBreaks() {
        Fixture f(1);
        f.setupLabels(1, 1, 0);
        f.rebuild();
        // Four empty lines joined give exactly three line breaks.
        QCOMPARE(f.cell(0, 0), QStringLiteral("\n\n\n"));
    }

    // Earlier a NULL field stopped the build with a conversion error.
    void nullFieldPrintsAsEmptyText() {
        Fixture f(2);
        // Record 1's address is set to NULL, and the browse query is run again to pick it up.
        f.form->FDConnection1->execSQL(QStringLiteral("update commerce set item2 = NULL where item1 = 'RAAB'"));
        f.form->RunQuery(QStringLiteral("select * from commerce"));
        f.setupLabels(1, 2, 2);
        f.rebuild();
        QVERIFY(f.dlg.messages.isEmpty());
        QCOMPARE(f.cell(0, 0), rec(1) + QStringLiteral("\n\n\n"));
        QCOMPARE(f.cell(0, 1), rec(2) + QStringLiteral("\n台北市中正路2號\n\n"));
        QCOMPARE(f.form->Label18->text(), QStringLiteral("筆數：2、頁數：1"));
    }

    // An empty result with a picked field: empty cells, no error.
    void emptyResultWithPickedFieldBuildsEmptyCells() {
        Fixture f;
        // All four lines are picked and a before text is set, yet an empty result gives four empty
        // cells and zero pages.
        f.setupLabels(2, 2, 4);
        f.form->before[1]->setText(QStringLiteral("x"));
        f.rebuild();
        QVERIFY(f.dlg.messages.isEmpty());
        QCOMPARE(f.firstLines(), blanks(4));
        QCOMPARE(f.form->Label18->text(), QStringLiteral("筆數：0、頁數：0"));
    }

    void pageAndCellSettingsReachTheReport() {
        Fixture f(1);
        f.setupLabels(2, 4);
        f.form->page_top_num->setText(QStringLiteral("10"));
        f.form->page_left_num->setText(QStringLiteral("2.5"));
        // Text that is no number leaves the template's value in place: 0 for the bottom margin.
        f.form->page_bottom_num->setText(QStringLiteral("abc"));  // keeps the template's 0
        f.form->page_right_num->setText(QStringLiteral("7.5"));
        f.form->cell_gap_x->setText(QStringLiteral("3"));
        f.form->cell_gap_y->setText(QStringLiteral("x"));  // keeps the template's gap
        // 12.9 comes out as size 12, because the fraction is dropped.
        f.form->font_size->setText(QStringLiteral("12.9"));
        f.form->is_font_bold->setChecked(true);
        f.form->ColorBox1->setSelectedName(QStringLiteral("clRed"));
        f.form->frxFontComboBox1->setEditText(QStringLiteral("Noto Sans CJK TC"));
        f.rebuild();
        auto* page = f.form->frxReport1->findObjectAs<ReportPage>(QStringLiteral("Page1"));
        QCOMPARE(page->topMargin(), 10.0);
        QCOMPARE(page->leftMargin(), 2.5);
        QCOMPARE(page->bottomMargin(), 0.0);
        QCOMPARE(page->rightMargin(), 7.5);
        ReportTable* t = f.table();
        QCOMPARE(t->columnCount(), 2);
        QCOMPARE(t->rowCount(), 4);
        // The width is the page's 210 mm minus the 2.5 and 7.5 mm side margins, split over two
        // columns and converted by kUnitsPerMm.
        QVERIFY(qAbs(t->columnWidth(1) - (210 - 10) * kUnitsPerMm / 2) < 0.01);
        // The height is the page's 297 mm minus the 10 mm top margin and the 0 mm bottom margin,
        // split over four rows.
        QVERIFY(qAbs(t->rowHeight(3) - (297 - 10) * kUnitsPerMm / 4) < 0.01);
        QCOMPARE(t->align(), ObjectAlign::Client);
        ReportCell* last = t->cell(1, 3);
        QVERIFY(qAbs(last->gapX() - 3 * kUnitsPerMm) < 1e-9);
        // The vertical gap stays at the template's 5 mm, because "x" is rejected.
        QVERIFY(qAbs(last->gapY() - 5 * kUnitsPerMm) < 1e-9);
        QCOMPARE(last->fontSize(), 12.0);
        QCOMPARE(last->fontStyle(), FontStyle(FontStyleFlag::Bold));
        QCOMPARE(last->fontColor(), QColor(Qt::red));
        QCOMPARE(last->fontName(), QStringLiteral("Noto Sans CJK TC"));
        // The objects of the other layouts in the same template are hidden on the labels page.
        for (const char* name : {"Portrait_to_name", "Landscape_to_address"})
            QVERIFY(!f.form->frxReport1->findObject(QString::fromLatin1(name))->visible());
    }

    void framesFollowGridBox_data() {
        QTest::addColumn<bool>("grid");
        QTest::addColumn<bool>("withTableCell1");
        QTest::addColumn<bool>("framed");
        // Grid on frames every cell and grid off removes the frames; a template without TableCell1
        // keeps its frames with the grid off.
        QTest::newRow("on") << true << true << true;
        QTest::newRow("off") << false << true << false;
        QTest::newRow("off, template without TableCell1") << false << false << true;
    }
    void framesFollowGridBox() {
        QFETCH(bool, grid);
        QFETCH(bool, withTableCell1);
        QFETCH(bool, framed);
        Fixture f(2);
        if (!withTableCell1) {
            QFile in(f.dir.file(QStringLiteral("Morvane.fr3")));
            QVERIFY(in.open(QIODevice::ReadOnly));
            // Renaming TableCell1 in the template's XML stands in for a template that lacks that
            // cell.
            QByteArray xml = in.readAll().replace("name=\"TableCell1\"", "name=\"OtherCell\"");
            in.close();
            QFile out(f.dir.file(QStringLiteral("Morvane.fr3")));
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // out is closed when it leaves this block, so the file is complete before setupLabels
            // loads the template.
            out.write(xml);
        }
        f.setupLabels(2, 3);
        f.form->have_grid->setChecked(grid);
        f.rebuild();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 2; ++c) QCOMPARE(f.table()->cell(c, r)->frame() == kFrameAll, framed);
    }

    // ---- printing -------------------------------------------------------------------------

    void printAllIsOneJob_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<QStringList>>("pages");
        QTest::newRow("40 at 3x5") << 40 << 3 << 5
                                   << QList<QStringList>{recs(1, 15), recs(16, 30), recs(31, 40)};
        // Two columns and five rows give ten per page, so 41 records take five pages and the last
        // holds only rec(41).
        QTest::newRow("41 at 2x5") << 41 << 2 << 5
                                   << QList<QStringList>{recs(1, 10), recs(11, 20), recs(21, 30), recs(31, 40),
                                                         recs(41, 41)};
        QTest::newRow("1 record") << 1 << 3 << 5 << QList<QStringList>{recs(1, 1)};
    }
    void printAllIsOneJob() {
        QFETCH(int, records);
        QFETCH(int, columns);
        QFETCH(int, rows);
        QFETCH(QList<QStringList>, pages);
        Fixture f(records);
        f.setupLabels(columns, rows);
        f.form->FDQuery->setRecNo(records);  // print-all starts at the first record regardless
        // The scripted print dialog sends the job to this PDF file.
        f.dlg.printToPdf = f.pdf(QStringLiteral("all.pdf"));
        f.form->print_all_page->click();
        // All pages go out in one print job, behind a single dialog.
        QCOMPARE(f.dlg.printDialogs, 1);
        const QStringList text = PdfPageTexts(f.dlg.printToPdf);
        QCOMPARE(text.size(), pages.size());
        // The tags are read from pdftotext's text in page order; the regex cannot match a page
        // number, because tags use only letters.
        static const QRegularExpression recRe(QStringLiteral("R[A-J]{3}"));
        for (int p = 0; p < pages.size(); ++p) {
            QStringList found;
            for (const auto& m : recRe.globalMatch(text[p])) found << m.captured();
            QCOMPARE(found, pages[p]);
        }
        QVERIFY(f.dlg.messages.isEmpty());
        // After printing, the labels timer runs again so the preview is rebuilt from the selected
        // record.
        QVERIFY(f.form->Timer1->isActive());  // the preview goes back to the selected record
    }

    void printAllWithNothingOrCancelledPrintsNothing_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("whilePrinting");
        QTest::addColumn<int>("dialogs");
        QTest::newRow("no records") << 0 << false << false << 0;
        QTest::newRow("dialog cancelled") << 20 << true << false << 1;
        // The rows cover no records (no dialog at all), a dialog given no path (one dialog), and a
        // cancel while 40 records are printing on three pages (one dialog).
        QTest::newRow("cancelled while printing") << 40 << false << true << 1;
    }
    void printAllWithNothingOrCancelledPrintsNothing() {
        QFETCH(int, records);
        QFETCH(bool, cancel);
        QFETCH(bool, whilePrinting);
        QFETCH(int, dialogs);
        Fixture f(records);
        f.setupLabels(3, 5);
        // A file the user had under that name stays as it was.
        QVERIFY(QDir().mkpath(f.pdf(QStringLiteral("out"))));
        const QString out = f.pdf(QStringLiteral("out/none.pdf"));
        // The file under the target name must survive every case byte for byte.
        writeBytes(out, "the user's own file");
        f.dlg.printToPdf = cancel ? QString() : out;
        // The user clicks the cancel button once the progress shows a page printed.
        int shown = 0;
        if (whilePrinting)
            connect(f.form->print_progress, &QProgressBar::valueChanged, f.form.get(), [&](int v) {
                // The cancel button is pressed only after the progress shows at least one page
                // printed.
                if (v < 1) return;
                ++shown;
                QVERIFY(!f.form->print_progress_row->isHidden());
                f.form->print_cancel->click();
            });
        f.form->PrintAllLabelPages();
        QCOMPARE(f.dlg.printDialogs, dialogs);
        QCOMPARE(shown > 0, whilePrinting);
        QCOMPARE(readBytes(out), QByteArray("the user's own file"));
        // The folder still holds only the user's file, so no partly written file is left under any
        // name.
        QCOMPARE(QDir(f.pdf(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("none.pdf")});
        // The progress row is hidden again, and the labels timer runs to rebuild the preview.
        QVERIFY(f.form->print_progress_row->isHidden());
        QVERIFY(f.form->Timer1->isActive());
    }

    // A PDF is written beside its name and takes its place only once whole.
    void printToPdfReplacesTheFileWhole_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("failure");
        QTest::newRow("a file there") << QStringLiteral("out/all.pdf") << QString();
        QTest::newRow("no file there") << QStringLiteral("out/new.pdf") << QString();
        // A folder under the target name fails when the job is finished; a missing parent folder
        // fails before the job starts.
        QTest::newRow("a folder there") << QStringLiteral("out/folder.pdf") << QStringLiteral("無法完成列印");
        QTest::newRow("no such folder") << QStringLiteral("missing/all.pdf") << QStringLiteral("無法開始列印");
    }
    void printToPdfReplacesTheFileWhole() {
        QFETCH(QString, target);
        QFETCH(QString, failure);
        Fixture f(20);
        f.setupLabels(3, 5);
        const QDir out(f.pdf(QStringLiteral("out")));
        QVERIFY(QDir().mkpath(out.path()) && out.mkdir(QStringLiteral("folder.pdf")));
        // The old all.pdf gets set permissions, so the check further down shows the replacement
        // keeps them.
        writeBytes(out.filePath(QStringLiteral("all.pdf")), "old");
        QVERIFY(QFile::setPermissions(out.filePath(QStringLiteral("all.pdf")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        const QStringList before = out.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        f.dlg.printToPdf = f.pdf(target);
        // Both print paths run against the same target, one after the other.
        for (const auto print : {&TForm1::PrintAllLabelPages, &TForm1::print_one_pageClick}) {
            f.dlg.messages.clear();
            (f.form.get()->*print)();
            QCOMPARE(f.dlg.messages, failure.isEmpty() ? QStringList() : QStringList{failure});
            QStringList after = before;
            // On success the target's name joins the listing if it was not there already; any
            // other difference would be a file left beside it.
            if (failure.isEmpty() && !after.contains(QFileInfo(target).fileName())) after << QFileInfo(target).fileName();
            after.sort();
            QCOMPARE(out.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), after);
            if (!failure.isEmpty()) continue;
            // Twenty records at 3×5 take two pages for print-all, and print-one prints only the
            // page shown.
            QCOMPARE(PdfPageTexts(f.dlg.printToPdf).size(), print == &TForm1::PrintAllLabelPages ? 2 : 1);
            if (target.endsWith(QLatin1String("all.pdf")))
                QCOMPARE(QFileInfo(f.dlg.printToPdf).permissions() & QFileDevice::Permissions(0x7077),
                         QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        }
        // The folder named folder.pdf is still a folder after both attempts.
        QCOMPARE(QFileInfo(out.filePath(QStringLiteral("folder.pdf"))).isDir(), true);
    }

    void printOnePagePrintsThePageShown() {
        Fixture f(20);
        // Two columns and three rows hold six cells, so a page starting at record 5 runs to
        // rec(10).
        f.setupLabels(2, 3, 2);
        f.form->FDQuery->setRecNo(5);
        f.rebuild();
        f.dlg.printToPdf = f.pdf(QStringLiteral("one.pdf"));
        f.form->print_one_page->click();
        QCOMPARE(f.dlg.printDialogs, 1);
        const QStringList text = PdfPageTexts(f.dlg.printToPdf);
        QCOMPARE(text.size(), 1);
        QVERIFY(text[0].contains(rec(5)) && text[0].contains(rec(10)) && !text[0].contains(rec(11)));
        QVERIFY(text[0].contains(QStringLiteral("台北市中正路")));
        // Printing raises the labels flag, so the preview is built again afterwards.
        QVERIFY(labels_dirty);
    }

    void printOnePageWithoutPage1StillPrints() {
        Fixture f;
        // This report has a page named Sheet and no Page1, yet printing it still gives one page
        // with its text.
        f.form->frxReport1->loadFromData(
            "<MorvaneReport version=\"1\"><Page name=\"Sheet\" paperWidth=\"100\" paperHeight=\"50\">"
            "<Text name=\"T\" left=\"5mm\" top=\"5mm\" width=\"60mm\" height=\"10mm\">hello</Text></Page>"
            "</MorvaneReport>");
        f.dlg.printToPdf = f.pdf(QStringLiteral("nopage1.pdf"));
        f.form->PrintCurrentPage(1, true);
        const QStringList text = PdfPageTexts(f.dlg.printToPdf);
        QCOMPARE(text.size(), 1);
        QVERIFY(text[0].contains(QStringLiteral("hello")));
    }

    // ---- the preview window -----------------------------------------------------------------

    void doubleClickOpensPreviewWindow() {
        Fixture f(1);
        Tfrx_prview window;
        // The global frx_prview is pointed at the local window for the double click only and
        // cleared before the window goes out of scope.
        frx_prview = &window;
        emit f.form->frxPreview1->doubleClicked();
        frx_prview = nullptr;
        // The scripted dialogs record the window shown modally by its object name.
        QCOMPARE(f.dlg.modalWindows, QStringList{QStringLiteral("frx_prview")});
        // The preview window is given the main report and the main preview.
        QCOMPARE(window.preview_report, f.form->frxReport1);
        QCOMPARE(window.main_preview, f.form->frxPreview1);
    }

    // ---- plain helpers -------------------------------------------------------------------------

    void numberTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("integer");
        QTest::addColumn<bool>("number");
        // IsIntegerText accepts a leading sign but not a fraction, exponent, comma or space;
        // IsFloatText also accepts a fraction and an exponent.
        QTest::newRow("12") << "12" << true << true;
        QTest::newRow("-7") << "-7" << true << true;
        QTest::newRow("+3") << "+3" << true << true;
        QTest::newRow("2.5") << "2.5" << false << true;
        QTest::newRow(".5") << ".5" << false << true;
        QTest::newRow("1e3") << "1e3" << false << true;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("space") << " 1" << false << false;
        QTest::newRow("abc") << "abc" << false << false;
        QTest::newRow("1,5") << "1,5" << false << false;
        // An eleven-digit value is not accepted as integer text, yet it still counts as a number.
        QTest::newRow("too big") << "99999999999" << false << true;
    }
    void numberTexts() {
        QFETCH(QString, text);
        QFETCH(bool, integer);
        QFETCH(bool, number);
        QCOMPARE(IsIntegerText(text), integer);
        QCOMPARE(IsFloatText(text), number);
    }
};

// QTEST_MAIN creates the application object that the widgets need; the moc include follows because
// Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(PrintingTest)
#include "test_printing.moc"
