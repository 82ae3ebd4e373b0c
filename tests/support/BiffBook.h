#pragma once
// .xls workbooks put together record by record, for the reader's tests: the
// workbook globals, then one substream a sheet, with each sheet's place
// filled into its BOUNDSHEET record.

#include "exchange/core/BiffRecords.h"
#include "exchange/core/CompoundFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace morvane::test {

inline QByteArray bytes(std::initializer_list<unsigned char> b) {
    QByteArray out;
    for (unsigned char c : b) out += char(c);
    return out;
}
inline QByteArray le16(quint16 v) { return bytes({quint8(v & 0xFF), quint8(v >> 8)}); }
inline QByteArray le32(quint32 v) { return le16(quint16(v & 0xFFFF)) + le16(quint16(v >> 16)); }
inline QByteArray f64(double v) {
    QByteArray b(8, '\0');
    std::memcpy(b.data(), &v, 8);
    return b;
}
inline QByteArray record(quint16 type, const QByteArray& body) { return le16(type) + le16(quint16(body.size())) + body; }
inline QByteArray at(int row, int col) { return le16(quint16(row)) + le16(quint16(col)) + le16(15); }
// A BIFF8 text: its length, the flag byte and its characters, two bytes
// each where one byte does not hold them all.
inline QByteArray unicodeText(const QString& s) {
    bool high = false;
    for (QChar c : s) high = high || c.unicode() > 0xFF;
    QByteArray b = le16(quint16(s.size())) + char(high ? 1 : 0);
    for (QChar c : s) b += high ? le16(c.unicode()) : QByteArray(1, char(c.unicode()));
    return b;
}

class BiffBook {
public:
    explicit BiffBook(bool biff8 = true) : biff8_(biff8) {}

    QByteArray globals;  // records between the BOF and the sheets' BOUNDSHEET records
    QByteArray tail;     // records after them (the shared strings)

    // Adds a sheet; its records go into the returned reference.
    QByteArray& addSheet(const QByteArray& name) {
        sheets_.push_back({name, {}});
        return sheets_.back().records;
    }

    QByteArray stream() const {
        QByteArray out = bof(0x0005) + globals;
        std::vector<qsizetype> offsetAt;
        for (const Sheet& s : sheets_) {
            offsetAt.push_back(out.size() + 4);
            QByteArray body = le32(0) + le16(0);
            body += char(s.name.size());
            if (biff8_) body += char(0);
            out += record(biff::kBoundSheet, body + s.name);
        }
        out += tail + record(biff::kEof, {});
        for (size_t i = 0; i < sheets_.size(); ++i) {
            const QByteArray place = le32(quint32(out.size()));
            std::memcpy(out.data() + offsetAt[i], place.constData(), 4);
            out += bof(0x0010) + sheets_[i].records + record(biff::kEof, {});
        }
        return out;
    }

    QByteArray file(const QString& streamName = QString()) const {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        WriteCompoundFile(buffer, stream(), streamName.isEmpty() ? QString(biff8_ ? "Workbook" : "Book") : streamName);
        return buffer.data();
    }

private:
    struct Sheet {
        QByteArray name;
        QByteArray records;
    };
    bool biff8_;
    std::vector<Sheet> sheets_;

    QByteArray bof(quint16 kind) const {
        QByteArray body = le16(biff8_ ? 0x0600 : 0x0500) + le16(kind) + le16(0x0DBB) + le16(0x07CC);
        if (biff8_) body += le32(0) + le32(6);
        return record(biff::kBof, body);
    }
};

// A Compound File whose one stream (under 4,096 bytes) lives in the mini
// stream, as some programs store a small workbook: FAT in sector 0, the
// directory in 1, the mini FAT in 2, the mini stream from 3 on.
inline QByteArray miniCompoundFile(const QByteArray& stream, const QString& name) {
    const quint32 end = 0xFFFFFFFE, freeSect = 0xFFFFFFFF;
    const int minis = int((stream.size() + 63) / 64);
    const int containerSectors = (minis * 64 + 511) / 512;
    QByteArray header = bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}) + QByteArray(16, '\0');
    header += le16(0x3E) + le16(3) + le16(0xFFFE) + le16(9) + le16(6) + QByteArray(6, '\0');
    header += le32(0) + le32(1) + le32(1) + le32(0) + le32(4096) + le32(2) + le32(1) + le32(end) + le32(0);
    header += le32(0);
    while (header.size() < 512) header += le32(freeSect);
    QByteArray fat = le32(0xFFFFFFFD) + le32(end) + le32(end);
    for (int i = 0; i < containerSectors; ++i) fat += le32(i + 1 < containerSectors ? quint32(4 + i) : end);
    while (fat.size() < 512) fat += le32(freeSect);
    auto entry = [](const QString& n, quint8 type, quint32 child, quint32 start, quint32 size) {
        QByteArray e;
        for (QChar c : n) e += le16(c.unicode());
        e += QByteArray(64 - e.size(), '\0');
        e += le16(quint16((n.size() + 1) * 2)) + char(type) + char(1) + le32(0xFFFFFFFF) + le32(0xFFFFFFFF) + le32(child);
        e += QByteArray(36, '\0') + le32(start) + le32(size) + le32(0);
        return e;
    };
    QByteArray dir = entry("Root Entry", 5, 1, 3, quint32(minis * 64)) + entry(name, 2, 0xFFFFFFFF, 0, quint32(stream.size()));
    dir += QByteArray(512 - dir.size(), '\0');
    QByteArray miniFat;
    for (int i = 0; i < minis; ++i) miniFat += le32(i + 1 < minis ? quint32(i + 1) : end);
    while (miniFat.size() < 512) miniFat += le32(freeSect);
    QByteArray container = stream + QByteArray(containerSectors * 512 - stream.size(), '\0');
    return header + fat + dir + miniFat + container;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

}  // namespace morvane::test
