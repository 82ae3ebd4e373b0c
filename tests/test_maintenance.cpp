// Clearing and compacting the database, resetting the settings and the
// database-name box that switches or creates a database.

#include "ExchangeWindow.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "app/core/Password.h"
#include "records/core/Database.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <sqlite3.h>

using namespace morvane;

namespace {

// Sends a real Return key to the name box, so the box's own key handling runs instead of a slot
// being called directly.
struct Window : ExchangeWindow {
    void pressEnter() {
        QTest::keyClick(form.database_name, Qt::Key_Return);
    }
};

// The questions as the scripted dialogs record them: a title and a prompt joined by a bar.
const QString kClearFirst = QStringLiteral("清空資料|確定要清空data.db  全部資料?");
const QString kClearSecond = QStringLiteral("清空資料|再次確認，資料清空後無法恢復!");
const QString kResetFirst = QStringLiteral("還原設定|確定要還原設定值?");
const QString kResetSecond = QStringLiteral("設定還原|再次確認，設定還原後無法恢復!");

}  // namespace

class MaintenanceTest : public QObject {
    Q_OBJECT
private slots:
    // Answers are used in order. A "no" to the first question ends at once with no message. Yes
    // then no asks twice and reports giving up. Only yes twice empties the table.
    void clearingAsksTwice_data() {
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("no") << QList<bool>{false} << QStringList{kClearFirst} << QStringList() << QStringList{"甲"};
        QTest::newRow("yes, no") << QList<bool>{true, false} << QStringList{kClearFirst, kClearSecond}
                                 << QStringList{"放棄---清空資料"} << QStringList{"甲"};
        QTest::newRow("yes, yes") << QList<bool>{true, true} << QStringList{kClearFirst, kClearSecond} << QStringList()
                                  << QStringList();
    }
    void clearingAsksTwice() {
        QFETCH(QList<bool>, answers);
        QFETCH(QStringList, questions);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, left);
        Window w;
        w.insert("甲");
        // The copy of the same data lets the test check that clearing touches the open database
        // and nothing else.
        QFile::copy(w.dir.file("data.db"), w.dir.file("other.db"));
        w.form.RunQuery("select * from commerce where item1 = '甲'");
        w.dlg.answers.assign(answers.begin(), answers.end());
        w.form.clear_database->click();
        QCOMPARE(w.dlg.questions, questions);
        QCOMPARE(w.dlg.messages, messages);
        QCOMPARE(w.items(), left);
        // Even a full clear leaves data.db on disk, and other.db is never touched.
        QVERIFY(QFileInfo::exists(w.dir.file("data.db")) && QFileInfo::exists(w.dir.file("other.db")));
    }

    void clearingADatabaseThatCannotBeDeletedSaysSo() {
        Window w;
        // A non-empty directory named x.db can't be removed as a file, so clearing "x" has to fail
        // and report it.
        QVERIFY(QDir(w.dir.path()).mkpath("x.db/held"));
        w.form.database_name->setText("x");
        w.form.clear_database->click();
        QVERIFY(!w.dlg.messages.isEmpty());
        QVERIFY2(w.dlg.messages[0].contains("無法刪除"), qPrintable(w.dlg.messages.join('\n')));
        QVERIFY(QFileInfo::exists(w.dir.file("x.db/held")));
    }

    void compactingKeepsTheSearch() {
        Window w;
        for (const char* v : {"甲", "乙", "丙"}) w.insert(v);
        w.form.FDConnection1->execSQL("delete from commerce where item1 = '丙'");
        w.form.RunQuery("select * from commerce where item1 = '乙'");
        w.dlg.answers = {false};
        // The first click is answered no. The second has no scripted answer left and goes ahead,
        // as the "yes" remarks elsewhere in this file show for the same case.
        w.form.database_vacuum->click();
        QCOMPARE(w.dlg.questions, QStringList{"資料重整|資料量大時，資料重整比較耗時，\n請耐心等候!\n資料不用常常重整!"});
        w.form.database_vacuum->click();
        QVERIFY(w.dlg.messages.isEmpty());
        // After compacting, the earlier search for 乙 still applies, and the deleted row stays
        // gone.
        QCOMPARE(w.items(), QStringList{"乙"});
    }

    void failingCompactionReopensTheStatement() {
        Window w;
        w.insert("甲");
        w.form.RunQuery("select * from commerce where item1 = '甲'");
        // Another program reading the file keeps VACUUM from running.
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(w.dir.file("data.db")).constData(), &other), SQLITE_OK);
        sqlite3_exec(other, "begin; select count(*) from commerce;", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(other, "select * from commerce", -1, &st, nullptr);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);  // holds the read lock
        w.form.database_vacuum->click();
        // The lock is released only after the click returns, so it covers the whole compaction
        // attempt.
        sqlite3_finalize(st);
        sqlite3_exec(other, "commit", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        QCOMPARE(w.dlg.messages.size(), 1);
        QVERIFY(w.form.FDQuery->sqlText().contains("item1 = '甲'"));
        QCOMPARE(w.items(), QStringList{"甲"});
    }

    void resetAsksTwiceAndLoadsTheDefaults() {
        Window w;
        w.insert("甲");
        w.form.Setup_Edit[1]->setText("姓名");
        w.form.SaveSettings(w.dir.file("setup.ini"));
        // First click: no, so one question. Second click: yes, then no, so two more questions and
        // the giving-up message. The field name set before is left as it was.
        w.dlg.answers = {false, true, false};
        w.form.rstroe_setup->click();
        w.form.rstroe_setup->click();
        QCOMPARE(w.dlg.questions, (QStringList{kResetFirst, kResetFirst, kResetSecond}));
        QCOMPARE(w.dlg.messages, QStringList{"放棄---還原設定"});
        QCOMPARE(w.form.Setup_Edit[1]->text(), QStringLiteral("姓名"));

        // A database of another name stays open while the box shows "data".
        w.form.database_name->setText("other");
        w.pressEnter();
        w.insert("乙");
        // With no answers left, the reset goes through. It loads the default field name and puts
        // "data" back in the box, while the database opened as "other" stays open, since its row 乙
        // is still the one shown. setup.ini exists again afterwards.
        w.form.rstroe_setup->click();
        QCOMPARE(w.form.Setup_Edit[1]->text(), QStringLiteral("項目1"));
        QCOMPARE(w.form.database_name->text(), QStringLiteral("data"));
        QCOMPARE(w.items(), QStringList{"乙"});
        QVERIFY(QFileInfo::exists(w.dir.file("setup.ini")));
    }

    void resetThatCannotDeleteTheSettingsSaysSo() {
        Window w;
        QVERIFY(QFile::remove(w.dir.file("setup.ini")));
        // A non-empty directory takes the settings file's place, so the reset can't delete it.
        QVERIFY(QDir(w.dir.path()).mkpath("setup.ini/held"));
        w.form.rstroe_setup->click();
        QVERIFY(!w.dlg.messages.isEmpty());
        QVERIFY2(w.dlg.messages[0].contains("無法刪除"), qPrintable(w.dlg.messages.join('\n')));
    }

    void enterWithTheSameNameReopensAndDropsTheSearch() {
        Window w;
        w.insert("甲");
        w.insert("乙");
        w.form.RunQuery("select * from commerce where item1 = '甲'");
        // database_name_changed is the global flag from Globals.h. Cleared here, Enter on the
        // unchanged name still reopens the database without a question and drops the search, so
        // both rows show.
        database_name_changed = false;
        w.pressEnter();
        QVERIFY(w.dlg.questions.isEmpty() && w.dlg.messages.isEmpty());
        QCOMPARE(w.items(), (QStringList{"甲", "乙"}));
    }

    void newDatabaseAsksFirst() {
        Window w;
        w.insert("甲");
        w.form.database_name->setText("客戶");
        w.dlg.answers = {false};
        // The answer is no: the box goes back to "data", no file is made, the flag stays set and
        // the old database stays open.
        w.pressEnter();
        QCOMPARE(w.dlg.questions, QStringList{"新增資料庫|資料庫" + w.dir.file("客戶.db") + " 確定要新增嗎?"});
        QCOMPARE(w.form.database_name->text(), QStringLiteral("data"));
        QVERIFY(!QFileInfo::exists(w.dir.file("客戶.db")));
        QVERIFY(database_name_changed);
        QCOMPARE(w.items(), QStringList{"甲"});

        w.form.database_name->setText("客戶");
        // Now the file is made, it becomes the open database, the flag is cleared and the new
        // table is empty.
        w.pressEnter();  // yes
        QVERIFY(QFileInfo::exists(w.dir.file("客戶.db")));
        QCOMPARE(w.form.open_database, QStringLiteral("客戶"));
        QVERIFY(!database_name_changed);
        QVERIFY(w.items().isEmpty());
    }

    void leavingTheBoxSwitchesOnlyAfterAChange() {
        Window w;
        // The window must be shown, otherwise moving focus delivers no focus-out to the box.
        w.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.form));
        w.insert("甲");
        // second.db is copied while it holds only 甲, so the rows shown tell which file is open.
        QFile::copy(w.dir.file("data.db"), w.dir.file("second.db"));
        w.insert("乙");
        w.form.database_name->setFocus();
        w.form.database_name->setText("second");
        w.form.BitBtn11->setFocus();  // leaving the box
        QCOMPARE(w.form.open_database, QStringLiteral("second"));
        QCOMPARE(w.items(), QStringList{"甲"});
        w.form.database_name->setFocus();
        w.form.RunQuery("select * from commerce where item1 = 'none'");
        // When the box is left without a change, nothing is reopened, so the search for 'none'
        // keeps showing no rows.
        w.form.BitBtn11->setFocus();  // no change: nothing happens
        QVERIFY(w.items().isEmpty());
    }

    // Any name a file can bear is switched to like any other, the empty one
    // (the hidden file ".db") included.
    void namesOtherSystemsRefuseAreSwitchedTo() {
        Window w;
        w.insert("甲");
        for (const QString& name : QStringList{"a:b", "客戶?2024", "x*y \"z\" <1>|2", ""}) {
            w.dlg.questions.clear();
            w.form.database_name->setText(name);
            w.pressEnter();  // yes
            QCOMPARE(w.dlg.questions, QStringList{"新增資料庫|資料庫" + w.dir.file(name + ".db") + " 確定要新增嗎?"});
            QVERIFY(w.dlg.messages.isEmpty());
            QVERIFY(QFileInfo(w.dir.file(name + ".db")).isFile());
            QCOMPARE(w.form.open_database, name);
            // Each name gets its own file: after the insert, only that name's row is shown.
            w.insert(name);
            QCOMPARE(w.items(), QStringList{name});
        }
        // Clearing the database with the empty name and then going back to "a:b" shows the clear
        // reached only the ".db" file.
        w.form.database_name->setText("");
        w.form.clear_database->click();  // yes, yes
        QCOMPARE(w.dlg.questions.last(), QStringLiteral("清空資料|再次確認，資料清空後無法恢復!"));
        QVERIFY(w.items().isEmpty());
        w.form.database_name->setText("a:b");
        w.pressEnter();
        QCOMPARE(w.items(), QStringList{"a:b"});
    }

    void unusableNamesAreRefusedBeforeTheQuestion_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("slash") << "a/b";
        QTest::newRow("control character") << "a\tb";
        QTest::newRow("blank at the end") << "a ";  // the settings file would lose it
        QTest::newRow("too long") << QString(226, 'n');
    }
    void unusableNamesAreRefusedBeforeTheQuestion() {
        QFETCH(QString, name);
        Window w;
        // The unary plus turns each captureless lambda into a function pointer, so the list has
        // one element type. The same name is tried with both Enter and clearing.
        for (auto* act : {+[](Window& w) { w.pressEnter(); }, +[](Window& w) { w.form.clear_database->click(); }}) {
            w.dlg.messages.clear();
            w.form.database_name->setText(name);
            act(w);
            QVERIFY(w.dlg.questions.isEmpty());
            QCOMPARE(w.dlg.messages.size(), 1);
            // A refused name puts "data" back in the box and keeps data.db open.
            QCOMPARE(w.form.database_name->text(), QStringLiteral("data"));
            QCOMPARE(w.form.open_database, QStringLiteral("data"));
        }
        // Neither action may leave a new .db file behind for any refused name.
        QCOMPARE(QDir(w.dir.path()).entryList({"*.db"}), QStringList{"data.db"});
    }

    void everyMaintenanceActionWaitsForTheImport() {
        Window w;
        w.insert("甲");
        // With the flag set, each of the four actions gives a message about the import and asks no
        // question. The data stays, and no other.db is made.
        w.form.import_running = true;
        w.form.clear_database->click();
        w.form.database_vacuum->click();
        w.form.rstroe_setup->click();
        w.form.database_name->setText("other");
        w.pressEnter();
        QVERIFY(w.dlg.questions.isEmpty());
        QCOMPARE(w.dlg.messages.size(), 4);
        for (const QString& m : w.dlg.messages) QVERIFY(m.contains("匯入"));
        QCOMPARE(w.items(), QStringList{"甲"});
        QVERIFY(!QFileInfo::exists(w.dir.file("other.db")));
    }
};

QTEST_MAIN(MaintenanceTest)
#include "test_maintenance.moc"
