// Creating, editing and deleting records: the key rule, the questions, what
// reaches the table, and that update and delete touch the current row alone.

#include "TestSupport.h"
#include "app/Form1.h"
#include "app/PictureBox.h"
#include "records/BrowseModel.h"
#include "records/core/Database.h"
#include "records/core/RecordKey.h"
#include "records/core/RecordSql.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace morvane;

namespace {

// Also runs a check at the moment a message box shows.
struct ProbingDialogs : ScriptedDialogs {
    // Optional probe; when set, it runs before the scripted base records the message, so it sees
    // the program's state while the box would be open.
    std::function<void()> onMessage;
    // Runs the probe first and then hands the text to the base class, so `messages` still receives
    // every text.
    void showMessage(const QString& text) override {
        if (onMessage) onMessage();
        ScriptedDialogs::showMessage(text);
    }
};

// Members are built in declaration order, so `dir` exists before `form` is handed its path, and
// every Form gets its own folder and therefore its own data file.
struct Form {
    ProbingDialogs dlg;
    ProgramFolder dir;
    TForm1 form{dir.path()};

    // Rows of the table as "item1|item2|item30|note|random|photo length", in storage order.
    QStringList table() {
        // Reads the table through its own query on the connection, independent of the browse query
        // `FDQuery`, so the checks see what was stored rather than what the grid shows.
        Query q(form.FDConnection1, QStringLiteral("check"));
        // `ifnull` turns NULL into '-', while a stored empty string stays empty; a row inserted by
        // raw SQL with only item1 and random reads "甲|-|-|-|A|-", and an empty photo blob gives a
        // length of 0.
        q.setSQL(QStringLiteral("select ifnull(item1,'-') || '|' || ifnull(item2,'-') || '|' || ifnull(item30,'-') "
                                "|| '|' || ifnull(note,'-') || '|' || ifnull(random,'-') || '|' || "
                                "ifnull(length(photo),'-') from commerce"));
        q.open();
        QStringList out;
        for (int r = 0; r < q.recordCount(); ++r) out << q.cellText(r, 0);
        return out;
    }
    // Boxes 1 and 2 are combo boxes and take edit text; 3 to 30 are line edits; each gets the
    // prefix plus its number, e.g. "新17" in box 17. The note is left alone.
    void fillCreate(const QString& prefix) {
        form.Create_Edit_1->setEditText(prefix + QStringLiteral("1"));
        form.Create_Edit_2->setEditText(prefix + QStringLiteral("2"));
        for (int n = 3; n <= 30; ++n) form.Create_Edit[n]->setText(prefix + QString::number(n));
    }
    // Same pattern as `fillCreate`, but the note is filled too, with the prefix plus "備註", so
    // checks can tell whether the note was written.
    void fillEdit(const QString& prefix) {
        form.Edit_Edit_1->setEditText(prefix + QStringLiteral("1"));
        form.Edit_Edit_2->setEditText(prefix + QStringLiteral("2"));
        for (int n = 3; n <= 30; ++n) form.Edit_Edit[n]->setText(prefix + QString::number(n));
        form.Edit_Memo->setPlainText(prefix + QStringLiteral("備註"));
    }
    // Hides the combo/line-edit split so loops over 1..30 can read any create box.
    QString createText(int n) {
        if (n == 1) return form.Create_Edit_1->currentText();
        if (n == 2) return form.Create_Edit_2->currentText();
        return form.Create_Edit[n]->text();
    }
};

}  // namespace

class RecordsTest : public QObject {
    Q_OBJECT
private slots:
    // A key is the reading as yyyyMMddhhmmsszzz (17 digits). A reading equal to or earlier than
    // the last one keeps the last reading and appends a counter from 1 on: 09.500 then 09.100
    // gives 202403050708095001. A later reading drops the counter.
    void keyRule_data() {
        QTest::addColumn<QStringList>("times");  // "yyyy-MM-dd hh:mm:ss.zzz"
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("clock moves on")
            << QStringList{"2024-03-05 07:08:09.010", "2024-03-05 07:08:09.011"}
            << QStringList{"20240305070809010", "20240305070809011"};
        QTest::newRow("same reading three times")
            << QStringList{"2024-03-05 07:08:09.010", "2024-03-05 07:08:09.010", "2024-03-05 07:08:09.010"}
            << QStringList{"20240305070809010", "202403050708090101", "202403050708090102"};
        QTest::newRow("counter restarts with the next reading")
            << QStringList{"2024-03-05 07:08:09.010", "2024-03-05 07:08:09.010", "2024-03-05 07:08:09.012"}
            << QStringList{"20240305070809010", "202403050708090101", "20240305070809012"};
        QTest::newRow("clock goes back")
            << QStringList{"2024-03-05 07:08:09.500", "2024-03-05 07:08:09.100", "2024-03-05 07:08:09.200"}
            << QStringList{"20240305070809500", "202403050708095001", "202403050708095002"};
    }
    void keyRule() {
        QFETCH(QStringList, times);
        QFETCH(QStringList, keys);
        // `reading` and `counter` start empty and zero and go to every call, so each key depends
        // on the calls before it, as in the rows above.
        QString reading;
        int counter = 0;
        QStringList made;
        for (const QString& t : times)
            made << NextRecordKey(QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")), reading, counter);
        QCOMPARE(made, keys);
    }

    // Walks a confirmed insert from the create view through to the stored row and the state left
    // behind.
    void insertStoresTheCreateView() {
        Form f;
        f.fillCreate(QStringLiteral("新"));
        f.form.Create_Memo->setPlainText(QStringLiteral("第一行\n第二行"));
        f.form.BitBtn7->click();
        // Exactly one confirmation question is asked, in the form "title|text".
        QCOMPARE(f.dlg.questions, QStringList{QStringLiteral("新增資料|確定要新增一筆資料嗎?")});
        QVERIFY2(f.dlg.messages.isEmpty(), qPrintable(f.dlg.messages.join(QLatin1Char('\n'))));
        const QString key = f.form.previous_record_key;
        // With an empty starting reading the key is the bare 17-digit clock reading, with no
        // counter.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{17}$")).match(key).hasMatch());
        QCOMPARE(f.form.new_record_key, key);
        // No picture: an empty photo.
        QCOMPARE(f.table(), QStringList{QStringLiteral("新1|新2|新30|第一行\n第二行|%1|0").arg(key)});
        Query q(f.form.FDConnection1, QStringLiteral("check"));
        // `typeof` shows that the photo is an empty blob rather than NULL.
        q.setSQL(QStringLiteral("select item17, typeof(photo) from commerce"));
        q.open();
        QCOMPARE(q.cellText(0, 0), QStringLiteral("新17"));
        QCOMPARE(q.cellText(0, 1), QStringLiteral("blob"));
        // The boxes are emptied, the note stays, the browse query stands on the new row.
        for (int n = 1; n <= 30; ++n) QCOMPARE(f.createText(n), QString());
        QCOMPARE(f.form.Create_Memo->toPlainText(), QStringLiteral("第一行\n第二行"));
        // The browse query has moved to the new row, whose key is shown in `random_num`.
        QCOMPARE(f.form.random_num->text(), key);

        // A second insert with empty boxes repeats the note, stores empty texts
        // and ends on the last row.
        f.form.BitBtn7->click();
        // Row numbers are 1-based, so the second insert leaves the browse query on row 2 of 2.
        QCOMPARE(f.form.FDQuery->recordCount(), 2);
        QCOMPARE(f.form.FDQuery->recNo(), 2);
        // The emptied boxes are stored as empty strings rather than NULL, hence "|||" and no '-';
        // the kept note is stored again.
        QCOMPARE(f.table().at(1), QStringLiteral("|||第一行\n第二行|%1|0").arg(f.form.previous_record_key));
    }

    void questionsAndExpertMode() {
        Form f;
        f.fillCreate(QStringLiteral("x"));
        // Answer No: nothing is written, the boxes keep their text and no key is used up.
        f.dlg.answers = {false};
        f.form.BitBtn7->click();
        QCOMPARE(f.table(), QStringList{});
        QCOMPARE(f.createText(5), QStringLiteral("x5"));
        QCOMPARE(f.form.previous_record_key, QString());

        // In expert mode insert and update ask nothing; the list is cleared so that the check
        // below covers only these steps.
        f.form.master_mode->setChecked(true);
        f.dlg.questions.clear();
        f.form.BitBtn7->click();
        QCOMPARE(f.table().size(), 1);
        f.form.Edit_BitBtn->click();
        f.fillEdit(QStringLiteral("e"));
        f.form.BitBtn9->click();
        QVERIFY(f.table().at(0).startsWith(QStringLiteral("e1|e2|e30|e備註|")));
        QCOMPARE(f.dlg.questions, QStringList{});
        // Deleting asks in expert mode too; No keeps the row.
        f.dlg.answers = {false, true};
        f.form.BitBtn1->click();
        QCOMPARE(f.table().size(), 1);
        f.form.BitBtn1->click();
        QCOMPARE(f.table(), QStringList{});
        QCOMPARE(f.dlg.questions, (QStringList{QStringLiteral("刪除一筆資料|確定要刪除目前這一筆資料嗎?"),
                                               QStringLiteral("刪除一筆資料|確定要刪除目前這一筆資料嗎?")}));
    }

    // Rows 1 and 2 share the key 'K', so a write addressed by the key alone would change both; the
    // expected tables show that only the current row changes.
    void updateAndDeleteTouchOnlyTheCurrentRow() {
        Form f;
        // Two rows share a key, as files written by older versions may hold.
        f.form.FDConnection1->execSQL(QStringLiteral(
            "insert into commerce (item1, note, random) values ('甲', 'a', 'K'), ('乙', 'b', 'K'), ('丙', 'c', 'Z')"));
        f.form.RunQuery(QStringLiteral("select * from commerce"));
        f.fillCreate(QStringLiteral("新"));
        f.form.BitBtn7->click();
        const QString newKey = f.form.previous_record_key;
        // The new row is appended after the three raw rows, and the browse query stands on it.
        QCOMPARE(f.form.FDQuery->recNo(), 4);

        f.form.FDQuery->setRecNo(2);
        QCOMPARE(f.form.random_num->text(), QStringLiteral("K"));
        f.form.Edit_BitBtn->click();
        f.fillEdit(QStringLiteral("改"));
        f.dlg.questions.clear();
        f.form.BitBtn9->click();
        QCOMPARE(f.dlg.questions, QStringList{QStringLiteral("更新資料|確定要更新這一筆資料嗎?")});
        // Row 1, also keyed 'K', is unchanged. The new row's note is empty, not '-', because the
        // create note was never filled.
        QCOMPARE(f.table(), (QStringList{QStringLiteral("甲|-|-|a|K|-"), QStringLiteral("改1|改2|改30|改備註|K|0"),
                                         QStringLiteral("丙|-|-|c|Z|-"),
                                         QStringLiteral("新1|新2|新30||%1|0").arg(newKey)}));
        // The edit view keeps its contents and the query its row.
        QCOMPARE(f.form.Edit_Edit[30]->text(), QStringLiteral("改30"));
        QCOMPARE(f.form.FDQuery->recNo(), 2);

        f.form.BitBtn1->click();
        QCOMPARE(f.table(), (QStringList{QStringLiteral("甲|-|-|a|K|-"), QStringLiteral("丙|-|-|c|Z|-"),
                                         QStringLiteral("新1|新2|新30||%1|0").arg(newKey)}));
        // The delete leaves the work query closed and the browse query reloaded with the three
        // remaining rows.
        QVERIFY(!f.form.FDQueryWork->active());
        QCOMPARE(f.form.FDQuery->recordCount(), 3);
        QVERIFY(f.dlg.messages.isEmpty());
    }

    // The edit view is filled from row 2, then the grid moves to row 3 before Update; the write
    // must still go to row 2 ('B').
    void updateWritesTheRecordTheEditViewWasFilledFrom() {
        Form f;
        f.form.master_mode->setChecked(true);
        f.form.FDConnection1->execSQL(
            QStringLiteral("insert into commerce (item1, random) values ('甲', 'A'), ('乙', 'B'), ('丙', 'C')"));
        f.form.RunQuery(QStringLiteral("select * from commerce"));
        f.form.FDQuery->setRecNo(2);
        f.form.Edit_BitBtn->click();
        QCOMPARE(f.form.Edit_Edit_1->currentText(), QStringLiteral("乙"));
        f.fillEdit(QStringLiteral("改"));
        // The grid stays usable under the edit view: another row is picked.
        f.form.StringGrid1->setCurrentIndex(f.form.grid_model->index(2, 0));
        QCOMPARE(f.form.FDQuery->recNo(), 3);
        f.form.BitBtn9->click();
        QVERIFY2(f.dlg.messages.isEmpty(), qPrintable(f.dlg.messages.join(QLatin1Char('\n'))));
        QCOMPARE(f.table(), (QStringList{QStringLiteral("甲|-|-|-|A|-"), QStringLiteral("改1|改2|改30|改備註|B|0"),
                                         QStringLiteral("丙|-|-|-|C|-")}));
        // The grid shows the record just written.
        QCOMPARE(f.form.FDQuery->recNo(), 2);
        QCOMPARE(f.form.Brow_Edit[1]->text(), QStringLiteral("改1"));
    }

    // Three ways another program can change the table under the grid: all rows deleted, every key
    // changed by appending 'x', or the table rebuilt WITHOUT ROWID with `random` as its primary
    // key.
    void recordGoneBehindTheGridIsReported_data() {
        QTest::addColumn<QString>("otherProgram");
        QTest::newRow("deleted") << "delete from commerce";
        QTest::newRow("key changed") << "update commerce set random = random || 'x'";
        QTest::newRow("table without rowid")
            << "drop table commerce; " +
                   QString::fromLatin1(kCreateTableSql).replace("random TEXT NULL", "random TEXT PRIMARY KEY") +
                   " WITHOUT ROWID";
    }
    void recordGoneBehindTheGridIsReported() {
        // Another program changes the table between the grid's read and the
        // button: nothing is written, the user is told, the typed text stays.
        QFETCH(QString, otherProgram);
        Form f;
        f.form.master_mode->setChecked(true);
        const QString path = f.dir.file(QStringLiteral("data.db"));
        // Opens a separate SQLite connection on the same data file and runs the data row's
        // statements, as a second program would.
        auto other = [&] {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
            char* error = nullptr;
            const int rc = sqlite3_exec(db, otherProgram.toUtf8().constData(), nullptr, nullptr, &error);
            QVERIFY2(rc == SQLITE_OK, error);
            sqlite3_close(db);
        };
        const bool noRowid = otherProgram.contains(QLatin1String("WITHOUT ROWID"));
        // The WITHOUT ROWID rebuild drops the table, so it must run before the row is inserted and
        // read. The other two cases run after the edit view is filled, between the read and
        // Update.
        if (noRowid) other();
        f.form.FDConnection1->execSQL(QStringLiteral("insert into commerce (item1, random) values ('甲', 'A')"));
        f.form.RunQuery(QStringLiteral("select * from commerce"));
        QCOMPARE(f.form.FDQuery->recordCount(), 1);
        f.form.Edit_BitBtn->click();
        f.fillEdit(QStringLiteral("改"));
        if (!noRowid) other();
        // Snapshot of the table, to show that the failed update wrote nothing.
        const QStringList before = f.table();

        f.form.BitBtn9->click();
        QCOMPARE(f.dlg.messages, QStringList{QString::fromUtf8(kRecordNotUpdated)});
        QCOMPARE(f.table(), before);
        QCOMPARE(f.form.Edit_Edit_1->currentText(), QStringLiteral("改1"));
        QCOMPARE(f.form.Edit_Edit[30]->text(), QStringLiteral("改30"));
        QCOMPARE(f.form.Edit_Memo->toPlainText(), QStringLiteral("改備註"));

        f.dlg.messages.clear();
        // For the delete case the browse query is reloaded. In the rowid cases the first row is
        // already gone or rekeyed, so a fresh row 'B' is added and read before the other program
        // strikes again. In the WITHOUT ROWID case the reloaded row is used as it is.
        f.form.RunQuery(QStringLiteral("select * from commerce"));
        if (!noRowid) {
            f.form.FDConnection1->execSQL(QStringLiteral("insert into commerce (item1, random) values ('乙', 'B')"));
            f.form.RunQuery(QStringLiteral("select * from commerce"));
            other();
        }
        const QStringList beforeDelete = f.table();
        f.form.BitBtn1->click();
        QCOMPARE(f.dlg.messages, QStringList{QString::fromUtf8(kRecordNotDeleted)});
        QCOMPARE(f.table(), beforeDelete);
    }

    // With no rows to browse, Update and Delete each report their message in that order, write
    // nothing, keep the typed text and leave the work query closed.
    void emptyBrowseQuerySaysNothingChanged() {
        Form f;
        f.fillEdit(QStringLiteral("改"));
        f.form.BitBtn9->click();
        f.form.BitBtn1->click();
        QCOMPARE(f.table(), QStringList{});
        QCOMPARE(f.dlg.messages,
                 (QStringList{QString::fromUtf8(kRecordNotUpdated), QString::fromUtf8(kRecordNotDeleted)}));
        QCOMPARE(f.form.Edit_Edit[3]->text(), QStringLiteral("改3"));
        QVERIFY(!f.form.FDQueryWork->active());
    }

    void threeInsertsWithinOneReadingGetThreeKeys() {
        Form f;
        f.form.master_mode->setChecked(true);
        // A reading later than the clock: the next keys continue it.
        const QString reading = ClockKey(QDateTime::currentDateTime().addSecs(3600));
        f.form.record_key_reading = reading;
        for (int i = 0; i < 3; ++i) f.form.BitBtn7->click();
        Query q(f.form.FDConnection1, QStringLiteral("check"));
        q.setSQL(QStringLiteral("select random from commerce"));
        q.open();
        QStringList keys;
        for (int r = 0; r < q.recordCount(); ++r) keys << q.cellText(r, 0);
        QCOMPARE(keys, (QStringList{reading + "1", reading + "2", reading + "3"}));
        // Back to the real clock in a fresh window: plain readings, all different.
        Form g;
        g.form.master_mode->setChecked(true);
        for (int i = 0; i < 3; ++i) g.form.BitBtn7->click();
        QCOMPARE(g.form.FDConnection1->scalarInt(QStringLiteral("select count(distinct random) from commerce")), 3);
    }

    void failedInsertKeepsTheCreateView() {
        Form f;
        // The trigger makes every insert fail with the text '拒絕新增', which the program is expected
        // to show as its message.
        f.form.FDConnection1->execSQL(QStringLiteral(
            "create trigger refuse before insert on commerce begin select raise(abort, '拒絕新增'); end"));
        f.fillCreate(QStringLiteral("留"));
        f.form.Create_Image->setImage(QImage(4, 4, QImage::Format_RGB32));
        // The import may go on while the message box waits for the user.
        bool freeWhileShown = false;
        // When the error box appears, a successful `try_lock` shows the insert had already
        // released the lock. It is unlocked at once so the rest of the test is unaffected.
        f.dlg.onMessage = [&] {
            freeWhileShown = f.form.record_insert_mutex.try_lock();
            if (freeWhileShown) f.form.record_insert_mutex.unlock();
        };
        f.form.BitBtn7->click();
        QVERIFY(freeWhileShown);
        QCOMPARE(f.dlg.messages, QStringList{QStringLiteral("拒絕新增")});
        QCOMPARE(f.createText(1), QStringLiteral("留1"));
        QCOMPARE(f.createText(30), QStringLiteral("留30"));
        QVERIFY(f.form.Create_Image->hasImage());
        // A key was taken even though the write failed, so the key is chosen before the insert
        // runs.
        QVERIFY(!f.form.previous_record_key.isEmpty());
        // The statement is free again for the next insert.
        QVERIFY(f.form.record_insert_mutex.try_lock());
        f.form.record_insert_mutex.unlock();
    }

    // The trigger makes every delete fail. The work query is opened first so the test can show
    // that a failed delete still closes it.
    void failedDeleteIsReportedAndClosesTheWorkQuery() {
        Form f;
        f.form.FDConnection1->execSQL(QStringLiteral(
            "insert into commerce (item1, random) values ('甲', '1');"
            "create trigger keep before delete on commerce begin select raise(abort, '不可刪除'); end"));
        f.form.RunQuery(QStringLiteral("select * from commerce"));
        f.form.RunWorkQuery(QStringLiteral("select * from commerce"));
        f.form.BitBtn1->click();
        QCOMPARE(f.dlg.messages, QStringList{QStringLiteral("不可刪除")});
        QVERIFY(!f.form.FDQueryWork->active());
        QCOMPARE(f.table().size(), 1);
    }

    void insertWaitsForTheImport() {
        // The import holds the insert lock for each of its rows.
        Form f;
        f.form.master_mode->setChecked(true);
        const QString path = f.dir.file(QStringLiteral("data.db"));
        // `rowsWhileHeld` starts at -1, so a count that never ran cannot pass as 0.
        std::atomic<bool> locked{false};
        std::atomic<int> rowsWhileHeld{-1};
        // The thread plays the import: it holds the insert lock, sleeps 300 ms, then counts rows
        // over a read-only connection while still holding the lock. A count of 0 shows the insert
        // waited for the lock.
        std::thread importer([&] {
            std::lock_guard lock(f.form.record_insert_mutex);
            locked = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            sqlite3* db = nullptr;
            sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "select count(*) from commerce", -1, &st, nullptr);
            if (sqlite3_step(st) == SQLITE_ROW) rowsWhileHeld = sqlite3_column_int(st, 0);
            sqlite3_finalize(st);
            sqlite3_close(db);
        });
        while (!locked) std::this_thread::yield();
        f.form.BitBtn7->click();
        // After the join the lock is free and the blocked insert has finished, leaving one row.
        importer.join();
        QCOMPARE(rowsWhileHeld.load(), 0);
        QCOMPARE(f.table().size(), 1);
    }

    // Each clear button empties only the boxes of its own view; the notes, the images and the
    // other view keep their contents.
    void clearButtonsEmptyTheFieldsOnly() {
        Form f;
        f.fillCreate(QStringLiteral("c"));
        f.fillEdit(QStringLiteral("e"));
        f.form.Create_Memo->setPlainText(QStringLiteral("note"));
        f.form.Create_Image->setImage(QImage(2, 2, QImage::Format_RGB32));
        f.form.Edit_Image->setImage(QImage(2, 2, QImage::Format_RGB32));
        f.form.Create_clr->click();
        for (int n = 1; n <= 30; ++n) QCOMPARE(f.createText(n), QString());
        QCOMPARE(f.form.Create_Memo->toPlainText(), QStringLiteral("note"));
        QVERIFY(f.form.Create_Image->hasImage());
        QCOMPARE(f.form.Edit_Edit[3]->text(), QStringLiteral("e3"));
        f.form.Edit_clr->click();
        QCOMPARE(f.form.Edit_Edit_1->currentText(), QString());
        QCOMPARE(f.form.Edit_Edit_2->currentText(), QString());
        for (int n = 3; n <= 30; ++n) QCOMPARE(f.form.Edit_Edit[n]->text(), QString());
        QCOMPARE(f.form.Edit_Memo->toPlainText(), QStringLiteral("e備註"));
        QVERIFY(f.form.Edit_Image->hasImage());
    }
};

// Generates `main`, which runs every private slot as a test; the moc include is needed because the
// Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(RecordsTest)
#include "test_records.moc"
