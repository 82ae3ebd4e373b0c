// The archive writer: deflate in parallel blocks joined into one stream,
// blocks that do not shrink stored, the ZIP headers (ZIP64 included), and a
// backup of a large database read back by unzip and Python's zipfile.

#include "TestSupport.h"
#include "exchange/core/Archive.h"
#include "exchange/core/ParallelDeflate.h"
#include "exchange/core/ZipWriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <sqlite3.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

using namespace morvane;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray randomBytes(qsizetype size, quint32 seed) {
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator g(seed);
    for (qsizetype i = 0; i < size; ++i) b[i] = char(g.generate() & 0xFF);
    return b;
}

// Deflates bytes with the given block size and threads into one stream.
QByteArray deflated(const QByteArray& input, size_t blockSize, int threads, ParallelDeflate::Result* result = nullptr,
                    int level = 6) {
    ParallelDeflate d(level, blockSize, threads);
    qsizetype at = 0;
    QByteArray out;
    const ParallelDeflate::Result r = d.deflate(
        [&](char* data, size_t size) {
            // Short reads, as a pipe may give them.
            const size_t n = std::min<size_t>({size, size_t(input.size() - at), 100000});
            memcpy(data, input.constData() + at, n);
            at += qsizetype(n);
            return n;
        },
        [&](const char* data, size_t size) { out.append(data, qsizetype(size)); });
    if (result) *result = r;
    return out;
}

// A raw deflate stream inflated; "<bad stream>" when zlib refuses it or it
// does not end where the bytes end.
QByteArray inflated(const QByteArray& stream) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return "<bad stream>";
    QByteArray out;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.constData()));
    z.avail_in = uInt(stream.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_out = uInt(chunk.size());
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(chunk.constData(), chunk.size() - qsizetype(z.avail_out));
    }
    const bool ended = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return ended ? out : QByteArray("<bad stream>");
}

quint64 le(const QByteArray& b, qsizetype at, int bytes) {
    quint64 v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | uchar(b[at + i]);
    return v;
}

// Runs a program; its standard output, or a null array when it fails.
QByteArray run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
        return {};
    }
    QByteArray out = p.readAllStandardOutput();
    if (out.isNull()) out = "";
    return out;
}

// A database of about `megabytes` MB: rows of photo-like random bytes and of
// repeated text, so that some blocks shrink and others do not.
void makeLargeDatabase(const QString& path, int megabytes) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    const char* sql =
        "create table commerce(item1 text, photo blob);"
        "begin;"
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1)"
        " insert into commerce select printf('客戶 %06d 台北市中正區重慶南路一段 %d 號', i, i % 300), "
        " case when i % 4 = 0 then zeroblob(20000) else randomblob(20000) end from n;"
        "commit;";
    const QByteArray text = QString::fromUtf8(sql).arg(megabytes * 52).toUtf8();
    QCOMPARE(sqlite3_exec(db, text.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

}  // namespace

class ZipWriterTest : public QObject {
    Q_OBJECT
private slots:
    void blocksJoinIntoOneStream_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("blockSize");
        QByteArray text;
        for (int i = 0; text.size() < 700000; ++i) text += QStringLiteral("第 %1 筆：台中市西屯區 %2 號\n").arg(i).arg(i % 97).toUtf8();
        QByteArray mixed = randomBytes(200000, 1) + QByteArray(300000, 'a') + randomBytes(150000, 2) + text.left(200000);
        QTest::newRow("empty") << QByteArray() << 65536;
        QTest::newRow("one byte") << QByteArray("x") << 65536;
        QTest::newRow("exactly two blocks") << text.left(2 * 65536) << 65536;
        QTest::newRow("text over many blocks") << text << 65536;
        QTest::newRow("random and text") << mixed << 131072;
        QTest::newRow("one large block") << mixed << (1 << 20);
    }
    void blocksJoinIntoOneStream() {
        QFETCH(QByteArray, input);
        QFETCH(int, blockSize);
        ParallelDeflate::Result r;
        const QByteArray stream = deflated(input, size_t(blockSize), 4, &r);
        QCOMPARE(inflated(stream), input);
        QCOMPARE(r.size, quint64(input.size()));
        QCOMPARE(r.compressedSize, quint64(stream.size()));
        QCOMPARE(r.crc, quint32(crc32(0, reinterpret_cast<const Bytef*>(input.constData()), uInt(input.size()))));
        // The stream does not depend on how the blocks met the threads.
        QCOMPARE(deflated(input, size_t(blockSize), 1), stream);
    }

    void blocksThatDoNotShrinkAreStored() {
        // Three blocks of random bytes: 64 KiB, 64 KiB and 10,000 bytes, each
        // stored as one stored block (5 bytes of header).
        const QByteArray noise = randomBytes(2 * 65536 + 10000, 7);
        const QByteArray stream = deflated(noise, 65536, 3, nullptr, 1);
        QCOMPARE(stream.size(), noise.size() + 5 * 5);  // a 64 KiB block takes two stored blocks
        QCOMPARE(inflated(stream), noise);
        // The last stored block ends the stream; the others do not.
        std::vector<char> alone;
        appendStoredBlocks(alone, noise.constData(), 70000, true);
        QCOMPARE(alone.size(), size_t(70000 + 10));
        QCOMPARE(int(alone[0]), 0);
        QCOMPARE(int(alone[65535 + 5]), 1);
        QCOMPARE(inflated(QByteArray(alone.data(), qsizetype(alone.size()))), noise.left(70000));
        std::vector<char> empty;
        appendStoredBlocks(empty, nullptr, 0, true);
        QCOMPARE(inflated(QByteArray(empty.data(), qsizetype(empty.size()))), QByteArray());
    }

    void headersTakeZip64WhenSizesOrOffsetsOverflow() {
        ZipEntryInfo e;
        e.name = "客戶.db";
        e.method = 8;
        e.crc = 0x12345678;
        e.size = 5'000'000'000ull;
        e.compressedSize = 4'800'000'000ull;
        e.localOffset = 6'000'000'000ull;
        const QByteArray central = zipCentralHeader(e);
        QCOMPARE(le(central, 0, 4), quint64(0x02014b50));
        QCOMPARE(le(central, 6, 2), quint64(45));
        QCOMPARE(le(central, 20, 4), quint64(0xFFFFFFFF));
        QCOMPARE(le(central, 24, 4), quint64(0xFFFFFFFF));
        QCOMPARE(le(central, 42, 4), quint64(0xFFFFFFFF));
        const qsizetype extra = 46 + e.name.size();
        QCOMPARE(le(central, 30, 2), quint64(28));
        QCOMPARE(le(central, extra, 2), quint64(1));
        QCOMPARE(le(central, extra + 2, 2), quint64(24));
        QCOMPARE(le(central, extra + 4, 8), e.size);
        QCOMPARE(le(central, extra + 12, 8), e.compressedSize);
        QCOMPARE(le(central, extra + 20, 8), e.localOffset);
        QCOMPARE(central.size(), extra + 28);

        // Only what overflows goes into the field: here the offset alone.
        e.size = e.compressedSize = 1000;
        const QByteArray offsetOnly = zipCentralHeader(e);
        QCOMPARE(le(offsetOnly, 20, 4), quint64(1000));
        QCOMPARE(le(offsetOnly, 30, 2), quint64(12));
        QCOMPARE(le(offsetOnly, extra + 4, 8), e.localOffset);
        e.localOffset = 10;
        const QByteArray small = zipCentralHeader(e);
        QCOMPARE(le(small, 6, 2), quint64(20));
        QCOMPARE(le(small, 30, 2), quint64(0));
        QCOMPARE(le(small, 8, 2) & 0x800, quint64(0x800));

        // The local header of a large entry carries both sizes.
        e.size = 5'000'000'000ull;
        e.compressedSize = 4'900'000'000ull;
        const QByteArray local = zipLocalHeader(e, true);
        QCOMPARE(le(local, 18, 4), quint64(0xFFFFFFFF));
        QCOMPARE(le(local, 22, 4), quint64(0xFFFFFFFF));
        QCOMPARE(le(local, 30 + e.name.size(), 2), quint64(1));
        QCOMPARE(le(local, 34 + e.name.size(), 8), e.size);
        QCOMPARE(le(local, 42 + e.name.size(), 8), e.compressedSize);

        // The end: a ZIP64 record and its locator before the classic record.
        const QByteArray end = zipEndRecords(70000, 5'000'000'000ull, 4'000'000ull);
        QCOMPARE(end.size(), 56 + 20 + 22);
        QCOMPARE(le(end, 0, 4), quint64(0x06064b50));
        QCOMPARE(le(end, 32, 8), quint64(70000));
        QCOMPARE(le(end, 40, 8), quint64(4'000'000));
        QCOMPARE(le(end, 48, 8), quint64(5'000'000'000ull));
        QCOMPARE(le(end, 56, 4), quint64(0x07064b50));
        QCOMPARE(le(end, 64, 8), quint64(5'004'000'000ull));
        QCOMPARE(le(end, 76 + 10, 2), quint64(0xFFFF));
        QCOMPARE(le(end, 76 + 16, 4), quint64(0xFFFFFFFF));
        QCOMPARE(zipEndRecords(3, 1000, 200).size(), 22);
    }

    void fullDiskStopsTheWriter() {
        // The disk fills while blocks are still being deflated: the writer
        // says so and leaves no thread behind.
        ProgramFolder dir;
        QFile source(dir.file("data.db"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write(randomBytes(12 << 20, 3));
        source.close();
        const int fd = ::open("/dev/full", O_WRONLY);
        QVERIFY(fd >= 0);
        bool refused = false;
        try {
            ZipWriter zip(fd, 6, 65536, 4);
            zip.addFile(dir.file("data.db"), "data.db", true);
            zip.finish();
        } catch (const ArchiveError& e) {
            refused = !e.message().isEmpty();
        }
        ::close(fd);
        QVERIFY(refused);
    }

    void largeDatabaseReadBackByOtherTools() {
        ProgramFolder dir;
        ProgramFolder out;
        makeLargeDatabase(dir.file("data.db"), 100);
        QFile ini(dir.file("setup.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[SETUP]\r\ndatabase_name_Text=data\r\n");
        ini.close();
        QFile(dir.file("空白.db")).open(QIODevice::WriteOnly);  // an empty file
        QVERIFY(QFileInfo(dir.file("data.db")).size() > 100'000'000);

        const QString archive = out.file("Backup_big.backup");
        qint64 lastPosition = -1, lastSize = -1;
        writeBackupArchive(dir.path(), archive, [&](const QString& name, qint64 size, qint64 position) {
            if (name == QLatin1String("data.db")) lastPosition = position, lastSize = size;
        });
        QCOMPARE(lastPosition, QFileInfo(dir.file("data.db")).size());
        QCOMPARE(lastSize, lastPosition);
        QVERIFY(QFileInfo(archive).size() < QFileInfo(dir.file("data.db")).size());
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Backup_big.backup"});

        const QStringList names{"setup.ini", "data.db", "空白.db"};
        QVERIFY(!run("unzip", {"-tqq", archive}).isNull());
        for (const QString& name : names)
            QVERIFY2(run("unzip", {"-p", archive, name}) == readAll(dir.file(name)), qPrintable(name));

        // Python checks every member's checksum while reading it.
        const QString script = QStringLiteral(
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "assert z.testzip() is None\n"
            "assert [i.filename for i in z.infolist()] == sys.argv[3:]\n"
            "assert [i.compress_type for i in z.infolist()] == [0, 8, 8]\n"
            "for i in z.infolist():\n"
            "    open(sys.argv[2] + '/' + i.filename, 'wb').write(z.read(i))\n");
        QVERIFY(QDir(out.path()).mkdir("py"));
        QVERIFY(!run("python3", QStringList{"-c", script, archive, out.file("py")} + names).isNull());
        for (const QString& name : names)
            QVERIFY2(readAll(out.file("py/" + name)) == readAll(dir.file(name)), qPrintable(name));

        // And the program's own restore takes it.
        ProgramFolder restored;
        extractBackupArchive(restored.path(), archive);
        QVERIFY(readAll(restored.file("data.db")) == readAll(dir.file("data.db")));
    }
};

QTEST_GUILESS_MAIN(ZipWriterTest)
#include "test_zip_writer.moc"
