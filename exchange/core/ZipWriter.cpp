/*
 * Builds a ZIP archive in one forward pass over an open file descriptor. Free functions encode the
 * little-endian local headers, central directory headers and end records from a ZipEntryInfo, and
 * ZipWriter calls them as it goes. Each addEntry appends a local header with placeholder CRC and
 * sizes, streams the data through a 4 MiB buffer (stored, or through a ParallelDeflate made on
 * first use), then patches that header in place with pwrite and records the entry. finish must
 * follow the last entry: it emits each recorded entry's central header and the end records,
 * flushes and fsyncs.
 */
#include "exchange/core/ZipWriter.h"

#include "app/core/TempFiles.h"

#include "exchange/core/Archive.h"

#include <QDateTime>
#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

namespace {

constexpr quint32 kMax32 = 0xFFFFFFFFu;
constexpr quint16 kMax16 = 0xFFFFu;
constexpr size_t kBufferSize = 4 << 20;                // archive bytes gathered before a write
constexpr quint64 kWritebackStep = quint64(64) << 20;  // the disk is asked to start writing this often
constexpr size_t kCopyChunk = 1 << 20;                 // bytes of a stored entry read at a time
// An entry this large is made a ZIP64 one before its sizes are known: stored
// blocks and block ends may make the output a little larger than the input.
constexpr quint64 kZip64From = 0xF0000000u;
constexpr quint16 kMadeBy = (3 << 8) | 63;  // Unix, format version 6.3

// Little-endian, as every ZIP field is; only the low 16 bits of v are written, so callers pass
// values already known to fit or already capped.
void put16(QByteArray& b, quint32 v) {
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}
void put32(QByteArray& b, quint32 v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// Low 32 bits first, so 0x100000002 is written as 02 00 00 00 01 00 00 00.
void put64(QByteArray& b, quint64 v) {
    put32(b, quint32(v & kMax32));
    put32(b, quint32(v >> 32));
}

// Reads errno at the call, so a caller that makes another system call in between must save and
// restore it, as addFile does around lstat.
QString systemError() { return systemReason(errno); }

// Time and date as MS-DOS gives them (2-second steps, years from 1980).
void setDosTime(ZipEntryInfo& e, const QDateTime& when) {
    // Invalid times and years before 1980 become the first DOS instant, and years past 2107 the
    // last, since the 7-bit year field counts 0 to 127 years from 1980. Seconds are halved:
    // 14:37:25 gives (14<<11)|(37<<5)|12 = 29868, which reads back as 14:37:24.
    QDateTime t = when.toLocalTime();
    if (!t.isValid() || t.date().year() < 1980) t = QDateTime(QDate(1980, 1, 1), QTime(0, 0));
    if (t.date().year() > 2107) t = QDateTime(QDate(2107, 12, 31), QTime(23, 59, 58));
    e.dosTime = quint16((t.time().hour() << 11) | (t.time().minute() << 5) | (t.time().second() / 2));
    e.dosDate = quint16(((t.date().year() - 1980) << 9) | (t.date().month() << 5) | t.date().day());
}

// Bits 1 and 2 of the general-purpose flags tell readers the deflate option: level 1 super fast, 2
// fast, 8 and 9 maximum, and 3 to 7 normal with both bits clear.
quint16 deflateOptionFlags(int level) {
    if (level <= 1) return 0x0006;  // super fast
    if (level == 2) return 0x0004;  // fast
    if (level >= 8) return 0x0002;  // maximum
    return 0;
}

}  // namespace

// A 32-bit field holding 0xFFFFFFFF is the marker that sends readers to the ZIP64 field, so a
// value equal to it already needs ZIP64, hence >= rather than >.
bool isZip64Entry(const ZipEntryInfo& e) {
    return e.zip64 || e.size >= kMax32 || e.compressedSize >= kMax32 || e.localOffset >= kMax32;
}

// A fixed 30-byte part, the name, then for ZIP64 a 20-byte extra field (tag 1, length 16, size,
// compressed size) while both 32-bit size fields hold the marker. addEntry relies on this layout:
// CRC and sizes at bytes 14 to 25, the 64-bit sizes as the last 16 bytes.
QByteArray zipLocalHeader(const ZipEntryInfo& e) {
    const bool zip64 = isZip64Entry(e);
    QByteArray b;
    put32(b, 0x04034b50);
    // Version needed to extract: 4.5 when ZIP64 fields are present, 2.0 otherwise.
    put16(b, zip64 ? 45 : 20);
    put16(b, e.flags);
    put16(b, e.method);
    put16(b, e.dosTime);
    put16(b, e.dosDate);
    put32(b, e.crc);
    put32(b, zip64 ? kMax32 : quint32(e.compressedSize));
    put32(b, zip64 ? kMax32 : quint32(e.size));
    put16(b, quint32(e.name.size()));
    put16(b, zip64 ? 20 : 0);
    b.append(e.name);
    if (zip64) {
        put16(b, 0x0001);
        put16(b, 16);
        put64(b, e.size);
        put64(b, e.compressedSize);
    }
    return b;
}

QByteArray zipCentralHeader(const ZipEntryInfo& e) {
    const bool zip64 = isZip64Entry(e);
    // Unlike the local header, the central ZIP64 field also carries the local-header offset, but
    // only when that offset does not fit in 32 bits, so its data is 16 or 24 bytes and the extra
    // length written below adds the 4-byte tag and length.
    const bool offset64 = e.localOffset >= kMax32;
    QByteArray extra;
    if (zip64) {
        put64(extra, e.size);
        put64(extra, e.compressedSize);
        if (offset64) put64(extra, e.localOffset);
    }
    QByteArray b;
    put32(b, 0x02014b50);
    put16(b, kMadeBy);
    put16(b, zip64 ? 45 : 20);
    put16(b, e.flags);
    put16(b, e.method);
    put16(b, e.dosTime);
    put16(b, e.dosDate);
    put32(b, e.crc);
    put32(b, zip64 ? kMax32 : quint32(e.compressedSize));
    put32(b, zip64 ? kMax32 : quint32(e.size));
    put16(b, quint32(e.name.size()));
    put16(b, zip64 ? quint32(extra.size()) + 4 : 0);
    put16(b, 0);  // comment
    put16(b, 0);  // disk
    put16(b, 0);  // internal attributes
    // External attributes: with a Unix made-by, the high 16 bits hold the st_mode value, e.g.
    // 0100644 for a regular file.
    put32(b, e.mode << 16);
    put32(b, offset64 ? kMax32 : quint32(e.localOffset));
    b.append(e.name);
    if (zip64) {
        put16(b, 0x0001);
        put16(b, quint32(extra.size()));
        b.append(extra);
    }
    return b;
}

QByteArray zipEndRecords(quint64 entries, quint64 directoryOffset, quint64 directorySize) {
    QByteArray b;
    // Entry counts are 16-bit in the classic end record, so 65,535 entries or more, or a directory
    // offset or size at the 32-bit marker, puts a ZIP64 end record and its locator in front of it.
    const bool zip64 = entries >= kMax16 || directoryOffset >= kMax32 || directorySize >= kMax32;
    if (zip64) {
        // The ZIP64 end record comes directly after the central directory, so it starts where the
        // directory ends; the locator gives readers that position.
        const quint64 recordOffset = directoryOffset + directorySize;
        put32(b, 0x06064b50);
        // 44 = 2+2+4+4+8+8+8+8, the fields from made-by through the directory offset.
        put64(b, 44);  // the size of the rest of this record
        put16(b, kMadeBy);
        put16(b, 45);
        put32(b, 0);  // this disk
        put32(b, 0);  // the directory's disk
        put64(b, entries);
        put64(b, entries);
        put64(b, directorySize);
        put64(b, directoryOffset);
        put32(b, 0x07064b50);  // locator
        put32(b, 0);
        put64(b, recordOffset);
        put32(b, 1);  // disks
    }
    put32(b, 0x06054b50);
    put16(b, 0);
    put16(b, 0);
    // A capped 0xFFFF or 0xFFFFFFFF tells readers to take the real value from the ZIP64 record.
    put16(b, quint32(std::min<quint64>(entries, kMax16)));
    put16(b, quint32(std::min<quint64>(entries, kMax16)));
    put32(b, quint32(std::min<quint64>(directorySize, kMax32)));
    put32(b, quint32(std::min<quint64>(directoryOffset, kMax32)));
    put16(b, 0);  // comment
    return b;
}

ZipWriter::ZipWriter(int fd, int deflateLevel, size_t blockSize, int threads)
    : fd_(fd), level_(std::clamp(deflateLevel, 1, 9)), blockSize_(blockSize), threads_(threads) {
    // Reserved once, so appends never grow the buffer past kBufferSize by reallocating.
    buffer_.reserve(kBufferSize);
    // Entry offsets are absolute positions in fd, so an archive begun after existing bytes records
    // offsets that include them; a failed lseek (-1) counts as position 0.
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    offset_ = syncedUpTo_ = at > 0 ? quint64(at) : 0;
}

ZipWriter::~ZipWriter() = default;

// Writes the whole buffer, retrying on EINTR and short writes; a zero or failed write raises.
// offset_ already counted these bytes, so afterwards it equals the file position.
void ZipWriter::flushBuffer() {
    size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw ArchiveError(systemError());
        done += size_t(n);
    }
    buffer_.clear();
    // Let the disk write what we have while the rest is compressed, so that
    // the flush at the end has little left to do.
    if (offset_ - syncedUpTo_ >= kWritebackStep) {
        ::sync_file_range(fd_, off_t(syncedUpTo_), off_t(offset_ - syncedUpTo_), SYNC_FILE_RANGE_WRITE);
        syncedUpTo_ = offset_;
    }
}

// Fills the buffer at most to kBufferSize, flushing each time it is full: with 3 MiB buffered, a 2
// MiB append flushes after its first 1 MiB and leaves 1 MiB buffered.
void ZipWriter::append(const char* data, size_t size) {
    while (size > 0) {
        const size_t n = std::min(size, kBufferSize - buffer_.size());
        buffer_.insert(buffer_.end(), data, data + n);
        offset_ += n;
        data += n;
        size -= n;
        if (buffer_.size() == kBufferSize) flushBuffer();
    }
}

// The bytes at offset may still sit in the buffer, so it is flushed first; otherwise a later flush
// would write the unpatched bytes over the patch. pwrite leaves the file position alone, so
// appends continue at the end.
void ZipWriter::writeAt(quint64 offset, const QByteArray& bytes) {
    flushBuffer();
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd_, bytes.constData() + done, size_t(bytes.size() - done), off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw ArchiveError(systemError());
        done += n;
    }
}

bool ZipWriter::addFile(const QString& sourcePath, const QString& entryName, bool deflated, const Progress& progress) {
    const QByteArray path = QFile::encodeName(sourcePath);
    auto failure = [&] { return ArchiveError(QStringLiteral("無法讀取 %1：%2").arg(sourcePath, systemError())); };
    // Only a regular file is opened, never in a way that can wait. A link
    // that leads nowhere leads to no regular file either.
    struct stat st;
    // kNotRegularFile means a path that is no regular file; it is skipped, not an error.
    const int in = openRegularFile(path, &st);
    if (in == kNotRegularFile) return false;
    // ENOENT or ELOOP on a path lstat shows to be a symbolic link means a link leading nowhere,
    // skipped like other non-regular files; errno is restored after lstat so the raised message
    // reports the open's error.
    if (in < 0) {
        const int error = errno;
        if ((error == ENOENT || error == ELOOP) && ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            return false;
        errno = error;
        throw failure();
    }
    // Closes the input on every way out of addFile, exceptions from addEntry included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);

    // The size is only the expected one: the reader stops at end of file, whatever the file holds
    // by then. The mode keeps the permission bits under the regular-file type.
    addEntry(entryName, quint64(st.st_size), QDateTime::fromSecsSinceEpoch(st.st_mtime),
             quint32(S_IFREG | (st.st_mode & 0777)),
             [&](char* data, size_t size) -> size_t {
                 // Retries reads interrupted by signals; 0 at end of file ends the entry, any
                 // other error raises with the path.
                 for (;;) {
                     const ssize_t n = ::read(in, data, size);
                     if (n >= 0) return size_t(n);
                     if (errno != EINTR) throw failure();
                 }
             },
             deflated, progress);
    return true;
}

void ZipWriter::addEntry(const QString& entryName, quint64 expectedSize, const QDateTime& modified, quint32 mode,
                         const Source& source, bool deflated, const Progress& progress) {
    ZipEntryInfo e;
    e.name = entryName.toUtf8();
    e.method = deflated ? 8 : 0;
    // 0x0800 marks the name as UTF-8; deflated entries add the level's option bits.
    e.flags = quint16(0x0800 | (deflated ? deflateOptionFlags(level_) : 0));
    e.mode = mode;
    e.localOffset = offset_;
    setDosTime(e, modified);
    // Whether sizes may need 64 bits is settled before any data, because the local header cannot
    // grow afterwards: an expected size from 0xF0000000 reserves the ZIP64 field.
    e.zip64 = expectedSize >= kZip64From;
    const QByteArray first = zipLocalHeader(e);
    append(first.constData(), size_t(first.size()));
    // Also true when localOffset alone passes 4 GiB, since that header then carried the ZIP64
    // field too; the patching below must match what was written.
    e.zip64 = isZip64Entry(e);  // from here on the entry is what its local header says

    // The total never falls below the position, so a source longer than expected still reports at
    // most 100%.
    auto report = [&](quint64 position) {
        if (progress) progress(position, std::max(expectedSize, position));
    };
    report(0);
    if (deflated) {
        // Made on the first deflated entry and reused by later ones.
        if (!deflater_) deflater_ = std::make_unique<ParallelDeflate>(level_, blockSize_, threads_);
        const ParallelDeflate::Result r =
            deflater_->deflate(source, [&](const char* data, size_t size) { append(data, size); }, report);
        e.crc = r.crc;
        e.size = r.size;
        e.compressedSize = r.compressedSize;
    } else {
        // Stored data is copied as is: its CRC-32 is accumulated from zlib's initial 0 over each
        // chunk, and compressed size equals size.
        std::vector<char> chunk(kCopyChunk);
        quint32 crc = 0;
        for (;;) {
            const size_t n = source(chunk.data(), chunk.size());
            if (n == 0) break;
            crc = quint32(crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), uInt(n)));
            append(chunk.data(), n);
            e.size += n;
            report(e.size);
        }
        e.crc = crc;
        e.compressedSize = e.size;
    }
    // A local header without room for 64-bit sizes cannot take them now.
    if (!e.zip64 && isZip64Entry(e)) throw ArchiveError(QStringLiteral("%1 在備份時變大了").arg(entryName));
    // The local header learns the checksum and the sizes.
    const QByteArray header = zipLocalHeader(e);
    // Bytes 14 to 25 are CRC, compressed size and size. For ZIP64 the sizes are the markers again
    // and the real ones follow the 30-byte fixed part, the name and the 4-byte tag and length:
    // name "a.txt" at offset 1000 puts the CRC at 1014 and the 64-bit sizes at 1039.
    writeAt(e.localOffset + 14, header.mid(14, 12));
    if (e.zip64) writeAt(e.localOffset + 30 + quint64(e.name.size()) + 4, header.right(16));
    // Kept for the central directory that finish writes.
    entries_.push_back(e);
    // A final report with both values equal marks the entry done.
    if (progress) progress(e.size, e.size);
}

void ZipWriter::finish() {
    // The directory starts at the next byte to be appended, so its size is how far offset_ grows.
    const quint64 directoryOffset = offset_;
    for (const ZipEntryInfo& e : entries_) {
        const QByteArray h = zipCentralHeader(e);
        append(h.constData(), size_t(h.size()));
    }
    const QByteArray end = zipEndRecords(entries_.size(), directoryOffset, offset_ - directoryOffset);
    append(end.constData(), size_t(end.size()));
    flushBuffer();
    // Unlike the writeback hints in flushBuffer, fsync waits until the data is on the disk; fd
    // stays open for the caller.
    if (::fsync(fd_) != 0) throw ArchiveError(systemError());
}

}  // namespace morvane
