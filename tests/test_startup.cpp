// Start-up: the creation sequence, the database it opens, the style choice
// and the failures it must survive.

#include "TestSupport.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "app/Startup.h"
#include "app/StyleLayer.h"
#include "app/core/Password.h"
#include "app/core/ProgramLock.h"
#include "app/core/TempFiles.h"
#include "app/core/Theme.h"
#include "exchange/core/RestoreRecord.h"
#include "printing/core/Report.h"
#include "records/core/Database.h"
#include "settings/core/IniFile.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include "records/DbNavigator.h"
#include <QTableView>
#include <QWheelEvent>
#include <QtTest>

#include <isa-l/crc.h>
#include <sqlite3.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <memory>

using namespace morvane;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void exec(sqlite3* db, const char* sql) { QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK); }

// The database a hostile start meets: "junk" (no database at all),
// "truncated" and "damaged" (a real one with records, cut short or with a
// page of the table overwritten), "view" (commerce is a view over a table
// that was dropped); anything else leaves a good database with records.
void writeDatabase(const QString& path, const QString& kind) {
    if (kind == QLatin1String("junk")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("this is no database ").repeated(300));
        return;
    }
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    if (kind == QLatin1String("view")) {
        exec(db, "create table gone (item1 text); create view commerce as select * from gone; drop table gone");
    } else {
        exec(db, morvane::kCreateTableSql);
        exec(db, "with recursive n(i) as (select 1 union all select i + 1 from n where i < 300) "
                 "insert into commerce (item1, note, random) select 'name ' || i, printf('%.400c', 'x'), i from n");
    }
    sqlite3_close(db);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    if (kind == QLatin1String("truncated")) {
        QVERIFY(f.size() > 40000);
        QVERIFY(f.resize(3 * 4096));
    } else if (kind == QLatin1String("damaged")) {
        QVERIFY(f.seek(4096));  // page 2, the root of commerce
        f.write(QByteArray(4096, '\xA5'));
    }
}

// Drops the calling thread's right to ignore file permissions while it lives,
// so that a read-only folder is read-only also when the tests run as root.
class WithoutFileOverride {
public:
    WithoutFileOverride() {
        syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        syscall(SYS_capset, &header_, reduced);
    }
    ~WithoutFileOverride() { syscall(SYS_capset, &header_, saved_); }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

// The program's start in a process of its own: the test executable started
// again with MORVANE_START_IN naming the folder. It prints each message
// ("message: " and the text on one line), then "running" and stays until its
// input closes, or "ended" when the start ended.
int startInFolder(int argc, char** argv, const QString& folder) {
    QApplication app(argc, argv);
    ScriptedDialogs dlg;
    const bool running = StartProgram(app, folder);
    for (const QString& m : dlg.messages) std::printf("message: %s\n", qPrintable(QString(m).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    std::printf(running ? "running\n" : "ended\n");
    std::fflush(stdout);
    if (!running) return 0;
    char c;
    while (::read(0, &c, 1) > 0) {}
    delete Form1;
    return 0;
}

void startIn(QProcess& p, const QString& folder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MORVANE_START_IN"), folder);
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {});
}

// What a started copy printed up to its "running" or "ended" line.
QString startOutcome(QProcess& p) {
    QString out;
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        out += QString::fromUtf8(p.readAllStandardOutput());
        if (out.contains(QLatin1String("running\n")) || out.contains(QLatin1String("ended\n"))) break;
        if (!p.waitForReadyRead(200) && p.state() == QProcess::NotRunning) break;
    }
    return out;
}

// Every name of a folder with its kind, size and time of change.
QStringList folderState(const QString& folder) {
    QStringList out;
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        struct stat st;
        if (::lstat(QFile::encodeName(folder + name).constData(), &st) != 0) continue;
        out << QStringLiteral("%1 %2 %3 %4.%5").arg(name).arg(st.st_mode).arg(st.st_size).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
    }
    return out;
}

// A restore cut short where the file system has no hard links: setup.ini
// was moved aside and the new one not yet in place; the new data.db (whose
// item1 is "after") waits beside the earlier one ("before").
void writeRestoreCutShort(const ProgramFolder& dir) {
    auto database = [&](const QString& path, const char* value) {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        exec(db, morvane::kCreateTableSql);
        exec(db, (QByteArray("insert into commerce (item1) values ('") + value + "')").constData());
        sqlite3_close(db);
    };
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.file(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    auto crcOf = [](const QByteArray& bytes) {
        return quint32(crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(bytes.constData()), quint64(bytes.size())));
    };
    write(".setup.ini.morvane-Aa0000.old", "[SETUP]\r\nSetup_Edit_1_Text=before\r\n");
    const QByteArray newIni = "[SETUP]\r\nSetup_Edit_1_Text=after\r\n";
    write(".setup.ini.morvane-Aa0000.tmp", newIni);
    database(dir.file("data.db"), "before");
    database(dir.file(".data.db.morvane-Bb1111.tmp"), "after");
    const QByteArray newDb = readAll(dir.file(".data.db.morvane-Bb1111.tmp"));
    write(".restore.morvane-Cc2222.rec",
          restoreRecordText({{"setup.ini", ".setup.ini.morvane-Aa0000.tmp", ".setup.ini.morvane-Aa0000.old", newIni.size(), true, crcOf(newIni)},
                             {"data.db", ".data.db.morvane-Bb1111.tmp", ".data.db.morvane-Bb1111.old", newDb.size(), true, crcOf(newDb)}}));
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void firstStartInEmptyFolder() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        TForm1 form(dir.path());
        QVERIFY(dlg.messages.isEmpty());
        QCOMPARE(form.windowTitle(), QStringLiteral("Morvane64x v1.0"));
        QVERIFY(QFile::exists(dir.file(QStringLiteral("data.db"))));
        QVERIFY(form.FDConnection1->connected());
        QCOMPARE(form.open_database, QStringLiteral("data"));
        QCOMPARE(form.FDQuery->sqlText(), QStringLiteral("select * from commerce\r\n"));
        QCOMPARE(form.StringGrid1->model()->columnCount(), 33);
        QCOMPARE(form.StringGrid1->model()->rowCount(), 0);
        // The password panel alone, and nothing is loading any more.
        QCOMPARE(form.size(), QSize(314, 181));
        QVERIFY(!form.password_win->isHidden());
        QVERIFY(form.project_panel->isHidden());
        QVERIFY(form.psssword_change->isHidden());
        QVERIFY(form.right_fastreport->isHidden());
        QVERIFY(form.grid_ready);
        QVERIFY(!is_loading);
        QVERIFY(form.Timer1->isActive());
        QVERIFY(!form.Timer2->isActive());
        QCOMPARE(form.password_edit->toolTip(), QString());
        QCOMPARE(form.database_name->toolTip(), QStringLiteral("可以變更資料庫名稱。\n變更後按【Enter】鍵，立即生效"));
        // Without templates the preview stays empty.
        QVERIFY(form.frxReport1->fileName().isEmpty());
        // The settings file is written back with the database name key absent.
        QVERIFY(QFile::exists(dir.file(QStringLiteral("setup.ini"))));
    }

    void startupPreviewComesFromAboutTemplate() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        CopyTemplates(dir.path());
        TForm1 form(dir.path());
        QVERIFY(dlg.messages.isEmpty());
        QCOMPARE(form.frxReport1->fileName(), dir.file(QStringLiteral("about.fr3")));
    }

    void databaseNameComesFromSettings() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        {
            IniFile ini(dir.file(QStringLiteral("setup.ini")));
            ini.WriteString(QStringLiteral("SETUP"), QStringLiteral("database_name_Text"), QStringLiteral("客戶"));
            ini.UpdateFile();
        }
        TForm1 form(dir.path());
        QVERIFY(QFile::exists(dir.file(QStringLiteral("客戶.db"))));
        QCOMPARE(form.open_database, QStringLiteral("客戶"));
    }

    // A stored name no file can hold opens the default database, once said;
    // the next save writes that name.
    void unusableStoredNameOpensTheDefault_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("300 characters") << QString(300, QLatin1Char('n'));
        QTest::newRow("folder part") << QStringLiteral("../x");
        QTest::newRow("control character") << QStringLiteral("a\tb");
    }
    void unusableStoredNameOpensTheDefault() {
        QFETCH(QString, stored);
        ScriptedDialogs dlg;
        ProgramFolder dir;
        {
            IniFile ini(dir.file(QStringLiteral("setup.ini")));
            ini.WriteString(QStringLiteral("SETUP"), QStringLiteral("database_name_Text"), stored);
            ini.UpdateFile();
        }
        TForm1 form(dir.path());
        form.terminateProgram = [] {};
        QCOMPARE(dlg.messages.size(), 1);
        QVERIFY2(dlg.messages[0].contains(QStringLiteral("data.db")) && dlg.messages[0].size() < 200,
                 qPrintable(dlg.messages[0]));
        QVERIFY(form.FDConnection1->connected());
        QCOMPARE(form.open_database, QStringLiteral("data"));
        QCOMPARE(form.database_name->text(), QStringLiteral("data"));
        form.password_edit->setText(QStringLiteral("73190"));
        form.BitBtn8Click();  // the login saves
        QCOMPARE(IniFile(dir.file(QStringLiteral("setup.ini")))
                     .ReadString(QStringLiteral("SETUP"), QStringLiteral("database_name_Text"), {}),
                 QStringLiteral("data"));
    }

    void existingRecordsShowInTheGrid() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        {
            sqlite3* db = nullptr;
            sqlite3_open(dir.file(QStringLiteral("data.db")).toUtf8().constData(), &db);
            sqlite3_exec(db, morvane::kCreateTableSql, nullptr, nullptr, nullptr);
            sqlite3_exec(db,
                         "insert into commerce (item1, item30, note, random) values "
                         "('王小明', 'z', 'line1\nline2', '1'), ('陳大文', NULL, NULL, '2')",
                         nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        TForm1 form(dir.path());
        QCOMPARE(form.StringGrid1->model()->rowCount(), 2);
        QCOMPARE(form.StringGrid1->model()->index(1, 0).data().toString(), QStringLiteral("陳大文"));
        QCOMPARE(form.random_num->text(), QStringLiteral("1"));
        QCOMPARE(form.Brow_Edit[1]->text(), QStringLiteral("王小明"));
        QCOMPARE(form.Brow_Edit[30]->text(), QStringLiteral("z"));
        QCOMPARE(form.Brow_Memo->toPlainText(), QStringLiteral("line1\nline2"));
        emit form.DBNavigator1->lastClicked();
        QCOMPARE(form.random_num->text(), QStringLiteral("2"));
        QCOMPARE(form.Brow_Edit[1]->text(), QStringLiteral("陳大文"));
        QCOMPARE(form.Brow_Edit[30]->text(), QString());
        QCOMPARE(form.Brow_Memo->toPlainText(), QString());
        QCOMPARE(form.StringGrid1->currentIndex().row(), 1);
        form.StringGrid1->setCurrentIndex(form.StringGrid1->model()->index(0, 3));
        QCOMPARE(form.FDQuery->recNo(), 1);
    }

    // Whatever fails at start, the window ends at the password panel, the
    // database file is left as it was and the user's settings survive: the
    // user's own password still lets them in (or, where the folder cannot be
    // written, in without the save).
    void hostileStartupsEndAtThePasswordPanel_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("firstMessage");  // part of what start-up shows first
        QTest::addColumn<int>("startMessages");
        QTest::newRow("not a database") << "junk" << "資料庫 無法連線!" << 1;
        QTest::newRow("truncated") << "truncated" << "資料庫 無法連線!" << 1;
        QTest::newRow("view over a dropped table") << "view" << "no such table: main.gone" << 1;
        QTest::newRow("damaged page") << "damaged" << "資料庫的資料表 commerce 無法讀取" << 1;
        QTest::newRow("unwritable folder") << "readonly" << "setup.ini" << 1;
        QTest::newRow("folder missing") << "missing" << "資料庫 無法連線!" << 2;
    }
    void hostileStartupsEndAtThePasswordPanel() {
        QFETCH(QString, fixture);
        QFETCH(QString, firstMessage);
        QFETCH(int, startMessages);
        ScriptedDialogs dlg;
        ProgramFolder dir;
        QString folder = dir.path();
        const QString dbPath = dir.file(QStringLiteral("data.db"));
        const QString iniPath = dir.file(QStringLiteral("setup.ini"));
        const QString password = QStringLiteral("祕密");
        const QString cuckoo = HashPassword(password);
        {
            IniFile ini(iniPath);
            ini.WriteString(QStringLiteral("SETUP"), QStringLiteral("cuckoo"), cuckoo);
            ini.WriteString(QStringLiteral("SETUP"), QStringLiteral("Setup_Edit_1_Text"), QStringLiteral("姓名"));
            ini.UpdateFile();
        }
        writeDatabase(dbPath, fixture);
        const QByteArray dbBefore = readAll(dbPath);
        std::unique_ptr<WithoutFileOverride> readOnly;
        if (fixture == QLatin1String("readonly")) {
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
            readOnly = std::make_unique<WithoutFileOverride>();
        } else if (fixture == QLatin1String("missing")) {
            folder = dir.file(QStringLiteral("missing/"));
        }
        {
            TForm1 form(folder);
            form.terminateProgram = [] {};
            form.show();
            QTest::qWait(700);  // the preview timer and the idle handler have had their turn
            QCOMPARE(dlg.messages.size(), startMessages);
            QVERIFY2(dlg.messages[0].contains(firstMessage), qPrintable(dlg.messages[0]));
            QVERIFY(!form.password_win->isHidden());
            QVERIFY(form.project_panel->isHidden());
            QVERIFY(form.right_fastreport->isHidden());
            QCOMPARE(form.size(), QSize(314, 181));
            QVERIFY(!is_loading);
            // The settings were read in spite of the database.
            if (fixture != QLatin1String("missing")) {
                QCOMPARE(form.Setup_Edit[1]->text(), QStringLiteral("姓名"));
                form.password_edit->setText(QStringLiteral("73190"));
                form.BitBtn8Click();
                QCOMPARE(dlg.messages.last(), QStringLiteral("密碼錯誤"));
                QVERIFY(form.project_panel->isHidden());
                dlg.messages.clear();
                form.password_edit->setText(password);
            } else {
                dlg.messages.clear();
                form.password_edit->setText(QStringLiteral("73190"));
            }
            form.BitBtn8Click();
            // In, usable and painted; a save the folder refuses is reported once.
            QVERIFY(!form.project_panel->isHidden());
            QVERIFY(form.updatesEnabled());
            QVERIFY(form.password_win->isHidden());
            const bool canSave = fixture != QLatin1String("readonly") && fixture != QLatin1String("missing");
            QCOMPARE(dlg.messages.size(), canSave ? 0 : 1);
            if (!canSave) QVERIFY(dlg.messages[0].contains(QStringLiteral("setup.ini")));
        }
        readOnly.reset();
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(readAll(dbPath), dbBefore);
        IniFile after(iniPath);
        QCOMPARE(after.ReadString(QStringLiteral("SETUP"), QStringLiteral("cuckoo"), {}), cuckoo);
        QCOMPARE(after.ReadString(QStringLiteral("SETUP"), QStringLiteral("Setup_Edit_1_Text"), {}),
                 QStringLiteral("姓名"));
    }

    // A settings file that cannot be read at all: nobody logs in, and no
    // save (F1 and F4 save while the login panel shows) writes over it.
    void unreadableSettingsAreNeverSavedOver() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("setup.ini")));
        ApplyStartupStyle(dir.path(), false);  // goes on without its record of the style
        TForm1 form(dir.path());
        form.terminateProgram = [] {};
        QCOMPARE(dlg.messages.size(), 1);
        QVERIFY(dlg.messages[0].contains(QStringLiteral("setup.ini")));
        QVERIFY(!form.password_win->isHidden());
        QVERIFY(form.project_panel->isHidden());
        form.Action4Execute();
        form.Action1Execute();
        form.password_edit->setText(QStringLiteral("73190"));
        form.BitBtn8Click();
        QCOMPARE(dlg.messages.size(), 2);
        QVERIFY(dlg.messages[1].contains(QStringLiteral("setup.ini")));
        QVERIFY(form.project_panel->isHidden());
        QVERIFY(QFileInfo(dir.file(QStringLiteral("setup.ini"))).isDir());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A settings file that is no regular file: the start neither waits on
    // it nor writes it, says so once, and shows the password panel.
    void settingsThatAreNoFileStartWithOneMessage_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"fifo", "folder", "device link", "fifo link"}) QTest::newRow(kind) << kind;
    }
    void settingsThatAreNoFileStartWithOneMessage() {
        QFETCH(QString, kind);
        ScriptedDialogs dlg;
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("setup.ini"));
        std::unique_ptr<TForm1> form;
        {
            FifoWatchdog watchdog(MakeSpecialFile(path, kind));
            QVERIFY(StartProgram(*qApp, dir.path()));
            form.reset(Form1);
            QVERIFY2(!watchdog.fired(), "the start waited on the FIFO");
        }
        QCOMPARE(dlg.messages.size(), 1);
        QVERIFY2(dlg.messages[0].contains(path), qPrintable(dlg.messages[0]));
        QVERIFY(!form->password_win->isHidden());
        QVERIFY(form->project_panel->isHidden());
        QVERIFY(IsSpecialFile(path, kind));
    }

    // One copy of the program per folder, tried with real processes. A
    // second copy started while the first runs (and may be restoring) says
    // so once and ends, having touched nothing: the temporary file of the
    // first copy's restore and the missing settings file stay as they are;
    // so it does when every name in the folder was removed or renamed while
    // the first ran, or when the name ".morvane.lock" (the file earlier
    // versions locked) was taken by something else before the first started.
    // A copy killed outright never keeps the next one from starting, which
    // then sweeps the file the killed one left.
    void oneCopyPerFolder_data() {
        QTest::addColumn<QString>("planted");  // what stands at ".morvane.lock" before the start
        QTest::addColumn<QString>("meanwhile");  // what happens to the folder's names while the first runs
        QTest::newRow("nothing done") << "" << "";
        QTest::newRow("every name removed") << "" << "removed";
        QTest::newRow("every name renamed") << "" << "renamed";
        QTest::newRow("folder planted") << "folder" << "";
        QTest::newRow("FIFO planted") << "fifo" << "";
        QTest::newRow("dangling link planted") << "dangling link" << "";
    }
    void oneCopyPerFolder() {
        QFETCH(QString, planted);
        QFETCH(QString, meanwhile);
        ProgramFolder dir;
        const QString lockName = dir.file(QStringLiteral(".morvane.lock"));
        if (planted == QLatin1String("dangling link"))
            QCOMPARE(::symlink("nowhere", QFile::encodeName(lockName).constData()), 0);
        else if (!planted.isEmpty())
            MakeSpecialFile(lockName, planted);
        QProcess first;
        startIn(first, dir.path());
        QCOMPARE(startOutcome(first), QStringLiteral("running\n"));
        if (planted.isEmpty() && meanwhile.isEmpty()) QVERIFY(!QFileInfo::exists(lockName));  // the lock needs no file
        for (const QString& name : QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (meanwhile == QLatin1String("removed")) QVERIFY(QFile::remove(dir.file(name)));
            if (meanwhile == QLatin1String("renamed")) QVERIFY(QFile::rename(dir.file(name), dir.file(name + QStringLiteral(".moved"))));
        }
        const QString unpacked = dir.file(QStringLiteral(".data.db.morvane-Ab1234.tmp"));
        {
            QFile f(unpacked);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("a restored database being checked");
            f.flush();
            f.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
        }
        QFile::remove(dir.file(QStringLiteral("setup.ini")));
        const QStringList before = folderState(dir.path());

        QProcess second;
        startIn(second, dir.path());
        const QString said = startOutcome(second);
        if (!second.waitForFinished(5000)) {
            second.kill();
            second.waitForFinished();
        }
        QVERIFY2(said.startsWith(QStringLiteral("message: 程式已經從這個資料夾執行中")) && said.count(QStringLiteral("message: ")) == 1 &&
                     said.endsWith(QLatin1String("ended\n")),
                 qPrintable(said));
        QCOMPARE(folderState(dir.path()), before);

        QVERIFY(::kill(first.processId(), SIGKILL) == 0);
        QVERIFY(first.waitForFinished());
        QProcess third;
        startIn(third, dir.path());
        QCOMPARE(startOutcome(third), QStringLiteral("running\n"));
        QVERIFY(!QFile::exists(unpacked));
        third.closeWriteChannel();
        QVERIFY(third.waitForFinished());
    }

    // Where the folder's lock cannot be had, a copy starts only when it can
    // change nothing there, and otherwise names the folder and the reason in
    // its one message. A read-only folder is locked all the same.
    void lockFollowsWhatTheFolderAllows_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("outcome");
        QTest::newRow("writable") << 0700 << int(ProgramLock::Taken);
        QTest::newRow("read-only") << 0500 << int(ProgramLock::Taken);
        QTest::newRow("written, not read") << 0300 << int(ProgramLock::Unsure);
        QTest::newRow("neither read nor written") << 0100 << int(ProgramLock::ReadOnly);
    }
    void lockFollowsWhatTheFolderAllows() {
        QFETCH(int, mode);
        QFETCH(int, outcome);
        ProgramFolder dir;
        const QByteArray path = QFile::encodeName(dir.path());
        QCOMPARE(::chmod(path.constData(), mode), 0);
        ProgramLockResult lock{};
        {
            WithoutFileOverride asUser;
            lock = lockProgramFolder(dir.path());
            // The process that holds the lock gets it again.
            if (lock.outcome == ProgramLock::Taken) QCOMPARE(lockProgramFolder(dir.path()).outcome, ProgramLock::Taken);
        }
        QCOMPARE(::chmod(path.constData(), 0700), 0);
        QCOMPARE(int(lock.outcome), outcome);
        const QString refusal = programLockRefusal(lock, dir.path());
        QCOMPARE(refusal.isEmpty(), lock.outcome != ProgramLock::Unsure);
        if (!refusal.isEmpty())
            QVERIFY2(refusal.contains(QDir::toNativeSeparators(dir.path())) && refusal.contains(systemReason(EACCES)), qPrintable(refusal));
    }

    void startupStyleIsRecorded_data() {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("gtkTheme");
        QTest::addColumn<QString>("expected");
        QTest::newRow("prefer-dark") << "'prefer-dark'" << "" << "Windows10 Dark";
        QTest::newRow("default") << "'default'" << "" << "Windows10";
        QTest::newRow("dark gtk theme") << "" << "Adwaita-dark" << "Windows10 Dark";
        QTest::newRow("light gtk theme") << "" << "Adwaita" << "Windows10";
        QTest::newRow("nothing known") << "" << "" << "Windows10";
    }
    void startupStyleIsRecorded() {
        QFETCH(QString, scheme);
        QFETCH(QString, gtkTheme);
        QFETCH(QString, expected);
        ProgramFolder dir;
        ThemeSources s;
        s.colorScheme = scheme;
        s.gtkThemeEnv = gtkTheme;
        s.gtkSettingsFile = dir.file(QStringLiteral("none.ini"));
        ApplyStartupStyle(dir.path(), IsAppsDarkTheme(s));
        QCOMPARE(StyleLayer::activeStyle(), expected);
        QFile f(dir.file(QStringLiteral("setup.ini")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("\xEF\xBB\xBF[Style]\r\nstyle_name=") + expected.toUtf8() + "\r\n\r\n");
    }

    void standardDialogsSpeakTraditionalChinese() {
        LoadTranslations(*qApp);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    }

    void styleLayerAnswers() {
        QVERIFY(StyleLayer::styleNames().contains(QStringLiteral("Windows")));
        QVERIFY(StyleLayer::styleNames().contains(QStringLiteral("Windows10 Dark")));
        QVERIFY(StyleLayer::styleNames().size() >= 6);
        QVERIFY(!StyleLayer::setStyle(QStringLiteral("No such style"), false));
        QVERIFY(StyleLayer::setStyle(QStringLiteral("Windows"), false));
        QVERIFY(!StyleLayer::stylingEnabled());
        QVERIFY(StyleLayer::setStyle(QStringLiteral("Windows10 Dark"), false));
        QVERIFY(StyleLayer::stylingEnabled());
        QVERIFY(StyleLayer::colours().gridSelected.isValid());
        QVERIFY(StyledPanelColor(nullptr).isValid());
    }

    void wheelIsDiscardedOnFocusedClosedCombo() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        TForm1 form(dir.path());
        form.show();
        form.style_name->addItems({QStringLiteral("A"), QStringLiteral("B")});
        form.style_name->setCurrentIndex(0);
        form.project_panel->show();
        form.Setup->show();
        form.style_name->setFocus();
        QApplication::setActiveWindow(&form);
        QTRY_COMPARE(QApplication::focusWidget(), form.style_name);
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QVERIFY(form.ApplicationEvents1Message(form.style_name, &wheel));
        QApplication::sendEvent(form.style_name, &wheel);
        QCOMPARE(form.style_name->currentIndex(), 0);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        QVERIFY(!form.ApplicationEvents1Message(form.style_name, &key));
    }

    // A restore cut short where the file system has no hard links: setup.ini
    // was moved aside and the new one not yet in place. The start finishes
    // the restore (every new file there, with its checksum) or puts every
    // earlier file back (one of them cut short, or of its size with other
    // bytes) before setup.ini is written, and says so once.
    void restoreCutShortIsFinishedFirst_data() {
        QTest::addColumn<QString>("newDatabase");
        QTest::newRow("new files whole") << "whole";
        QTest::newRow("a new file cut short") << "cut short";
        QTest::newRow("a new file of its size, other bytes") << "other bytes";
    }
    void restoreCutShortIsFinishedFirst() {
        QFETCH(QString, newDatabase);
        const bool whole = newDatabase == "whole";
        ScriptedDialogs dlg;
        ProgramFolder dir;
        writeRestoreCutShort(dir);
        const QString newDb = dir.file(".data.db.morvane-Bb1111.tmp");
        const qint64 newDbSize = QFileInfo(newDb).size();
        if (newDatabase == "cut short") QVERIFY(QFile::resize(newDb, newDbSize / 2));
        if (newDatabase == "other bytes") {
            QFile f(newDb);
            QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(newDbSize - 1));
            f.write("?");
        }

        StartProgram(*qApp, dir.path());
        std::unique_ptr<TForm1> form(Form1);
        const QString expected = whole ? QStringLiteral("after") : QStringLiteral("before");
        QCOMPARE(dlg.messages.size(), 1);
        QVERIFY2(dlg.messages[0].startsWith(QStringLiteral("上次還原備份時程式中斷了")), qPrintable(dlg.messages[0]));
        QCOMPARE(form->Setup_Edit[1]->text(), expected);
        QCOMPARE(form->FDQuery->fieldValue(QStringLiteral("item1")).toString(), expected);
        // The style was recorded in the settings file the restore left, so after it.
        QVERIFY(!IniFile(dir.file(QStringLiteral("setup.ini"))).ReadString(QStringLiteral("Style"), QStringLiteral("style_name"), {}).isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{QStringLiteral("data.db"), QStringLiteral("setup.ini")}));
    }

    // A start that cannot finish a restore, another program (the sqlite3
    // tool) reading one of its databases, says which one in one message and
    // ends: nothing of the folder is opened or written. Once that program is
    // closed, the next start finishes the restore.
    void restoreHeldUpByAnotherProgramEndsTheStart() {
        ProgramFolder dir;
        writeRestoreCutShort(dir);
        QProcess other;
        other.start(QStringLiteral("sqlite3"), {dir.file(QStringLiteral("data.db"))});
        QVERIFY(other.waitForStarted());
        other.write("begin; select 'reading ' || count(*) from commerce;\n");
        while (!other.readAllStandardOutput().contains("reading 1")) QVERIFY(other.waitForReadyRead(10000));
        QCOMPARE(lockProgramFolder(dir.path()).outcome, ProgramLock::Taken);
        const QStringList before = folderState(dir.path());
        {
            ScriptedDialogs dlg;
            QVERIFY(!StartProgram(*qApp, dir.path()));
            QCOMPARE(dlg.messages.size(), 1);
            QVERIFY2(dlg.messages[0].contains(QStringLiteral("資料庫 data.db 正被其他程式使用中")) &&
                         dlg.messages[0].contains(QStringLiteral("下次啟動時會把還原做完")),
                     qPrintable(dlg.messages[0]));
        }
        QCOMPARE(folderState(dir.path()), before);
        other.write("commit;\n.quit\n");
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished());

        ScriptedDialogs dlg;
        QVERIFY(StartProgram(*qApp, dir.path()));
        std::unique_ptr<TForm1> form(Form1);
        QCOMPARE(dlg.messages.size(), 1);
        QVERIFY2(dlg.messages[0].contains(QStringLiteral("已經把還原做完")), qPrintable(dlg.messages[0]));
        QCOMPARE(form->FDQuery->fieldValue(QStringLiteral("item1")).toString(), QStringLiteral("after"));
    }
};

int main(int argc, char** argv) {
    const QString folder = qEnvironmentVariable("MORVANE_START_IN");
    if (!folder.isEmpty()) return startInFolder(argc, argv, folder);
    QTest::Internal::callInitMain<StartupTest>();
    QTEST_MAIN_SETUP()
    StartupTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "test_startup.moc"
