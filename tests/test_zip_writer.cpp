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
#include <zip.h>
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


// One entry as its central header and its local header tell it.
struct EntryHeaders {
    QByteArray name;
    quint64 offset = 0;
    quint32 centralVersion = 0, localVersion = 0;
    bool centralZip64 = false, localZip64 = false;  // the ZIP64 field is there
    quint32 centralCrc = 0, localCrc = 0;
    quint64 centralSize = 0, localSize = 0;
    quint64 centralCompressed = 0, localCompressed = 0;
};

QByteArray readAt(QFile& f, quint64 at, qint64 size) {
    return f.seek(qint64(at)) ? f.read(size) : QByteArray();
}

// The 64-bit values of the ZIP64 field among the extra fields, in order.
QList<quint64> zip64Values(const QByteArray& extra, bool* found) {
    QList<quint64> values;
    *found = false;
    for (qsizetype at = 0; at + 4 <= extra.size();) {
        const quint64 tag = le(extra, at, 2), size = le(extra, at + 2, 2);
        if (tag == 1) {
            *found = true;
            for (qsizetype v = 0; v + 8 <= qsizetype(size); v += 8) values << le(extra, at + 4 + v, 8);
        }
        at += 4 + qsizetype(size);
    }
    return values;
}

// Every entry of the archive at path, read from the end records on as a
// reader of the format does: a 32-bit field of all ones has its value in the
// ZIP64 field.
QList<EntryHeaders> headersOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const quint64 fileSize = quint64(f.size());
    const QByteArray end = readAt(f, fileSize - 22, 22);
    quint64 count = le(end, 10, 2), dirSize = le(end, 12, 4), dirOffset = le(end, 16, 4);
    if (dirOffset == 0xFFFFFFFF || count == 0xFFFF) {
        const QByteArray locator = readAt(f, fileSize - 22 - 20, 20);
        const QByteArray record = readAt(f, le(locator, 8, 8), 56);
        count = le(record, 32, 8);
        dirSize = le(record, 40, 8);
        dirOffset = le(record, 48, 8);
    }
    const QByteArray dir = readAt(f, dirOffset, qint64(dirSize));
    QList<EntryHeaders> entries;
    qsizetype at = 0;
    for (quint64 i = 0; i < count && at + 46 <= dir.size(); ++i) {
        EntryHeaders e;
        const qsizetype nameLen = qsizetype(le(dir, at + 28, 2)), extraLen = qsizetype(le(dir, at + 30, 2));
        e.name = dir.mid(at + 46, nameLen);
        e.centralVersion = quint32(le(dir, at + 6, 2));
        e.centralCrc = quint32(le(dir, at + 16, 4));
        e.centralCompressed = le(dir, at + 20, 4);
        e.centralSize = le(dir, at + 24, 4);
        e.offset = le(dir, at + 42, 4);
        QList<quint64> big = zip64Values(dir.mid(at + 46 + nameLen, extraLen), &e.centralZip64);
        if (e.centralSize == 0xFFFFFFFF && !big.isEmpty()) e.centralSize = big.takeFirst();
        if (e.centralCompressed == 0xFFFFFFFF && !big.isEmpty()) e.centralCompressed = big.takeFirst();
        if (e.offset == 0xFFFFFFFF && !big.isEmpty()) e.offset = big.takeFirst();
        at += 46 + nameLen + extraLen + qsizetype(le(dir, at + 32, 2));

        const QByteArray local = readAt(f, e.offset, 30);
        if (le(local, 0, 4) != 0x04034b50) return {};
        e.localVersion = quint32(le(local, 4, 2));
        e.localCrc = quint32(le(local, 14, 4));
        e.localCompressed = le(local, 18, 4);
        e.localSize = le(local, 22, 4);
        const QByteArray extra = readAt(f, e.offset + 30 + le(local, 26, 2), qint64(le(local, 28, 2)));
        big = zip64Values(extra, &e.localZip64);
        if (e.localSize == 0xFFFFFFFF && !big.isEmpty()) e.localSize = big.takeFirst();
        if (e.localCompressed == 0xFFFFFFFF && !big.isEmpty()) e.localCompressed = big.takeFirst();
        entries << e;
    }
    return entries;
}

// The CRC-32 of size zero bytes.
quint32 crcOfZeros(quint64 size) {
    static const QByteArray zero(1 << 16, '\0');
    quint32 block = quint32(crc32(0, reinterpret_cast<const Bytef*>(zero.constData()), uInt(zero.size())));
    quint32 crc = 0;
    // Whole 64 KiB blocks by doubling, then the rest.
    for (quint64 blocks = size / quint64(zero.size()), span = quint64(zero.size()); blocks > 0; blocks >>= 1) {
        if (blocks & 1) crc = quint32(crc32_combine(crc, block, z_off_t(span)));
        block = quint32(crc32_combine(block, block, z_off_t(span)));
        span *= 2;
    }
    const uInt rest = uInt(size % quint64(zero.size()));
    return quint32(crc32(crc, reinterpret_cast<const Bytef*>(zero.constData()), rest));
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

        // An entry whose offset alone overflows is a ZIP64 one all the same:
        // both sizes go into the field, then the offset.
        e.size = e.compressedSize = 1000;
        const QByteArray offsetOnly = zipCentralHeader(e);
        QCOMPARE(le(offsetOnly, 6, 2), quint64(45));
        QCOMPARE(le(offsetOnly, 20, 4), quint64(0xFFFFFFFF));
        QCOMPARE(le(offsetOnly, 30, 2), quint64(28));
        QCOMPARE(le(offsetOnly, extra + 4, 8), quint64(1000));
        QCOMPARE(le(offsetOnly, extra + 20, 8), e.localOffset);
        QCOMPARE(le(zipLocalHeader(e), 4, 2), quint64(45));
        e.localOffset = 10;
        const QByteArray small = zipCentralHeader(e);
        QCOMPARE(le(small, 6, 2), quint64(20));
        QCOMPARE(le(small, 30, 2), quint64(0));
        QCOMPARE(le(small, 8, 2) & 0x800, quint64(0x800));
        QCOMPARE(zipLocalHeader(e).size(), 30 + e.name.size());

        // An entry made ZIP64 before its sizes were known stays one in both
        // headers, however small it turned out.
        e.zip64 = true;
        const QByteArray chosen = zipCentralHeader(e);
        QCOMPARE(le(chosen, 6, 2), quint64(45));
        QCOMPARE(le(chosen, 30, 2), quint64(20));
        QCOMPARE(le(chosen, 42, 4), quint64(10));
        QCOMPARE(le(chosen, extra + 4, 8), quint64(1000));

        // The local header of a large entry carries both sizes.
        e.size = 5'000'000'000ull;
        e.compressedSize = 4'900'000'000ull;
        const QByteArray local = zipLocalHeader(e);
        QCOMPARE(le(local, 4, 2), quint64(45));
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

    // Entries whose size or offset lies below, inside or above the band from
    // 0xF0000000 bytes, where an entry is made ZIP64 before its size is
    // known, to past 4 GiB: the writer, fed zeros, gives both headers of
    // every entry the same version, the same ZIP64 field and the same sizes,
    // which libzip's consistency check (the restore's) accepts. The archive
    // starts at the given offset of a sparse file.
    void bothHeadersAgreeOnZip64_data() {
        QTest::addColumn<quint64>("size");
        QTest::addColumn<quint64>("offset");
        QTest::addColumn<bool>("zip64");
        QTest::newRow("small entry at the start") << quint64(1000) << quint64(0) << false;
        QTest::newRow("offset inside the band") << quint64(1000) << quint64(0xF8000000) << false;
        QTest::newRow("offset 0xFFFFFFFF") << quint64(1000) << quint64(0xFFFFFFFF) << true;
        QTest::newRow("offset past 4 GiB") << quint64(1000) << quint64(0x100000007) << true;
        QTest::newRow("size just below the band") << quint64(0xEFFFFFFF) << quint64(0) << false;
        QTest::newRow("size at the band's start") << quint64(0xF0000000) << quint64(0) << true;
        QTest::newRow("size 0xFFFFFFFF, offset inside the band") << quint64(0xFFFFFFFF) << quint64(0xF0000000) << true;
        QTest::newRow("size and offset past 4 GiB") << quint64(0x100000400) << quint64(0x100000000) << true;
    }
    void bothHeadersAgreeOnZip64() {
        QFETCH(quint64, size);
        QFETCH(quint64, offset);
        QFETCH(bool, zip64);
        ProgramFolder dir;
        const QString path = dir.file("Backup_zip64.backup");
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::lseek(fd, off_t(offset), SEEK_SET), off_t(offset));
        auto bytes = [](QByteArray content) {
            return [content, at = qsizetype(0)](char* data, size_t size) mutable {
                const size_t n = std::min(size, size_t(content.size() - at));
                memcpy(data, content.constData() + at, n);
                at += qsizetype(n);
                return n;
            };
        };
        const QDateTime now = QDateTime::currentDateTime();
        try {
            ZipWriter zip(fd, 1);
            quint64 left = size;
            zip.addEntry("zeros.db", size, now, 0100644, [&](char* data, size_t n) {
                n = size_t(std::min<quint64>(n, left));
                memset(data, 0, n);
                left -= n;
                return n;
            }, true);
            zip.addEntry("after.db", 5, now, 0100644, bytes("after"), true);
            zip.addEntry("setup.ini", 9, now, 0100644, bytes("[SETUP]\r\n"), false);
            zip.finish();
        } catch (const ArchiveError& e) {
            ::close(fd);
            QFAIL(qPrintable(e.message()));
        }
        ::close(fd);

        const QList<EntryHeaders> entries = headersOf(path);
        QCOMPARE(entries.size(), 3);
        for (const EntryHeaders& e : entries) {
            QCOMPARE(e.localVersion, e.centralVersion);
            QCOMPARE(e.localZip64, e.centralZip64);
            QCOMPARE(e.centralZip64, e.centralVersion == 45);
            QCOMPARE(e.localCrc, e.centralCrc);
            QCOMPARE(e.localSize, e.centralSize);
            QCOMPARE(e.localCompressed, e.centralCompressed);
        }
        QCOMPARE(entries[0].name, QByteArray("zeros.db"));
        QCOMPARE(entries[0].offset, offset);
        QCOMPARE(entries[0].centralZip64, zip64);
        QCOMPARE(entries[0].centralSize, size);
        QCOMPARE(entries[0].centralCrc, crcOfZeros(size));

        // libzip opens it as the restore does, and reads the entries after it.
        int code = 0;
        zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
        QVERIFY2(za, qPrintable(QString::number(code)));
        zip_stat_t st;
        QCOMPARE(zip_stat_index(za, 0, 0, &st), 0);
        QCOMPARE(quint64(st.size), size);
        for (const auto& [index, content] : {std::pair<int, QByteArray>{1, "after"}, {2, "[SETUP]\r\n"}}) {
            zip_file_t* f = zip_fopen_index(za, zip_uint64_t(index), 0);
            QVERIFY(f);
            char buffer[64];
            const zip_int64_t n = zip_fread(f, buffer, sizeof buffer);
            zip_fclose(f);
            QCOMPARE(QByteArray(buffer, int(std::max<zip_int64_t>(n, 0))), content);
        }
        zip_discard(za);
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
