#pragma once
// Little-endian numbers in the binary formats of .xls workbooks and their
// container: read from bytes, written into a QByteArray.

#include <QByteArray>

#include <cstdint>
#include <cstring>

namespace morvane {

inline uint16_t ReadU16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t ReadU32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t ReadU64(const unsigned char* p) { return ReadU32(p) | (uint64_t(ReadU32(p + 4)) << 32); }
inline double ReadF64(const unsigned char* p) {
    const uint64_t bits = ReadU64(p);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

struct ByteWriter {
    QByteArray& out;

    void u8(quint8 v) { out.append(char(v)); }
    void u16(quint16 v) {
        const char b[2] = {char(v & 0xFF), char(v >> 8)};
        out.append(b, 2);
    }
    void u32(quint32 v) {
        const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
        out.append(b, 4);
    }
};

}  // namespace morvane
