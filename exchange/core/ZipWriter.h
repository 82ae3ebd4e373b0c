#pragma once
// A ZIP archive written straight into an open file: each entry's local
// header, its data (stored, or deflated on all cores), then the header's
// checksum and sizes filled in place, and at the end the central directory.
// Entry names are UTF-8 with the language-encoding flag set. Sizes and
// offsets past 4 GiB and more than 65,534 entries use the ZIP64 records.

#include "exchange/core/ParallelDeflate.h"

#include <QByteArray>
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
};

// The local header; zip64 gives it the ZIP64 field for both sizes (chosen
// before the sizes are known, for entries that may pass 4 GiB).
QByteArray zipLocalHeader(const ZipEntryInfo& entry, bool zip64);
// The central directory header, with the ZIP64 field for whatever overflows.
QByteArray zipCentralHeader(const ZipEntryInfo& entry);
// The end records after a central directory of `entries` headers.
QByteArray zipEndRecords(quint64 entries, quint64 directoryOffset, quint64 directorySize);

class ZipWriter {
public:
    // The bytes of the entry done so far, and its size as known.
    using Progress = std::function<void(quint64 position, quint64 size)>;

    // Writes at the start of the open file fd, which stays the caller's.
    // deflateLevel 1 to 9; blockSize and threads as ParallelDeflate takes them.
    explicit ZipWriter(int fd, int deflateLevel, size_t blockSize = ParallelDeflate::kDefaultBlockSize,
                       int threads = 0);
    ~ZipWriter();

    // Adds the whole file at sourcePath as entryName. Raises ArchiveError.
    void addFile(const QString& sourcePath, const QString& entryName, bool deflated, const Progress& progress = {});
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
