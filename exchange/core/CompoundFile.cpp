/*
 * Reads and writes OLE compound files, the container of .xls workbooks. The reader keeps a pointer
 * to the caller's buffer, checks the header, collects the FAT's sector numbers from the header and
 * the DIFAT chain, builds the FAT, and parses the directory chain into entries. stream() then
 * looks a name up among the root's children and returns the bytes either as a view into that
 * buffer or copied into the caller's storage, so both must outlive the view. The writer lays out a
 * single stream as the header, the stream's sectors, one directory sector, the FAT and then any
 * DIFAT sectors. Reading raises WorkbookError and writing raises ExportError.
 */
#include "exchange/core/CompoundFile.h"

#include "exchange/core/Bytes.h"
#include "exchange/core/SheetExport.h"
#include "exchange/core/Workbook.h"

#include <QIODevice>

#include <algorithm>

namespace morvane {

namespace {

// The header: signature, versions, sector sizes, then where the tables start.
constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Sector n starts at (n + 1) * sectorSize, so the header takes up the first sector-sized block,
// whether that block is 512 or 4096 bytes.
constexpr size_t kHeaderSize = 512;
constexpr size_t kAtByteOrder = 0x1C;
constexpr size_t kAtSectorShift = 0x1E;
constexpr size_t kAtMiniSectorShift = 0x20;
constexpr size_t kAtFatSectors = 0x2C;
constexpr size_t kAtDirectoryStart = 0x30;
constexpr size_t kAtMiniCutoff = 0x38;
constexpr size_t kAtMiniFatStart = 0x3C;
constexpr size_t kAtDifatStart = 0x44;
constexpr size_t kAtDifatSectors = 0x48;
constexpr size_t kAtHeaderFat = 0x4C;
// 0x4C + 109 * 4 = 512, so these ids fill the header to its end.
constexpr uint32_t kHeaderFatIds = 109;  // FAT sectors the header lists itself

// Directory entries: 128 bytes each.
constexpr size_t kEntrySize = 128;
constexpr size_t kAtNameLength = 64;
constexpr size_t kAtType = 66;
constexpr size_t kAtLeft = 68;
constexpr size_t kAtRight = 72;
constexpr size_t kAtChild = 76;
constexpr size_t kAtStart = 116;
constexpr size_t kAtSize = 120;
constexpr uint8_t kStreamEntry = 2;
constexpr uint8_t kRootEntry = 5;

// Special sector numbers in the tables.
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kNoStream = 0xFFFFFFFF;

constexpr uint32_t kMiniSectorSize = 64;
// Only the writer uses this value; the reader takes its cutoff from the header.
constexpr uint32_t kMiniStreamCutoff = 4096;

}  // namespace

// ---- reading -----------------------------------------------------------------

bool CompoundFileReader::hasSignature(const char* data, size_t size) {
    return size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

CompoundFileReader::CompoundFileReader(const char* data, size_t size)
    : data_(reinterpret_cast<const unsigned char*>(data)), size_(size) {
    // A buffer smaller than the 512-byte header is refused before any field is read.
    if (size_ < kHeaderSize || !hasSignature(data, size)) throw WorkbookError("不是完整的複合文件，檔頭不完整");
    if (ReadU16(data_ + kAtByteOrder) != 0xFFFE) throw WorkbookError("複合文件的檔頭已損壞");
    const uint16_t shift = ReadU16(data_ + kAtSectorShift);
    if ((shift != 9 && shift != 12) || ReadU16(data_ + kAtMiniSectorShift) != 6)
        throw WorkbookError("複合文件的磁區大小不受支援");
    sectorSize_ = 1u << shift;
    miniCutoff_ = ReadU32(data_ + kAtMiniCutoff);
    // Counts the sectors after the first block, rounded up so a partial last sector counts: 2600
    // bytes with 512-byte sectors gives ceil(2088 / 512) = 5. Each later read checks how many
    // bytes are actually there.
    const uint64_t sectors = size_ > sectorSize_ ? (size_ - sectorSize_ + sectorSize_ - 1) / sectorSize_ : 0;
    const uint32_t idsPerSector = sectorSize_ / 4;

    // Where the FAT's sectors are: the first 109 in the header, the rest in
    // a chain of DIFAT sectors, each ending with the number of the next.
    const uint32_t fatSectors = ReadU32(data_ + kAtFatSectors);
    // Limiting the count to the sectors the file has also bounds the reserve below and the size of
    // the FAT.
    if (fatSectors == 0 || fatSectors > sectors) throw WorkbookError("複合文件的配置表比檔案還大");
    std::vector<uint32_t> fatAt;
    fatAt.reserve(fatSectors);
    for (uint32_t i = 0; i < std::min(fatSectors, kHeaderFatIds); ++i) fatAt.push_back(ReadU32(data_ + kAtHeaderFat + 4 * i));
    uint32_t difat = ReadU32(data_ + kAtDifatStart);
    // Marks each DIFAT sector visited, so a chain that loops back on itself is refused instead of
    // running forever.
    std::vector<bool> seen(size_t(sectors), false);
    while (fatAt.size() < fatSectors) {
        if (difat >= sectors) throw WorkbookError("複合文件的配置表清單指向檔案以外");
        if (seen[difat]) throw WorkbookError("複合文件的配置表清單繞成迴圈");
        seen[difat] = true;
        const unsigned char* p = data_ + (uint64_t(difat) + 1) * sectorSize_;
        const size_t avail = std::min<uint64_t>(sectorSize_, size_ - (uint64_t(difat) + 1) * sectorSize_);
        // Only a DIFAT sector lying wholly inside the file is read.
        if (avail < sectorSize_) throw WorkbookError("複合文件的配置表清單超出檔案的結尾");
        // The last slot holds the next DIFAT sector rather than a FAT id, so a 512-byte sector
        // gives 127 ids.
        for (uint32_t i = 0; i + 1 < idsPerSector && fatAt.size() < fatSectors; ++i) fatAt.push_back(ReadU32(p + 4 * i));
        difat = ReadU32(p + 4 * (idsPerSector - 1));
    }

    // Prefilled with free ids, so the tail of a FAT sector that the file cuts short stays free.
    fat_.assign(size_t(fatSectors) * idsPerSector, kFreeSect);
    for (uint32_t i = 0; i < fatSectors; ++i) {
        const uint32_t s = fatAt[i];
        if (s >= sectors) throw WorkbookError("複合文件的配置表指向檔案以外");
        const uint64_t at = (uint64_t(s) + 1) * sectorSize_;
        // Counts only the whole 4-byte ids present in this sector's bytes.
        const size_t avail = size_t(std::min<uint64_t>(sectorSize_, size_ - at)) / 4;
        for (size_t k = 0; k < avail; ++k) fat_[size_t(i) * idsPerSector + k] = ReadU32(data_ + at + 4 * k);
    }

    // The directory, a chain of its own as long as it goes.
    std::string dir;
    // A length of 0 reads the whole chain, so the directory is as long as its chain goes.
    readChain(ReadU32(data_ + kAtDirectoryStart), 0, dir);
    const bool version3 = sectorSize_ == 512;
    for (size_t at = 0; at + kEntrySize <= dir.size(); at += kEntrySize) {
        const auto* e = reinterpret_cast<const unsigned char*>(dir.data()) + at;
        Entry entry;
        // The name field is 64 bytes, so at most 32 UTF-16 units are kept, and reading stops at
        // the first NUL.
        const uint16_t nameBytes = std::min<uint16_t>(ReadU16(e + kAtNameLength), 64);
        for (uint16_t i = 0; i + 1 < nameBytes; i += 2) {
            const char16_t c = char16_t(ReadU16(e + i));
            if (c == 0) break;
            entry.name.push_back(c);
        }
        entry.type = e[kAtType];
        entry.left = ReadU32(e + kAtLeft);
        entry.right = ReadU32(e + kAtRight);
        entry.child = ReadU32(e + kAtChild);
        entry.start = ReadU32(e + kAtStart);
        // Version 3 files may leave garbage in the size's high half.
        entry.size = version3 ? ReadU32(e + kAtSize) : ReadU64(e + kAtSize);
        entries_.push_back(std::move(entry));
    }
    // stream() starts from entries_[0].child, so entry 0 must exist and be the root.
    if (entries_.empty() || entries_[0].type != kRootEntry) throw WorkbookError("複合文件沒有根目錄");
}

// The sectors of a chain in `table`, enough for `units` of them, or the
// whole chain when units is 0.
std::vector<uint32_t> CompoundFileReader::chain(const std::vector<uint32_t>& table, uint32_t start, uint64_t units) const {
    std::vector<uint32_t> out;
    // The reserve is capped by the table's size, so a huge claimed length cannot force a huge
    // allocation.
    out.reserve(size_t(std::min<uint64_t>(units ? units : 16, table.size())));
    std::vector<bool> seen(table.size(), false);
    uint32_t at = start;
    while (units == 0 || out.size() < units) {
        // An end mark is normal when the whole chain is wanted, but it is an error when fewer
        // sectors were found than were asked for.
        if (at == kEndOfChain) {
            if (units == 0) break;
            throw WorkbookError("複合文件的資料流比它的磁區鏈結長，檔案不完整");
        }
        if (at >= table.size()) throw WorkbookError("複合文件的磁區鏈結指向檔案以外");
        // A sector met twice means a loop; a chain longer than units simply stops once enough
        // sectors are collected.
        if (seen[at]) throw WorkbookError("複合文件的磁區鏈結繞成迴圈");
        seen[at] = true;
        out.push_back(at);
        at = table[at];
    }
    return out;
}

void CompoundFileReader::readChain(uint32_t start, uint64_t bytes, std::string& out) const {
    // Checked before the chain is walked and again once a length of 0 has become whole sectors.
    if (bytes > size_) throw WorkbookError("複合文件的資料流比檔案還大");
    const std::vector<uint32_t> ids = chain(fat_, start, bytes ? (bytes + sectorSize_ - 1) / sectorSize_ : 0);
    if (bytes == 0) bytes = uint64_t(ids.size()) * sectorSize_;
    if (bytes > size_) throw WorkbookError("複合文件的資料流比檔案還大");
    out.clear();
    out.reserve(size_t(bytes));
    for (uint32_t id : ids) {
        const uint64_t at = (uint64_t(id) + 1) * sectorSize_;
        // Only the last sector may be partial: 1000 bytes take 512 and then 488.
        const uint64_t want = std::min<uint64_t>(sectorSize_, bytes - out.size());
        if (at >= size_ || size_ - at < want) throw WorkbookError("複合文件的磁區鏈結指向檔案以外");
        out.append(reinterpret_cast<const char*>(data_ + at), size_t(want));
    }
}

// Names match ignoring case for a to z only; any other character must be equal as it stands.
bool CompoundFileReader::stream(std::u16string_view name, std::string_view& bytes, std::string& storage) const {
    auto same = [&](const std::u16string& a) {
        if (a.size() != name.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
            if (fold(a[i]) != fold(name[i])) return false;
        }
        return true;
    };
    // The root's children form a tree through their left and right links.
    const Entry* found = nullptr;
    std::vector<bool> seen(entries_.size(), false);
    std::vector<uint32_t> todo{entries_[0].child};
    // A depth-first walk with its own stack follows only left and right links, so only the root's
    // direct children are searched, and seen refuses a tree that loops.
    while (!todo.empty() && !found) {
        const uint32_t i = todo.back();
        todo.pop_back();
        if (i == kNoStream) continue;
        if (i >= entries_.size()) throw WorkbookError("複合文件的目錄指向不存在的項目");
        if (seen[i]) throw WorkbookError("複合文件的目錄繞成迴圈");
        seen[i] = true;
        const Entry& e = entries_[i];
        if (e.type == kStreamEntry && same(e.name)) found = &e;
        todo.push_back(e.left);
        todo.push_back(e.right);
    }
    if (!found) return false;
    // An empty stream returns an empty view without touching any chain.
    if (found->size == 0) {
        bytes = std::string_view();
        return true;
    }

    // Streams at or above the header's cutoff live in ordinary sectors through the FAT.
    if (found->size >= miniCutoff_) {
        if (found->size > size_) throw WorkbookError("複合文件的資料流比檔案還大");
        const std::vector<uint32_t> ids = chain(fat_, found->start, (found->size + sectorSize_ - 1) / sectorSize_);
        bool contiguous = true;
        for (size_t i = 1; i < ids.size() && contiguous; ++i) contiguous = ids[i] == ids[i - 1] + 1;
        const uint64_t at = ids.empty() ? 0 : (uint64_t(ids[0]) + 1) * sectorSize_;
        // When the sectors run consecutively and lie inside the buffer, the view points straight
        // into it and storage is left untouched.
        if (contiguous && !ids.empty() && at <= size_ && size_ - at >= found->size) {
            bytes = std::string_view(reinterpret_cast<const char*>(data_ + at), size_t(found->size));
            return true;
        }
        // Otherwise the bytes are copied into storage, and the view refers to that storage.
        readChain(found->start, found->size, storage);
        bytes = storage;
        return true;
    }

    // A small stream lives in mini sectors of 64 bytes inside the root's
    // stream, chained through the mini FAT.
    std::string mini, miniFatBytes;
    // The mini stream is the root entry's own stream; the mini FAT is read as a whole chain.
    readChain(entries_[0].start, entries_[0].size, mini);
    readChain(ReadU32(data_ + kAtMiniFatStart), 0, miniFatBytes);
    std::vector<uint32_t> miniFat(miniFatBytes.size() / 4);
    for (size_t i = 0; i < miniFat.size(); ++i) miniFat[i] = ReadU32(reinterpret_cast<const unsigned char*>(miniFatBytes.data()) + 4 * i);
    const std::vector<uint32_t> ids =
        chain(miniFat, found->start, (found->size + kMiniSectorSize - 1) / kMiniSectorSize);
    storage.clear();
    for (uint32_t id : ids) {
        // A mini sector id is an offset in 64-byte steps within the mini stream.
        const uint64_t at = uint64_t(id) * kMiniSectorSize;
        const uint64_t want = std::min<uint64_t>(kMiniSectorSize, found->size - storage.size());
        if (at >= mini.size() || mini.size() - at < want) throw WorkbookError("複合文件的迷你磁區指向迷你資料流以外");
        storage.append(mini, size_t(at), size_t(want));
    }
    bytes = storage;
    return true;
}

// ---- writing -----------------------------------------------------------------

namespace {

// Rounds up: 1000 bytes in 512-byte sectors give 2.
quint32 sectorsFor(quint64 bytes, quint64 per) { return quint32((bytes + per - 1) / per); }

// Writes one 128-byte entry: 64 name bytes, 2 for the length, 1 each for type and colour, 12 for
// the three links, 36 zeroed, then start, the low size and the high size. The length counts the
// terminator in bytes: "Root Entry" gives (10 + 1) * 2 = 22.
void directoryEntry(ByteWriter& r, const QString& name, quint8 type, quint32 child, quint32 start, quint32 size) {
    const qsizetype from = r.out.size();
    for (QChar c : name) r.u16(c.unicode());
    r.out.append(QByteArray(qsizetype(kAtNameLength) - (r.out.size() - from), '\0'));
    r.u16(name.isEmpty() ? 0 : quint16((name.size() + 1) * 2));
    r.u8(type);
    r.u8(1);  // black
    r.u32(kNoStream);
    r.u32(kNoStream);
    r.u32(child);
    r.out.append(QByteArray(16 + 4 + 8 + 8, '\0'));  // class id, state, times
    r.u32(start);
    r.u32(size);
    r.u32(0);
}

void put(QIODevice& out, const QByteArray& bytes) {
    // A short write is treated as a failure, not retried.
    if (out.write(bytes) != bytes.size()) throw ExportError(QStringLiteral("無法寫入檔案：%1").arg(out.errorString()));
}

}  // namespace

void WriteCompoundFile(QIODevice& out, const QByteArray& workbookStream, const QString& streamName) {
    constexpr quint32 kSectorSize = 512;
    constexpr quint32 kIdsPerSector = kSectorSize / 4;
    // A stream below the cutoff would belong in the mini stream; padding the
    // workbook (readers stop at its EOF record) keeps it in ordinary sectors.
    const quint64 streamSize = std::max<quint64>(quint64(workbookStream.size()), kMiniStreamCutoff);
    // Keeps the sector count and the 32-bit size written into the directory in range.
    if (streamSize > 0x7FFFFE00ull) throw ExportError(QStringLiteral("匯出的資料太大，無法存成 .xls 檔案。"));
    const quint32 streamSectors = sectorsFor(streamSize, kSectorSize);
    const quint32 dirSectors = 1;
    quint32 fatSectors = 1, difatSectors = 0;
    // The FAT must also cover its own sectors and the DIFAT's, so the counts are recomputed until
    // they stop changing. For 100,000 bytes there are 196 stream sectors; 196 + 1 + 1 = 198 gives
    // f = 2, and 199 again gives 2, so the loop settles at 2 FAT sectors and no DIFAT.
    for (;;) {
        const quint32 total = streamSectors + dirSectors + fatSectors + difatSectors;
        const quint32 f = sectorsFor(total, kIdsPerSector);
        const quint32 d = f > kHeaderFatIds ? sectorsFor(f - kHeaderFatIds, kIdsPerSector - 1) : 0;
        if (f == fatSectors && d == difatSectors) break;
        fatSectors = f;
        difatSectors = d;
    }
    // Stream sectors come first from 0, then the directory, the FAT and the DIFAT; in the example
    // above these start at 196, 197 and 199.
    const quint32 dirStart = streamSectors;
    const quint32 fatStart = dirStart + dirSectors;
    const quint32 difatStart = fatStart + fatSectors;

    QByteArray header;
    ByteWriter h{header};
    header.append(reinterpret_cast<const char*>(kSignature), sizeof kSignature);
    header.append(QByteArray(16, '\0'));
    h.u16(0x003E);  // minor version
    h.u16(0x0003);  // major version 3: 512-byte sectors
    h.u16(0xFFFE);  // little-endian
    h.u16(9);       // sector size 2^9
    h.u16(6);       // mini sector size 2^6
    header.append(QByteArray(6, '\0'));
    h.u32(0);  // directory sectors: not counted in version 3
    h.u32(fatSectors);
    h.u32(dirStart);
    h.u32(0);  // transaction signature
    h.u32(kMiniStreamCutoff);
    h.u32(kEndOfChain);  // no mini FAT
    h.u32(0);
    h.u32(difatSectors ? difatStart : kEndOfChain);
    h.u32(difatSectors);
    // The header names the first 109 FAT sectors and marks its other slots free.
    for (quint32 i = 0; i < kHeaderFatIds; ++i) h.u32(i < fatSectors ? fatStart + i : kFreeSect);
    put(out, header);

    put(out, workbookStream);
    // Pads to whole sectors, which also fills out a small workbook: 1000 bytes become 4096, that
    // is 8 sectors and 3096 zero bytes.
    const quint64 padding = quint64(streamSectors) * kSectorSize - quint64(workbookStream.size());
    if (padding) put(out, QByteArray(qsizetype(padding), '\0'));

    QByteArray dir;
    ByteWriter d{dir};
    // The root has no mini stream (end mark, size 0), and its child is entry 1, the workbook
    // stream.
    directoryEntry(d, QStringLiteral("Root Entry"), kRootEntry, 1, kEndOfChain, 0);
    // The size recorded is the padded size, and the name is cut to 31 units so that it and its
    // terminator fit the 64-byte field.
    directoryEntry(d, streamName.left(31), kStreamEntry, kNoStream, 0, quint32(streamSize));
    // Two empty entries fill the one directory sector: 4 * 128 = 512.
    for (int i = 0; i < 2; ++i) directoryEntry(d, QString(), 0, kNoStream, 0, 0);
    put(out, dir);

    QByteArray fat;
    fat.reserve(qsizetype(fatSectors) * kSectorSize);
    ByteWriter f{fat};
    // The stream's chain runs through consecutive sectors, so the reader above can return it as a
    // view without copying.
    for (quint32 s = 0; s < streamSectors; ++s) f.u32(s + 1 < streamSectors ? s + 1 : kEndOfChain);
    f.u32(kEndOfChain);  // the directory's one sector
    for (quint32 s = 0; s < fatSectors; ++s) f.u32(kFatSect);
    for (quint32 s = 0; s < difatSectors; ++s) f.u32(kDifSect);
    while (fat.size() < qsizetype(fatSectors) * kSectorSize) f.u32(kFreeSect);
    put(out, fat);

    // FAT sectors past the header's 109 are listed in DIFAT sectors, 127 each
    // and the next DIFAT sector's number last.
    QByteArray difat;
    ByteWriter x{difat};
    // Ids pick up where the header's 109 end, 127 to each DIFAT sector, with the slots past
    // fatSectors marked free.
    for (quint32 s = 0; s < difatSectors; ++s) {
        for (quint32 i = 0; i < kIdsPerSector - 1; ++i) {
            const quint32 fatIndex = kHeaderFatIds + s * (kIdsPerSector - 1) + i;
            x.u32(fatIndex < fatSectors ? fatStart + fatIndex : kFreeSect);
        }
        x.u32(s + 1 < difatSectors ? difatStart + s + 1 : kEndOfChain);
    }
    if (!difat.isEmpty()) put(out, difat);
}

}  // namespace morvane
