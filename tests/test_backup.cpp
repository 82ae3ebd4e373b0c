// Backup archives: what an archive holds, how a restore checks an archive
// before it replaces anything, and the window's backup, restore and backup at
// exit.

#include "ExchangeWindow.h"
#include "app/Form1.h"
#include "app/core/Password.h"
#include "app/core/TempFiles.h"
#include "exchange/BackupArchives.h"
#include "exchange/core/Archive.h"
#include "exchange/core/RestoreRecord.h"
#include "records/core/Database.h"
#include "settings/core/IniFile.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStorageInfo>
#include <QtTest>

#include <sqlite3.h>
#include <zip.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <new>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace morvane;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A database file with the given values in item1.
void makeDatabase(const QString& path, const QStringList& values) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_exec(db, kCreateTableSql, nullptr, nullptr, nullptr);
    for (const QString& v : values) {
        const QByteArray sql = "insert into commerce(item1) values('" + v.toUtf8() + "')";
        sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
}

// Every file of a folder (not its subfolders' contents) with its bytes.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
    for (const QFileInfo& fi : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        files.insert(fi.fileName(), fi.isDir() ? QByteArray("<dir>") : fi.isFile() ? readAll(fi.filePath()) : QByteArray("<other>"));
    return files;
}

struct Entry {
    QString name;
    int method = -1;
    bool utf8FlagCentral = false;
    bool utf8FlagLocal = false;
};

// The entries of an archive in order, with their methods and the
// language-encoding flag as the central and the local headers carry it.
QList<Entry> entriesOf(const QString& path) {
    const QByteArray bytes = readAll(path);
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    auto u16 = [&](qint64 at) { return quint32(b[at] | (b[at + 1] << 8)); };
    auto u32 = [&](qint64 at) { return u16(at) | (u16(at + 2) << 16); };
    const qint64 eocd = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
    QList<Entry> entries;
    if (eocd < 0) return entries;
    qint64 at = u32(eocd + 16);
    for (quint32 i = 0; i < u16(eocd + 10); ++i) {
        Entry e;
        e.utf8FlagCentral = u16(at + 8) & 0x800;
        e.method = int(u16(at + 10));
        const quint32 nameLen = u16(at + 28);
        e.name = QString::fromUtf8(bytes.mid(at + 46, nameLen));
        e.utf8FlagLocal = u16(u32(at + 42) + 6) & 0x800;
        entries << e;
        at += 46 + nameLen + u16(at + 30) + u16(at + 32);
    }
    return entries;
}

// An archive written with libzip directly: (name, content) pairs; a name
// ending in "/" is a folder entry.
void makeZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries, zip_int32_t method = ZIP_CM_STORE) {
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    QVERIFY(za);
    for (const auto& [name, content] : entries) {
        if (name.endsWith(QLatin1Char('/'))) {
            QVERIFY(zip_dir_add(za, name.toUtf8().constData(), ZIP_FL_ENC_UTF_8) >= 0);
            continue;
        }
        auto* copy = static_cast<char*>(malloc(size_t(std::max<qsizetype>(1, content.size()))));
        memcpy(copy, content.constData(), size_t(content.size()));
        zip_source_t* src = zip_source_buffer(za, copy, zip_uint64_t(content.size()), 1);
        const zip_int64_t index = zip_file_add(za, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        QVERIFY(index >= 0);
        QCOMPARE(zip_set_file_compression(za, zip_uint64_t(index), method, 0), 0);
    }
    QCOMPARE(zip_close(za), 0);
}

// Changes the size of its content that an entry's headers (the central one
// and the local one it points to) state.
void stateSize(const QString& archive, const QByteArray& name, quint32 size) {
    QByteArray bytes = readAll(archive);
    auto u16 = [&](qint64 at) { return quint32(uchar(bytes[at])) | quint32(uchar(bytes[at + 1])) << 8; };
    auto u32 = [&](qint64 at) { return u16(at) | u16(at + 2) << 16; };
    qint64 c = bytes.indexOf("PK\x01\x02");
    while (c >= 0 && bytes.mid(c + 46, u16(c + 28)) != name) c = bytes.indexOf("PK\x01\x02", c + 4);
    QVERIFY(c >= 0);
    for (const qint64 at : {c + 24, qint64(u32(c + 42)) + 22})
        for (int i = 0; i < 4; ++i) bytes[at + i] = char(size >> (8 * i));
    writeFile(archive, bytes);
}

// An entry of an archive made byte by byte: its data as the archive holds it,
// and the checksum and size of its content that its headers state.
struct RawEntry {
    QByteArray name;
    quint16 method = ZIP_CM_STORE;
    QByteArray data;
    quint32 crc = 0;
    quint32 size = 0;
};

QByteArray handMadeZip(const QList<RawEntry>& entries) {
    QByteArray out, central;
    auto le = [](QByteArray& b, quint64 v, int bytes) {
        for (int i = 0; i < bytes; ++i) b += char(v >> (8 * i));
    };
    for (const RawEntry& e : entries) {
        const quint32 offset = quint32(out.size());
        // From the version needed to the extra field's length: the same in both headers.
        auto fields = [&](QByteArray& b) {
            for (const quint64 v : {20, 0, int(e.method), 0, 0x21}) le(b, v, 2);
            for (const quint64 v : {quint64(e.crc), quint64(e.data.size()), quint64(e.size)}) le(b, v, 4);
            le(b, quint64(e.name.size()), 2);
            le(b, 0, 2);
        };
        out += "PK\x03\x04";
        fields(out);
        out += e.name + e.data;
        central += "PK\x01\x02";
        le(central, 20, 2);  // made on a system whose attributes count for nothing
        fields(central);
        le(central, 0, 6);  // comment, disk, internal attributes
        le(central, 0, 4);  // external attributes
        le(central, offset, 4);
        central += e.name;
    }
    const quint32 at = quint32(out.size());
    out += central + "PK\x05\x06";
    le(out, 0, 4);
    le(out, quint64(entries.size()), 2);
    le(out, quint64(entries.size()), 2);
    le(out, quint64(central.size()), 4);
    le(out, at, 4);
    le(out, 0, 2);
    return out;
}

RawEntry storedEntry(const QByteArray& name, const QByteArray& content) {
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(content.constData()), uInt(content.size())));
    return {name, ZIP_CM_STORE, content, crc, quint32(content.size())};
}

// A deflated setup.ini whose content is 1 GiB of settings lines, from about
// 1 MB of deflate stream: one MiB deflated and fully flushed, so that it
// stands on its own, repeated 1024 times, and an empty last block.
RawEntry gigabyteOfSettings(quint32 statedSize) {
    constexpr int kPiece = 1 << 20;
    QByteArray content;
    while (content.size() < kPiece) content += "Setup_Edit_1_Text=" + QByteArray::number(content.size()) + "\r\n";
    content.truncate(kPiece);
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    QByteArray piece(int(deflateBound(&z, kPiece)) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(content.data());
    z.avail_in = kPiece;
    z.next_out = reinterpret_cast<Bytef*>(piece.data());
    z.avail_out = uInt(piece.size());
    deflate(&z, Z_FULL_FLUSH);
    piece.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    const uLong pieceCrc = crc32(0, reinterpret_cast<const Bytef*>(content.constData()), kPiece);
    uLong crc = 0;
    for (int i = 0; i < 1024; ++i) crc = crc32_combine(crc, pieceCrc, kPiece);
    return {"setup.ini", ZIP_CM_DEFLATE, piece.repeated(1024) + QByteArray("\x03\x00", 2), quint32(crc), statedSize};
}

// Our temporary files left in a folder.
QStringList tempsIn(const QString& folder) {
    QStringList found;
    for (const QString& n : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (isTempFileName(n)) found << n;
    return found;
}

// A database file in the given journal mode holding the values in item1.
void makeDatabaseIn(const QString& path, const QString& mode, const QStringList& values) {
    makeDatabase(path, {});
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_exec(db, ("PRAGMA journal_mode = " + mode.toUtf8()).constData(), nullptr, nullptr, nullptr);
    for (const QString& v : values)
        sqlite3_exec(db, ("insert into commerce(item1) values('" + v.toUtf8() + "')").constData(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

qint64 countRecords(const QString& path) {
    Connection c;
    c.setParam("Database", path);
    const qint64 n = c.scalarInt("select count(*) from commerce");
    c.setConnected(false);
    return n;
}

// Whether two files hold the same bytes, read side by side in pieces: files
// of gigabytes are compared without holding them.
bool sameBytes(const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size()) return false;
    QByteArray ba(1 << 20, Qt::Uninitialized), bb(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 na = fa.read(ba.data(), ba.size()), nb = fb.read(bb.data(), bb.size());
        if (na != nb || na < 0) return false;
        if (na == 0) return true;
        if (memcmp(ba.constData(), bb.constData(), size_t(na)) != 0) return false;
    }
}

// Watches a FIFO from another thread: whoever opens it for reading and waits
// there for a writer is let go (so a test fails instead of hanging) and counted.
class FifoWatch {
public:
    explicit FifoWatch(const QString& path) : path_(QFile::encodeName(path)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ++waiters_;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~FifoWatch() {
        stop_ = true;
        thread_.join();
    }
    int waiters() const { return waiters_; }

private:
    QByteArray path_;
    std::atomic<bool> stop_{false};
    std::atomic<int> waiters_{0};
    std::thread thread_;
};

struct Window : ExchangeWindow {
    void saveSettings() { form.SaveSettings(dir.file(QStringLiteral("setup.ini"))); }
};

// The values of item1 in rowid order, read as any program opening the file
// would (a journal beside it is played back first).
QStringList itemsOf(const QString& path) {
    sqlite3* db = nullptr;
    QStringList items;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "select item1 from commerce order by rowid", -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                items << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        else
            items << "<" + QString::fromUtf8(sqlite3_errmsg(db)) + ">";
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return items;
}

// A program that dies inside a transaction on a database: it commits a row,
// then writes many more, enough to spill pages into the file, and is killed
// before the commit, leaving a hot journal (or a write-ahead log) beside it.
void dieInsideATransaction(const QString& path, const QString& mode) {
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        const QByteArray setup = "PRAGMA journal_mode = " + mode.toUtf8() + "; PRAGMA cache_size = -64; PRAGMA wal_autocheckpoint = 0;";
        sqlite3_exec(db, setup.constData(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, "insert into commerce(item1) values('committed later')", nullptr, nullptr, nullptr);
        sqlite3_exec(db,
                     "begin; with recursive n(x) as (select 1 union all select x + 1 from n where x < 4000) "
                     "insert into commerce(item1, note) select 'never committed', printf('%.1000c', 'x') from n",
                     nullptr, nullptr, nullptr);
        ::kill(::getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
}

// Stands for the program killed in the middle of a step.
struct Killed {};

// Takes the tests' file step hook away when it goes.
struct StepHookReset {
    ~StepHookReset() { setFileStepHook({}); }
};



// Another program commits one row holding value into the database at path:
// the sqlite3 tool in a process of its own, which never creates a file and
// never waits for a lock. Whether it was told the commit went through.
bool otherProgramCommits(const QString& path, const QString& value) {
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), QStringLiteral("file:") + path + QStringLiteral("?mode=rw"),
                                           QStringLiteral("insert into commerce(item1) values('%1')").arg(value)});
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// A file step hook that first lets another program try to commit into each
// database of folder, keeping the values it was told were committed.
struct CommitAtEveryStep {
    QString folder;
    QStringList databases;
    QMap<QString, QStringList> told;
    int attempts = 0;

    void tryAll(const QString& tag) {
        for (const QString& db : databases) {
            const QString value = QStringLiteral("other %1 %2").arg(tag).arg(attempts++);
            if (otherProgramCommits(QDir(folder).filePath(db), value)) told[db] << value;
        }
    }
    // Every commit told is in its database: what is missing, or empty.
    QString lost() const {
        QStringList missing;
        for (auto it = told.cbegin(); it != told.cend(); ++it) {
            const QStringList items = itemsOf(QDir(folder).filePath(it.key()));
            for (const QString& v : it.value())
                if (!items.contains(v)) missing << it.key() + ": " + v;
        }
        return missing.join(", ");
    }
};


// A program folder before a restore, and the archive restored into it: every
// file the restore touches differs, a database carries a hot journal and a
// write-ahead log, one database is new and one stays.
struct LastStepFixture {
    QMap<QString, QByteArray> before;
    QMap<QString, QByteArray> after;
    ProgramFolder src;
    QString archive = src.file("Backup_x.backup");

    LastStepFixture() {
        auto db = [&](const QString& name, const QString& value) {
            makeDatabase(src.file(name), {value});
            const QByteArray bytes = readAll(src.file(name));
            QFile::remove(src.file(name));
            return bytes;
        };
        before = {{"setup.ini", "[SETUP]\r\ndatabase_name_Text=a\r\nSetup_Edit_1_Text=before\r\n"},
                  {"a.db", db("a.db", "a before")},
                  {"b.db", db("b.db", "b before")},
                  {"b.db-journal", "a hot journal"},
                  {"b.db-wal", "a write-ahead log"},
                  {"c.db", db("c.db", "c kept")}};
        after = {{"setup.ini", "[SETUP]\r\ndatabase_name_Text=a\r\nSetup_Edit_1_Text=after\r\n"},
                 {"a.db", db("a.db", "a after")},
                 {"b.db", db("b.db", "b after")},
                 {"n.db", db("n.db", "n new")}};
        for (auto it = after.cbegin(); it != after.cend(); ++it) writeFile(src.file(it.key()), it.value());
        writeBackupArchive(src.path(), archive);
        after.insert("c.db", before["c.db"]);
    }
    void prepare(const ProgramFolder& dir) const {
        for (auto it = before.cbegin(); it != before.cend(); ++it) writeFile(dir.file(it.key()), it.value());
    }
    // "before", "after", or what the folder holds when it is neither.
    QString state(const ProgramFolder& dir) const {
        QMap<QString, QByteArray> files = snapshot(dir.path());
        for (const QString& name : files.keys())
            if (isTempFileName(name)) files.remove(name);
        if (files == before) return "before";
        if (files == after) return "after";
        QStringList shown;
        for (auto it = files.cbegin(); it != files.cend(); ++it) shown << it.key() + "=" + QString::number(qHash(it.value()));
        return shown.join(' ');
    }
};

// The file steps of a restore of the fixture that nothing stops.
int restoreStepsOf(const LastStepFixture& fx) {
    ProgramFolder dir;
    fx.prepare(dir);
    int count = 0;
    setFileStepHook([&](FileStep, const QString&) { return ++count, 0; });
    extractBackupArchive(dir.path(), fx.archive);
    setFileStepHook({});
    return count;
}

// The next start: what a run cut short left is finished, then the sweep of
// leftovers runs (for files of any age).
QString nextStart(const QString& folder) {
    const QString message = finishInterruptedRestores(folder);
    removeLeftoverTempFiles(folder, SweptFolder::Program, QDateTime::currentDateTimeUtc().addSecs(3600));
    return message;
}

// SQLite's verdict on a database, as any program would get it.
QString integrityOf(const QString& path) {
    sqlite3* db = nullptr;
    QString verdict = "<cannot open>";
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            verdict = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        else
            verdict = "<" + QString::fromUtf8(sqlite3_errmsg(db)) + ">";
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return verdict;
}

// Another program on a database of the folder, in a process of its own: it
// opens the database, begins a transaction and writes 3,000 rows in it (or
// only reads), then waits inside the transaction until let go, and commits.
class OtherProgram {
public:
    OtherProgram(const QString& path, bool writes) {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            sqlite3* db = nullptr;
            sqlite3_open(QFile::encodeName(path).constData(), &db);
            int rc = sqlite3_exec(db, "begin; select count(*) from commerce", nullptr, nullptr, nullptr);
            if (writes && rc == SQLITE_OK)
                rc = sqlite3_exec(db,
                                  "with recursive n(x) as (select 1 union all select x + 1 from n where x < 3000) "
                                  "insert into commerce(item1) select 'other program' from n",
                                  nullptr, nullptr, nullptr);
            char c = rc == SQLITE_OK ? 'r' : 'f';
            if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) _exit(2);
            _exit(sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK && sqlite3_close(db) == SQLITE_OK ? 0 : 1);
        }
        ::close(ready[1]);
        ::close(go[0]);
        char c = 0;
        ready_ = ::read(ready[0], &c, 1) == 1 && c == 'r';
        ::close(ready[0]);
        go_ = go[1];
    }
    ~OtherProgram() { commit(); }
    bool inTransaction() const { return pid_ > 0 && ready_; }
    // Lets it commit; whether the commit succeeded.
    bool commit() {
        if (pid_ <= 0) return false;
        const char c = 'g';
        const bool sent = ::write(go_, &c, 1) == 1;
        ::close(go_);
        int status = 0;
        const bool ended = ::waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        return sent && ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool ready_ = false;
};

// The held-aside name a record written in folder gives a target.
QString heldAsideName(const QString& folder, const QString& target) {
    for (const QString& n : QDir(folder).entryList({".restore.morvane-*"}, QDir::Files | QDir::Hidden))
        if (const auto changes = parseRestoreRecord(readAll(QDir(folder).filePath(n))))
            for (const FolderChange& c : *changes)
                if (c.target == target) return c.previous;
    return {};
}

// Restores an archive into folder and stops the program at the first file
// operation after the record was written: the record is there, nothing is
// replaced yet.
void restoreStoppedAfterTheRecord(const QString& folder, const QString& archive) {
    setFileStepHook([](FileStep, const QString& path) -> int {
        if (!isRestoreRecordName(QFileInfo(path).fileName())) throw Killed{};
        return 0;
    });
    QVERIFY_THROWS_EXCEPTION(Killed, extractBackupArchive(folder, archive));
    setFileStepHook({});
    QVERIFY(restorePending(folder));
}

}  // namespace

class BackupTest : public QObject {
    Q_OBJECT
private slots:
    void fileNameCarriesTheMinute() {
        QCOMPARE(backupFileName(QDateTime(QDate(2024, 3, 15), QTime(14, 30, 59))),
                 QStringLiteral("Backup_2024_03151430.backup"));
        QCOMPARE(backupFileName(QDateTime(QDate(2025, 12, 1), QTime(0, 5))), QStringLiteral("Backup_2025_12010005.backup"));
    }

    void archiveHoldsSettingsAndEveryDatabase() {
        ProgramFolder dir;
        writeFile(dir.file("setup.ini"), "[SETUP]\r\ndatabase_name_Text=data\r\n");
        makeDatabase(dir.file("data.db"), {"甲", "乙"});
        makeDatabase(dir.file("客戶.db"), {"丙"});
        QVERIFY(QDir(dir.path()).mkdir("x.db"));          // a folder is no database
        writeFile(dir.file("old.backup"), "earlier archive");
        writeFile(dir.file("notes.txt"), "not ours");

        // Written into the program folder under a name the listing matches.
        const QString archive = dir.file("self.db");
        QList<qint64> lastPositions;
        const QString notice = writeBackupArchive(dir.path(), archive, [&](const QString&, qint64 size, qint64 pos) {
            QVERIFY(pos <= size);
            lastPositions << pos;
        });
        QVERIFY2(notice.contains("x.db") && !notice.contains("self.db"), qPrintable(notice));
        const QList<Entry> entries = entriesOf(archive);
        QStringList names;
        for (const Entry& e : entries) {
            names << e.name;
            QCOMPARE(e.method, e.name == "setup.ini" ? ZIP_CM_STORE : ZIP_CM_DEFLATE);
            QVERIFY2(e.utf8FlagCentral && e.utf8FlagLocal, qPrintable(e.name));
        }
        QCOMPARE(names, (QStringList{"setup.ini", "data.db", "客戶.db"}));
        QVERIFY(!lastPositions.isEmpty() && lastPositions.last() == QFileInfo(dir.file("客戶.db")).size());
        QCOMPARE(tempsIn(dir.path()), QStringList());
        QCOMPARE(QFileInfo(archive).permissions() & QFile::ReadOther, QFile::ReadOther);

        // Read back into another folder: the same bytes.
        ProgramFolder other;
        extractBackupArchive(other.path(), archive);
        for (const QString& n : names) QCOMPARE(readAll(other.file(n)), readAll(dir.file(n)));
        QCOMPARE(snapshot(other.path()).keys(), (QStringList{"data.db", "setup.ini", "客戶.db"}));
    }

    void archiveWithoutSettingsOrDatabases() {
        ProgramFolder dir;
        ProgramFolder out;
        writeBackupArchive(dir.path(), out.file("empty.backup"));
        QVERIFY(entriesOf(out.file("empty.backup")).isEmpty());
        extractBackupArchive(dir.path(), out.file("empty.backup"));
        QVERIFY(snapshot(dir.path()).isEmpty());

        makeDatabase(dir.file("data.db"), {"a"});
        writeBackupArchive(dir.path(), out.file("db.backup"));
        QCOMPARE(entriesOf(out.file("db.backup")).size(), 1);
    }

    void failedWriteKeepsTheEarlierArchive() {
        ProgramFolder dir;
        makeDatabase(dir.file("data.db"), {"a"});
        // A regular file whose reading fails (its first bytes are no memory of ours).
        QVERIFY(QFile::link("/proc/self/mem", dir.file("unreadable.db")));
        const QString archive = dir.file("Backup_1.backup");
        writeFile(archive, "earlier archive");
        QVERIFY_THROWS_EXCEPTION(ArchiveError, writeBackupArchive(dir.path(), archive));
        QCOMPARE(readAll(archive), QByteArray("earlier archive"));
        QCOMPARE(tempsIn(dir.path()), QStringList());
    }

    void refusedArchivesChangeNothing_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("named");
        QTest::newRow("parent folder") << "../evil.db" << "../evil.db";
        QTest::newRow("absolute path") << "/tmp/x.db" << "/tmp/x.db";
        QTest::newRow("folder entry") << "sub/" << "sub/";
        QTest::newRow("other kind of file") << "run.exe" << "run.exe";
        QTest::newRow("not a database") << "bad.db" << "bad.db";
        QTest::newRow("damaged entry") << "crc" << "setup.ini";
        QTest::newRow("truncated") << "truncated" << "Backup_t.backup";
        QTest::newRow("no zip") << "nozip" << "Backup_t.backup";
        QTest::newRow("same name twice") << "twice" << "同名";
    }
    void refusedArchivesChangeNothing() {
        QFETCH(QString, kind);
        QFETCH(QString, named);
        ProgramFolder dir;
        makeDatabase(dir.file("data.db"), {"present"});
        writeFile(dir.file("setup.ini"), "[SETUP]\r\nSetup_Edit_1=present\r\n");
        const QMap<QString, QByteArray> before = snapshot(dir.path());

        ProgramFolder src;
        makeDatabase(src.file("good.db"), {"new"});
        const QByteArray goodDb = readAll(src.file("good.db"));
        const QByteArray ini = "[SETUP]\r\nSetup_Edit_1=restored\r\n";
        const QString archive = src.file("Backup_t.backup");
        // Every archive also holds sound entries, which must not be restored either.
        QList<QPair<QString, QByteArray>> entries{{"setup.ini", ini}, {"data.db", goodDb}};
        if (kind == "bad.db") entries << QPair<QString, QByteArray>{kind, QByteArray(4096, 'x')};
        else if (kind == "twice") entries << QPair<QString, QByteArray>{"xata.db", goodDb};
        else if (kind.contains('.') || kind.endsWith('/')) entries << QPair<QString, QByteArray>{kind, goodDb};
        makeZip(archive, entries);
        if (kind == "crc") {
            QByteArray bytes = readAll(archive);
            const qint64 at = bytes.indexOf("Setup_Edit_1=restored");  // the entries are stored
            QVERIFY(at > 0);
            bytes[at] = 'X';
            writeFile(archive, bytes);
        } else if (kind == "truncated") {
            writeFile(archive, readAll(archive).left(QFileInfo(archive).size() / 2));
        } else if (kind == "nozip") {
            writeFile(archive, QByteArray(5000, 'z'));
        } else if (kind == "twice") {
            writeFile(archive, readAll(archive).replace("xata.db", "data.db"));  // names are outside the checksums
        }

        try {
            extractBackupArchive(dir.path(), archive);
            QFAIL("the archive was restored");
        } catch (const ArchiveError& e) {
            QVERIFY2(e.message().contains(named), qPrintable(e.message()));
        }
        QCOMPARE(snapshot(dir.path()), before);
        QVERIFY(!QFileInfo::exists(src.file("evil.db")) && !QFileInfo::exists("/tmp/x.db"));
    }

    // A deflated entry is inflated and checked as it comes: damage to its
    // compressed bytes, or headers that misstate it, are refused and leave the
    // program folder as it was; a sound one restores byte for byte.
    void deflatedEntryIsChecked_data() {
        QTest::addColumn<QString>("damage");
        for (const char* d : {"none", "flipped byte", "crc", "size smaller", "size larger", "cut short"})
            QTest::newRow(d) << d;
    }
    void deflatedEntryIsChecked() {
        QFETCH(QString, damage);
        static const QByteArray database = [] {
            ProgramFolder src;
            sqlite3* db = nullptr;
            sqlite3_open(QFile::encodeName(src.file("data.db")).constData(), &db);
            sqlite3_exec(db, kCreateTableSql, nullptr, nullptr, nullptr);
            sqlite3_exec(db,
                         "with recursive n(x) as (select 1 union all select x + 1 from n where x < 40000) "
                         "insert into commerce(item1, item2) select printf('record %08d', x), hex(randomblob(40)) from n",
                         nullptr, nullptr, nullptr);
            sqlite3_close(db);
            return readAll(src.file("data.db"));
        }();
        QVERIFY(database.size() > 4 * 1024 * 1024);
        ProgramFolder src;
        writeFile(src.file("data.db"), database);
        writeFile(src.file("setup.ini"), "[SETUP]\r\nSetup_Edit_1=restored\r\n");
        const QString archive = src.file("Backup_t.backup");
        writeBackupArchive(src.path(), archive);

        // The data.db entry's headers: the central one, and the local one it points to.
        QByteArray bytes = readAll(archive);
        auto u16 = [&](qint64 at) { return quint32(uchar(bytes[at])) | quint32(uchar(bytes[at + 1])) << 8; };
        auto u32 = [&](qint64 at) { return u16(at) | u16(at + 2) << 16; };
        qint64 c = bytes.indexOf("PK\x01\x02");
        while (c >= 0 && bytes.mid(c + 46, u16(c + 28)) != "data.db") c = bytes.indexOf("PK\x01\x02", c + 4);
        QVERIFY(c > 0 && u16(c + 10) == ZIP_CM_DEFLATE);
        const qint64 local = u32(c + 42);
        const qint64 data = local + 30 + u16(local + 26) + u16(local + 28);
        // A field as both headers carry it (the local one sits 2 bytes before the central one).
        auto change = [&](int centralOffset, qint64 delta) {
            const quint32 v = quint32(qint64(u32(c + centralOffset)) + delta);
            for (qint64 at : {c + centralOffset, local + centralOffset - 2})
                for (int i = 0; i < 4; ++i) bytes[at + i] = char(v >> (8 * i));
        };
        if (damage == "flipped byte") bytes[data + u32(c + 20) / 2] = char(bytes[data + u32(c + 20) / 2] ^ 0x10);
        else if (damage == "crc") change(16, 1);
        else if (damage == "size smaller") change(24, -1);
        else if (damage == "size larger") change(24, 1);
        else if (damage == "cut short") change(20, -16);
        writeFile(archive, bytes);

        ProgramFolder dir;
        makeDatabase(dir.file("data.db"), {"present"});
        writeFile(dir.file("setup.ini"), "[SETUP]\r\nSetup_Edit_1=present\r\n");
        const QMap<QString, QByteArray> before = snapshot(dir.path());
        if (damage == "none") {
            qint64 last = 0;
            extractBackupArchive(dir.path(), archive, [&](const QString& name, qint64 size, qint64 pos) {
                if (name == "data.db") {
                    QCOMPARE(size, database.size());
                    QVERIFY(pos >= last && pos <= size);
                    last = pos;
                }
            });
            QCOMPARE(last, database.size());
            QVERIFY(readAll(dir.file("data.db")) == database);
            return;
        }
        try {
            extractBackupArchive(dir.path(), archive);
            QFAIL("the archive was restored");
        } catch (const ArchiveError& e) {
            QVERIFY2(e.message().startsWith("備份檔中的 data.db 已損壞：") && !e.message().contains("錯誤碼"),
                     qPrintable(e.message()));
        }
        QCOMPARE(snapshot(dir.path()), before);
    }

    // Whatever its method, an entry is unpacked no further than the size its
    // headers state (at most one byte past it shows it goes on), and one that
    // ends before it is refused too. setup.ini is read whole afterwards: one
    // stating more than the bound is refused before anything is unpacked.
    void entriesStopAtTheirStatedSize_data() {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<int>("method");
        QTest::addColumn<qint64>("statedSize");  // -1: as it is
        QTest::addColumn<QString>("refusal");    // empty: restored
        const QString past = "備份檔中的 data.db 已損壞：內容比記錄的大小還大";
        const QString shorter = "備份檔中的 data.db 已損壞：";  // libzip or our reading finds it
        QTest::newRow("stored, runs past") << "2 MiB" << ZIP_CM_STORE << 4096LL << past;
        QTest::newRow("bzip2, runs past") << "2 MiB" << ZIP_CM_BZIP2 << 4096LL << past;
        QTest::newRow("deflated, runs past") << "2 MiB" << ZIP_CM_DEFLATE << 4096LL << past;
        QTest::newRow("stored, ends short") << "2 MiB" << ZIP_CM_STORE << (2LL << 20) + 1 << shorter;
        QTest::newRow("bzip2, ends short") << "2 MiB" << ZIP_CM_BZIP2 << (2LL << 20) + 1 << shorter;
        QTest::newRow("setup.ini of a gigabyte") << "gigabyte" << ZIP_CM_DEFLATE << (1LL << 30)
                                                 << "中的 setup.ini 有 1024 MB，超過設定檔的上限 16 MB";
        QTest::newRow("setup.ini stating little, inflating to a gigabyte")
            << "gigabyte" << ZIP_CM_DEFLATE << 4096LL << "備份檔中的 setup.ini 已損壞：內容比記錄的大小還大";
        QTest::newRow("setup.ini a byte past the bound") << "bound + 1" << ZIP_CM_STORE << -1LL
                                                         << "中的 setup.ini 有 17 MB，超過設定檔的上限 16 MB";
        QTest::newRow("setup.ini at the bound") << "bound" << ZIP_CM_STORE << -1LL << "";
    }
    void entriesStopAtTheirStatedSize() {
        QFETCH(QString, archive);
        QFETCH(int, method);
        QFETCH(qint64, statedSize);
        QFETCH(QString, refusal);
        if (!zip_compression_method_supported(method, 1)) QSKIP("libzip here has no such method");
        ProgramFolder src;
        makeDatabase(src.file("data.db"), {"restored"});
        const QByteArray db = readAll(src.file("data.db"));
        const QString path = src.file("Backup_t.backup");
        if (archive == "gigabyte") {
            // The database comes first: nothing of it may be unpacked either.
            writeFile(path, handMadeZip({storedEntry("data.db", db), gigabyteOfSettings(quint32(statedSize))}));
        } else if (archive == "2 MiB") {
            QByteArray content;
            while (content.size() < (2 << 20)) content += "page " + QByteArray::number(content.size()) + '\n';
            content.truncate(2 << 20);
            makeZip(path, {{"data.db", content}}, method);
            stateSize(path, "data.db", quint32(statedSize));
        } else {
            QByteArray ini = "[SETUP]\r\nSetup_Edit_1_Text=restored\r\n;";
            ini += QByteArray(kMaxArchivedSettingsBytes - ini.size() + (archive == "bound + 1"), 'x');
            makeZip(path, {{"data.db", db}, {"setup.ini", ini}});
        }

        ProgramFolder dir;
        makeDatabase(dir.file("data.db"), {"present"});
        writeFile(dir.file("setup.ini"), "[SETUP]\r\nSetup_Edit_1_Text=present\r\n");
        const QMap<QString, QByteArray> before = snapshot(dir.path());
        const bool refusedUnopened = refusal.contains("上限");
        struct Unpacked {};
        auto progress = [&](const QString& name, qint64 size, qint64 position) {
            if (refusedUnopened) throw Unpacked{};  // and a gigabyte is not unpacked
            QVERIFY2(position <= size, qPrintable(QString("%1: %2 of %3").arg(name).arg(position).arg(size)));
        };
        if (refusal.isEmpty()) {
            QCOMPARE(extractBackupArchive(dir.path(), path, progress), QString());
            QCOMPARE(QFileInfo(dir.file("setup.ini")).size(), kMaxArchivedSettingsBytes);
            QCOMPARE(itemsOf(dir.file("data.db")), QStringList{"restored"});
            return;
        }
        try {
            extractBackupArchive(dir.path(), path, progress);
            QFAIL("the archive was restored");
        } catch (const ArchiveError& e) {
            QVERIFY2(e.message().contains(refusal), qPrintable(e.message()));
        } catch (const Unpacked&) {
            QFAIL("an entry was unpacked");
        }
        QCOMPARE(snapshot(dir.path()), before);
    }

    // Memory runs out in the middle of a restore (the settings file, 15 MB of
    // short lines, takes some hundred MB to read; a child process is given
    // room for the rest): one message of ours, and the folder as it was.
    void memoryRunningOutIsOneMessage() {
        ProgramFolder dir;
        makeDatabase(dir.file("data.db"), {"present"});
        writeFile(dir.file("setup.ini"), "[SETUP]\r\nSetup_Edit_1_Text=present\r\n");
        const QMap<QString, QByteArray> before = snapshot(dir.path());
        ProgramFolder src;
        makeDatabase(src.file("data.db"), {"restored"});
        QByteArray ini = "[SETUP]\r\n";
        for (int i = 0; ini.size() < 15 << 20; ++i) ini += "k" + QByteArray::number(i) + "=v\r\n";
        makeZip(src.file("x.backup"), {{"setup.ini", ini}, {"data.db", readAll(src.file("data.db"))}});

        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            long pages = 0;
            if (FILE* f = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
                std::fclose(f);
            }
            const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (48 << 20);
            const rlimit limit{room, room};
            if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
            int code = 11;
            try {
                extractBackupArchive(dir.path(), src.file("x.backup"));
            } catch (const ArchiveError& e) {
                code = e.message() == "無法還原備份檔 " + src.file("x.backup") + "：記憶體不足。資料夾和還原前相同。" ? 0 : 12;
            } catch (const std::bad_alloc&) {
                code = 13;
            } catch (...) {
                code = 14;
            }
            _exit(code);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFEXITED(status), qPrintable(QString("signal %1").arg(WTERMSIG(status))));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(snapshot(dir.path()), before);
    }

    // Whatever stops the archive work on its thread reaches the window as one
    // message of ours, and so does memory running out on the window's own.
    void workFailuresAreToldInOurWords_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("told");
        QTest::newRow("memory") << 0 << "備份或還原沒有完成：記憶體不足。";
        QTest::newRow("a thread the system refuses") << 1 << "備份或還原沒有完成：系統資源不足。";
        QTest::newRow("no exception class") << 2 << "備份或還原沒有完成：發生了無法預期的錯誤。";
        QTest::newRow("ours, as it is") << 3 << "無法寫入備份檔 x：磁碟空間已滿";
    }
    void workFailuresAreToldInOurWords() {
        QFETCH(int, kind);
        QFETCH(QString, told);
        auto fail = [kind] {
            if (kind == 0) throw std::bad_alloc();
            if (kind == 1) throw std::system_error(EAGAIN, std::generic_category());
            if (kind == 2) throw 42;
            throw ArchiveError("無法寫入備份檔 x：磁碟空間已滿");
        };
        BackupArchives archives;
        try {
            archives.run([&](const ArchiveProgress&) { fail(); }, {});
            QFAIL("the work went through");
        } catch (const ArchiveError& e) {
            QCOMPARE(e.message(), told);
        }
        QVERIFY(!archives.busy());

        ScriptedDialogs dlg;
        guarded([] { throw std::bad_alloc(); });
        QCOMPARE(dlg.messages, QStringList{"記憶體不足，這項操作沒有完成。"});
    }

    void restoreReplacesOnlyWhatTheArchiveHolds() {
        ProgramFolder dir;
        makeDatabase(dir.file("data.db"), {"old"});
        makeDatabase(dir.file("other.db"), {"kept"});
        const QByteArray other = readAll(dir.file("other.db"));
        ProgramFolder src;
        makeDatabase(src.file("data.db"), {"new"});
        makeZip(src.file("a.backup"), {{"data.db", readAll(src.file("data.db"))}});
        extractBackupArchive(dir.path(), src.file("a.backup"));
        QCOMPARE(readAll(dir.file("data.db")), readAll(src.file("data.db")));
        QCOMPARE(readAll(dir.file("other.db")), other);
        QCOMPARE(snapshot(dir.path()).keys(), (QStringList{"data.db", "other.db"}));
    }

    void restoringOverAFolderIsRefused() {
        ProgramFolder dir;
        QVERIFY(QDir(dir.path()).mkpath("x.db/inside"));
        ProgramFolder src;
        makeDatabase(src.file("x.db"), {"a"});
        makeZip(src.file("a.backup"), {{"x.db", readAll(src.file("x.db"))}});
        QVERIFY_THROWS_EXCEPTION(ArchiveError, extractBackupArchive(dir.path(), src.file("a.backup")));
        QVERIFY(QFileInfo(dir.file("x.db")).isDir());
    }

    void usableDatabaseNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("usable");
        QTest::newRow("plain") << "data" << true;
        QTest::newRow("chinese") << "客戶 2024" << true;
        QTest::newRow("empty: the file .db") << "" << true;
        QTest::newRow("dots") << ".." << true;
        QTest::newRow("characters other systems refuse") << "a\\b:c*d?e\"f<g>h|i" << true;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("NUL") << QString("a") + QChar(0) + "b" << false;
        QTest::newRow("control") << "a\tb" << false;
        QTest::newRow("C1 control") << QString("a") + QChar(0x85) + "b" << false;
        QTest::newRow("line separator") << QString("a") + QChar(0x2028) + "b" << false;
        QTest::newRow("lone surrogate") << QString("a") + QChar(0xD800) << false;
        // The settings file trims its lines: a blank at either end is lost.
        QTest::newRow("leading blank") << " a" << false;
        QTest::newRow("ideographic blank at the end") << QString("客戶") + QChar(0x3000) << false;
        // "<name>.db" and the temporary names beside it within 255 bytes.
        QTest::newRow("longest") << QString(225, 'n') << true;
        QTest::newRow("one byte more") << QString(226, 'n') << false;
        QTest::newRow("300 characters") << QString(300, 'n') << false;
        QTest::newRow("75 characters of 3 bytes") << QString(75, QChar(0x5BA2)) << true;
        QTest::newRow("76 characters of 3 bytes") << QString(76, QChar(0x5BA2)) << false;
    }
    void usableDatabaseNames() {
        QFETCH(QString, name);
        QFETCH(bool, usable);
        QCOMPARE(isUsableDatabaseName(name), usable);
    }

    // Whatever journal mode the databases were saved in, the folder holds
    // afterwards what it held plus the archive's files, and nothing else.
    void restoreLeavesNoJournalFiles_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("rollback journal") << "delete";
        QTest::newRow("write-ahead log") << "wal";
        QTest::newRow("truncated journal") << "truncate";
    }
    void restoreLeavesNoJournalFiles() {
        QFETCH(QString, mode);
        ProgramFolder src;
        makeDatabaseIn(src.file("data.db"), mode, {"a", "b"});
        makeDatabaseIn(src.file("second.db"), mode, {"c"});
        writeFile(src.file("setup.ini"), "[SETUP]\r\ndatabase_name_Text=data\r\n");
        writeBackupArchive(src.path(), src.file("Backup_x.backup"));
        ProgramFolder dir;
        makeDatabase(dir.file("data.db"), {"old"});
        writeFile(dir.file("notes.txt"), "kept");
        extractBackupArchive(dir.path(), src.file("Backup_x.backup"));
        const QStringList expected{"data.db", "notes.txt", "second.db", "setup.ini"};
        QCOMPARE(snapshot(dir.path()).keys(), expected);
        // Usable as restored, and opening it leaves nothing behind either.
        QCOMPARE(countRecords(dir.file("data.db")), 2);
        QCOMPARE(countRecords(dir.file("second.db")), 1);
        QCOMPARE(snapshot(dir.path()).keys(), expected);
    }

    // The last step fails at the third file: the two replaced before it come
    // back, and the message names the file that failed.
    void failedReplacementPutsBackWhatWasReplaced() {
        ProgramFolder dir;
        writeFile(dir.file("setup.ini"), "[SETUP]\r\nSetup_Edit_1_Text=before\r\n");
        makeDatabase(dir.file("a.db"), {"before"});
        makeDatabase(dir.file("b.db"), {"before"});
        ProgramFolder src;
        makeDatabase(src.file("a.db"), {"after"});
        makeDatabase(src.file("b.db"), {"after"});
        makeZip(src.file("x.backup"), {{"setup.ini", "[SETUP]\r\nSetup_Edit_1_Text=after\r\n"},
                                       {"a.db", readAll(src.file("a.db"))},
                                       {"b.db", readAll(src.file("b.db"))}});
        QMap<QString, QByteArray> before = snapshot(dir.path());
        // Once b.db is extracted and checked, a folder takes its place.
        auto progress = [&](const QString& name, qint64 size, qint64 position) {
            if (name == "b.db" && position == size && QFileInfo(dir.file("b.db")).isFile()) {
                QFile::remove(dir.file("b.db"));
                QDir(dir.path()).mkdir("b.db");
            }
        };
        try {
            extractBackupArchive(dir.path(), src.file("x.backup"), progress);
            QFAIL("the restore went through");
        } catch (const ArchiveError& e) {
            QVERIFY2(e.message().contains("b.db") && e.message().contains("放回原樣"), qPrintable(e.message()));
        }
        before["b.db"] = "<dir>";
        QCOMPARE(snapshot(dir.path()), before);
    }

    // Settings that name a database no file can hold: everything is
    // restored, the name kept is the open database's, and one notice says so.
    void unusableRestoredNameKeepsTheOpenOne() {
        ProgramFolder src;
        makeDatabase(src.file("second.db"), {"restored"});
        const QByteArray ini = "[SETUP]\r\ndatabase_name_Text=" + QByteArray(300, 'n') + "\r\nSetup_Edit_1_Text=restored\r\n";
        makeZip(src.file("x.backup"), {{"setup.ini", ini}, {"second.db", readAll(src.file("second.db"))}});
        ProgramFolder dir;
        const QString notice = extractBackupArchive(dir.path(), src.file("x.backup"), {}, "客戶");
        QVERIFY2(notice.contains("「客戶」") && notice.size() < 200, qPrintable(notice));
        const IniFile restored(dir.file("setup.ini"));
        QCOMPARE(restored.ReadString("SETUP", "database_name_Text", {}), QStringLiteral("客戶"));
        QCOMPARE(restored.ReadString("SETUP", "Setup_Edit_1_Text", {}), QStringLiteral("restored"));
        QCOMPARE(countRecords(dir.file("second.db")), 1);
        QCOMPARE(snapshot(dir.path()).keys(), (QStringList{"second.db", "setup.ini"}));
    }

    // However many entries are refused, the message names at most 20.
    void refusalMessageIsBounded() {
        ProgramFolder src;
        const QString archive = src.file("many.backup");
        {
            int code = 0;
            zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
            QVERIFY(za);
            for (int i = 0; i < 100000; ++i) {
                const QByteArray name = "refused-" + QByteArray::number(i) + ".txt";
                zip_file_add(za, name.constData(), zip_source_buffer(za, nullptr, 0, 0), 0);
            }
            QCOMPARE(zip_close(za), 0);
        }
        ProgramFolder dir;
        try {
            extractBackupArchive(dir.path(), archive);
            QFAIL("the archive was restored");
        } catch (const ArchiveError& e) {
            const QString m = e.message();
            QVERIFY2(m.size() < 1500, qPrintable(QString::number(m.size())));
            QVERIFY(m.contains("refused-19.txt") && !m.contains("refused-20.txt"));
            QVERIFY(m.endsWith("…及其他 99980 項"));
        }
        QVERIFY(snapshot(dir.path()).isEmpty());
    }

    // Start-up, backup and restore clear what an interrupted run left of our
    // temporary files, in the program folder and the backup folder, and
    // nothing else.
    void leftoverTemporaryFilesAreRemoved() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        QVERIFY(QDir(dir.path()).mkdir("Backup"));
        struct Case {
            QString name;
            bool old;
            bool removed;
        };
        const QList<Case> cases{
            {".data.db.morvane-Ab3dE9.tmp", true, true},
            {"..db.morvane-Cd4eF0.tmp", true, true},  // of the database named "" (the file ".db")
            {".setup.ini.morvane-x0X0x0.old", true, true},
            {"Backup/.Backup_2024_03151430.backup.morvane-Qq1Ww2.tmp", true, true},
            {"Backup/.Backup_2024_03151430.backup.morvane-Qq1Ww2.tmp.Zz9Yy8", true, true},  // libzip's own beside ours
            {".data.db.morvane-Ab3dE9.tmp-wal", true, false},
            {"data.db.morvane-Ab3dE9.tmp", true, false},
            {".data.db.morvane-Ab3d.tmp", true, false},
            {".notes.morvane-Ab3dE9.txt", true, false},
            {".data.db.morvane-Ab3dE9.tmp", false, false},  // in Backup below: a running program's
            {"Backup/.data.db.morvane-Hh5Jj6.old", true, false},  // no restore holds files aside there
        };
        for (int i = 0; i < cases.size(); ++i) {
            const QString path = cases[i].old ? dir.file(cases[i].name) : dir.file("Backup/" + cases[i].name);
            writeFile(path, "x");
            if (cases[i].old) {
                QFile f(path);
                QVERIFY(f.open(QIODevice::ReadWrite));
                QVERIFY(f.setFileTime(programStartTime().addSecs(-3600), QFileDevice::FileModificationTime));
            }
        }
        // The earlier file held aside by a restore cut short, its target gone, comes back.
        writeFile(dir.file(".other.db.morvane-Pp7Oo6.old"), "earlier");
        {
            QFile f(dir.file(".other.db.morvane-Pp7Oo6.old"));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(programStartTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
        {
            TForm1 form(dir.path());
            form.terminateProgram = [] {};
        }
        for (int i = 0; i < cases.size(); ++i) {
            const QString path = cases[i].old ? dir.file(cases[i].name) : dir.file("Backup/" + cases[i].name);
            QVERIFY2(QFileInfo::exists(path) != cases[i].removed, qPrintable(cases[i].name));
        }
        QCOMPARE(readAll(dir.file("other.db")), QByteArray("earlier"));
        QVERIFY(!QFileInfo::exists(dir.file("Backup/data.db")));
    }

    // A program died inside a transaction on the database, leaving its
    // journal (or its write-ahead log) beside it: the restored database
    // reads exactly the archive's rows, and the journal is gone.
    void restoreAfterAWriterDied_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("rollback journal") << "delete";
        QTest::newRow("write-ahead log") << "wal";
    }
    void restoreAfterAWriterDied() {
        QFETCH(QString, mode);
        ProgramFolder dir;
        ProgramFolder out;
        makeDatabaseIn(dir.file("data.db"), mode, {"archived 1", "archived 2"});
        writeBackupArchive(dir.path(), out.file("Backup_x.backup"));
        dieInsideATransaction(dir.file("data.db"), mode);
        QVERIFY(QFileInfo::exists(dir.file(mode == "wal" ? "data.db-wal" : "data.db-journal")));

        extractBackupArchive(dir.path(), out.file("Backup_x.backup"));
        QCOMPARE(snapshot(dir.path()).keys(), QStringList{"data.db"});
        QCOMPARE(itemsOf(dir.file("data.db")), (QStringList{"archived 1", "archived 2"}));
    }

    // The last step fails at each of its file operations in turn, or the
    // program is killed there, or both (killed while it puts the earlier
    // files back), and the next start is killed at each of its own steps:
    // the folder holds all the earlier files or all the archive's, after
    // the step and after the next start, which leaves no temporary file.
    // Also where the file system has no hard links.
    void lastStepIsAllOrNothing_data() {
        QTest::addColumn<bool>("links");
        QTest::newRow("hard links") << true;
        QTest::newRow("no hard links") << false;
    }
    void lastStepIsAllOrNothing() {
        QFETCH(bool, links);
        static const LastStepFixture fx;
        const FileStepHook plain = [links](FileStep step, const QString&) {
            return !links && step == FileStep::Link ? EPERM : 0;
        };
        StepHookReset reset;
        // The operation numbered failAt fails, the one numbered killAt stops
        // the program; the next start is stopped at its operation numbered
        // restartKillAt, and the start after it runs to the end.
        int restoreSteps = 0;
        int restartSteps = 0;
        auto run = [&](int failAt, int killAt, int restartKillAt) {
            const QString where = QStringLiteral("failed at %1, killed at %2, restart killed at %3: ").arg(failAt).arg(killAt).arg(restartKillAt);
            ProgramFolder dir;
            fx.prepare(dir);
            int count = 0;
            auto hook = [&](int fail, int kill) -> FileStepHook {
                count = 0;
                return [&, fail, kill](FileStep step, const QString& path) -> int {
                    const int n = count++;
                    if (n == kill) throw Killed{};
                    return n == fail ? EIO : plain(step, path);
                };
            };
            setFileStepHook(hook(failAt, killAt));
            bool killed = false;
            try {
                extractBackupArchive(dir.path(), fx.archive);
            } catch (const ArchiveError& e) {
                QVERIFY2(e.message().contains("資料夾和還原前相同"), qPrintable(where + e.message()));
            } catch (const Killed&) {
                killed = true;
            }
            restoreSteps = count;
            if (!killed) QVERIFY2(fx.state(dir) == "before" || fx.state(dir) == "after", qPrintable(where + fx.state(dir)));
            if (restartKillAt >= 0) {
                setFileStepHook(hook(-1, restartKillAt));
                try {
                    nextStart(dir.path());
                } catch (const Killed&) {
                }
            }
            const bool pending = restorePending(dir.path());
            setFileStepHook(hook(-1, -1));
            const QString message = nextStart(dir.path());
            restartSteps = count;
            QVERIFY2(fx.state(dir) == "before" || fx.state(dir) == "after", qPrintable(where + fx.state(dir)));
            QCOMPARE(tempsIn(dir.path()), QStringList());
            QCOMPARE(message.isEmpty(), !pending);
            if (pending) QVERIFY2(message.startsWith("上次還原備份時程式中斷了"), qPrintable(where + message));
        };

        run(-1, -1, -1);
        const int steps = restoreSteps;
        QVERIFY(steps > 10);
        for (int k = 0; k < steps; ++k) {
            run(k, -1, -1);
            for (int k2 = k + 1, last = restoreSteps; k2 < last; ++k2) run(k, k2, -1);
            run(-1, k, -1);
            for (int j = 0, last = restartSteps; j < last; ++j) run(-1, k, j);
            if (QTest::currentTestFailed()) return;
        }
    }

    // Another program tries to commit a row into each database at every
    // file step of a restore whose step k fails, and at every step of a
    // start after a restore stopped at step k (where step j fails): every
    // commit it was told went through is in its database afterwards, and
    // the folder is the earlier one or the archive's, the commits aside.
    void anotherProgramsCommitsSurviveEveryStep() {
        static const LastStepFixture fx;
        StepHookReset reset;
        const QStringList databases = {"a.db", "c.db", "n.db"};
        auto check = [&](const CommitAtEveryStep& other, const ProgramFolder& dir, const QString& where) {
            QVERIFY2(other.lost().isEmpty(), qPrintable(where + "lost " + other.lost()));
            for (const QString& db : databases)
                if (QFileInfo::exists(dir.file(db))) QCOMPARE(integrityOf(dir.file(db)), QStringLiteral("ok"));
            if (other.told.isEmpty()) QVERIFY2(fx.state(dir) == "before" || fx.state(dir) == "after", qPrintable(where + fx.state(dir)));
            // The other program was never kept out for good.
            QVERIFY(otherProgramCommits(dir.file("c.db"), "afterwards"));
        };
        // The restore, its step k failing.
        const int steps = restoreStepsOf(fx);
        for (int k = 0; k < steps; ++k) {
            const QString where = QStringLiteral("restore failed at %1: ").arg(k);
            ProgramFolder dir;
            fx.prepare(dir);
            CommitAtEveryStep other{dir.path(), databases};
            int count = 0;
            setFileStepHook([&](FileStep, const QString&) -> int {
                other.tryAll(QStringLiteral("restore"));
                return count++ == k ? EIO : 0;
            });
            try {
                extractBackupArchive(dir.path(), fx.archive);
            } catch (const ArchiveError&) {
            }
            setFileStepHook({});
            nextStart(dir.path());
            check(other, dir, where);
            QVERIFY(other.attempts > 0);
            if (QTest::currentTestFailed()) return;
        }
        // The start after a restore stopped at step k, its step j failing.
        for (int k = 0; k < steps; ++k) {
            int startSteps = 1;
            for (int j = 0; j < startSteps; ++j) {
                const QString where = QStringLiteral("restore stopped at %1, start failed at %2: ").arg(k).arg(j);
                ProgramFolder dir;
                fx.prepare(dir);
                int count = 0;
                setFileStepHook([&](FileStep, const QString&) -> int {
                    if (count++ == k) throw Killed{};
                    return 0;
                });
                QVERIFY_THROWS_EXCEPTION(Killed, extractBackupArchive(dir.path(), fx.archive));
                CommitAtEveryStep other{dir.path(), databases};
                count = 0;
                setFileStepHook([&](FileStep, const QString&) -> int {
                    other.tryAll(QStringLiteral("start"));
                    return count++ == j ? EIO : 0;
                });
                nextStart(dir.path());
                if (j == 0) startSteps = count;
                setFileStepHook({});
                nextStart(dir.path());
                check(other, dir, where);
                if (QTest::currentTestFailed()) return;
            }
        }
    }

    // Every file step fails from the N-th on (a disk that keeps failing),
    // for every N. Where the restore says it is done, the user's session
    // then writes 3,000 rows and saves the settings, and both survive the
    // next two starts (the first on the failing disk still); where it says
    // the folder is as it was, it is; where it says it is not done, the next
    // start makes the folder the earlier one or the archive's.
    void doneRestoreIsNeverPlayedBackwards() {
        static const LastStepFixture fx;
        StepHookReset reset;
        const int steps = restoreStepsOf(fx);
        int said[3] = {0, 0, 0};  // done, as before, not done
        for (int n = 0; n <= steps; ++n) {
            const QString where = QStringLiteral("failing from %1 on: ").arg(n);
            ProgramFolder dir;
            fx.prepare(dir);
            int count = 0;
            const FileStepHook failing = [&](FileStep, const QString&) -> int { return count++ >= n ? EIO : 0; };
            setFileStepHook(failing);
            QString failure;
            try {
                extractBackupArchive(dir.path(), fx.archive);
            } catch (const ArchiveError& e) {
                failure = e.message();
            }
            setFileStepHook({});
            if (failure.isEmpty()) {
                ++said[0];
                QCOMPARE(itemsOf(dir.file("a.db")), QStringList{"a after"});
                QCOMPARE(readAll(dir.file("n.db")), fx.after["n.db"]);
                sqlite3* db = nullptr;
                QCOMPARE(sqlite3_open(QFile::encodeName(dir.file("a.db")).constData(), &db), SQLITE_OK);
                QCOMPARE(sqlite3_exec(db,
                                      "with recursive n(x) as (select 1 union all select x + 1 from n where x < 3000) "
                                      "insert into commerce(item1) select 'session' from n",
                                      nullptr, nullptr, nullptr),
                         SQLITE_OK);
                sqlite3_close(db);
                IniFile ini(dir.file("setup.ini"));
                ini.WriteString("SETUP", "Setup_Edit_2_Text", "session");
                ini.UpdateFile();
                for (int start = 0; start < 2; ++start) {
                    setFileStepHook(start == 0 ? failing : FileStepHook());
                    nextStart(dir.path());
                    setFileStepHook({});
                    QVERIFY2(countRecords(dir.file("a.db")) == 3001, qPrintable(where + QString::number(start) + " " + fx.state(dir)));
                    QCOMPARE(IniFile(dir.file("setup.ini")).ReadString("SETUP", "Setup_Edit_2_Text", ""), QStringLiteral("session"));
                    QCOMPARE(IniFile(dir.file("setup.ini")).ReadString("SETUP", "Setup_Edit_1_Text", ""), QStringLiteral("after"));
                    QCOMPARE(readAll(dir.file("b.db")), fx.after["b.db"]);
                    QCOMPARE(readAll(dir.file("n.db")), fx.after["n.db"]);
                }
                QVERIFY(!restorePending(dir.path()));
                QCOMPARE(tempsIn(dir.path()), QStringList());
            } else if (failure.contains("資料夾和還原前相同")) {
                ++said[1];
                QVERIFY2(fx.state(dir) == "before", qPrintable(where + failure + " " + fx.state(dir)));
            } else {
                ++said[2];
                QVERIFY2(restorePending(dir.path()), qPrintable(where + failure));
                nextStart(dir.path());
                QVERIFY2(fx.state(dir) == "before" || fx.state(dir) == "after", qPrintable(where + fx.state(dir)));
                QVERIFY(!restorePending(dir.path()));
            }
            if (QTest::currentTestFailed()) return;
        }
        // Every kind of outcome was met.
        QVERIFY2(said[0] > 1 && said[1] > 0 && said[2] > 0, qPrintable(QStringLiteral("%1 %2 %3").arg(said[0]).arg(said[1]).arg(said[2])));
    }

    // While a restore not yet finished is recorded, nothing it holds aside is
    // swept away and no other restore starts.
    void pendingRestoreKeepsItsFiles() {
        static const LastStepFixture fx;
        ProgramFolder dir;
        fx.prepare(dir);
        StepHookReset reset;
        int count = 0;
        setFileStepHook([&](FileStep, const QString&) -> int {
            if (count++ == 3) throw Killed{};
            return 0;
        });
        QVERIFY_THROWS_EXCEPTION(Killed, extractBackupArchive(dir.path(), fx.archive));
        setFileStepHook({});
        const QMap<QString, QByteArray> left = snapshot(dir.path());
        QVERIFY(restorePending(dir.path()));
        QCOMPARE(removeLeftoverTempFiles(dir.path(), SweptFolder::Program, QDateTime::currentDateTimeUtc().addSecs(3600)), 0);
        try {
            extractBackupArchive(dir.path(), fx.archive);
            QFAIL("a second restore started");
        } catch (const ArchiveError& e) {
            QVERIFY2(e.message().contains("重新啟動程式"), qPrintable(e.message()));
        }
        QCOMPARE(snapshot(dir.path()), left);
        QVERIFY(!nextStart(dir.path()).isEmpty());
        QCOMPARE(fx.state(dir), QStringLiteral("after"));
    }

    // Someone removes or changes a file the restore has unpacked (a second
    // copy's sweep of leftovers, another program) before the record is
    // written: nothing is replaced, the new files go, and the message names
    // the file that vanished.
    void unpackedFileChangedBeforeTheRecord_data() {
        QTest::addColumn<QString>("change");
        for (const char* c : {"removed", "other content of its size", "cut short", "a link in its place"}) QTest::newRow(c) << c;
    }
    void unpackedFileChangedBeforeTheRecord() {
        QFETCH(QString, change);
        static const LastStepFixture fx;
        ProgramFolder dir;
        fx.prepare(dir);
        const QMap<QString, QByteArray> before = snapshot(dir.path());
        QString changed;
        auto progress = [&](const QString& name, qint64 size, qint64 position) {
            if (name != "n.db" || position != size || !changed.isEmpty()) return;
            for (const QString& t : tempsIn(dir.path()))
                if (t.startsWith(".a.db.morvane-")) changed = dir.file(t);
            const QByteArray bytes = readAll(changed);
            QFile::remove(changed);
            if (change == "other content of its size") writeFile(changed, QByteArray(bytes.size(), 'x'));
            else if (change == "cut short") writeFile(changed, bytes.left(bytes.size() / 2));
            else if (change == "a link in its place") QFile::link(dir.file("c.db"), changed);
        };
        try {
            extractBackupArchive(dir.path(), fx.archive, progress);
            QFAIL(qPrintable("the restore went through: " + changed + " " + fx.state(dir)));
        } catch (const ArchiveError& e) {
            QVERIFY2(e.message().contains(QDir::toNativeSeparators(changed)) && e.message().contains("資料夾和還原前相同"),
                     qPrintable(e.message()));
        }
        QVERIFY(!changed.isEmpty());
        QCOMPARE(snapshot(dir.path()), before);
        QVERIFY(!restorePending(dir.path()));
    }

    // A start finds a record whose new file is missing (swept away by a
    // second copy, or never there) while its target still holds the earlier
    // content: it goes back instead of counting the file as in place. Where
    // the target holds that new content (renamed there before the stop), it
    // finishes.
    void startGoesBackWhenANewFileIsMissing() {
        static const LastStepFixture fx;
        ProgramFolder dir;
        fx.prepare(dir);
        restoreStoppedAfterTheRecord(dir.path(), fx.archive);
        for (const QString& t : tempsIn(dir.path()))
            if (t.startsWith(".a.db.morvane-") && t.endsWith(".tmp")) QVERIFY(QFile::remove(dir.file(t)));
        const QString message = nextStart(dir.path());
        QVERIFY2(message.contains("已經把還原前的檔案都放回"), qPrintable(message));
        QCOMPARE(fx.state(dir), QStringLiteral("before"));
        QCOMPARE(tempsIn(dir.path()), QStringList());

        // The new a.db is already in its place when the program stops: done.
        ProgramFolder done;
        fx.prepare(done);
        StepHookReset reset;
        bool aReplaced = false;
        setFileStepHook([&](FileStep step, const QString& path) -> int {
            if (aReplaced) throw Killed{};
            aReplaced = step == FileStep::Rename && path == done.file("a.db");
            return 0;
        });
        QVERIFY_THROWS_EXCEPTION(Killed, extractBackupArchive(done.path(), fx.archive));
        setFileStepHook({});
        QVERIFY2(nextStart(done.path()).contains("已經把還原做完"), "finished");
        QCOMPARE(fx.state(done), QStringLiteral("after"));
    }

    // Another program is inside a transaction on a database of the folder
    // (writing, with its live journal or write-ahead log, or reading): the
    // restore says which database is in use and changes nothing, and the
    // other program's commit then goes through with its rows.
    void restoreLeavesAnotherProgramsTransactionWhole_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("writes");
        QTest::newRow("rollback journal, writing") << "delete" << true;
        QTest::newRow("write-ahead log, writing") << "wal" << true;
        QTest::newRow("rollback journal, reading") << "delete" << false;
        QTest::newRow("write-ahead log, reading") << "wal" << false;
    }
    void restoreLeavesAnotherProgramsTransactionWhole() {
        QFETCH(QString, mode);
        QFETCH(bool, writes);
        ProgramFolder src;
        makeDatabaseIn(src.file("data.db"), mode, {"archived"});
        writeBackupArchive(src.path(), src.file("Backup_x.backup"));
        ProgramFolder dir;
        makeDatabaseIn(dir.file("data.db"), mode, {"present"});
        makeDatabase(dir.file("aaa.db"), {"replaced first if at all"});
        OtherProgram other(dir.file("data.db"), writes);
        QVERIFY(other.inTransaction());
        if (writes) QVERIFY(QFileInfo::exists(dir.file(mode == "wal" ? "data.db-wal" : "data.db-journal")));
        const QMap<QString, QByteArray> before = snapshot(dir.path());
        try {
            extractBackupArchive(dir.path(), src.file("Backup_x.backup"));
            QFAIL("the restore went through");
        } catch (const ArchiveError& e) {
            QVERIFY2(e.message().contains(QDir::toNativeSeparators(dir.file("data.db"))) && e.message().contains("使用中"),
                     qPrintable(e.message()));
        }
        QCOMPARE(snapshot(dir.path()), before);
        QVERIFY(other.commit());
        QCOMPARE(countRecords(dir.file("data.db")), writes ? 3001 : 1);
        QCOMPARE(integrityOf(dir.file("data.db")), QStringLiteral("ok"));
        // Once it is done, the restore goes through.
        extractBackupArchive(dir.path(), src.file("Backup_x.backup"));
        QCOMPARE(itemsOf(dir.file("data.db")), QStringList{"archived"});
    }

    // The earlier files cannot be deleted once every target is replaced:
    // the restore is done and says nothing more; what it leaves is recorded
    // as only that. A later run dies inside a transaction, leaving a hot
    // journal beside the restored database; the next start removes only the
    // held-aside files, and the database keeps every committed row.
    void leftoversAfterARestoreTouchNoLaterJournal() {
        ProgramFolder src;
        makeDatabase(src.file("data.db"), {"archived"});
        writeBackupArchive(src.path(), src.file("Backup_x.backup"));
        ProgramFolder dir;
        makeDatabase(dir.file("data.db"), {"present"});
        dieInsideATransaction(dir.file("data.db"), "delete");  // its journal is held aside too
        StepHookReset reset;
        setFileStepHook([](FileStep step, const QString& path) {
            return step == FileStep::Unlink && path.endsWith(".old") ? EIO : 0;
        });
        QCOMPARE(extractBackupArchive(dir.path(), src.file("Backup_x.backup")), QString());
        setFileStepHook({});
        QCOMPARE(tempsIn(dir.path()).size(), 3);  // the record, the earlier database and its journal
        QVERIFY(!restorePending(dir.path()));

        dieInsideATransaction(dir.file("data.db"), "delete");
        QVERIFY(QFileInfo::exists(dir.file("data.db-journal")));
        QCOMPARE(nextStart(dir.path()), QString());
        QCOMPARE(tempsIn(dir.path()), QStringList());
        QCOMPARE(itemsOf(dir.file("data.db")), (QStringList{"archived", "committed later"}));
        QCOMPARE(integrityOf(dir.file("data.db")), QStringLiteral("ok"));
    }

    // An archive whose record would pass the reader's limits (too many
    // entries, or names too long for them all) is refused before anything
    // is unpacked.
    void archiveARecordCannotHoldIsRefusedFirst_data() {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("nameLength");
        QTest::newRow("1,500 databases with long names") << 1500 << 200;
        QTest::newRow("10,001 databases") << 10001 << 4;
    }
    void archiveARecordCannotHoldIsRefusedFirst() {
        QFETCH(int, entries);
        QFETCH(int, nameLength);
        ProgramFolder src;
        makeDatabase(src.file("x.db"), {"a"});
        const QByteArray db = readAll(src.file("x.db"));
        const QString archive = src.file("many.backup");
        {
            int code = 0;
            zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
            QVERIFY(za);
            for (int i = 0; i < entries; ++i) {
                const QByteArray name = QByteArray::number(i).rightJustified(nameLength, 'n') + ".db";
                zip_file_add(za, name.constData(), zip_source_buffer(za, db.constData(), zip_uint64_t(db.size()), 0), 0);
            }
            QCOMPARE(zip_close(za), 0);
        }
        ProgramFolder dir;
        int unpacked = 0;
        try {
            extractBackupArchive(dir.path(), archive, [&](const QString&, qint64, qint64) { ++unpacked; });
            QFAIL("the archive was restored");
        } catch (const ArchiveError& e) {
            QVERIFY2(e.message().contains("太多") && e.message().contains("沒有還原任何檔案"), qPrintable(e.message()));
        }
        QCOMPARE(unpacked, 0);
        QVERIFY(snapshot(dir.path()).isEmpty());
    }

    // A record the start cannot read is set aside, with the temporary files
    // it may name, in a subfolder the message names; a restore then goes
    // through instead of waiting for a start that never comes.
    void unreadableRecordIsSetAside_data() {
        QTest::addColumn<QString>("kind");
        for (const char* k : {"garbage", "over the size limit", "earlier version", "a FIFO"}) QTest::newRow(k) << k;
    }
    void unreadableRecordIsSetAside() {
        QFETCH(QString, kind);
        ProgramFolder dir;
        makeDatabase(dir.file("data.db"), {"present"});
        writeFile(dir.file(".data.db.morvane-Ab12Cd.tmp"), "new database");
        writeFile(dir.file(".setup.ini.morvane-Ab12Cd.old"), "earlier settings");
        const QString record = ".restore.morvane-Zz9Yy8.rec";
        if (kind == "a FIFO")
            QCOMPARE(::mkfifo(QFile::encodeName(dir.file(record)).constData(), 0644), 0);
        else
            writeFile(dir.file(record), kind == "garbage"               ? QByteArray("MORVANE RESTORE 3\nnonsense\nend\n")
                                        : kind == "over the size limit" ? "MORVANE RESTORE 3\n" + QByteArray(1 << 20, '\n') + "end\n"
                                                                        : QByteArray("MORVANE RESTORE 2\nend\n"));
        QMap<QString, QByteArray> held = snapshot(dir.path());
        held.remove("data.db");
        const QString message = nextStart(dir.path());
        const QString aside = dir.file("無法讀取的還原紀錄-Zz9Yy8");
        QVERIFY2(message.contains(QDir::toNativeSeparators(aside)), qPrintable(message));
        QCOMPARE(snapshot(dir.path()).keys(), (QStringList{"data.db", "無法讀取的還原紀錄-Zz9Yy8"}));
        QMap<QString, QByteArray> kept = snapshot(aside);
        QVERIFY(kept.contains(record.mid(1)));
        kept.insert(record, kept.take(record.mid(1)));
        QCOMPARE(kept, held);

        ProgramFolder src;
        makeDatabase(src.file("data.db"), {"restored"});
        writeBackupArchive(src.path(), src.file("Backup_x.backup"));
        extractBackupArchive(dir.path(), src.file("Backup_x.backup"));
        QCOMPARE(itemsOf(dir.file("data.db")), QStringList{"restored"});
        QCOMPARE(nextStart(dir.path()), QString());
    }

    // Going back puts back only a regular file with no other name: a link,
    // or a file with other names, planted under a held-aside name never
    // goes over the user's file; it is set aside in a subfolder the message
    // names, and the restore goes back whole instead of waiting for ever.
    void goingBackTakesNoPlantedFile_data() {
        QTest::addColumn<QString>("planted");
        QTest::newRow("symbolic link") << "symbolic link";
        QTest::newRow("file with another name") << "hard link";
    }
    void goingBackTakesNoPlantedFile() {
        QFETCH(QString, planted);
        static const LastStepFixture fx;
        ProgramFolder dir;
        fx.prepare(dir);
        restoreStoppedAfterTheRecord(dir.path(), fx.archive);
        const QString held = heldAsideName(dir.path(), "a.db");
        QVERIFY(!held.isEmpty());
        ProgramFolder elsewhere;
        writeFile(elsewhere.file("victim"), "another file");
        if (planted == "symbolic link") QVERIFY(QFile::link(elsewhere.file("victim"), dir.file(held)));
        else QCOMPARE(::link(QFile::encodeName(elsewhere.file("victim")).constData(), QFile::encodeName(dir.file(held)).constData()), 0);
        for (const QString& t : tempsIn(dir.path()))  // the start goes back
            if (t.startsWith(".b.db.morvane-") && t.endsWith(".tmp")) QFile::remove(dir.file(t));
        const QString message = nextStart(dir.path());
        const QStringList aside = QDir(dir.path()).entryList({"不明的保留檔-*"}, QDir::Dirs);
        QCOMPARE(aside.size(), 1);
        QVERIFY2(message.contains(held) && message.contains(aside[0]) && message.contains("資料夾和還原前相同"), qPrintable(message));
        QVERIFY(QFileInfo::exists(dir.file(aside[0] + "/" + held)));
        QVERIFY(!restorePending(dir.path()));
        QCOMPARE(nextStart(dir.path()), QString());
        QVERIFY(!QFileInfo(dir.file("a.db")).isSymLink());
        QCOMPARE(readAll(dir.file("a.db")), fx.before["a.db"]);
        QCOMPARE(readAll(elsewhere.file("victim")), QByteArray("another file"));
    }

    // The record cannot be removed once the restore is done: it stays as a
    // record of leftovers, which holds no later restore back and goes at the
    // next start without a word; so does a record naming nothing at all.
    void emptyRecordHoldsNothingBack() {
        ProgramFolder src;
        makeDatabase(src.file("data.db"), {"restored"});
        writeBackupArchive(src.path(), src.file("Backup_x.backup"));
        ProgramFolder dir;
        makeDatabase(dir.file("data.db"), {"present"});
        StepHookReset reset;
        setFileStepHook([](FileStep step, const QString& path) {
            return step == FileStep::Unlink && isRestoreRecordName(QFileInfo(path).fileName()) ? EIO : 0;
        });
        QCOMPARE(extractBackupArchive(dir.path(), src.file("Backup_x.backup")), QString());
        setFileStepHook({});
        QCOMPARE(tempsIn(dir.path()).size(), 1);
        writeFile(dir.file(".restore.morvane-Ee5555.rec"), restoreRecordText({}));
        QVERIFY(!restorePending(dir.path()));
        makeDatabase(src.file("data.db"), {"restored again"});
        writeBackupArchive(src.path(), src.file("Backup_x.backup"));
        extractBackupArchive(dir.path(), src.file("Backup_x.backup"));
        QCOMPARE(itemsOf(dir.file("data.db")), (QStringList{"restored", "restored again"}));
        QCOMPARE(nextStart(dir.path()), QString());
        QCOMPARE(tempsIn(dir.path()), QStringList());
    }

    // What stood at the names restored was a link to a device: the new
    // files are regular files with the mode of a new file of the program,
    // never the device's (which lets everyone write).
    void restoredFilesNeverTakeADevicesMode() {
        ProgramFolder src;
        writeFile(src.file("setup.ini"), "[SETUP]\r\ndatabase_name_Text=data\r\n");
        makeDatabase(src.file("data.db"), {"restored"});
        writeBackupArchive(src.path(), src.file("Backup_x.backup"));
        ProgramFolder dir;
        for (const char* name : {"setup.ini", "data.db"}) QVERIFY(QFile::link("/dev/zero", dir.file(name)));
        extractBackupArchive(dir.path(), src.file("Backup_x.backup"));
        const mode_t mask = ::umask(022);
        ::umask(mask);
        for (const char* name : {"setup.ini", "data.db"}) {
            struct stat st;
            QCOMPARE(::lstat(QFile::encodeName(dir.file(name)).constData(), &st), 0);
            QVERIFY2(S_ISREG(st.st_mode), name);
            QCOMPARE(st.st_mode & 07777, 0666 & ~mask);
        }
        QCOMPARE(itemsOf(dir.file("data.db")), QStringList{"restored"});
    }

    // The sweep of leftovers puts a held-aside file whose target is missing
    // back only in the program folder, and only a regular file with no
    // other name; elsewhere held-aside names are no files of ours.
    void sweepPutsBackOnlyInTheProgramFolder_data() {
        QTest::addColumn<bool>("programFolder");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("putBack");
        QTest::newRow("program folder") << true << "file" << true;
        QTest::newRow("program folder, symbolic link") << true << "symbolic link" << false;
        QTest::newRow("program folder, file with another name") << true << "hard link" << false;
        QTest::newRow("backup folder") << false << "file" << false;
    }
    void sweepPutsBackOnlyInTheProgramFolder() {
        QFETCH(bool, programFolder);
        QFETCH(QString, kind);
        QFETCH(bool, putBack);
        ProgramFolder dir;
        const QString held = dir.file(".data.db.morvane-Pp7Oo6.old");
        writeFile(dir.file("other"), "earlier");
        if (kind == "file") QVERIFY(QFile::rename(dir.file("other"), held));
        else if (kind == "symbolic link") QVERIFY(QFile::link(dir.file("other"), held));
        else QCOMPARE(::link(QFile::encodeName(dir.file("other")).constData(), QFile::encodeName(held).constData()), 0);
        removeLeftoverTempFiles(dir.path(), programFolder ? SweptFolder::Program : SweptFolder::Other,
                                QDateTime::currentDateTimeUtc().addSecs(3600));
        QCOMPARE(QFileInfo::exists(dir.file("data.db")), putBack);
        if (putBack) QCOMPARE(readAll(dir.file("data.db")), QByteArray("earlier"));
        if (!programFolder) QVERIFY(QFileInfo::exists(held));
    }

    // The record is read strictly: exactly what a restore writes, bare names
    // of the program folder of the kinds a restore replaces, each held-aside
    // and temporary name ours and its own target's.
    void restoreRecordIsReadStrictly_data() {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<bool>("read");
        QTest::newRow("as written") << QByteArray() << QByteArray() << true;
        QTest::newRow("chinese name") << QByteArray("data.db") << QByteArray("客戶.db") << true;
        QTest::newRow("no closing line") << QByteArray("end\n") << QByteArray() << false;
        QTest::newRow("after the end") << QByteArray("end\n") << QByteArray("end\nx") << false;
        QTest::newRow("earlier version") << QByteArray("RESTORE 3") << QByteArray("RESTORE 2") << false;
        QTest::newRow("carriage returns") << QByteArray("\n") << QByteArray("\r\n") << false;
        QTest::newRow("parent folder") << QByteArray("data.db") << QByteArray("../data.db") << false;
        QTest::newRow("sub folder") << QByteArray("data.db") << QByteArray("sub/data.db") << false;
        QTest::newRow("absolute path") << QByteArray("data.db") << QByteArray("/tmp/data.db") << false;
        QTest::newRow("backslash, a plain character of a name here") << QByteArray("data.db") << QByteArray("a\\data.db") << true;
        QTest::newRow("not a file of ours") << QByteArray("data.db") << QByteArray("notes.txt") << false;
        QTest::newRow("nul in a name") << QByteArray("data.db") << QByteArray("da\0ta.db", 8) << false;
        QTest::newRow("not utf-8") << QByteArray("data.db") << QByteArray("d\xFFta.db") << false;
        QTest::newRow("temporary name outside") << QByteArray("\t.data.db.morvane-Ab12Cd.tmp") << QByteArray("\t../.data.db.morvane-Ab12Cd.tmp") << false;
        QTest::newRow("temporary name of another") << QByteArray(".data.db.morvane-Ab12Cd.tmp") << QByteArray(".setup.ini.morvane-Ab12Cd.tmp") << false;
        QTest::newRow("held-aside name of another") << QByteArray(".data.db.morvane-Ab12Cd.old") << QByteArray(".setup.ini.morvane-Ab12Cd.old") << false;
        QTest::newRow("short random part") << QByteArray("Xy34Zw.tmp") << QByteArray("Xy34Z.tmp") << false;
        QTest::newRow("held aside as new") << QByteArray("Xy34Zw.tmp") << QByteArray("Xy34Zw.old") << false;
        QTest::newRow("size with a sign") << QByteArray("\t8192\t") << QByteArray("\t-8192\t") << false;
        QTest::newRow("size with a leading zero") << QByteArray("\t8192\t") << QByteArray("\t08192\t") << false;
        QTest::newRow("size too large") << QByteArray("\t8192\t") << QByteArray("\t9999999999999999999\t") << false;
        QTest::newRow("no size") << QByteArray("\t8192\t") << QByteArray("\t\t") << false;
        QTest::newRow("checksum in capitals") << QByteArray("0a1b2c3d") << QByteArray("0A1B2C3D") << false;
        QTest::newRow("short checksum") << QByteArray("\t0a1b2c3d") << QByteArray("\ta1b2c3d") << false;
        QTest::newRow("no checksum") << QByteArray("\t0a1b2c3d\t") << QByteArray("\t") << false;
        QTest::newRow("existed neither") << QByteArray("ffffffff\t0") << QByteArray("ffffffff\t2") << false;
        QTest::newRow("one field more") << QByteArray("\t7\n") << QByteArray("\t7\t\n") << false;
        QTest::newRow("no identity") << QByteArray("\t2049\t7\n") << QByteArray("\n") << false;
        QTest::newRow("inode with a leading zero") << QByteArray("\t131074\n") << QByteArray("\t0131074\n") << false;
        QTest::newRow("largest inode") << QByteArray("\t131074\n") << QByteArray("\t18446744073709551615\n") << true;
        QTest::newRow("inode past 64 bits") << QByteArray("\t131074\n") << QByteArray("\t18446744073709551616\n") << false;
        QTest::newRow("other kind") << QByteArray("remove\t") << QByteArray("rename\t") << false;
        QTest::newRow("journal of no database replaced") << QByteArray("remove\tdata.db-journal\t.data.db-journal") << QByteArray("remove\tother.db-journal\t.other.db-journal") << false;
        QTest::newRow("not a journal") << QByteArray("data.db-journal") << QByteArray("data.db-backup") << false;
        QTest::newRow("target twice") << QByteArray("setup.ini") << QByteArray("data.db") << false;
        QTest::newRow("a leftover among changes") << QByteArray("remove\t") << QByteArray("leftover\t") << false;
        // Records of leftovers only (the whole text).
        QTest::newRow("leftovers only") << QByteArray("*")
            << QByteArray("MORVANE RESTORE 3\nleftover\tdata.db-wal\t.data.db-wal.morvane-Ab12Cd.old\n"
                          "leftover\tsetup.ini\t.setup.ini.morvane-Xy34Zw.old\nend\n") << true;
        QTest::newRow("leftover of another kind of file") << QByteArray("*")
            << QByteArray("MORVANE RESTORE 3\nleftover\tnotes.txt\t.notes.txt.morvane-Ab12Cd.old\nend\n") << false;
        QTest::newRow("leftover that is a new file") << QByteArray("*")
            << QByteArray("MORVANE RESTORE 3\nleftover\tdata.db\t.data.db.morvane-Ab12Cd.tmp\nend\n") << false;
        QTest::newRow("nothing at all") << QByteArray("*") << QByteArray("MORVANE RESTORE 3\nend\n") << true;
    }
    void restoreRecordIsReadStrictly() {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(bool, read);
        const QByteArray written = "MORVANE RESTORE 3\n"
                                   "remove\tdata.db-journal\t.data.db-journal.morvane-Ab12Cd.old\n"
                                   "replace\tdata.db\t.data.db.morvane-Ab12Cd.tmp\t.data.db.morvane-Ab12Cd.old\t8192\t0a1b2c3d\t1\t2049\t131074\n"
                                   "replace\tsetup.ini\t.setup.ini.morvane-Xy34Zw.tmp\t.setup.ini.morvane-Xy34Zw.old\t40\tffffffff\t0\t2049\t7\n"
                                   "end\n";
        const QByteArray text = from == "*" ? to : from.isEmpty() ? written : QByteArray(written).replace(from, to);
        QVERIFY(from.isEmpty() || from == "*" || text != written);
        const auto changes = parseRestoreRecord(text);
        QCOMPARE(changes.has_value(), read);
        if (!read) return;
        QCOMPARE(restoreRecordText(*changes), text);
        if (from == "*") return;
        QCOMPARE(changes->size(), size_t(3));
        QVERIFY(changes->at(0).temp.isEmpty() && changes->at(1).existed && !changes->at(2).existed);
        QCOMPARE(changes->at(1).crc, 0x0a1b2c3du);
        if (!from.isEmpty()) return;
        QVERIFY(changes->at(1).device == 2049 && changes->at(1).inode == 131074);
    }

    // ---- the window ------------------------------------------------------------

    void backupAndRestoreRoundTrip() {
        Window w;
        w.insert("甲");
        w.insert("乙");
        makeDatabase(w.dir.file("second.db"), {"二"});
        w.form.Setup_Edit[1]->setText("姓名");
        w.saveSettings();
        const QString archive = w.dir.file("Backup_round.backup");
        w.dlg.fileNames = {archive};
        w.form.BitBtn11->click();
        QVERIFY2(w.dlg.messages.isEmpty(), qPrintable(w.dlg.messages.join('\n')));
        QVERIFY(w.dlg.fileDialogs.value(0).startsWith("手動備份|" + w.dir.path() + "Backup_"));
        QVERIFY(w.dlg.fileDialogs.value(0).endsWith(".backup|Backup (Backup*.backup)"));
        QVERIFY(w.form.FDConnection1->connected());
        QCOMPARE(entriesOf(archive).size(), 3);

        // Change records, settings and the second database, then restore.
        w.form.FDConnection1->execSQL("delete from commerce");
        w.insert("丙");
        w.form.Setup_Edit[1]->setText("改過");
        w.saveSettings();
        makeDatabase(w.dir.file("second.db"), {"多"});
        w.form.RunQuery("select * from commerce where item1 <> 'x'");
        w.dlg.fileNames = {archive};
        w.form.BitBtn12->click();
        QVERIFY2(w.dlg.messages.isEmpty(), qPrintable(w.dlg.messages.join('\n')));
        QCOMPARE(w.dlg.fileDialogs.value(1), "手動還原|" + w.dir.path() + "|Backup (Backup*.backup)");
        QCOMPARE(w.items(), (QStringList{"甲", "乙"}));
        QCOMPARE(w.form.FDQuery->sqlText().trimmed(), QStringLiteral("select * from commerce where item1 <> 'x'"));
        QCOMPARE(w.form.Setup_Edit[1]->text(), QStringLiteral("姓名"));
        Connection c;
        c.setParam("Database", w.dir.file("second.db"));
        QCOMPARE(c.scalarInt("select count(*) from commerce where item1 = '二'"), 1);
    }

    void restoredSettingsNameTheDatabase() {
        Window w;
        w.insert("in data");
        ProgramFolder src;
        writeFile(src.file("setup.ini"), "[SETUP]\r\ndatabase_name_Text=客戶\r\n");
        makeZip(src.file("a.backup"), {{"setup.ini", readAll(src.file("setup.ini"))}});
        w.dlg.fileNames = {src.file("a.backup")};
        w.form.BitBtn12->click();
        QVERIFY(w.dlg.questions.isEmpty());
        QCOMPARE(w.form.database_name->text(), QStringLiteral("客戶"));
        QCOMPARE(w.form.open_database, QStringLiteral("客戶"));
        QVERIFY(QFileInfo::exists(w.dir.file("客戶.db")));
        QVERIFY(w.items().isEmpty());
    }

    void cancelledDialogsReopenTheDatabase() {
        Window w;
        w.insert("甲");
        w.insert("乙");
        w.saveSettings();
        w.form.RunQuery("select * from commerce where item1 = '乙'");
        w.form.BitBtn11->click();  // cancelled
        QCOMPARE(QDir(w.dir.path()).entryList({"*.backup"}), QStringList());
        QVERIFY(w.form.ProgressBar1->isHidden());
        QCOMPARE(w.items(), QStringList{"乙"});

        w.form.Setup_Edit[1]->setText("not saved");
        w.form.BitBtn12->click();  // cancelled: the settings on disk come back
        QCOMPARE(w.form.Setup_Edit[1]->text(), QStringLiteral("項目1"));
        QCOMPARE(w.items(), QStringList{"乙"});
        QVERIFY(w.dlg.messages.isEmpty());
    }

    void refusedRestoreSaysWhyAndReopens() {
        Window w;
        w.insert("甲");
        ProgramFolder src;
        makeZip(src.file("Backup_x.backup"), {{"../evil.db", "x"}});
        w.dlg.fileNames = {src.file("Backup_x.backup")};
        w.form.BitBtn12->click();
        QCOMPARE(w.dlg.messages.size(), 1);
        QVERIFY(w.dlg.messages[0].contains("../evil.db"));
        QVERIFY(w.form.FDConnection1->connected());
        QCOMPARE(w.items(), QStringList{"甲"});
    }

    // A restore the window can neither finish nor take back (the disk fails
    // from the second replacement on): it says so once, opens nothing of
    // the folder again and ends the program; the next start finishes it.
    void halfDoneRestoreEndsTheProgram() {
        Window w;
        w.insert("甲");
        w.saveSettings();
        ProgramFolder src;
        writeFile(src.file("setup.ini"), "[SETUP]\r\ndatabase_name_Text=data\r\nSetup_Edit_1_Text=restored\r\n");
        makeDatabase(src.file("data.db"), {"restored"});
        writeBackupArchive(src.path(), src.file("Backup_x.backup"));
        StepHookReset reset;
        bool replacedOne = false;
        setFileStepHook([&](FileStep step, const QString& path) -> int {
            if (replacedOne) return EIO;
            replacedOne = step == FileStep::Rename && QFileInfo(path).fileName() == "setup.ini";
            return 0;
        });
        bool ended = false;
        w.form.terminateProgram = [&] { ended = true; };
        w.dlg.fileNames = {src.file("Backup_x.backup")};
        w.form.BitBtn12->click();
        setFileStepHook({});
        QVERIFY(ended);
        QCOMPARE(w.dlg.messages.size(), 1);
        QVERIFY2(w.dlg.messages[0].contains("現在就會結束"), qPrintable(w.dlg.messages[0]));
        QVERIFY(!w.form.FDConnection1->connected());
        QVERIFY(restorePending(w.dir.path()));
        QVERIFY(nextStart(w.dir.path()).contains("已經把還原做完"));
        QCOMPARE(itemsOf(w.dir.file("data.db")), QStringList{"restored"});
    }

    void progressReachesTheBar() {
        Window w;
        w.form.OnZipProgressEvent("data.db", 5000, 1000);
        QCOMPARE(w.form.ProgressBar1->maximum(), 5000);
        QCOMPARE(w.form.zip_progress, 1000);
        QVERIFY(!w.form.ProgressBar1->isHidden());
        w.form.OnIdle();
        QCOMPARE(w.form.ProgressBar1->value(), 1000);
        QVERIFY(!w.form.ProgressBar1->isHidden());
        w.form.OnZipProgressEvent("data.db", 5000, 5000);
        w.form.OnIdle();
        QVERIFY(w.form.ProgressBar1->isHidden());
        // Beyond what an int holds the bar counts in coarser steps.
        const qint64 big = 6LL << 30;
        w.form.OnZipProgressEvent("data.db", big, big / 2);
        QVERIFY(w.form.ProgressBar1->maximum() > 0);
        QCOMPARE(w.form.zip_progress, w.form.ProgressBar1->maximum() / 2);
    }

    void everyArchiveActionWaitsForTheImport() {
        Window w;
        w.form.import_running = true;
        w.dlg.fileNames = {w.dir.file("a.backup"), w.dir.file("a.backup")};
        w.form.BitBtn11->click();
        w.form.BitBtn12->click();
        w.form.auto_backup->setChecked(true);
        w.form.AutoBackup();
        QCOMPARE(w.dlg.messages.size(), 3);
        QVERIFY(w.dlg.messages[0].contains("匯入"));
        QVERIFY(w.dlg.fileDialogs.isEmpty());
        QVERIFY(w.form.FDConnection1->connected());
        QVERIFY(!QDir(w.dir.file("Backup")).exists());
    }

    void backupAtExit() {
        Window w;
        w.insert("甲");
        w.form.password_win->hide();
        w.form.project_panel->show();
        w.form.auto_backup->setChecked(true);
        w.form.Setup_Edit[1]->setText("at exit");
        QCloseEvent close;
        w.form.FormClose(&close);
        QVERIFY(close.isAccepted());
        QVERIFY2(w.dlg.messages.isEmpty(), qPrintable(w.dlg.messages.join('\n')));
        const QStringList made = QDir(w.dir.file("Backup")).entryList({"Backup_*.backup"});
        QCOMPARE(made.size(), 1);
        QVERIFY(!w.form.FDConnection1->connected());
        // The archive holds the settings as saved at this exit.
        ProgramFolder out;
        extractBackupArchive(out.path(), w.dir.file("Backup/" + made[0]));
        QCOMPARE(IniFile(out.file("setup.ini")).ReadString("SETUP", "Setup_Edit_1_Text", ""), QStringLiteral("at exit"));
    }

    // The backup at exit fails: the settings are saved, the message shown, and
    // the program keeps running with its records; closing again tries again.
    void failedBackupAtExitKeepsTheProgram() {
        Window w;
        w.insert("甲");
        w.form.password_win->hide();
        w.form.project_panel->show();
        w.form.auto_backup->setChecked(true);
        w.form.Setup_Edit[1]->setText("saved first");
        writeFile(w.dir.file("Backup"), "a file where the folder should be");
        QCloseEvent close;
        w.form.FormClose(&close);
        QVERIFY(!close.isAccepted());
        QCOMPARE(w.dlg.messages.size(), 1);
        QVERIFY(w.dlg.messages[0].startsWith("自動備份失敗"));
        QCOMPARE(IniFile(w.dir.file("setup.ini")).ReadString("SETUP", "Setup_Edit_1_Text", ""), QStringLiteral("saved first"));
        QVERIFY(w.form.FDConnection1->connected());
        QCOMPARE(w.items(), QStringList{"甲"});

        QFile::remove(w.dir.file("Backup"));
        QCloseEvent again;
        w.form.FormClose(&again);
        QVERIFY(again.isAccepted());
        QCOMPARE(w.dlg.questions.size(), 2);
        QCOMPARE(QDir(w.dir.file("Backup")).entryList({"Backup_*.backup"}).size(), 1);
    }

    // A name every file of the folder can bear is the database's name through
    // start-up, the save at login, a backup and a restore; any other opens
    // the default database, once said, and the save writes that one.
    void databaseNamesThroughStartBackupAndRestore_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("kept");
        QTest::newRow("colon") << "a:b" << true;
        QTest::newRow("question mark") << "客戶?2024" << true;
        QTest::newRow("reserved elsewhere") << "x*y \"z\" <1>|2" << true;
        QTest::newRow("backslash") << "a\\b" << true;
        QTest::newRow("empty: the hidden file .db") << "" << true;
        QTest::newRow("longest") << QString(225, 'n') << true;
        QTest::newRow("folder part") << "a/b" << false;
        QTest::newRow("too long") << QString(226, 'n') << false;
        QTest::newRow("control character") << "a\tb" << false;
    }
    void databaseNamesThroughStartBackupAndRestore() {
        QFETCH(QString, name);
        QFETCH(bool, kept);
        const QString opened = kept ? name : QStringLiteral("data");
        ProgramFolder dir;
        makeDatabase(dir.file(opened + ".db"), {"甲"});
        {
            IniFile ini(dir.file("setup.ini"));
            ini.WriteString("SETUP", "database_name_Text", name);
            ini.UpdateFile();
        }
        auto storedName = [&] { return IniFile(dir.file("setup.ini")).ReadString("SETUP", "database_name_Text", "?"); };
        const QString archive = dir.file("Backup_names.backup");
        ScriptedDialogs dlg;
        TForm1 form(dir.path());
        form.terminateProgram = [] {};
        QCOMPARE(dlg.messages.size(), kept ? 0 : 1);
        QCOMPARE(form.database_name->text(), opened);
        QCOMPARE(form.open_database, opened);
        QCOMPARE(browsedItems(form), QStringList{"甲"});
        form.password_edit->setText("73190");
        form.BitBtn8Click();  // the login loads and saves the settings
        QCOMPARE(form.database_name->text(), opened);
        QCOMPARE(storedName(), opened);

        dlg.fileNames = {archive};
        form.BitBtn11->click();
        QCOMPARE(dlg.messages.size(), kept ? 0 : 1);
        QStringList names;
        for (const Entry& e : entriesOf(archive)) names << e.name;
        QVERIFY2(names.contains(opened + ".db"), qPrintable(names.join('|')));

        // Records and the stored name change; the restore brings both back.
        form.FDConnection1->execSQL("delete from commerce");
        form.database_name->setText("other");
        form.SaveSettings(dir.file("setup.ini"));
        QCOMPARE(storedName(), QStringLiteral("other"));
        dlg.fileNames = {archive};
        form.BitBtn12->click();
        QCOMPARE(dlg.messages.size(), kept ? 0 : 1);
        QCOMPARE(form.database_name->text(), opened);
        QCOMPARE(form.open_database, opened);
        QCOMPARE(browsedItems(form), QStringList{"甲"});
        QCOMPARE(storedName(), opened);
        QVERIFY(tempsIn(dir.path()).isEmpty());
        QVERIFY(!QFileInfo::exists(dir.file("other.db")));
    }

    // Names in the program folder that are no regular file (a FIFO, a
    // folder, a link to a FIFO or to nothing) are left out of the manual
    // backup and of the backup at exit, which complete without waiting on
    // the FIFO and name them in one message. A link to a database is backed
    // up as that database.
    void specialFilesAreLeftOutAndNamed() {
        Window w;
        w.insert("甲");
        w.saveSettings();
        w.form.password_win->hide();
        w.form.project_panel->show();
        QCOMPARE(::mkfifo(QFile::encodeName(w.dir.file("pipe.db")).constData(), 0644), 0);
        QVERIFY(QDir(w.dir.path()).mkdir("folder.db"));
        QVERIFY(QFile::link(w.dir.file("pipe.db"), w.dir.file("to-pipe.db")));
        QVERIFY(QFile::link(w.dir.file("missing"), w.dir.file("dangling.db")));
        makeDatabase(w.dir.file("second.db"), {"二"});
        QVERIFY(QFile::link(w.dir.file("second.db"), w.dir.file("to-second.db")));
        FifoWatch watch(w.dir.file("pipe.db"));
        const QStringList leftOut{"dangling.db", "folder.db", "pipe.db", "to-pipe.db"};
        auto checkArchive = [&](const QString& archive) {
            QStringList names;
            for (const Entry& e : entriesOf(archive)) names << e.name;
            QCOMPARE(names, (QStringList{"setup.ini", "data.db", "second.db", "to-second.db"}));
            ProgramFolder out;
            extractBackupArchive(out.path(), archive);
            QCOMPARE(readAll(out.file("to-second.db")), readAll(w.dir.file("second.db")));
            QCOMPARE(readAll(out.file("data.db")), readAll(w.dir.file("data.db")));
        };
        auto checkMessage = [&] {
            QCOMPARE(w.dlg.messages.size(), 1);
            for (const QString& name : leftOut) QVERIFY2(w.dlg.messages[0].contains(name), qPrintable(name));
            QVERIFY(!w.dlg.messages[0].contains("second.db"));
            w.dlg.messages.clear();
        };

        const QString archive = w.dir.file("Backup_special.backup");
        w.dlg.fileNames = {archive};
        w.form.BitBtn11->click();
        checkMessage();
        QVERIFY(w.form.FDConnection1->connected());
        QCOMPARE(w.items(), QStringList{"甲"});
        checkArchive(archive);

        w.form.auto_backup->setChecked(true);
        QCloseEvent close;
        w.form.FormClose(&close);
        QVERIFY(close.isAccepted());
        checkMessage();
        const QStringList made = QDir(w.dir.file("Backup")).entryList({"Backup_*.backup"});
        QCOMPARE(made.size(), 1);
        checkArchive(w.dir.file("Backup/" + made[0]));
        QCOMPARE(watch.waiters(), 0);
    }

    // A database in the band where its archive entry gets 64-bit sizes
    // before its size is known (0xF0000000 bytes and a little more: a small
    // database followed by zeros, as a sparse file, which SQLite reads past):
    // the backup button's archive comes back through the restore button, the
    // same bytes.
    void databaseNear4GiBComesBack() {
        Window w;
        // The restore writes the 4 GB out in full (the source is sparse).
        if (QStorageInfo(w.dir.path()).bytesAvailable() < (qint64(5) << 30))
            QSKIP("less than 5 GB free beside the program folder for the restored database");
        w.insert("甲");
        w.insert("乙");
        w.saveSettings();
        const QString db = w.dir.file("data.db");
        w.form.FDConnection1->setConnected(false);
        QVERIFY(QFile::resize(db, qint64(0xF0000000) + (1 << 20)));
        w.form.FDConnection1->setConnected(true);
        w.form.RunQuery("select * from commerce");
        QCOMPARE(w.items(), (QStringList{"甲", "乙"}));
        ProgramFolder aside;
        const QString archive = aside.file("Backup_large.backup");
        w.dlg.fileNames = {archive};
        w.form.BitBtn11->click();
        QVERIFY2(w.dlg.messages.isEmpty(), qPrintable(w.dlg.messages.join('\n')));

        // The database moves aside; the program starts an empty one.
        w.form.FDConnection1->setConnected(false);
        QVERIFY(QFile::rename(db, aside.file("data.db")));
        w.form.FDConnection1->setConnected(true);
        w.form.RunQuery("select * from commerce");
        QVERIFY(w.items().isEmpty());
        w.dlg.fileNames = {archive};
        w.form.BitBtn12->click();
        QVERIFY2(w.dlg.messages.isEmpty(), qPrintable(w.dlg.messages.join('\n')));
        QCOMPARE(w.items(), (QStringList{"甲", "乙"}));
        w.form.FDConnection1->setConnected(false);
        QVERIFY(sameBytes(db, aside.file("data.db")));
    }

    // The window's restore of settings naming a 300-character database:
    // one message, the open database stays, everything else is restored.
    void restoreOfAnUnusableNameSaysSoOnce() {
        Window w;
        w.insert("present");
        ProgramFolder src;
        makeDatabase(src.file("data.db"), {"restored"});
        const QByteArray ini = "[SETUP]\r\ndatabase_name_Text=" + QByteArray(300, 'n') + "\r\nSetup_Edit_1_Text=姓名\r\n";
        makeZip(src.file("Backup_x.backup"), {{"setup.ini", ini}, {"data.db", readAll(src.file("data.db"))}});
        w.dlg.fileNames = {src.file("Backup_x.backup")};
        w.form.BitBtn12->click();
        QCOMPARE(w.dlg.messages.size(), 1);
        QVERIFY2(w.dlg.messages[0].contains("「data」"), qPrintable(w.dlg.messages[0]));
        QCOMPARE(w.form.database_name->text(), QStringLiteral("data"));
        QVERIFY(w.form.FDConnection1->connected());
        QCOMPARE(w.items(), QStringList{"restored"});
        QCOMPARE(w.form.Setup_Edit[1]->text(), QStringLiteral("姓名"));
    }
};

QTEST_MAIN(BackupTest)
#include "test_backup.moc"
