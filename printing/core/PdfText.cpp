#include "printing/core/PdfText.h"

#include <QFile>
#include <QFont>
#include <QGlyphRun>
#include <QPaintEngine>
#include <QPainter>
#include <QPicture>
#include <QTextLayout>

#include <QtGui/private/qfontengine_p.h>
#include <QtGui/private/qrawfont_p.h>
#include <QtGui/private/qtextengine_p.h>

#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <climits>
#include <map>
#include <utility>

namespace morvane {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Appends `v` (at most 0xFFFF) as the four upper-case hex digits of a map's code.
void appendHex4(QByteArray& out, uint v) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const char hex[4] = {digits[(v >> 12) & 15], digits[(v >> 8) & 15], digits[(v >> 4) & 15], digits[v & 15]};
    out.append(hex, 4);
}

void appendUtf16Hex(QByteArray& out, QStringView text) {
    for (QChar c : text) appendHex4(out, c.unicode());
}

// ---- the PDF's objects ------------------------------------------------------------------------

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
// as Qt writes them, following /Prev). Entries are looked up where they
// lie (each is 20 bytes long) rather than all read; a table whose entries
// are not laid out so is read whole.
class PdfObjects {
public:
    static constexpr qsizetype kLongestDictionary = 1 << 20;

    explicit PdfObjects(const QByteArray& pdf) : d(pdf) {}

    bool read() {
        if (readTables(true)) return true;
        subsections_.clear();
        offsets.clear();
        size = 0;
        root.clear();
        info.clear();
        rootNum = -1;
        return readTables(false);
    }

    // Where object `num` begins; -1 when the tables do not place it in the file.
    qsizetype offsetOf(int num) const {
        if (whole_) return offsets.value(num, -1);
        for (const Subsection& s : subsections_) {
            if (num < s.first || num >= s.first + s.count) continue;
            qsizetype offset = -1;
            const char kind = entry(s.entries + 20 * (num - s.first), offset);
            if (kind == 0) return -1;
            if (kind == 'n' && offset < d.size()) return offset;
        }
        return -1;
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

    // The objects that begin at or past `from` whose dictionary holds `word`, in the order of the file.
    QList<int> objectsWith(const QByteArray& word, qsizetype from = 0) const {
        std::vector<std::pair<qsizetype, int>> starts;  // of the objects that begin at or past `from`
        const auto note = [&](int num, qsizetype offset) {
            if (offset >= from) starts.push_back({offset, num});
        };
        if (whole_) {
            for (auto it = offsets.cbegin(); it != offsets.cend(); ++it) note(it.key(), it.value());
        } else {
            for (const Subsection& s : subsections_)
                for (qint64 num = s.first; num < s.first + s.count; ++num) note(int(num), offsetOf(int(num)));
        }
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());  // listed in more than one table
        QList<int> found;
        for (const auto& [offset, num] : starts)
            if (dict(num).contains(word)) found << num;
        return found;
    }

    const QByteArray& d;
    QHash<int, qsizetype> offsets;  // every object, when the tables were read whole
    int size = 0;
    qint64 startxref = -1;
    QByteArray root, info;
    int rootNum = -1;

private:
    // The position just after "N G obj" of object `num`; -1 when it is not there.
    qsizetype body(int num) const {
        qsizetype pos = offsetOf(num);
        if (pos < 0) return -1;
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

    struct Subsection {
        qint64 first, count;
        qsizetype entries;  // where its first entry lies
    };
    std::vector<Subsection> subsections_;  // the newest table's first
    bool whole_ = false;                   // the tables were read into `offsets`

    bool readTables(bool inPlace) {
        whole_ = !inPlace;
        const qsizetype sx = d.lastIndexOf("startxref");
        if (sx < 0) return false;
        qsizetype pos = sx + 9;
        qint64 section = readNumber(d, pos, d.size());
        startxref = section;
        for (int hops = 0; section >= 0 && hops < 32; ++hops) {
            const qint64 prev = readSection(section, inPlace);
            if (prev == -2) return false;
            section = prev;
        }
        return size > 0 && !root.isEmpty();
    }

    // The kind ('n' or 'f') of the 20-byte entry at `at`, with its offset;
    // 0 when it is not one.
    char entry(qsizetype at, qsizetype& offset) const {
        if (at < 0 || at + 20 > d.size()) return 0;
        const char* e = d.constData() + at;
        offset = 0;
        for (int i = 0; i < 10; ++i) {
            if (e[i] < '0' || e[i] > '9') return 0;
            offset = offset * 10 + (e[i] - '0');
        }
        for (int i = 11; i < 16; ++i)
            if (e[i] < '0' || e[i] > '9') return 0;
        if (e[10] != ' ' || e[16] != ' ' || (e[17] != 'n' && e[17] != 'f') || !isPdfSpace(e[18]) || !isPdfSpace(e[19]))
            return 0;
        return e[17];
    }

    // Reads the table at `at` and its trailer; returns /Prev, -1 without, -2 when unreadable.
    qint64 readSection(qint64 at, bool inPlace) {
        if (at < 0 || at >= d.size() || d.mid(at, 4) != "xref") return -2;
        qsizetype pos = at + 4;
        for (;;) {
            while (pos < d.size() && isPdfSpace(d[pos])) ++pos;
            if (d.mid(pos, 7) == "trailer") break;
            const qint64 first = readNumber(d, pos, d.size());
            const qint64 count = readNumber(d, pos, d.size());
            if (first < 0 || count < 0 || first + count > (1 << 24) || count > (d.size() - pos) / 18) return -2;
            if (inPlace) {
                while (pos < d.size() && isPdfSpace(d[pos])) ++pos;
                qsizetype offset = 0;
                if (count > (d.size() - pos) / 20 ||
                    (count > 0 && (!entry(pos, offset) || !entry(pos + 20 * (count - 1), offset))))
                    return -2;
                subsections_.push_back({first, count, pos});
                pos += 20 * count;
                continue;
            }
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
            if (r >= 0) root = QByteArray::number(r) + " 0 R", rootNum = r;
            if (i >= 0) info = QByteArray::number(i) + " 0 R";
        }
        qsizetype p = findKey(trailer, "/Prev");
        return p < 0 ? -1 : readNumber(trailer, p, trailer.size());
    }
};

// "/Key /Name": the name without its slash; empty when absent.
QByteArray nameValue(const QByteArray& dict, const char* key) {
    qsizetype pos = findKey(dict, key);
    if (pos < 0) return {};
    while (pos < dict.size() && isPdfSpace(dict[pos])) ++pos;
    if (pos >= dict.size() || dict[pos] != '/') return {};
    const qsizetype start = ++pos;
    while (pos < dict.size() && !isPdfDelimiter(dict[pos])) ++pos;
    return dict.mid(start, pos - start);
}

// The objects an array of references "/Key [N 0 R M 0 R ...]" names; empty when it is not one.
QList<int> refList(const QByteArray& dict, const char* key) {
    qsizetype pos = findKey(dict, key);
    if (pos < 0) return {};
    while (pos < dict.size() && isPdfSpace(dict[pos])) ++pos;
    if (pos >= dict.size() || dict[pos] != '[') return {};
    ++pos;
    QList<int> refs;
    for (;;) {
        const qint64 num = readNumber(dict, pos, dict.size());
        if (num < 0) break;
        const qint64 gen = readNumber(dict, pos, dict.size());
        while (pos < dict.size() && isPdfSpace(dict[pos])) ++pos;
        if (gen < 0 || num > (1 << 24) || pos >= dict.size() || dict[pos] != 'R') return {};
        ++pos;
        refs << int(num);
    }
    return pos < dict.size() && dict[pos] == ']' ? refs : QList<int>();
}

// The objects a dictionary "/Key << /Name N 0 R ... >>" refers to; empty
// when it is not one.
QList<int> refsIn(const QByteArray& dict, const char* key) {
    qsizetype pos = findKey(dict, key);
    if (pos < 0) return {};
    while (pos < dict.size() && isPdfSpace(dict[pos])) ++pos;
    if (dict.mid(pos, 2) != "<<") return {};
    pos += 2;
    QList<int> refs;
    for (;;) {
        while (pos < dict.size() && isPdfSpace(dict[pos])) ++pos;
        if (pos >= dict.size() || dict[pos] != '/') break;
        for (++pos; pos < dict.size() && !isPdfDelimiter(dict[pos]);) ++pos;
        const qint64 num = readNumber(dict, pos, dict.size());
        const qint64 gen = readNumber(dict, pos, dict.size());
        while (pos < dict.size() && isPdfSpace(dict[pos])) ++pos;
        if (num < 0 || gen < 0 || num > (1 << 24) || pos >= dict.size() || dict[pos] != 'R') return {};
        ++pos;
        refs << int(num);
    }
    return dict.mid(pos, 2) == ">>" ? refs : QList<int>();
}

// What a ToUnicode map names each code with: the first UTF-16 unit of its
// destination (Qt's maps name every glyph with one BMP code point).
QHash<int, int> mapEntries(const QByteArray& cmap) {
    QHash<int, int> entries;
    auto hexAt = [&](qsizetype& pos, qsizetype end, int* first = nullptr) -> qint64 {
        while (pos < end && isPdfSpace(cmap[pos])) ++pos;
        if (pos >= end || cmap[pos] != '<') return -1;
        const qsizetype close = cmap.indexOf('>', pos);
        if (close < 0 || close > end) return -1;
        qint64 v = 0;
        for (qsizetype i = pos + 1; i < close; ++i) {
            const int d = hexValue(cmap[i]);
            if (d < 0) return -1;
            if (i == pos + 4 && first) *first = int(v * 16 + d);
            if (v < 0x1000000) v = v * 16 + d;
        }
        if (first && close - pos - 1 < 4) *first = int(v);
        pos = close + 1;
        return v;
    };
    for (qsizetype pos = 0; (pos = cmap.indexOf("beginbfchar", pos)) >= 0;) {
        const qsizetype end = cmap.indexOf("endbfchar", pos);
        if (end < 0) break;
        for (qsizetype at = pos + 11;;) {
            int dst = 0;
            const qint64 src = hexAt(at, end);
            if (src < 0 || hexAt(at, end, &dst) < 0) break;
            entries.insert(int(src), dst);
        }
        pos = end;
    }
    for (qsizetype pos = 0; (pos = cmap.indexOf("beginbfrange", pos)) >= 0;) {
        const qsizetype end = cmap.indexOf("endbfrange", pos);
        if (end < 0) break;
        for (qsizetype at = pos + 12;;) {
            const qint64 lo = hexAt(at, end), hi = hexAt(at, end);
            if (lo < 0 || hi < lo || hi > 0xFFFF) break;
            while (at < end && isPdfSpace(cmap[at])) ++at;
            if (at < end && cmap[at] == '[') {
                ++at;
                for (qint64 c = lo; c <= hi; ++c) {
                    int dst = 0;
                    if (hexAt(at, end, &dst) < 0) return {};
                    entries.insert(int(c), dst);
                }
                while (at < end && isPdfSpace(cmap[at])) ++at;
                if (at >= end || cmap[at] != ']') return {};
                ++at;
            } else {
                int dst = 0;
                if (hexAt(at, end, &dst) < 0) break;
                for (qint64 c = lo; c <= hi; ++c) entries.insert(int(c), int(dst + (c - lo)));
            }
        }
        pos = end;
    }
    return entries;
}

QByteArray deflated(const QByteArray& data) {
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
                  uLong(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    out.resize(qsizetype(size));
    return out;
}

// The PostScript name of a font as Qt's PDF writer names it (/BaseFont).
QByteArray postScriptName(const QRawFont& font) {
    const QByteArray name = font.fontTable("name");
    auto u16 = [&](qsizetype at) -> int {
        return at >= 0 && at + 2 <= name.size() ? (uchar(name[at]) << 8) | uchar(name[at + 1]) : -1;
    };
    const int count = u16(2), strings = u16(4);
    QByteArray latin;
    for (int i = 0; i < count; ++i) {
        const qsizetype r = 6 + 12 * qsizetype(i);
        if (u16(r + 6) != 6) continue;
        const qsizetype len = u16(r + 8), off = strings + qsizetype(u16(r + 10));
        if (len < 0 || off + len > name.size()) continue;
        if (u16(r) == 3 || u16(r) == 0) {
            QByteArray s;
            for (qsizetype k = 0; k + 1 < len; k += 2) s += char(u16(off + k) & 0x7F);
            return s.replace(' ', '_');
        }
        if (latin.isEmpty()) latin = name.mid(off, len);
    }
    return latin.replace(' ', '_');
}

// One code point of `text` from `pos`: its length in UTF-16 units.
int codePointLength(const QString& text, int pos, int end) {
    return pos + 1 < end && text[pos].isHighSurrogate() && text[pos + 1].isLowSurrogate() ? 2 : 1;
}

// A paint device that keeps only the text items drawn on it (their text and
// font), standing in for `target` with its metrics.
class TextItemTap : public QPaintDevice {
public:
    explicit TextItemTap(const QPaintDevice& target) : target_(target) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    QList<std::pair<QString, QFont>> items() const { return engine_.items; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return target_.width();
        case PdmHeight: return target_.height();
        case PdmWidthMM: return target_.widthMM();
        case PdmHeightMM: return target_.heightMM();
        case PdmNumColors: return target_.colorCount();
        case PdmDepth: return target_.depth();
        case PdmDpiX: return target_.logicalDpiX();
        case PdmDpiY: return target_.logicalDpiY();
        case PdmPhysicalDpiX: return target_.physicalDpiX();
        case PdmPhysicalDpiY: return target_.physicalDpiY();
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    struct Engine : QPaintEngine {
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { items.append({item.text(), item.font()}); }
        Type type() const override { return User; }
        QList<std::pair<QString, QFont>> items;
    };
    const QPaintDevice& target_;
    mutable Engine engine_;
};

// The records listening, each with its device.
std::vector<std::pair<const QPaintDevice*, DrawnText*>>& listeners() {
    // Never destroyed: a record that outlives it (one kept in a static) still
    // takes itself off the list when it goes.
    static auto* all = new std::vector<std::pair<const QPaintDevice*, DrawnText*>>;
    return *all;
}

}  // namespace

template <typename T>
void MappedArray<T>::reset(size_t size) {
    release();
    if (size == 0) return;
    void* p = mmap(nullptr, size * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
    size_ = size;
}

template <typename T>
void MappedArray<T>::release() {
    if (data_) munmap(data_, size_ * sizeof(T));
    data_ = nullptr;
    size_ = 0;
}

template class MappedArray<quint32>;
template class MappedArray<char16_t>;
template class MappedArray<size_t>;

// ---- what was drawn ---------------------------------------------------------------------------

// A font face as the PDF writer embeds it: one subset of its glyphs,
// numbered from 1 in the order they are first drawn (0 is .notdef).
struct DrawnText::Face {
    QByteArray name;  // the PostScript name, the font's /BaseFont
    QRawFont font;
    // The face's tables are made at their full size up front (glyphs and
    // subsets have 16-bit numbers) and filled as glyphs are drawn.
    MappedArray<quint32> number{65536};  // by glyph: its number in the subset, 0 until drawn
    std::map<quint32, quint32> numberAbove;  // the same past 16 bits
    quint32& numberOf(quint32 g) { return g < 65536 ? number[g] : numberAbove[g]; }
    MappedArray<quint32> glyph{65537};  // by number: the glyph
    quint32 glyphs = 1;                 // numbered so far (.notdef is 0)
    // By number: the characters of its first drawing, one after another
    // (those of number n from at[n] to at[n + 1]); .notdef's apart. A glyph
    // whose characters do not fit any more gets none.
    MappedArray<char16_t> chars{size_t(1) << 21};
    MappedArray<quint32> at{65538};
    QString notdefText;
    QStringView text(quint32 n) const {
        return n == 0 ? QStringView(notdefText) : QStringView(chars.data() + at[n], qsizetype(at[n + 1] - at[n]));
    }
    bool notdefDrawn = false;
    int page = -1;      // the page `onPage` counts for
    quint32 onPage = 0;  // glyphs of this face drawn on that page
};

// A drawing of a glyph that stood for other characters than the glyph's
// first drawing: the `index`th glyph of its face on `page`.
struct DrawnText::Span {
    int page;
    int face;
    quint32 index;
    quint32 number;
    QString text;
};

namespace {
bool listening = true;
}

void DrawnText::setEnabled(bool enabled) { listening = enabled; }

DrawnText::DrawnText(const QPaintDevice* device)
    : device_(listening ? device : nullptr), itemEngine_(std::make_unique<ItemEngine>()) {
    // Room for any usual line, taken once (a block this large comes from
    // the system, apart from the pieces printing takes and gives back).
    if (device_) lineGlyphs_.reserve(8192);
    if (device_) listeners().push_back({device_, this});
}

DrawnText::~DrawnText() {
    auto& all = listeners();
    all.erase(std::remove(all.begin(), all.end(), std::pair<const QPaintDevice*, DrawnText*>{device_, this}), all.end());
}

DrawnText* DrawnText::of(const QPaintDevice* device) {
    for (const auto& [d, record] : listeners())
        if (d == device) return record;
    return nullptr;
}

void DrawnText::beginPage() { ++page_; }

int DrawnText::rawOf(const QRawFont& font) {
    const auto it = byFont_.constFind(font);
    if (it != byFont_.constEnd()) return *it;
    // Qt embeds a face once, whatever the size it is drawn at.
    const QByteArray name = postScriptName(font);
    int index = -1;
    for (size_t i = 0; i < faces_.size() && index < 0; ++i)
        if (faces_[i].name == name) index = int(i);
    if (index < 0) {
        index = int(faces_.size());
        faces_.push_back(Face{});
        faces_.back().name = name;
        faces_.back().font = font;
    }
    const int raw = int(raws_.size());
    raws_.push_back(Raw{index, font});
    byFont_.insert(font, raw);
    return raw;
}

inline void DrawnText::addGlyph(int index, quint32 g, QStringView text) {
    Face& face = faces_[size_t(index)];
    if (face.page != page_) face.page = page_, face.onPage = 0;
    quint32& number = face.numberOf(g);
    quint32 n = number;
    if (g == 0 && !face.notdefDrawn) {
        face.notdefDrawn = true;
        face.notdefText = text.toString();
    } else if (n == 0 && g != 0) {
        if (face.glyphs <= 65535) {  // beyond, a subset cannot number it either
            n = face.glyphs++;
            number = n;
            face.glyph[n] = g;
            quint32 end = face.at[n];
            if (end + size_t(text.size()) <= face.chars.size())
                for (QChar c : text) face.chars[end++] = c.unicode();
            face.at[n + 1] = end;
        }
    } else if (const QStringView first = face.text(n);
               text.size() == 1 && first.size() == 1 ? first[0] != text[0] : first != text) {
        spans_.push_back({page_, index, face.onPage, n, text.toString()});
    }
    ++face.onPage;
}

void DrawnText::add(const QGlyphRun& run, const QStringList& texts, std::vector<Drawn>* copy) {
    const QList<quint32> glyphs = run.glyphIndexes();
    if (glyphs.isEmpty() || texts.size() != glyphs.size()) return;
    const int index = faceOf(run.rawFont());
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        addGlyph(index, glyphs[i], texts[i]);
        if (copy) copy->emplace_back(index, glyphs[i], texts[i]);
    }
}

void DrawnText::plan(KeptText& kept) {
    for (const Drawn& d : kept.drawn) {
        auto at = std::find_if(kept.perFace.begin(), kept.perFace.end(), [&](const auto& f) { return f.first == d.face; });
        if (at == kept.perFace.end()) at = kept.perFace.insert(kept.perFace.end(), {d.face, 0});
        Face& face = faces_[size_t(d.face)];
        const quint32 n = face.numberOf(d.glyph);
        if (face.text(n) != d.text()) kept.others.push_back({d.face, at->second, n, d.text().toString()});
        ++at->second;
    }
    kept.planned = true;
}

bool DrawnText::replay(const TextKey& key) {
    const size_t hash = qHash(key);
    const auto it = texts_.find(hash);
    if (it != texts_.end() && it->key == key) {
        // Drawn before: its glyphs are all numbered, and what they add is known.
        if (!it->planned) plan(*it);
        for (const auto& [index, count] : it->perFace) {
            Face& face = faces_[size_t(index)];
            if (face.page != page_) face.page = page_, face.onPage = 0;
        }
        for (const KeptText::Other& o : it->others)
            spans_.push_back({page_, o.face, faces_[size_t(o.face)].onPage + o.before, o.number, o.text});
        for (const auto& [index, count] : it->perFace) faces_[size_t(index)].onPage += count;
        return true;
    }
    // Most texts are drawn once or twice: a text is kept from its third
    // drawing on (unless another of the same hash is kept).
    if (it == texts_.end() && texts_.size() >= 4096) texts_.clear();  // before the paragraphs of the text come
    keepText_ = sightings(hash) >= 2 && it == texts_.end();
    keptHash_ = hash;
    return false;
}

int DrawnText::sightings(size_t hash) {
    // An open-addressed table of the keys seen, each with its count (in its
    // two low bits, up to 3), taken once at its full size and emptied when
    // half full.
    constexpr size_t kSlots = size_t(1) << 16;
    if (sightings_.size() == 0 || sightingsUsed_ >= kSlots / 2) {
        sightings_.reset(kSlots);
        sightingsUsed_ = 0;
    }
    const size_t key = hash & ~size_t(3);
    for (size_t i = hash & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
        size_t& slot = sightings_[i];
        if (slot == 0) {
            slot = key | 1;
            ++sightingsUsed_;
            return 0;
        }
        if ((slot & ~size_t(3)) == key) {
            const int seen = int(slot & 3);
            if (seen < 3) ++slot;
            return seen;
        }
    }
}

void DrawnText::addLayout(const QTextLayout& layout, const TextKey* text) {
    std::vector<Drawn>* copy = nullptr;
    if (text && keepText_) {
        KeptText& kept = texts_[keptHash_];
        kept.key = *text;
        copy = &kept.drawn;
    }
    *itemEngine_ = {};  // a new layout
    for (int l = 0, lines = layout.lineCount(); l < lines; ++l) addLine(layout, layout.lineAt(l), copy);
}

void DrawnText::addText(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) return;
    *itemEngine_ = {};
    addLine(layout, line, nullptr);
}

QRawFont rawFontOf(QFontEngine* engine) {
    QRawFont font;
    QRawFontPrivate::get(font)->setFontEngine(engine);
    return font;
}

int DrawnText::rawOf(QFontEngine* engine) {
    for (const auto& [font, raw] : engineRaws_)
        if (QRawFontPrivate::get(font)->fontEngine == engine) return raw;
    const QRawFont font = rawFontOf(engine);  // holds the engine, so that it outlives its place in this list
    const int raw = rawOf(font);
    engineRaws_.push_back({font, raw});
    return raw;
}

bool shapedLineGlyphs(const QTextLayout& layout, const QTextLine& line, std::vector<ShapedGlyph>& out,
                      ItemEngine* engines) {
    // What QTextLine::glyphRuns() gives of the whole line, from the same
    // shaping: the glyphs of each item from the line's first character in it
    // to its last, those marked not to be printed left out, a fallback
    // font's glyphs drawn with that font. The shaper's clusters tell each
    // glyph's characters, as lineGlyphTexts() tells them.
    out.clear();
    QTextEngine* eng = layout.engine();
    if (!eng || line.lineNumber() >= eng->lines.size()) return false;
    // A layout that keeps no cache lets go of its shaping once laid out.
    if (!eng->layoutData || eng->layoutData->items.isEmpty()) eng->itemize();
    const QScriptLine& sl = eng->lines[line.lineNumber()];
    if (sl.length == 0) return true;
    const int lineEnd = sl.from + sl.length;  // the spaces that end a wrapped line are not drawn
    const int itemCount = int(eng->layoutData->items.size());
    const QScriptItem* items = eng->layoutData->items.constData();
    const QChar* chars = eng->layoutData->string.constData();
    // The item the line begins in: the last that begins at or before it.
    const int firstItem = int(std::upper_bound(items, items + itemCount, sl.from,
                                               [](int at, const QScriptItem& si) { return at < si.position; }) -
                              items) - 1;
    if (firstItem < 0) return false;
    for (int item = firstItem; item < itemCount && items[item].position < lineEnd; ++item) {
        QScriptItem& si = eng->layoutData->items[item];
        if (si.analysis.bidiLevel % 2) return false;  // drawn in another order
        if (!si.num_glyphs) eng->shape(item);
        // Tabs and objects draw no glyph, nor do line separators.
        if (si.analysis.flags >= QScriptAnalysis::TabOrObject ||
            si.analysis.flags == QScriptAnalysis::LineOrParagraphSeparator)
            continue;
        const int itemLength = eng->length(item);
        const int itemStart = std::max<int>(sl.from, si.position), itemEnd = std::min(lineEnd, si.position + itemLength);
        if (itemStart >= itemEnd) continue;
        const unsigned short* clusters = eng->logClusters(&si);
        const QGlyphLayout glyphs = eng->shapedGlyphs(&si);
        const int end = itemEnd == si.position + itemLength ? si.num_glyphs : clusters[itemEnd - si.position];
        // A soft hyphen that ends the line is shown.
        if (si.position + itemLength >= lineEnd && end > clusters[itemStart - si.position] &&
            chars[lineEnd - 1].unicode() == QChar::SoftHyphen)
            glyphs.attributes[end - 1].dontPrint = false;
        QFontEngine* main;
        if (engines && engines->layout == eng && engines->item == item) {
            main = engines->engine;
        } else {
            main = eng->fontEngine(si);
            if (engines) *engines = {eng, item, main};
        }
        auto* multi = main->type() == QFontEngine::Multi ? static_cast<QFontEngineMulti*>(main) : nullptr;
        int which = -1;
        QFontEngine* engine = main;
        // Each cluster (the characters the shaper gives one first glyph),
        // in order, has the glyphs up to the next cluster's; its characters
        // go to the first of them drawn.
        const unsigned short* cl = clusters - si.position;  // by position in the text
        const int textEnd = si.position + itemLength;
        const glyph_t* ids = glyphs.glyphs;
        const QGlyphAttributes* attributes = glyphs.attributes;
        int g = cl[itemStart];
        if (itemStart > si.position && cl[itemStart - 1] == g) return false;  // a cluster the line break cuts
        out.reserve(out.size() + size_t(end - g));
        const auto drawn = [&](int glyph, int at, int length) {
            if (attributes[glyph].dontPrint) return false;
            if (multi && int(ids[glyph] >> 24) != which) {
                which = int(ids[glyph] >> 24);
                multi->ensureEngineAt(which);
                engine = multi->engine(which);
            }
            out.push_back({engine, ids[glyph] & 0xFFFFFF, at, length});
            return true;
        };
        for (int at = itemStart; at < itemEnd;) {
            if (cl[at] != g) return false;  // glyphs out of order
            if (g < end && (at + 1 < textEnd ? cl[at + 1] == g + 1 : g + 1 == si.num_glyphs)) {
                drawn(g++, at++, 1);  // the usual cluster: one unit, one glyph
                continue;
            }
            int next = at + 1;
            while (next < textEnd && cl[next] == g) ++next;
            const int glyphEnd = next < textEnd ? cl[next] : si.num_glyphs;
            if (next > itemEnd || glyphEnd <= g || glyphEnd > end) return false;
            for (bool first = true; g < glyphEnd; ++g)
                if (drawn(g, at, first ? next - at : 0)) first = false;
            at = next;
        }
        if (g != end) return false;  // glyphs left over
    }
    return true;
}

void DrawnText::addLine(const QTextLayout& layout, const QTextLine& line, std::vector<Drawn>* copy) {
    // What lineGlyphTexts() tells, read from the shaping, without making
    // glyph runs or a string a glyph; text set right to left is left to it.
    if (shapedLineGlyphs(layout, line, lineGlyphs_, itemEngine_.get())) {
        const QChar* chars = layout.engine()->layoutData->string.constData();  // the layout's text, as shaped
        for (const ShapedGlyph& g : lineGlyphs_) {
            if (g.engine != lastEngine_) lastEngine_ = g.engine, lastFace_ = raws_[size_t(rawOf(g.engine))].face;
            const QStringView text(chars + g.at, g.length);
            addGlyph(lastFace_, g.glyph, text);
            if (copy) copy->emplace_back(lastFace_, g.glyph, text);
        }
        return;
    }
    const QList<QGlyphRun> runs = line.glyphRuns();
    const QList<QStringList> texts = lineGlyphTexts(layout, line, runs);
    for (qsizetype r = 0; r < runs.size(); ++r) add(runs[r], texts[r], copy);
}

// ---- the characters of each glyph of a line -------------------------------------------------

QList<QStringList> lineGlyphTexts(const QTextLayout& layout, const QTextLine& line, const QList<QGlyphRun>& runs) {
    QList<QStringList> out;
    for (const QGlyphRun& run : runs) out.append(QStringList(run.glyphIndexes().size()));
    const QString text = layout.text();
    const int from = line.textStart(), end = std::min<int>(from + line.textLength(), int(text.size()));

    // Each character, in order, is asked for the glyphs drawn for it: the
    // next glyphs of the line, or (part of) the glyphs of the character
    // before it, whose cluster it then joins. A cluster's characters go to
    // its first glyph. Anything else (text set right to left, glyphs out of
    // order) names no glyph. (shapedLineGlyphs() names a plain line from the
    // shaping, without asking every character.)
    std::vector<std::pair<qsizetype, qsizetype>> at;  // every glyph of the line: its run and place there
    for (qsizetype r = 0; r < runs.size(); ++r)
        for (qsizetype k = 0; k < runs[r].glyphIndexes().size(); ++k) at.push_back({r, k});
    if (std::any_of(runs.begin(), runs.end(), [](const QGlyphRun& run) { return run.isRightToLeft(); })) return out;
    const auto glyphAt = [&](qsizetype g) { return runs[at[size_t(g)].first].glyphIndexes()[at[size_t(g)].second]; };
    std::vector<QString> cluster(at.size());  // by a cluster's first glyph: its characters
    std::vector<qsizetype> lead(at.size(), -1);  // by glyph: its cluster's first glyph
    const auto glyphsOf = [&](int start, int length) {
        QList<quint32> glyphs;
        for (const QGlyphRun& part : line.glyphRuns(start, length)) glyphs += part.glyphIndexes();
        return glyphs;
    };
    // The glyphs of the character before: [prevFirst, prevEnd), and where it starts.
    qsizetype next = 0, prevFirst = 0, prevEnd = 0;
    int prevStart = -1;
    for (int i = from; i < end;) {
        const int n = codePointLength(text, i, end);
        const QList<quint32> glyphs = glyphsOf(i, n);
        if (!glyphs.isEmpty()) {
            // Its glyphs may begin with the last `shared` ones of the character
            // before (a cluster they form), the rest being the next ones drawn.
            const auto fits = [&](qsizetype shared) {
                if (shared > prevEnd - prevFirst || next + glyphs.size() - shared > qsizetype(at.size())) return false;
                for (qsizetype k = 0; k < glyphs.size(); ++k)
                    if (glyphs[k] != glyphAt(k < shared ? prevEnd - shared + k : next + k - shared)) return false;
                return true;
            };
            QList<qsizetype> ways;
            for (qsizetype shared = 0; shared <= glyphs.size(); ++shared)
                if (fits(shared)) ways << shared;
            if (ways.size() > 1 && prevStart >= 0) {
                // Glyphs alike either way: the two characters asked together tell how many they share.
                const qsizetype shared = (prevEnd - prevFirst) + glyphs.size() - glyphsOf(prevStart, i + n - prevStart).size();
                ways = ways.contains(shared) ? QList<qsizetype>{shared} : QList<qsizetype>{};
            }
            if (ways.size() != 1) return out;  // not the glyphs the line draws next: nothing is named
            const qsizetype shared = ways.front();
            const qsizetype first = shared > 0 ? prevEnd - shared : next;
            const qsizetype owner = shared > 0 ? lead[size_t(first)] : first;
            for (qsizetype g = next; g < next + glyphs.size() - shared; ++g) lead[size_t(g)] = owner;
            cluster[size_t(owner)] += text.mid(i, n);
            prevFirst = first;
            prevEnd = next += glyphs.size() - shared;
            prevStart = i;
        }
        i += n;
    }
    for (qsizetype g = 0; g < qsizetype(at.size()); ++g)
        if (lead[size_t(g)] == g) out[at[size_t(g)].first][at[size_t(g)].second] = cluster[size_t(g)];
    return out;
}

void drawPictureText(QPainter& painter, const QPicture& picture) {
    if (DrawnText* drawn = DrawnText::of(painter.device())) {
        // The picture plays its text back as text items, laid out anew from
        // their text and font, in the order the device receives them.
        TextItemTap tap(*painter.device());
        QPainter tapPainter(&tap);
        tapPainter.setTransform(painter.transform());
        tapPainter.drawPicture(0, 0, picture);
        tapPainter.end();
        for (const auto& [text, font] : tap.items()) drawn->addText(text, font);
    }
    painter.drawPicture(0, 0, picture);
}

// ---- the update of the PDF --------------------------------------------------------------------

QByteArray DrawnText::pdfUpdate(const QByteArray& pdf) const {
    if (faces_.empty()) return {};
    PdfObjects objects(pdf);
    if (!objects.read()) return {};
    QByteArray update = "\n";
    QList<std::pair<int, qsizetype>> written;  // object, offset
    const auto write = [&](int num, const QByteArray& dict, const QByteArray& data) {
        written.append({num, pdf.size() + update.size()});
        update += QByteArray::number(num) + " 0 obj\n<< " + dict + "/Length " + QByteArray::number(data.size()) +
                  " >>\nstream\n" + data + "\nendstream\nendobj\n";
    };

    // The fonts are those the pages name in their resources, page by page
    // until every face drawn is found (the first page names them all, as a
    // rule); failing that, the objects Qt writes after the last page, then
    // every object, are looked through.
    const QList<int> pages = refList(objects.dict(refValue(objects.dict(objects.rootNum), "/Pages")), "/Kids");
    QList<int> fonts;
    QSet<QByteArray> names;
    const auto allFound = [&] {
        return std::all_of(faces_.begin(), faces_.end(), [&](const Face& f) { return names.contains(f.name); });
    };
    const auto take = [&](const QList<int>& found) {
        for (int num : found)
            if (!fonts.contains(num)) fonts << num, names.insert(nameValue(objects.dict(num), "/BaseFont"));
    };
    for (qsizetype p = 0; p < pages.size() && !allFound(); ++p) {
        const QByteArray page = objects.dict(pages[p]);
        const int resources = refValue(page, "/Resources");
        take(refsIn(resources >= 0 ? objects.dict(resources) : page, "/Font"));
    }
    if (!allFound() && !pages.isEmpty()) take(objects.objectsWith("/Type0", std::max<qsizetype>(0, objects.offsetOf(pages.back()))));
    if (!allFound()) take(objects.objectsWith("/Type0"));
    std::vector<int> fontObject(faces_.size(), -1);
    for (int num : fonts) {
        const QByteArray font = objects.dict(num);
        if (!hasName(font, "/Subtype", "/Type0") || !hasName(font, "/Encoding", "/Identity-H")) continue;
        const QByteArray name = nameValue(font, "/BaseFont");
        const int mapNum = refValue(font, "/ToUnicode");
        int index = -1;
        for (size_t i = 0; i < faces_.size(); ++i)
            if (faces_[i].name == name) index = index < 0 ? int(i) : INT_MAX;  // two faces of one name: neither
        if (index < 0 || index == INT_MAX || mapNum < 0) continue;
        const Face& face = faces_[size_t(index)];
        // Qt's map names each glyph of the subset by a code point that the
        // font maps onto it: the glyphs recorded must be those.
        const QHash<int, int> qtMap = mapEntries(objects.stream(mapNum, 16 << 20));
        if (qtMap.isEmpty()) continue;
        bool agrees = true;
        for (auto it = qtMap.cbegin(); it != qtMap.cend() && agrees; ++it) {
            // Glyphs past those drawn are parts of composite glyphs, which
            // Qt adds to a subset at its end: they are never shown alone.
            if (it.key() <= 0 || quint32(it.key()) >= face.glyphs) continue;
            const QChar c(char16_t(it.value()));
            if (it.value() < 0x20 || c.isSurrogate()) continue;
            agrees = face.font.glyphIndexesForString(QString(c)) == QList<quint32>{face.glyph[size_t(it.key())]};
        }
        if (!agrees) continue;
        std::vector<size_t> named;
        for (size_t n = 0; n < face.glyphs; ++n)
            if ((n > 0 || face.notdefDrawn) && !face.text(quint32(n)).isEmpty() && face.text(quint32(n)).size() <= 256)
                named.push_back(n);
        QByteArray map =
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
            "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        map.reserve(map.size() + qsizetype(named.size()) * 20 + 256);
        for (size_t i = 0; i < named.size(); i += 100) {
            const size_t n = std::min<size_t>(100, named.size() - i);
            map += QByteArray::number(qulonglong(n)) + " beginbfchar\n";
            for (size_t k = i; k < i + n; ++k) {
                map += '<';
                appendHex4(map, uint(named[k]));
                map += "> <";
                appendUtf16Hex(map, face.text(quint32(named[k])));
                map += ">\n";
            }
            map += "endbfchar\n";
        }
        map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
        write(mapNum, {}, map);
        fontObject[size_t(index)] = num;
    }
    if (written.isEmpty()) return {};

    // Drawings of a glyph that stood for other characters: /ActualText spans.
    std::map<int, std::vector<const Span*>> byPage;
    for (const Span& s : spans_)
        if (fontObject[size_t(s.face)] >= 0) byPage[s.page].push_back(&s);
    for (const auto& [page, spans] : byPage) {
        if (page < 1 || page > pages.size()) continue;
        const QByteArray pageDict = objects.dict(pages[page - 1]);
        const int contents = refValue(pageDict, "/Contents");
        if (!hasName(pageDict, "/Type", "/Page") || contents < 0) continue;
        const QByteArray content = objects.stream(contents, 256 << 20);
        // The spans wanted, by font object and the glyph's place among that font's glyphs on the page.
        QHash<std::pair<int, quint32>, const Span*> wanted;
        for (const Span* s : spans) wanted.insert({fontObject[size_t(s->face)], s->index}, s);
        QHash<int, quint32> shown;  // glyphs of each font shown so far
        QByteArray out;
        out.reserve(content.size() + 64 * qsizetype(spans.size()));
        qsizetype copied = 0, hexStart = -1, hexEnd = -1;
        int font = -1, fontName = -1, marked = 0, found = 0;
        bool readable = !content.isEmpty();
        for (qsizetype pos = 0; pos < content.size() && readable;) {
            const char c = content[pos];
            const char next = pos + 1 < content.size() ? content[pos + 1] : ' ';
            if ((c == '<' && next == '<') || (c == '>' && next == '>')) {
                pos += 2;
            } else if (c == '<') {
                hexStart = pos;
                pos = content.indexOf('>', pos);
                if (pos < 0) readable = false;
                hexEnd = ++pos;
            } else if (c == '/') {
                const qsizetype start = ++pos;
                while (pos < content.size() && !isPdfDelimiter(content[pos])) ++pos;
                bool ok = false;
                const int num = content.mid(start + 1, pos - start - 1).toInt(&ok);
                fontName = content[start] == 'F' && ok ? num : -1;  // Qt names its fonts /F<object>
            } else if (c == '(' || c == '%') {
                readable = false;  // Qt writes neither strings nor comments in its pages
            } else if (std::isalpha(uchar(c)) || c == '\'' || c == '"') {
                const qsizetype start = pos;
                while (pos < content.size() && !isPdfDelimiter(content[pos])) ++pos;
                const QByteArray op = content.mid(start, pos - start);
                if (op == "Tf") {
                    font = fontName;
                } else if (op == "BDC" || op == "BMC") {
                    ++marked;
                } else if (op == "EMC") {
                    --marked;
                } else if (op == "BI") {
                    readable = false;
                } else if (op == "Tj" && marked == 0 && hexStart >= 0) {
                    const quint32 index = shown[font]++;
                    if (const Span* s = wanted.value({font, index})) {
                        bool ok = false;
                        const uint code = content.mid(hexStart + 1, hexEnd - hexStart - 2).toUInt(&ok, 16);
                        if (!ok || code != s->number) {
                            readable = false;
                            break;
                        }
                        out += content.mid(copied, hexStart - copied) + "/Span<</ActualText<FEFF";
                        appendUtf16Hex(out, s->text);
                        out += ">>>BDC " + content.mid(hexStart, pos - hexStart) + " EMC";
                        copied = pos;
                        ++found;
                    }
                }
                hexStart = -1;
            } else {
                ++pos;
            }
        }
        if (!readable || found != int(spans.size())) continue;
        out += content.mid(copied);
        const QByteArray packed = deflated(out);
        if (!packed.isEmpty()) write(contents, "/Filter /FlateDecode ", packed);
    }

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

bool DrawnText::mendFile(const QString& path) const {
    if (!device_) return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QByteArray update;
    {
        // The file as it lies on the disk, without a copy.
        uchar* mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr;
        const QByteArray pdf = mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), file.size())
                                      : file.readAll();
        update = pdfUpdate(pdf);
        if (mapped) file.unmap(mapped);
    }
    file.close();
    if (update.isEmpty()) return true;
    // The update follows what Qt wrote, which it leaves as it is.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    return file.write(update) == update.size() && file.flush();
}

}  // namespace morvane
