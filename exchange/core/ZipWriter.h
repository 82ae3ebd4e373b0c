#pragma once
// A ZIP archive written straight into an open file: each entry's local
// header, its data (stored, or deflated on all cores), then the header's
// checksum and sizes filled in place, and at the end the central directory.
// Entry names are UTF-8 with the language-encoding flag set. Sizes and
// offsets past 4 GiB and more than 65,534 entries use the ZIP64 records.
// Whether an entry is a ZIP64 one is decided once, when its local header is
// written, and both its headers then carry the ZIP64 field and version 4.5.

#include "exchange/core/ParallelDeflate.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace morvane {

// What a header says of one entry.
struct ZipEntryInfo {
    QByteArray name;  // UTF-8
    quint16 method = 0;  // 0 stored, 8 deflated
    quint16 flags = 0x0800;
    quint16 dosTime = 0;
    quint16 dosDate = 0;
    quint32 crc = 0;
    quint64 compressedSize = 0;
    quint64 size = 0;
    quint64 localOffset = 0;
    quint32 mode = 0100644;  // Unix file type and permissions
    // Chosen before the sizes are known, for an entry that may pass 4 GiB.
    bool zip64 = false;
};

// Whether the entry's headers carry the ZIP64 field: it was chosen for it,
// or a size or its offset does not fit in 32 bits.
bool isZip64Entry(const ZipEntryInfo& entry);
// The local header; a ZIP64 entry has both sizes in the ZIP64 field.
QByteArray zipLocalHeader(const ZipEntryInfo& entry);
// The central directory header; a ZIP64 entry has both sizes in the ZIP64
// field, and the offset too when it passes 4 GiB.
QByteArray zipCentralHeader(const ZipEntryInfo& entry);
// The end records after a central directory of `entries` headers.
QByteArray zipEndRecords(quint64 entries, quint64 directoryOffset, quint64 directorySize);

class ZipWriter {
public:
    // The bytes of the entry done so far, and its size as known.
    using Progress = std::function<void(quint64 position, quint64 size)>;
    // Fills data with up to size bytes of an entry; 0 at its end. Raises.
    using Source = std::function<size_t(char* data, size_t size)>;

    // Writes from the current position of the open file fd (the start of a
    // new file), which stays the caller's.
    // deflateLevel 1 to 9; blockSize and threads as ParallelDeflate takes them.
    explicit ZipWriter(int fd, int deflateLevel, size_t blockSize = ParallelDeflate::kDefaultBlockSize,
                       int threads = 0);
    ~ZipWriter();

    // Adds the whole file at sourcePath as entryName. A path that is not a
    // regular file (links followed) is neither opened in a way that can wait
    // nor added: the result is then false. Raises ArchiveError.
    bool addFile(const QString& sourcePath, const QString& entryName, bool deflated, const Progress& progress = {});
    // Adds the bytes read from source as entryName; expectedSize is what the
    // source is believed to hold (a ZIP64 entry from 0xF0000000 bytes on).
    // Raises ArchiveError, also when an entry not made ZIP64 outgrows 4 GiB.
    void addEntry(const QString& entryName, quint64 expectedSize, const QDateTime& modified, quint32 mode,
                  const Source& source, bool deflated, const Progress& progress = {});
    // Writes the central directory and the end records and flushes the file
    // to the disk. Raises ArchiveError.
    void finish();

    const std::vector<ZipEntryInfo>& entries() const { return entries_; }

private:
    void append(const char* data, size_t size);
    void flushBuffer();
    void writeAt(quint64 offset, const QByteArray& bytes);

    int fd_;
    std::unique_ptr<ParallelDeflate> deflater_;
    int level_;
    size_t blockSize_;
    int threads_;
    std::vector<ZipEntryInfo> entries_;
    std::vector<char> buffer_;
    quint64 offset_ = 0;        // bytes of the archive so far, buffered ones included
    quint64 syncedUpTo_ = 0;    // the disk has been asked to write up to here
};

}  // namespace morvane
