#pragma once
// The Compound File container of .xls workbooks: a small file system of
// fixed-size sectors chained through an allocation table (the FAT), with a
// directory of named streams. The .xls writer and reader share it.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

namespace morvane {

// Writes a Compound File (version 3, 512-byte sectors) holding one stream
// with the given bytes, named "Workbook" as an Excel 97 workbook's is.
// Raises ExportError when the device refuses a write.
void WriteCompoundFile(QIODevice& out, const QByteArray& workbookStream,
                       const QString& streamName = QStringLiteral("Workbook"));

// A Compound File held in memory (versions 3 and 4, streams in ordinary and
// in mini sectors). Every chain is checked: one that loops, leaves the file
// or ends before its stream does raises WorkbookError.
class CompoundFileReader {
public:
    static bool hasSignature(const char* data, size_t size);

    CompoundFileReader(const char* data, size_t size);
    // The stream of this name directly under the root storage (names compare
    // without case). Its bytes are a view into the file where its sectors
    // follow each other, else copied into `storage`. False when there is none.
    bool stream(std::u16string_view name, std::string_view& bytes, std::string& storage) const;

private:
    struct Entry {
        std::u16string name;
        uint8_t type = 0;
        uint32_t left = 0, right = 0, child = 0, start = 0;
        uint64_t size = 0;
    };
    const unsigned char* data_;
    size_t size_;
    uint32_t sectorSize_ = 512;
    uint32_t miniCutoff_ = 4096;
    std::vector<uint32_t> fat_;
    std::vector<Entry> entries_;

    std::vector<uint32_t> chain(const std::vector<uint32_t>& table, uint32_t start, uint64_t units) const;
    void readChain(uint32_t start, uint64_t bytes, std::string& out) const;
};

}  // namespace morvane
