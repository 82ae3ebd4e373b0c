#include "exchange/core/XlsWriter.h"

#include "exchange/core/BiffRecords.h"
#include "exchange/core/Bytes.h"

#include <algorithm>

namespace morvane {

namespace {

using namespace biff;

constexpr quint16 kCellXf = 15;       // the first cell format, after the 15 style formats

// Record builder: a record is its type, its body's length and its body.
struct Records : ByteWriter {
    // Starts a record; returns where it starts, for end().
    qsizetype begin(quint16 type) {
        const qsizetype at = out.size();
        u16(type);
        u16(0);
        return at;
    }
    void end(qsizetype at) {
        const auto len = quint16(out.size() - at - 4);
        out[at + 2] = char(len & 0xFF);
        out[at + 3] = char(len >> 8);
    }
    qsizetype used(qsizetype at) const { return out.size() - at - 4; }
};

bool needsHighBytes(const QString& s) {
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() > 0xFF; });
}

// Characters as written: one byte each when every one fits, else UTF-16LE.
void appendChars(Records& r, const QString& s, qsizetype from, qsizetype count, bool high) {
    const QChar* p = s.constData() + from;
    if (high) {
        for (qsizetype i = 0; i < count; ++i) r.u16(p[i].unicode());
    } else {
        for (qsizetype i = 0; i < count; ++i) r.u8(quint8(p[i].unicode()));
    }
}

void bof(Records& r, quint16 kind) {
    const qsizetype at = r.begin(kBof);
    r.u16(0x0600);  // BIFF8
    r.u16(kind);    // 0x0005 workbook globals, 0x0010 worksheet
    r.u16(0x0DBB);  // build
    r.u16(0x07CC);  // year
    r.u32(0);       // file history
    r.u32(0x06);    // lowest version that reads it
    r.end(at);
}

void eof(Records& r) { r.end(r.begin(kEof)); }

void font(Records& r) {
    const qsizetype at = r.begin(kFont);
    r.u16(200);     // 10 points, in twips
    r.u16(0);       // no attributes
    r.u16(0x7FFF);  // automatic colour
    r.u16(400);     // normal weight
    r.u16(0);       // no super- or subscript
    r.u8(0);        // no underline
    r.u8(0);        // family
    r.u8(0);        // character set
    r.u8(0);
    const QByteArray name = QByteArrayLiteral("Arial");
    r.u8(quint8(name.size()));
    r.u8(0);  // one byte per character
    r.out.append(name);
    r.end(at);
}

void xf(Records& r, bool style) {
    const qsizetype at = r.begin(kXf);
    r.u16(0);                         // font 0
    r.u16(0);                         // number format "General"
    r.u16(style ? 0xFFF5 : 0x0001);   // locked; a style format has no parent
    r.u8(0x20);                       // aligned to the bottom
    r.u8(0);                          // no rotation
    r.u8(0);                          // no indent
    r.u8(style ? 0 : 0xF8);           // a cell format states its own attributes
    r.u32(0);                         // no borders
    r.u32(0);
    r.u16(0x20C0);                    // default pattern colours
    r.end(at);
}

// The shared string table, continued over CONTINUE records. A string's header
// never splits; where its characters go on in the next record that record
// starts with the byte that says how they are stored. Records where every
// `step`-th string starts, for the EXTSST index, go to `marks` as
// (offset in `out`, offset inside its record including the header).
void sharedStrings(Records& r, const std::vector<QString>& strings, quint32 total, int step,
                   std::vector<std::pair<qsizetype, quint16>>& marks) {
    qsizetype at = r.begin(kSst);
    r.u32(total);
    r.u32(quint32(strings.size()));
    auto room = [&] { return kMaxRecordData - r.used(at); };
    auto next = [&] {
        r.end(at);
        at = r.begin(kContinue);
    };
    for (size_t i = 0; i < strings.size(); ++i) {
        const QString& s = strings[i];
        const bool high = needsHighBytes(s);
        const int width = high ? 2 : 1;
        if (room() < 3 + width) next();
        if (i % size_t(step) == 0) marks.emplace_back(r.out.size(), quint16(r.out.size() - at));
        r.u16(quint16(s.size()));
        r.u8(high ? 1 : 0);
        qsizetype done = 0;
        for (;;) {
            const qsizetype n = std::min<qsizetype>(s.size() - done, room() / width);
            appendChars(r, s, done, n, high);
            done += n;
            if (done >= s.size()) break;
            next();
            r.u8(high ? 1 : 0);
        }
    }
    r.end(at);
}

}  // namespace

XlsWriter::XlsWriter() = default;

void XlsWriter::setColumn(int col, int width, bool hidden) {
    columns_.erase(std::remove_if(columns_.begin(), columns_.end(), [col](const Column& c) { return c.col == col; }),
                   columns_.end());
    columns_.push_back({col, std::clamp(width, 0, 0xFFFF), hidden});
}

void XlsWriter::addText(int row, int col, const QString& text) {
    auto it = index_.constFind(text);
    quint32 isst;
    if (it == index_.constEnd()) {
        isst = quint32(strings_.size());
        strings_.push_back(text);
        index_.insert(text, isst);
    } else {
        isst = it.value();
    }
    Records r{cells_};
    const qsizetype at = r.begin(kLabelSst);
    r.u16(quint16(row));
    r.u16(quint16(col));
    r.u16(kCellXf);
    r.u32(isst);
    r.end(at);
    ++cellCount_;
    if (firstRow_ < 0) firstRow_ = row;
    lastRow_ = std::max(lastRow_, row);
    firstCol_ = firstCol_ < 0 ? col : std::min(firstCol_, col);
    lastCol_ = std::max(lastCol_, col);
}

QByteArray XlsWriter::workbookStream() const {
    QByteArray out;
    out.reserve(cells_.size() + 64 * qsizetype(strings_.size()) + 4096);
    Records r{out};

    // Workbook globals.
    bof(r, 0x0005);
    {
        const qsizetype at = r.begin(kCodePage);
        r.u16(1200);  // UTF-16
        r.end(at);
    }
    {
        const qsizetype at = r.begin(kWindow1);
        r.u16(0);
        r.u16(0);
        r.u16(0x3A5C);  // window size, in twips
        r.u16(0x23BE);
        r.u16(0x0038);  // scroll bars and sheet tabs shown
        r.u16(0);       // active sheet
        r.u16(0);       // first tab shown
        r.u16(1);       // sheets selected
        r.u16(0x0258);  // tab bar width
        r.end(at);
    }
    // Four fonts: readers count on font indexes 0 to 3 being present.
    for (int i = 0; i < 4; ++i) font(r);
    for (int i = 0; i < 15; ++i) xf(r, true);
    xf(r, false);
    {
        const qsizetype at = r.begin(kStyle);
        r.u16(0x8000);  // built-in style on format 0
        r.u8(0);        // "Normal"
        r.u8(0xFF);
        r.end(at);
    }
    qsizetype sheetOffsetAt;
    {
        const qsizetype at = r.begin(kBoundSheet);
        sheetOffsetAt = out.size();
        r.u32(0);  // where the sheet's BOF starts; set below
        r.u16(0);  // visible worksheet
        const QByteArray name = QByteArrayLiteral("Sheet1");
        r.u8(quint8(name.size()));
        r.u8(0);
        out.append(name);
        r.end(at);
    }
    const int step = std::max<int>(8, int(strings_.size() / 128) + 1);
    std::vector<std::pair<qsizetype, quint16>> marks;
    sharedStrings(r, strings_, cellCount_, step, marks);
    {
        const qsizetype at = r.begin(kExtSst);
        r.u16(quint16(step));
        for (const auto& [pos, inRecord] : marks) {
            r.u32(quint32(pos));
            r.u16(inRecord);
            r.u16(0);
        }
        r.end(at);
    }
    eof(r);

    const auto sheetStart = quint32(out.size());
    for (int i = 0; i < 4; ++i) out[sheetOffsetAt + i] = char((sheetStart >> (8 * i)) & 0xFF);

    // The sheet.
    bof(r, 0x0010);
    {
        const qsizetype at = r.begin(kDimensions);
        const bool any = cellCount_ > 0;
        r.u32(any ? quint32(firstRow_) : 0);
        r.u32(any ? quint32(lastRow_ + 1) : 0);
        r.u16(any ? quint16(firstCol_) : 0);
        r.u16(any ? quint16(lastCol_ + 1) : 0);
        r.u16(0);
        r.end(at);
    }
    std::vector<Column> columns = columns_;
    std::sort(columns.begin(), columns.end(), [](const Column& a, const Column& b) { return a.col < b.col; });
    for (const Column& c : columns) {
        const qsizetype at = r.begin(kColInfo);
        r.u16(quint16(c.col));
        r.u16(quint16(c.col));
        r.u16(quint16(c.width));
        r.u16(kCellXf);
        r.u16(c.hidden ? 0x0001 : 0);
        r.u16(0);
        r.end(at);
    }
    out.append(cells_);
    {
        const qsizetype at = r.begin(kWindow2);
        r.u16(0x06B6);  // grid lines, headers, zeros, outline; selected and shown
        r.u16(0);       // top row
        r.u16(0);       // left column
        r.u16(0x40);    // automatic grid line colour
        r.u16(0);
        r.u16(0);       // zoom: default
        r.u16(0);
        r.u32(0);
        r.end(at);
    }
    eof(r);
    return out;
}

}  // namespace morvane
