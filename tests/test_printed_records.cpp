// What the printing panel shows and prints after the records under it were
// replaced or read again: a restore, an import, a delete, clearing the data,
// another database (switched to or created), a search and a quick filter.
// Each step is taken through its own control with one of the three tabs
// open; then the tab's count and preview must follow the browse view, and
// its "列印一頁" and "列印全部" must print only the records the browse view
// holds now (read back from the PDF with pdftotext).

#include "TestSupport.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "printing/core/LabelSheet.h"
#include "printing/core/Report.h"
#include "records/core/Database.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <sqlite3.h>
#include <xlsxwriter.h>

#include <memory>

using namespace morvane;

namespace {

QString rec(int n) { return RecordTag(n); }

QStringList recs(int first, int last) {
    QStringList out;
    for (int i = first; i <= last; ++i) out << rec(i);
    return out;
}

// The tags in a text, in their order; line breaks and blanks (a narrow
// vertical block breaks a tag) are taken out first.
QStringList tagsIn(QString text) {
    static const QRegularExpression space(QStringLiteral("\\s"));
    static const QRegularExpression tag(QStringLiteral("R[A-J]{3}"));
    text.remove(space);
    QStringList out;
    for (const auto& m : tag.globalMatch(text)) out << m.captured();
    return out;
}

QString insertsOf(const QStringList& tags) {
    QString sql = QStringLiteral("begin;");
    for (const QString& t : tags)
        sql += QStringLiteral("insert into commerce(item1,item2,item3) values('%1','台北市中正路','王先生');").arg(t);
    return sql + QStringLiteral("commit;");
}

void makeDatabase(const QString& path, const QStringList& tags) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, kCreateTableSql, nullptr, nullptr, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, insertsOf(tags).toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// A workbook of a header row and one row per tag (item1 .. item3).
void makeWorkbook(const QString& path, const QStringList& tags) {
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    worksheet_write_string(sheet, 0, 0, "欄1", nullptr);
    for (int i = 0; i < tags.size(); ++i) {
        worksheet_write_string(sheet, lxw_row_t(i + 1), 0, tags[i].toUtf8().constData(), nullptr);
        worksheet_write_string(sheet, lxw_row_t(i + 1), 1, "台北市中正路", nullptr);
    }
    QCOMPARE(workbook_close(book), LXW_NO_ERROR);
}

void runLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

enum Tab { Labels, Portrait, Landscape };
constexpr int kColumns = 2, kRows = 3, kCells = kColumns * kRows;
constexpr int kTimerMs = 40;

// A logged-in window with the printing panel open on one tab, records 1 to
// 10 and record 10 selected, its page built. Another database "other" holds
// records 21 to 23; when asked, a backup made through its button holding
// records 1 to 5 (and these settings) lies in the program folder.
struct Fixture {
    ScriptedDialogs dlg;
    ProgramFolder dir;
    std::unique_ptr<TForm1> form;
    Tab tab;

    Fixture(Tab openTab, bool withBackup) : tab(openTab) {
        CopyTemplates(dir.path());
        form = std::make_unique<TForm1>(dir.path());
        // The rebuild timers keep their part, only quicker.
        for (QTimer* t : {form->Timer1, form->Timer2, form->Timer3}) t->setInterval(kTimerMs);
        form->password_edit->setText(QStringLiteral("73190"));
        form->BitBtn8Click();
        for (int n = 1; n <= 30; ++n) {
            form->Setup_CheckBox[n]->setChecked(n <= 4);
            form->Setup_Edit[n]->setText(QStringLiteral("欄位%1").arg(n));
        }
        form->SpeedButton1->click();
        // Both envelopes on a size template, then the labels' columns and
        // rows; the open tab is set up last.
        form->p_letter_select->setCurrentIndex(1);
        form->p_letter_selectChange();
        form->l_letter_select->setCurrentIndex(1);
        form->l_letter_selectChange();
        form->ComboBox2->setEditText(QString::number(kColumns));
        form->ComboBox1->setEditText(QString::number(kRows));
        form->RefreshPrintPickers();
        // Every tab prints item1: the first label line, the portrait
        // envelope's name, the landscape envelope's address.
        for (int n = 1; n <= 4; ++n) form->Form1Design::data[n]->setCurrentIndex(n == 1 ? 0 : 4);
        form->p_to_name->setCurrentIndex(0);
        form->p_to_address->setCurrentIndex(4);
        form->l_to_address->setCurrentIndex(0);
        form->l_to_name->setCurrentIndex(4);
        form->l_to_note->setCurrentIndex(4);
        form->utility_page_control->setCurrentIndex(tab);

        form->FDConnection1->execSQL(insertsOf(recs(1, 5)));
        form->FDQuery->refresh();
        if (withBackup) {
            form->SaveSettings(dir.file(QStringLiteral("setup.ini")));
            dlg.fileNames = {dir.file(QStringLiteral("Backup_five.backup"))};
            form->BitBtn11->click();
        }
        form->FDConnection1->execSQL(insertsOf(recs(6, 10)));
        form->FDQuery->refresh();
        makeDatabase(dir.file(QStringLiteral("other.db")), recs(21, 23));

        form->FDQuery->setRecNo(10);
        waitForRebuild();
        QCOMPARE(previewTags(), QStringList{rec(10)});
        QVERIFY(dlg.messages.isEmpty());
    }

    // The open tab's count follows the browse view once the rebuild timers
    // have run out (the idle handler runs only in a real event loop).
    void waitForRebuild() {
        const QString expected = expectedCountText(int(shown().size()));
        for (int waited = 0; waited < 3000 && (countText() != expected || timersRunning()); waited += kTimerMs)
            runLoop(kTimerMs);
        runLoop(kTimerMs);  // a flag raised by the last tick is consumed
        QCOMPARE(countText(), expected);
    }
    bool timersRunning() const {
        return form->Timer1->isActive() || form->Timer2->isActive() || form->Timer3->isActive();
    }

    // item1 of every record the browse view holds, and of the selected one.
    QStringList shown() const {
        QStringList out;
        const int col = form->FDQuery->fieldIndex(QStringLiteral("item1"));
        if (form->FDQuery->active())
            for (int r = 0; r < form->FDQuery->recordCount(); ++r) out << form->FDQuery->cellText(r, col);
        return out;
    }
    int selected() const { return form->FDQuery->active() ? form->FDQuery->recNo() : 0; }

    QString countText() const {
        return (tab == Labels ? form->Label18 : tab == Portrait ? form->Label35 : form->Label50)->text();
    }
    QString expectedCountText(int records) const {
        if (tab == Labels) return LabelCountText(records, LabelPageCount(records, kCells));
        return QStringLiteral("筆數(頁數)：%1").arg(records);
    }
    // The tags the preview's page shows.
    QStringList previewTags() const {
        Report& report = *form->frxReport1;
        if (tab == Labels) {
            auto* table = report.findObjectAs<ReportTable>(QStringLiteral("TableObject1"));
            if (!table) return {QStringLiteral("<no table>")};
            QString all;
            for (int r = 0; r < table->rowCount(); ++r)
                for (int c = 0; c < table->columnCount(); ++c) all += table->cell(c, r)->text() + QLatin1Char('\n');
            return tagsIn(all);
        }
        auto* text = report.findObjectAs<ReportText>(
            tab == Portrait ? QStringLiteral("Portrait_to_name") : QStringLiteral("Landscape_to_address"));
        return text && text->visible() ? tagsIn(text->text()) : QStringList{QStringLiteral("<no text>")};
    }
    // What one page of this tab holds with the browse view as it is now.
    QStringList expectedPage() const {
        const QStringList all = shown();
        const int at = selected() - 1;
        if (at < 0) return {};
        return tab == Labels ? all.mid(at, kCells) : QStringList{all[at]};
    }

    QPushButton* onePageButton() const {
        return tab == Labels ? form->print_one_page : tab == Portrait ? form->p_letter_one_print : form->l_letter_one_print;
    }
    QPushButton* allPagesButton() const {
        return tab == Labels ? form->print_all_page : tab == Portrait ? form->p_letter_all_print : form->l_letter_all_print;
    }

    // Clicks a print button, the print dialog printing to a PDF; the number
    // of print dialogs shown and the text of each page printed.
    int print(QPushButton* button, QStringList* pages) {
        const QString pdf = dir.file(QStringLiteral("out.pdf"));
        QFile::remove(pdf);
        dlg.printToPdf = pdf;
        const int dialogs = dlg.printDialogs;
        button->click();
        *pages = QFile::exists(pdf) ? PdfPageTexts(pdf) : QStringList();
        return dlg.printDialogs - dialogs;
    }
    // "列印一頁": the page of the selected record (and, for labels, the
    // records after it), nothing else.
    void checkPrintOnePage() {
        QStringList pages;
        QCOMPARE(print(onePageButton(), &pages), 1);
        QCOMPARE(pages.size(), 1);
        QCOMPARE(tagsIn(pages[0]), expectedPage());
    }
    // "列印全部": every record of the browse view, from the first, and no
    // other; nothing to print asks nothing.
    void checkPrintAllPages() {
        QStringList pages;
        const QStringList all = shown();
        QCOMPARE(print(allPagesButton(), &pages), all.isEmpty() ? 0 : 1);
        const int perPage = tab == Labels ? kCells : 1;
        QCOMPARE(pages.size(), LabelPageCount(int(all.size()), perPage));
        for (int p = 0; p < pages.size(); ++p) QCOMPARE(tagsIn(pages[p]), all.mid(p * perPage, perPage));
    }
};

}  // namespace

class PrintedRecordsTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        labels_dirty = portrait_dirty = landscape_dirty = false;
        label_rows = label_columns = 0;
    }

    void printsFollowTheRecordsShown_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("atOnce");  // printed before the tab's timer has run out
        QTest::addColumn<QStringList>("after");
        const QList<QPair<const char*, QStringList>> steps = {
            {"restore", recs(1, 5)},        {"import", recs(1, 10) + recs(11, 13)},
            {"delete", recs(1, 9)},         {"clear", {}},
            {"switch database", recs(21, 23)}, {"create database", {}},
            {"search", recs(1, 9)},         {"quick filter", {rec(3)}},
        };
        const char* tabs[] = {"labels", "portrait", "landscape"};
        for (const auto& [step, after] : steps)
            for (int tab : {Labels, Portrait, Landscape})
                for (bool atOnce : {false, true})
                    QTest::addRow("%s, %s, %s", step, tabs[tab], atOnce ? "at once" : "after the rebuild")
                        << QString::fromLatin1(step) << tab << atOnce << after;
    }
    void printsFollowTheRecordsShown() {
        QFETCH(QString, step);
        QFETCH(int, tab);
        QFETCH(bool, atOnce);
        QFETCH(QStringList, after);
        Fixture f(Tab(tab), step == QLatin1String("restore"));
        TForm1& w = *f.form;

        if (step == QLatin1String("restore")) {
            f.dlg.fileNames = {f.dir.file(QStringLiteral("Backup_five.backup"))};
            w.BitBtn12->click();
        } else if (step == QLatin1String("import")) {
            const QString book = f.dir.file(QStringLiteral("more.xlsx"));
            makeWorkbook(book, recs(11, 13));
            f.dlg.fileNames = {book};
            w.imp_xlsx->click();
            QTRY_VERIFY_WITH_TIMEOUT(!w.import_running, 30000);
            f.dlg.messages.clear();  // the import's closing message
        } else if (step == QLatin1String("delete")) {
            w.BitBtn1->click();
        } else if (step == QLatin1String("clear")) {
            w.clear_database->click();
        } else if (step == QLatin1String("switch database")) {
            typeAndEnter(w.database_name, QStringLiteral("other"));
        } else if (step == QLatin1String("create database")) {
            typeAndEnter(w.database_name, QStringLiteral("fresh"));
        } else if (step == QLatin1String("search")) {
            w.serach_name->setText(QStringLiteral("RAA"));
            w.quick_search->click();
        } else if (step == QLatin1String("quick filter")) {
            w.q_combox_1->clear();
            w.q_combox_1->addItems({rec(7), rec(3)});
            w.q_combox_1->setCurrentIndex(1);
            emit w.q_combox_1->activated(1);
        }
        QVERIFY2(f.dlg.messages.isEmpty(), qPrintable(f.dlg.messages.join(QLatin1Char('\n'))));
        QCOMPARE(f.shown(), after);

        if (!atOnce) {
            f.waitForRebuild();
            QCOMPARE(f.previewTags(), f.expectedPage());
        }
        f.checkPrintOnePage();
        f.checkPrintAllPages();
        QVERIFY(f.dlg.messages.isEmpty());
    }

    // A file dialog runs an event loop of its own while the user picks the
    // archive, long enough for the open tab's rebuild to come due. The archive
    // work still runs on a closed database: the restored records show, and
    // the backup holds the database as it was.
    void archiveWorkWithTheFileDialogUp_data() {
        QTest::addColumn<bool>("restore");
        QTest::newRow("restore") << true;
        QTest::newRow("backup") << false;
    }
    void archiveWorkWithTheFileDialogUp() {
        QFETCH(bool, restore);
        Fixture f(Labels, true);
        TForm1& w = *f.form;
        f.dlg.onFileDialog = [] { runLoop(10 * kTimerMs); };
        if (restore) {
            f.dlg.fileNames = {f.dir.file(QStringLiteral("Backup_five.backup"))};
            w.BitBtn12->click();
            QCOMPARE(f.shown(), recs(1, 5));
        } else {
            f.dlg.fileNames = {f.dir.file(QStringLiteral("Backup_ten.backup"))};
            w.BitBtn11->click();
            QCOMPARE(f.shown(), recs(1, 10));
            w.FDConnection1->execSQL(QStringLiteral("delete from commerce"));
            f.dlg.fileNames = {f.dir.file(QStringLiteral("Backup_ten.backup"))};
            w.BitBtn12->click();
            QCOMPARE(f.shown(), recs(1, 10));
        }
        QVERIFY2(f.dlg.messages.isEmpty(), qPrintable(f.dlg.messages.join(QLatin1Char('\n'))));
        f.checkPrintOnePage();
    }

    // A tab change loads the bare template; "列印一頁" clicked before the
    // tab's timer has run out prints the selected record all the same.
    void printAtOnceAfterATabChange_data() {
        QTest::addColumn<int>("tab");
        QTest::newRow("to labels") << int(Labels);
        QTest::newRow("to portrait") << int(Portrait);
        QTest::newRow("to landscape") << int(Landscape);
    }
    void printAtOnceAfterATabChange() {
        QFETCH(int, tab);
        Fixture f(Tab((tab + 1) % 3), false);
        f.form->FDQuery->setRecNo(4);
        f.waitForRebuild();
        f.tab = Tab(tab);
        f.form->utility_page_control->setCurrentIndex(tab);
        f.checkPrintOnePage();
        QCOMPARE(f.countText(), f.expectedCountText(10));
    }
};

QTEST_MAIN(PrintedRecordsTest)
#include "test_printed_records.moc"
