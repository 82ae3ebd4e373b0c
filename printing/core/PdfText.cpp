#include "printing/core/PdfText.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QSaveFile>
#include <QSet>
#include <QTransform>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <array>
#include <memory>
#include <tuple>
#include <vector>
#include <utility>

namespace morvane {

namespace {

// CJK radicals-supplement characters that the CJK fonts draw with the glyph
// of a unified ideograph (the Kangxi radicals all decompose to theirs).
constexpr std::array<std::pair<char32_t, char32_t>, 49> kSupplement{{
    {0x2E82, 0x4E5B}, {0x2E83, 0x4E5A}, {0x2E85, 0x4EBB}, {0x2E89, 0x5202}, {0x2E8B, 0x353E}, {0x2E8F, 0x5C23},
    {0x2E90, 0x5C22}, {0x2E92, 0x5DF3}, {0x2E93, 0x5E7A}, {0x2E94, 0x5F51}, {0x2E96, 0x5FC4}, {0x2E98, 0x624C},
    {0x2E99, 0x6535}, {0x2E9E, 0x6B7A}, {0x2E9F, 0x6BCD}, {0x2EA0, 0x6C11}, {0x2EA1, 0x6C35}, {0x2EA3, 0x706C},
    {0x2EA6, 0x4E2C}, {0x2EA8, 0x72AD}, {0x2EAD, 0x793B}, {0x2EAF, 0x7CF9}, {0x2EB0, 0x7E9F}, {0x2EB1, 0x7F53},
    {0x2EB9, 0x8002}, {0x2EBA, 0x8080}, {0x2EC2, 0x8864}, {0x2EC5, 0x89C1}, {0x2EC8, 0x8BA0}, {0x2EC9, 0x8D1D},
    {0x2ECB, 0x8F66}, {0x2ECE, 0x8FB6}, {0x2ED0, 0x9485}, {0x2ED1, 0x9577}, {0x2ED2, 0x9578}, {0x2ED3, 0x957F},
    {0x2ED4, 0x95E8}, {0x2ED6, 0x961D}, {0x2ED9, 0x97E6}, {0x2EDA, 0x9875}, {0x2EDB, 0x98CE}, {0x2EDC, 0x98DE},
    {0x2EE0, 0x9963}, {0x2EE2, 0x9A6C}, {0x2EE5, 0x9C7C}, {0x2EE6, 0x9E1F}, {0x2EE7, 0x5364}, {0x2EEB, 0x6589},
    {0x2EF2, 0x4E80},
}};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// `v` (at most 0xFFFF) as the four upper-case hex digits of a map's code.
QByteArray hex4(uint v) { return QByteArray::number(v, 16).toUpper().rightJustified(4, '0'); }

// A four-digit code in angle brackets at `pos` ("<2F29>"): its value, or -1.
int fourDigitCode(const QByteArray& pdf, qsizetype pos) {
    if (pos + 5 >= pdf.size() || pdf[pos] != '<' || pdf[pos + 5] != '>') return -1;
    int v = 0;
    for (int i = 1; i <= 4; ++i) {
        const int d = hexValue(pdf[pos + i]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// Replaces the destination code at `pos` when it is a radical, or a control
// code (Qt maps the blank glyph back to the tab) with the space.
int mendCode(QByteArray& pdf, qsizetype pos) {
    const int cp = fourDigitCode(pdf, pos);
    if (cp < 0) return 0;
    const char32_t to = cp > 0 && cp < 0x20 ? U' ' : ideographForRadical(char32_t(cp));
    if (!to || to > 0xFFFF) return 0;
    pdf.replace(pos + 1, 4, hex4(to));
    return 1;
}

// The position of the next token of a map section: "<...>", "[" or "]";
// -1 at `end`.
qsizetype nextToken(const QByteArray& pdf, qsizetype pos, qsizetype end) {
    for (; pos < end; ++pos) {
        const char c = pdf[pos];
        if (c == '<' || c == '[' || c == ']') return pos;
    }
    return -1;
}

qsizetype tokenEnd(const QByteArray& pdf, qsizetype pos, qsizetype end) {
    if (pdf[pos] != '<') return pos + 1;
    const qsizetype close = pdf.indexOf('>', pos);
    return close < 0 || close > end ? end : close + 1;
}

// "n beginbfchar <src> <dst> ... endbfchar": every second code is a destination.
int mendCharSection(QByteArray& pdf, qsizetype pos, qsizetype end) {
    int changed = 0;
    bool destination = false;
    while ((pos = nextToken(pdf, pos, end)) >= 0) {
        if (destination) changed += mendCode(pdf, pos);
        destination = !destination;
        pos = tokenEnd(pdf, pos, end);
    }
    return changed;
}

// "n beginbfrange <lo> <hi> [<dst> ...] ... endbfrange" or "<lo> <hi> <first>".
// Only the codes of the listed form are mended: a range that counts up from
// its first code stands for a run of ten or more consecutive characters, which
// radicals never form in running text.
int mendRangeSection(QByteArray& pdf, qsizetype pos, qsizetype end) {
    int changed = 0;
    int field = 0;  // 0 lo, 1 hi, 2 destination
    bool inList = false;
    while ((pos = nextToken(pdf, pos, end)) >= 0) {
        const char c = pdf[pos];
        if (inList) {
            if (c == ']') {
                inList = false;
                field = 0;
            } else if (c == '<') {
                changed += mendCode(pdf, pos);
            }
        } else if (field < 2) {
            ++field;
        } else {
            if (c == '[') inList = true;
            else field = 0;
        }
        pos = tokenEnd(pdf, pos, end);
    }
    return changed;
}

int mendSections(QByteArray& pdf, const QByteArray& begin, const QByteArray& endWord,
                 int (*mend)(QByteArray&, qsizetype, qsizetype)) {
    int changed = 0;
    qsizetype pos = 0;
    while ((pos = pdf.indexOf(begin, pos)) >= 0) {
        const qsizetype start = pos + begin.size();
        const qsizetype end = pdf.indexOf(endWord, start);
        if (end < 0) break;
        changed += mend(pdf, start, end);
        pos = end + endWord.size();
    }
    return changed;
}


// ---- completing the maps: the PDF's objects -------------------------------------------------

bool isPdfSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool isPdfDelimiter(char c) {
    return isPdfSpace(c) || c == '/' || c == '[' || c == ']' || c == '<' || c == '>' || c == '(' || c == ')';
}

// Reads a non-negative decimal number at `pos` (after blanks); -1 when there is none.
qint64 readNumber(const QByteArray& d, qsizetype& pos, qsizetype end) {
    while (pos < end && isPdfSpace(d[pos])) ++pos;
    qint64 v = -1;
    for (; pos < end && d[pos] >= '0' && d[pos] <= '9'; ++pos) {
        v = (v < 0 ? 0 : v * 10) + (d[pos] - '0');
        if (v > (qint64(1) << 40)) return -1;
    }
    return v;
}

// The position just after `key` in `dict` where it stands as a whole name; -1 when absent.
qsizetype findKey(const QByteArray& dict, const char* key) {
    const QByteArray k(key);
    for (qsizetype at = dict.indexOf(k); at >= 0; at = dict.indexOf(k, at + 1)) {
        const qsizetype after = at + k.size();
        if (after >= dict.size() || isPdfDelimiter(dict[after])) return after;
    }
    return -1;
}

// "/Key N G R" (or "/Key [N G R]"): N, or -1.
int refValue(const QByteArray& dict, const char* key) {
    qsizetype pos = findKey(dict, key);
    if (pos < 0) return -1;
    while (pos < dict.size() && (isPdfSpace(dict[pos]) || dict[pos] == '[')) ++pos;
    const qint64 num = readNumber(dict, pos, dict.size());
    const qint64 gen = readNumber(dict, pos, dict.size());
    while (pos < dict.size() && isPdfSpace(dict[pos])) ++pos;
    if (num < 0 || gen < 0 || num > (1 << 24) || pos >= dict.size() || dict[pos] != 'R') return -1;
    return int(num);
}

bool hasName(const QByteArray& dict, const char* key, const char* name) {
    qsizetype pos = findKey(dict, key);
    if (pos < 0) return false;
    while (pos < dict.size() && isPdfSpace(dict[pos])) ++pos;
    const QByteArray n(name);
    const qsizetype after = pos + n.size();
    return dict.mid(pos, n.size()) == n && (after >= dict.size() || isPdfDelimiter(dict[after]));
}

// The objects of a PDF through its cross-reference tables (classic tables,
// as Qt writes them, following /Prev).
class PdfObjects {
public:
    static constexpr qsizetype kLongestDictionary = 1 << 20;

    explicit PdfObjects(const QByteArray& pdf) : d(pdf) {}

    bool read() {
        const qsizetype sx = d.lastIndexOf("startxref");
        if (sx < 0) return false;
        qsizetype pos = sx + 9;
        qint64 section = readNumber(d, pos, d.size());
        startxref = section;
        for (int hops = 0; section >= 0 && hops < 32; ++hops) {
            const qint64 prev = readSection(section);
            if (prev == -2) return false;
            section = prev;
        }
        return size > 0 && !root.isEmpty();
    }

    // The dictionary of object `num` ("<< ... >>"); empty when it has none.
    QByteArray dict(int num, qsizetype* after = nullptr) const {
        qsizetype pos = body(num);
        if (pos < 0) return {};
        while (pos < d.size() && isPdfSpace(d[pos])) ++pos;
        if (d.mid(pos, 2) != "<<") return {};
        const qsizetype start = pos;
        const qsizetype end = std::min(d.size(), start + kLongestDictionary);
        int depth = 0;
        while (pos + 1 < end) {
            const char c = d[pos];
            if (c == '(') {  // a string: skip it, escapes included
                int paren = 0;
                for (; pos < end; ++pos) {
                    if (d[pos] == '\\') ++pos;
                    else if (d[pos] == '(') ++paren;
                    else if (d[pos] == ')' && --paren == 0) break;
                }
                ++pos;
            } else if (c == '<' && d[pos + 1] == '<') {
                ++depth;
                pos += 2;
            } else if (c == '>' && d[pos + 1] == '>') {
                pos += 2;
                if (--depth == 0) {
                    if (after) *after = pos;
                    return d.mid(start, pos - start);
                }
            } else {
                ++pos;
            }
        }
        return {};
    }

    // The data of stream object `num`, inflated when it is Flate-encoded;
    // empty when it cannot be read or would exceed `limit` bytes.
    QByteArray stream(int num, qsizetype limit) const {
        qsizetype pos = 0;
        const QByteArray dic = dict(num, &pos);
        if (dic.isEmpty()) return {};
        while (pos < d.size() && isPdfSpace(d[pos])) ++pos;
        if (d.mid(pos, 6) != "stream") return {};
        pos += 6;
        if (pos < d.size() && d[pos] == '\r') ++pos;
        if (pos < d.size() && d[pos] == '\n') ++pos;
        qint64 length = -1;
        const int lengthRef = refValue(dic, "/Length");
        if (lengthRef >= 0) {
            qsizetype at = body(lengthRef);
            if (at < 0) return {};
            length = readNumber(d, at, d.size());
        } else {
            qsizetype at = findKey(dic, "/Length");
            if (at >= 0) length = readNumber(dic, at, dic.size());
        }
        if (length < 0 || length > d.size() - pos) return {};
        const QByteArray raw = d.mid(pos, length);
        if (findKey(dic, "/Filter") < 0) return raw.size() <= limit ? raw : QByteArray();
        if (!hasName(dic, "/Filter", "/FlateDecode")) return {};
        return inflate(raw, limit);
    }

    // The objects whose dictionary holds `word`, in the order of the file.
    QList<int> objectsWith(const QByteArray& word) const {
        std::vector<std::pair<qsizetype, int>> starts;
        for (auto it = offsets.cbegin(); it != offsets.cend(); ++it) starts.push_back({it.value(), it.key()});
        std::sort(starts.begin(), starts.end());
        QList<int> found;
        for (qsizetype at = d.indexOf(word); at >= 0; at = d.indexOf(word, at + 1)) {
            auto it = std::upper_bound(starts.begin(), starts.end(), std::pair{at, INT_MAX});
            if (it == starts.begin()) continue;
            const int num = std::prev(it)->second;
            qsizetype after = 0;
            if ((found.isEmpty() || found.back() != num) && !dict(num, &after).isEmpty() && at < after) found << num;
        }
        return found;
    }

    const QByteArray& d;
    QHash<int, qsizetype> offsets;
    int size = 0;
    qint64 startxref = -1;
    QByteArray root, info;

private:
    // The position just after "N G obj" of object `num`; -1 when it is not there.
    qsizetype body(int num) const {
        const auto it = offsets.find(num);
        if (it == offsets.end()) return -1;
        qsizetype pos = *it;
        if (readNumber(d, pos, d.size()) != num || readNumber(d, pos, d.size()) < 0) return -1;
        while (pos < d.size() && isPdfSpace(d[pos])) ++pos;
        return d.mid(pos, 3) == "obj" ? pos + 3 : -1;
    }

    static QByteArray inflate(const QByteArray& raw, qsizetype limit) {
        QByteArray out;
        z_stream z{};
        if (inflateInit(&z) != Z_OK) return {};
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
        z.avail_in = uInt(raw.size());
        int rc = Z_OK;
        char buffer[16384];
        while (rc == Z_OK) {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            rc = ::inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) break;
            out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
            if (out.size() > limit) rc = Z_MEM_ERROR;
            else if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) rc = Z_DATA_ERROR;
        }
        inflateEnd(&z);
        return rc == Z_STREAM_END ? out : QByteArray();
    }

    // Reads the table at `at` and its trailer; returns /Prev, -1 without, -2 when unreadable.
    qint64 readSection(qint64 at) {
        if (at < 0 || at >= d.size() || d.mid(at, 4) != "xref") return -2;
        qsizetype pos = at + 4;
        for (;;) {
            while (pos < d.size() && isPdfSpace(d[pos])) ++pos;
            if (d.mid(pos, 7) == "trailer") break;
            const qint64 first = readNumber(d, pos, d.size());
            const qint64 count = readNumber(d, pos, d.size());
            if (first < 0 || count < 0 || first + count > (1 << 24) || count > (d.size() - pos) / 18) return -2;
            for (qint64 i = 0; i < count; ++i) {
                const qint64 offset = readNumber(d, pos, d.size());
                const qint64 gen = readNumber(d, pos, d.size());
                while (pos < d.size() && isPdfSpace(d[pos])) ++pos;
                if (offset < 0 || gen < 0 || pos >= d.size()) return -2;
                const char kind = d[pos++];
                if (kind == 'n' && offset < d.size() && !offsets.contains(int(first + i)))
                    offsets.insert(int(first + i), offset);
                else if (kind != 'n' && kind != 'f')
                    return -2;
            }
        }
        const qsizetype open = d.indexOf("<<", pos);
        const qsizetype close = open < 0 ? -1 : d.indexOf(">>", open);
        if (close < 0) return -2;
        const QByteArray trailer = d.mid(open, close + 2 - open);
        if (size == 0) {
            qsizetype s = findKey(trailer, "/Size");
            size = s < 0 ? 0 : int(std::clamp<qint64>(readNumber(trailer, s, trailer.size()), 0, 1 << 24));
            const int r = refValue(trailer, "/Root"), i = refValue(trailer, "/Info");
            if (r >= 0) root = QByteArray::number(r) + " 0 R";
            if (i >= 0) info = QByteArray::number(i) + " 0 R";
        }
        qsizetype p = findKey(trailer, "/Prev");
        return p < 0 ? -1 : readNumber(trailer, p, trailer.size());
    }
};

// ---- completing the maps: TrueType data --------------------------------------------------------

// A font file or one of its tables, read big-endian with every read bounded.
struct Sfnt {
    QByteArray data;

    bool has(qsizetype at, qsizetype n) const { return at >= 0 && n >= 0 && at <= data.size() - n; }
    quint32 u16(qsizetype at) const {
        return has(at, 2) ? (quint32(uchar(data[at])) << 8) | uchar(data[at + 1]) : 0;
    }
    qint32 s16(qsizetype at) const { return qint16(quint16(u16(at))); }
    quint32 u32(qsizetype at) const { return (u16(at) << 16) | u16(at + 2); }

    // The table `tag` as [offset, length) into `data`; length -1 when absent.
    std::pair<qsizetype, qsizetype> table(const char* tag) const {
        const quint32 want = (quint32(uchar(tag[0])) << 24) | (quint32(uchar(tag[1])) << 16) |
                             (quint32(uchar(tag[2])) << 8) | uchar(tag[3]);
        const quint32 n = u16(4);
        for (quint32 i = 0; i < n && has(12 + 16 * i, 16); ++i) {
            const qsizetype rec = 12 + 16 * i;
            if (u32(rec) != want) continue;
            const qsizetype off = u32(rec + 8), len = u32(rec + 12);
            return has(off, len) ? std::pair{off, len} : std::pair<qsizetype, qsizetype>{0, -1};
        }
        return {0, -1};
    }
    QByteArray tableBytes(const char* tag) const {
        const auto [off, len] = table(tag);
        return len < 0 ? QByteArray() : data.mid(off, len);
    }
};

// One glyph of a font subset Qt wrote: its advance and outline in units of 2048 an em.
struct SubsetGlyph {
    int advance = 0;
    int contours = 0;
    QRect bounds;  // x right, y up
    QPainterPath outline;
};

// The outline of a simple TrueType glyph; false when it cannot be read.
bool readOutline(const Sfnt& f, qsizetype at, qsizetype len, SubsetGlyph& g) {
    if (len == 0) return true;
    if (len < 10) return false;
    const int contours = f.s16(at);
    if (contours < 0 || len < 12 + 2 * qsizetype(contours)) return false;
    g.contours = contours;
    g.bounds = QRect(QPoint(f.s16(at + 2), f.s16(at + 4)), QPoint(f.s16(at + 6), f.s16(at + 8)));
    QList<int> ends;
    for (int c = 0; c < contours; ++c) ends << int(f.u16(at + 10 + 2 * c));
    const int points = contours ? ends.back() + 1 : 0;
    if (points > 65536) return false;
    qsizetype pos = at + 10 + 2 * contours;
    pos += 2 + f.u16(pos);
    const qsizetype end = at + len;
    QList<quint8> flags;
    while (flags.size() < points) {
        if (pos >= end) return false;
        const quint8 fl = quint8(f.data[pos++]);
        flags << fl;
        if (fl & 8) {
            if (pos >= end) return false;
            for (int r = uchar(f.data[pos++]); r > 0 && flags.size() < points; --r) flags << fl;
        }
    }
    QList<QPoint> pts(points);
    for (int axis = 0; axis < 2; ++axis) {
        const quint8 shortBit = axis ? 4 : 2, sameBit = axis ? 32 : 16;
        int v = 0;
        for (int i = 0; i < points; ++i) {
            if (flags[i] & shortBit) {
                if (pos >= end) return false;
                const int delta = uchar(f.data[pos++]);
                v += (flags[i] & sameBit) ? delta : -delta;
            } else if (!(flags[i] & sameBit)) {
                if (pos + 2 > end) return false;
                v += f.s16(pos);
                pos += 2;
            }
            (axis ? pts[i].ry() : pts[i].rx()) = v;
        }
    }
    int first = 0;
    for (int last : ends) {
        if (last < first || last >= points) return false;
        const int n = last - first + 1;
        auto pt = [&](int k) { return QPointF(pts[first + (k % n)]); };
        auto on = [&](int k) { return (flags[first + (k % n)] & 1) != 0; };
        int start = 0;
        while (start < n && !on(start)) ++start;
        QPointF startPoint = start < n ? pt(start) : (pt(0) + pt(1)) / 2;
        if (start == n) start = 0;
        g.outline.moveTo(startPoint);
        for (int k = 1; k <= n; ++k) {
            const int i = start + k;
            if (on(i)) {
                g.outline.lineTo(pt(i));
            } else {
                const QPointF next = on(i + 1) ? pt(i + 1) : (pt(i) + pt(i + 1)) / 2;
                g.outline.quadTo(pt(i), next);
                if (on(i + 1)) ++k;
            }
        }
        g.outline.closeSubpath();
        first = last + 1;
    }
    return true;
}

// The glyphs of an embedded font subset; empty when it cannot be read.
QList<SubsetGlyph> subsetGlyphs(const Sfnt& f) {
    const auto [maxp, maxpLen] = f.table("maxp");
    const auto [head, headLen] = f.table("head");
    const auto [hhea, hheaLen] = f.table("hhea");
    const auto [hmtx, hmtxLen] = f.table("hmtx");
    const auto [loca, locaLen] = f.table("loca");
    const auto [glyf, glyfLen] = f.table("glyf");
    if (maxpLen < 6 || headLen < 54 || hheaLen < 36 || hmtxLen < 0 || locaLen < 0 || glyfLen < 0) return {};
    const int n = int(f.u16(maxp + 4));
    const int metrics = int(f.u16(hhea + 34));
    const bool longLoca = f.s16(head + 50) != 0;
    if (metrics == 0 || hmtxLen < 4 * qsizetype(metrics) || locaLen < (n + 1) * (longLoca ? 4 : 2)) return {};
    QList<SubsetGlyph> glyphs(n);
    for (int i = 0; i < n; ++i) {
        glyphs[i].advance = int(f.u16(hmtx + 4 * std::min(i, metrics - 1)));
        const qsizetype from = longLoca ? f.u32(loca + 4 * i) : 2 * qsizetype(f.u16(loca + 2 * i));
        const qsizetype to = longLoca ? f.u32(loca + 4 * i + 4) : 2 * qsizetype(f.u16(loca + 2 * i + 2));
        if (to < from || to > glyfLen || !readOutline(f, glyf + from, to - from, glyphs[i])) return {};
    }
    return glyphs;
}

// A string of the 'name' table (UTF-16 of the Windows platform, else Latin-1).
QString nameString(const QByteArray& name, int id) {
    const Sfnt f{name};
    const int count = int(f.u16(2));
    const qsizetype strings = f.u16(4);
    QString latin;
    for (int i = 0; i < count && f.has(6 + 12 * i, 12); ++i) {
        const qsizetype r = 6 + 12 * i;
        if (int(f.u16(r + 6)) != id) continue;
        const qsizetype off = strings + f.u16(r + 10), len = f.u16(r + 8);
        if (!f.has(off, len)) continue;
        if (f.u16(r) == 3 || f.u16(r) == 0) {
            QString s;
            for (qsizetype k = 0; k + 1 < len; k += 2) s += QChar(char16_t(f.u16(off + k)));
            return s;
        }
        if (latin.isEmpty()) latin = QString::fromLatin1(name.mid(off, len));
    }
    return latin;
}

// ---- completing the maps: the installed font -------------------------------------------------

// The installed font whose name table is `name` (and whose OS/2 table tells
// weight and slant); an invalid font when there is none.
QRawFont installedFont(const QByteArray& name, const QByteArray& os2) {
    if (name.isEmpty()) return {};
    QString family = nameString(name, 16);
    if (family.isEmpty()) family = nameString(name, 1);
    if (family.isEmpty()) return {};
    const Sfnt o{os2};
    QFont font(family);
    if (o.has(0, 64)) {
        font.setWeight(QFont::Weight(std::clamp<int>(int(o.u16(4)), 1, 1000)));
        font.setItalic(o.u16(62) & 1);
    }
    QRawFont raw = QRawFont::fromFont(font);
    if (raw.isValid() && raw.fontTable("name") == name) return raw;
    for (const QString& style : QFontDatabase::styles(family)) {
        raw = QRawFont::fromFont(QFontDatabase::font(family, style, 12));
        if (raw.isValid() && raw.fontTable("name") == name) return raw;
    }
    return {};
}

// What the glyphs of an installed font stand for, for the glyphs Qt's maps
// leave out: glyphs reached only through substitutions, and glyphs of
// characters beyond the BMP alone. Indexed by glyph.
struct GlyphTexts {
    std::vector<char32_t> cp;      // the lowest code point that maps to the glyph, 0 for none
    std::vector<bool> inQtMaps;    // some BMP code point maps to it
    std::vector<int> via;          // the substitution that first reaches it, -1 for none
    std::vector<quint8> depth;     // substitutions from a character; 0 for the character map's glyphs
    std::vector<char32_t> key;     // the first code point it stands for, to choose among equals
    std::vector<quint32> sources;  // the glyphs each substitution starts from, one after another

    // A substitution: `count` glyphs from `sources[first]` (one, or a
    // ligature's components) become `to`.
    struct Substitution {
        quint32 to;
        quint32 first;
        quint32 count;
        bool common;  // from a lookup that some feature other than the lists of alternates uses
    };
    std::vector<Substitution> subs;

    bool known(quint32 g) const { return g < key.size() && key[g] != 0; }
    QString text(quint32 g, int hops = 0) const {
        if (!known(g) || hops > 16) return {};
        if (via[g] < 0) return QString::fromUcs4(&cp[g], 1);
        const Substitution& s = subs[size_t(via[g])];
        QString t;
        for (quint32 i = 0; i < s.count && t.size() <= 64; ++i) t += text(sources[s.first + i], hops + 1);
        return t.size() <= 64 ? t : QString();
    }
};

// `f` holds the 'cmap' table alone.
void readCharacterMap(const Sfnt& f, GlyphTexts& out) {
    if (f.data.size() < 4) return;
    qsizetype best = -1;
    int bestRank = 0;
    for (quint32 i = 0, n = f.u16(2); i < n && f.has(4 + 8 * i, 8); ++i) {
        const qsizetype rec = 4 + 8 * i;
        const quint32 platform = f.u16(rec), encoding = f.u16(rec + 2);
        const qsizetype sub = f.u32(rec + 4);
        const quint32 format = f.u16(sub);
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        const int rank = !unicode ? 0 : format == 12 ? 2 : format == 4 ? 1 : 0;
        if (rank > bestRank) best = sub, bestRank = rank;
    }
    qint64 budget = 0x220000;  // code points read at most
    auto add = [&](char32_t cp, quint32 glyph) {
        if (glyph == 0 || glyph >= out.cp.size() || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) return;
        if (cp < 0x10000) out.inQtMaps[glyph] = true;
        if (const char32_t ideograph = ideographForRadical(cp)) cp = ideograph;
        if (!out.cp[glyph] || cp < out.cp[glyph]) out.cp[glyph] = out.key[glyph] = cp;
    };
    if (bestRank == 2) {
        const quint32 groups = f.u32(best + 12);
        for (quint32 g = 0; g < groups && f.has(best + 16 + 12 * qsizetype(g), 12); ++g) {
            const qsizetype rec = best + 16 + 12 * qsizetype(g);
            const quint32 first = f.u32(rec), last = f.u32(rec + 4), glyph = f.u32(rec + 8);
            for (quint32 cp = first; cp <= last && cp <= 0x10FFFF && --budget > 0; ++cp) add(cp, glyph + (cp - first));
        }
    } else if (bestRank == 1) {
        const quint32 segments = f.u16(best + 6) / 2;
        const qsizetype ends = best + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                        ranges = deltas + 2 * segments;
        for (quint32 s = 0; s < segments; ++s) {
            const quint32 last = f.u16(ends + 2 * s), first = f.u16(starts + 2 * s);
            const quint32 delta = f.u16(deltas + 2 * s), range = f.u16(ranges + 2 * s);
            for (quint32 cp = first; cp <= last && cp < 0xFFFF && --budget > 0; ++cp) {
                quint32 glyph;
                if (range == 0) {
                    glyph = (cp + delta) & 0xFFFF;
                } else {
                    glyph = f.u16(ranges + 2 * s + range + 2 * (cp - first));
                    if (glyph) glyph = (glyph + delta) & 0xFFFF;
                }
                add(cp, glyph);
            }
        }
    }
}

std::vector<quint32> coverage(const Sfnt& f, qsizetype at) {
    std::vector<quint32> glyphs;
    const quint32 format = f.u16(at);
    if (format == 1) {
        for (quint32 i = 0, n = f.u16(at + 2); i < n && f.has(at + 4 + 2 * i, 2); ++i)
            glyphs.push_back(f.u16(at + 4 + 2 * i));
    } else if (format == 2) {
        for (quint32 i = 0, n = f.u16(at + 2); i < n && f.has(at + 4 + 6 * i, 6); ++i) {
            const quint32 first = f.u16(at + 4 + 6 * i), last = f.u16(at + 6 + 6 * i);
            for (quint32 g = first; g <= last && glyphs.size() < 65536; ++g) glyphs.push_back(g);
        }
    }
    return glyphs;
}

void readSubtable(const Sfnt& f, qsizetype at, quint32 type, bool common, GlyphTexts& out, int hops = 0) {
    if (!f.has(at, 6) || out.subs.size() > 4000000) return;
    const quint32 format = f.u16(at);
    if (type == 7 && format == 1 && hops == 0) {
        readSubtable(f, at + f.u32(at + 4), f.u16(at + 2), common, out, 1);
        return;
    }
    auto add = [&](quint32 from, quint32 to) {
        out.subs.push_back({to, quint32(out.sources.size()), 1, common});
        out.sources.push_back(from);
    };
    const std::vector<quint32> cover = coverage(f, at + f.u16(at + 2));
    const size_t n = std::min<size_t>(cover.size(), f.u16(at + 4));
    if (type == 1 && format == 1) {
        const quint32 delta = f.u16(at + 4);
        for (quint32 g : cover) add(g, (g + delta) & 0xFFFF);
    } else if (type == 1 && format == 2) {
        for (size_t i = 0; i < n; ++i) add(cover[i], f.u16(at + 6 + 2 * qsizetype(i)));
    } else if ((type == 2 || type == 3) && format == 1) {
        // A sequence stands for its source in its first glyph; alternates each for theirs.
        for (size_t i = 0; i < n; ++i) {
            const qsizetype set = at + f.u16(at + 6 + 2 * qsizetype(i));
            const quint32 count = type == 2 ? std::min<quint32>(f.u16(set), 1) : f.u16(set);
            for (quint32 k = 0; k < count && f.has(set + 2 + 2 * k, 2); ++k) add(cover[i], f.u16(set + 2 + 2 * k));
        }
    } else if (type == 4 && format == 1) {
        for (size_t i = 0; i < n; ++i) {
            const qsizetype set = at + f.u16(at + 6 + 2 * qsizetype(i));
            for (quint32 l = 0, ligatures = f.u16(set); l < ligatures && f.has(set + 2 + 2 * l, 2); ++l) {
                const qsizetype lig = set + f.u16(set + 2 + 2 * l);
                const quint32 components = f.u16(lig + 2);
                if (components == 0 || components > 16 || !f.has(lig + 4, 2 * (components - 1))) continue;
                out.subs.push_back({f.u16(lig), quint32(out.sources.size()), components, common});
                out.sources.push_back(cover[i]);
                for (quint32 c = 1; c < components; ++c) out.sources.push_back(f.u16(lig + 4 + 2 * (c - 1)));
            }
        }
    }
}

// `f` holds the 'GSUB' table alone.
void readSubstitutions(const Sfnt& f, GlyphTexts& out) {
    if (f.data.size() < 10) return;
    const qsizetype features = f.u16(6), lookups = f.u16(8);
    // Lookups that only the lists of alternates use ('aalt', 'nalt') stand behind the others.
    const quint32 lookupCount = f.u16(lookups);
    std::vector<bool> common(lookupCount, false);
    for (quint32 i = 0, n = f.u16(features); i < n && f.has(features + 2 + 6 * i, 6); ++i) {
        const qsizetype rec = features + 2 + 6 * i;
        const quint32 tag = f.u32(rec);
        if (tag == 0x61616c74 || tag == 0x6e616c74) continue;
        const qsizetype feature = features + f.u16(rec + 4);
        for (quint32 k = 0, m = f.u16(feature + 2); k < m && f.has(feature + 4 + 2 * k, 2); ++k)
            if (const quint32 index = f.u16(feature + 4 + 2 * k); index < lookupCount) common[index] = true;
    }
    for (quint32 i = 0; i < lookupCount && f.has(lookups + 2 + 2 * i, 2); ++i) {
        const qsizetype lookup = lookups + f.u16(lookups + 2 + 2 * i);
        const quint32 type = f.u16(lookup);
        for (quint32 s = 0, n = f.u16(lookup + 4); s < n && f.has(lookup + 6 + 2 * s, 2); ++s)
            readSubtable(f, lookup + f.u16(lookup + 6 + 2 * s), type, common[i], out);
    }
}

GlyphTexts glyphTexts(const QRawFont& font, quint32 glyphCount) {
    GlyphTexts out;
    out.cp.assign(glyphCount, 0);
    out.key.assign(glyphCount, 0);
    out.inQtMaps.assign(glyphCount, false);
    out.via.assign(glyphCount, -1);
    out.depth.assign(glyphCount, 0);
    readCharacterMap(Sfnt{font.fontTable("cmap")}, out);
    readSubstitutions(Sfnt{font.fontTable("GSUB")}, out);
    // Glyphs reached in fewer substitutions first, through the common lookups
    // before the lists of alternates; among equals, the lowest first character.
    std::vector<quint32> reached;
    for (const bool commonOnly : {true, false}) {
        for (int depth = 1; depth <= 4; ++depth) {
            reached.clear();
            for (size_t i = 0; i < out.subs.size(); ++i) {
                const GlyphTexts::Substitution& s = out.subs[i];
                if ((commonOnly && !s.common) || s.to >= glyphCount || (out.known(s.to) && out.depth[s.to] != 0xFF))
                    continue;
                bool all = true;
                for (quint32 k = 0; k < s.count && all; ++k) {
                    const quint32 g = out.sources[s.first + k];
                    all = out.known(g) && out.depth[g] != 0xFF;
                }
                if (!all) continue;
                const char32_t key = out.key[out.sources[s.first]];
                if (out.known(s.to) && key >= out.key[s.to]) continue;
                if (!out.known(s.to)) reached.push_back(s.to);
                out.key[s.to] = key;
                out.via[s.to] = int(i);
                out.depth[s.to] = 0xFF;  // reached in this round: not yet a source
            }
            if (reached.empty()) break;
            for (quint32 g : reached) out.depth[g] = quint8(depth + (commonOnly ? 0 : 4));
        }
    }
    return out;
}

// How far apart two outlines are: the part of their joint area that only one
// of them covers, drawn on a small raster over both bounds.
double outlineDistance(const QPainterPath& a, const QPainterPath& b) {
    const QRectF box = a.boundingRect().united(b.boundingRect());
    if (box.isEmpty()) return 0;
    constexpr int kSize = 48;
    auto draw = [&](const QPainterPath& p) {
        QImage img(kSize, kSize, QImage::Format_Grayscale8);
        img.fill(0);
        QPainter painter(&img);
        painter.scale(kSize / box.width(), kSize / box.height());
        painter.translate(-box.topLeft());
        QPainterPath winding = p;  // both kinds of outline fill by the nonzero rule
        winding.setFillRule(Qt::WindingFill);
        painter.fillPath(winding, Qt::white);
        return img;
    };
    const QImage ia = draw(a), ib = draw(b);
    qint64 either = 0, one = 0;
    for (int y = 0; y < kSize; ++y) {
        const uchar* ra = ia.constScanLine(y);
        const uchar* rb = ib.constScanLine(y);
        for (int x = 0; x < kSize; ++x) {
            either += std::max(ra[x], rb[x]);
            one += std::abs(int(ra[x]) - int(rb[x]));
        }
    }
    return either ? double(one) / double(either) : 0;
}

// Finds the glyphs of one embedded font that its map leaves out in the
// installed font and names their characters.
class GlyphFinder {
public:
    explicit GlyphFinder(const QRawFont& installed) : font(installed) {
        font.setPixelSize(std::max<qreal>(font.unitsPerEm(), 16));
        scale = 2048.0 / font.pixelSize();
        const Sfnt maxp{font.fontTable("maxp")}, hhea{font.fontTable("hhea")}, hmtx{font.fontTable("hmtx")};
        const quint32 glyphCount = maxp.u16(4), metrics = hhea.u16(34);
        texts = glyphTexts(font, glyphCount);
        for (quint32 g = 1; g < glyphCount && metrics; ++g) {
            if (!texts.known(g) || texts.inQtMaps[g]) continue;
            const int advance = int(hmtx.u16(4 * qsizetype(std::min(g, metrics - 1))));
            byAdvance.push_back({qRound(advance * 2048.0 / font.unitsPerEm()), g});
        }
        std::sort(byAdvance.begin(), byAdvance.end());
    }

    // The characters of `glyph`; empty when it is not found.
    QString find(const SubsetGlyph& glyph) {
        struct Candidate {
            quint32 glyph;
            int error;
        };
        QList<Candidate> near;
        const auto range = std::equal_range(byAdvance.begin(), byAdvance.end(), std::pair{glyph.advance, 0u},
                                            [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto it = range.first; it != range.second; ++it) {
            const QRect b = bounds(it->second);
            if (glyph.contours == 0 || b.isNull()) {
                if ((glyph.contours == 0) == b.isNull()) near.append({it->second, 0});
                continue;
            }
            const int error = std::max({std::abs(b.left() - glyph.bounds.left()), std::abs(b.right() - glyph.bounds.right()),
                                        std::abs(b.top() - glyph.bounds.top()), std::abs(b.bottom() - glyph.bounds.bottom())});
            if (error <= kBoundsSlack) near.append({it->second, error});
        }
        std::sort(near.begin(), near.end(), [&](const Candidate& a, const Candidate& b) {
            return std::tuple(a.error, texts.depth[a.glyph], texts.key[a.glyph]) <
                   std::tuple(b.error, texts.depth[b.glyph], texts.key[b.glyph]);
        });
        if (near.isEmpty()) return {};
        if (glyph.contours == 0) return texts.text(near.front().glyph);
        double best = kOutlineSlack;
        quint32 found = 0;
        for (qsizetype i = 0; i < near.size() && i < 8; ++i) {
            const QPainterPath candidate =
                QTransform(scale, 0, 0, -scale, 0, 0).map(font.pathForGlyph(near[i].glyph));
            const double distance = outlineDistance(glyph.outline, candidate);
            if (distance < best) best = distance, found = near[i].glyph;
        }
        return found ? texts.text(found) : QString();
    }

private:
    static constexpr int kBoundsSlack = 24;       // units of 2048 an em
    static constexpr double kOutlineSlack = 0.1;  // of the joint area

    QRect bounds(quint32 g) {
        auto it = cache.find(g);
        if (it != cache.end()) return *it;
        const QRectF r = font.boundingRect(g);
        const QRect b = r.isEmpty() ? QRect()
                                    : QRect(QPoint(qRound(r.left() * scale), qRound(-r.bottom() * scale)),
                                            QPoint(qRound(r.right() * scale), qRound(-r.top() * scale)));
        cache.insert(g, b);
        return b;
    }

    QRawFont font;
    double scale = 1;
    GlyphTexts texts;
    std::vector<std::pair<int, quint32>> byAdvance;  // advance in units of 2048 an em, glyph
    QHash<quint32, QRect> cache;
};

// The codes a ToUnicode map gives characters to.
QSet<int> mappedCodes(const QByteArray& cmap) {
    QSet<int> codes;
    auto hexAt = [&](qsizetype& pos, qsizetype end) -> qint64 {
        pos = cmap.indexOf('<', pos);
        if (pos < 0 || pos >= end) return -1;
        const qsizetype close = cmap.indexOf('>', pos);
        if (close < 0 || close > end) return -1;
        qint64 v = 0;
        for (qsizetype i = pos + 1; i < close && v < 0x1000000; ++i) v = v * 16 + std::max(0, hexValue(cmap[i]));
        pos = close + 1;
        return v;
    };
    for (qsizetype pos = 0; (pos = cmap.indexOf("beginbfchar", pos)) >= 0;) {
        const qsizetype end = cmap.indexOf("endbfchar", pos);
        if (end < 0) break;
        for (qsizetype at = pos;;) {
            const qint64 src = hexAt(at, end);
            if (src < 0 || hexAt(at, end) < 0) break;
            codes.insert(int(src));
        }
        pos = end;
    }
    for (qsizetype pos = 0; (pos = cmap.indexOf("beginbfrange", pos)) >= 0;) {
        const qsizetype end = cmap.indexOf("endbfrange", pos);
        if (end < 0) break;
        for (qsizetype at = pos;;) {
            const qint64 lo = hexAt(at, end), hi = hexAt(at, end);
            if (lo < 0 || hi < lo || hi > 0xFFFF) break;
            // The destination: one code, or a list up to its ']'.
            const qsizetype bracket = cmap.indexOf('[', at), angle = cmap.indexOf('<', at);
            if (bracket >= 0 && bracket < end && (angle < 0 || bracket < angle)) {
                at = cmap.indexOf(']', bracket);
                if (at < 0 || at > end) break;
            } else if (hexAt(at, end) < 0) {
                break;
            }
            for (qint64 c = lo; c <= hi; ++c) codes.insert(int(c));
        }
        pos = end;
    }
    return codes;
}

QByteArray utf16Hex(const QString& text) {
    QByteArray hex;
    for (QChar c : text) hex += hex4(c.unicode());
    return hex;
}


}  // namespace

char32_t ideographForRadical(char32_t cp) {
    if (cp >= 0x2F00 && cp <= 0x2FD5) {
        const QString folded = QString::fromUcs4(&cp, 1).normalized(QString::NormalizationForm_KC);
        const QList<uint> ucs4 = folded.toUcs4();
        return ucs4.size() == 1 && ucs4.front() != cp ? char32_t(ucs4.front()) : 0;
    }
    const auto it = std::lower_bound(kSupplement.begin(), kSupplement.end(), cp,
                                     [](const auto& entry, char32_t key) { return entry.first < key; });
    return it != kSupplement.end() && it->first == cp ? it->second : 0;
}

int mendPdfTextMaps(QByteArray& pdf) {
    return mendSections(pdf, QByteArrayLiteral("beginbfchar"), QByteArrayLiteral("endbfchar"), mendCharSection) +
           mendSections(pdf, QByteArrayLiteral("beginbfrange"), QByteArrayLiteral("endbfrange"), mendRangeSection);
}

namespace {

// The incremental update that completes the maps of `pdf` (empty when
// nothing is missing or nothing can be found); `added` counts the glyphs.
QByteArray textMapUpdate(const QByteArray& pdf, int& added) {
    added = 0;
    PdfObjects objects(pdf);
    if (!objects.read()) return {};
    QHash<QByteArray, std::shared_ptr<GlyphFinder>> finders;  // by the font's name table
    QByteArray update;
    QList<std::pair<int, qsizetype>> written;  // object, offset
    for (int num : objects.objectsWith("/Type0")) {
        const QByteArray font = objects.dict(num);
        if (!hasName(font, "/Subtype", "/Type0") || !hasName(font, "/Encoding", "/Identity-H")) continue;
        const int mapNum = refValue(font, "/ToUnicode");
        const QByteArray descendant = objects.dict(refValue(font, "/DescendantFonts"));
        const QByteArray descriptor = objects.dict(refValue(descendant, "/FontDescriptor"));
        if (mapNum < 0 || !hasName(descendant, "/Subtype", "/CIDFontType2") ||
            !hasName(descendant, "/CIDToGIDMap", "/Identity"))
            continue;
        const QByteArray map = objects.stream(mapNum, 16 << 20);
        const Sfnt subset{objects.stream(refValue(descriptor, "/FontFile2"), 64 << 20)};
        const qsizetype close = map.lastIndexOf("endcmap");
        if (close < 0 || subset.data.isEmpty()) continue;
        const QList<SubsetGlyph> glyphs = subsetGlyphs(subset);
        const QSet<int> mapped = mappedCodes(map);
        QList<int> missing;
        for (int g = 1; g < glyphs.size(); ++g)
            if (!mapped.contains(g)) missing << g;
        if (missing.isEmpty()) continue;
        const QByteArray name = subset.tableBytes("name");
        auto& finder = finders[name];
        if (!finder) {
            const QRawFont installed = installedFont(name, subset.tableBytes("OS/2"));
            if (!installed.isValid()) continue;
            finder = std::make_shared<GlyphFinder>(installed);
        }
        QList<QByteArray> entries;
        for (int g : missing)
            if (const QString text = finder->find(glyphs[g]); !text.isEmpty())
                entries << '<' + hex4(g) + "> <" + utf16Hex(text) + ">\n";
        if (entries.isEmpty()) continue;
        QByteArray sections;
        for (qsizetype i = 0; i < entries.size(); i += 100) {
            const qsizetype n = std::min<qsizetype>(100, entries.size() - i);
            sections += QByteArray::number(n) + " beginbfchar\n";
            for (qsizetype k = i; k < i + n; ++k) sections += entries[k];
            sections += "endbfchar\n";
        }
        const QByteArray body = map.left(close) + sections + map.mid(close);
        if (update.isEmpty()) update = "\n";
        written.append({mapNum, pdf.size() + update.size()});
        update += QByteArray::number(mapNum) + " 0 obj\n<< /Length " + QByteArray::number(body.size()) +
                  " >>\nstream\n" + body + "\nendstream\nendobj\n";
        added += int(entries.size());
    }
    if (!added) return {};
    const qsizetype table = pdf.size() + update.size();
    update += "xref\n0 1\n0000000000 65535 f \n";
    for (const auto& [obj, offset] : written)
        update += QByteArray::number(obj) + " 1\n" + QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    update += "trailer\n<< /Size " + QByteArray::number(objects.size) + " /Root " + objects.root;
    if (!objects.info.isEmpty()) update += " /Info " + objects.info;
    update += " /Prev " + QByteArray::number(objects.startxref) + " >>\nstartxref\n" + QByteArray::number(table) +
              "\n%%EOF\n";
    return update;
}

}  // namespace

int completePdfTextMaps(QByteArray& pdf) {
    int added = 0;
    pdf += textMapUpdate(pdf, added);
    return added;
}

bool mendPdfTextMapsInFile(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QByteArray pdf = in.readAll();
    in.close();
    const int mended = mendPdfTextMaps(pdf);
    int added = 0;
    const QByteArray update = textMapUpdate(pdf, added);  // written after the file, not joined to it
    if (mended + added == 0) return true;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    return out.write(pdf) == pdf.size() && out.write(update) == update.size() && out.commit();
}

}  // namespace morvane
