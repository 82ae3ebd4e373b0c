#include "printing/core/PdfText.h"

#include <QFile>
#include <QFont>
#include <QGlyphRun>
#include <QPaintEngine>
#include <QPainter>
#include <QPicture>
#include <QTextLayout>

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

// `v` (at most 0xFFFF) as the four upper-case hex digits of a map's code.
QByteArray hex4(uint v) { return QByteArray::number(v, 16).toUpper().rightJustified(4, '0'); }

QByteArray utf16Hex(const QString& text) {
    QByteArray hex;
    hex.reserve(text.size() * 4);
    for (QChar c : text) hex += hex4(c.unicode());
    return hex;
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
    int rootNum = -1;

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
    static std::vector<std::pair<const QPaintDevice*, DrawnText*>> all;
    return all;
}

}  // namespace

// ---- what was drawn ---------------------------------------------------------------------------

// A font face as the PDF writer embeds it: one subset of its glyphs,
// numbered from 1 in the order they are first drawn (0 is .notdef).
struct DrawnText::Face {
    QByteArray name;  // the PostScript name, the font's /BaseFont
    QRawFont font;
    std::vector<quint32> number;              // by glyph: its number in the subset, 0 until drawn
    std::vector<quint32> glyph{0};            // by number: the glyph
    std::vector<QString> text{QString()};     // by number: the characters of its first drawing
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

DrawnText::DrawnText(const QPaintDevice* device) : device_(listening ? device : nullptr) {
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
    raws_.push_back(Raw{index, font, {}, 0});
    byFont_.insert(font, raw);
    return raw;
}

bool DrawnText::ownGlyph(Raw& raw, const QChar* chars, int n, quint32& glyph) {
    const char32_t cp = n == 2 ? QChar::surrogateToUcs4(chars[0], chars[1]) : chars[0].unicode();
    constexpr char32_t empty = 0xFFFFFFFF;
    if (2 * (raw.used + 1) > raw.cmap.size()) {
        std::vector<std::pair<char32_t, quint32>> old(std::max<size_t>(64, 2 * raw.cmap.size()), {empty, 0});
        old.swap(raw.cmap);
        for (const auto& e : old)
            if (e.first != empty)
                for (size_t i = (e.first * 0x9E3779B1u) & (raw.cmap.size() - 1);; i = (i + 1) & (raw.cmap.size() - 1))
                    if (raw.cmap[i].first == empty) {
                        raw.cmap[i] = e;
                        break;
                    }
    }
    const size_t mask = raw.cmap.size() - 1;
    size_t i = (cp * 0x9E3779B1u) & mask;
    for (; raw.cmap[i].first != empty; i = (i + 1) & mask)
        if (raw.cmap[i].first == cp) {
            glyph = raw.cmap[i].second;
            return true;
        }
    int count = 1;
    if (!raw.font.glyphIndexesForChars(chars, n, &glyph, &count) || count != 1) return false;
    raw.cmap[i] = {cp, glyph};
    ++raw.used;
    return true;
}

void DrawnText::addGlyph(int index, quint32 g, QStringView text) {
    Face& face = faces_[size_t(index)];
    if (face.page != page_) face.page = page_, face.onPage = 0;
    if (g >= face.number.size()) face.number.resize(std::max<size_t>(g + 1, 2 * face.number.size()), 0);
    quint32 n = face.number[g];
    if (g == 0 && !face.notdefDrawn) {
        face.notdefDrawn = true;
        face.text[0] = text.toString();
    } else if (n == 0 && g != 0) {
        n = quint32(face.glyph.size());
        face.number[g] = n;
        face.glyph.push_back(g);
        face.text.push_back(text.toString());
    } else if (const QString& first = face.text[n];
               text.size() == 1 && first.size() == 1 ? first[0] != text[0] : QStringView(first) != text) {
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
        if (copy) copy->push_back({index, glyphs[i], texts[i]});
    }
}

int DrawnText::fontKey(const QFont& font) {
    // A page draws a few fonts over and over: those are remembered.
    for (const auto& [recent, key] : recentFonts_)
        if (recent == font) return key;
    const QString key = font.family() + QChar(0) + QString::number(font.pointSizeF()) + QChar(0) +
                        QString::number(font.weight()) + QChar(font.italic() ? u'i' : u'r');
    const int number = *fontKeys_.insert(key, fontKeys_.value(key, int(fontKeys_.size())));
    if (recentFonts_.size() >= 8) recentFonts_.erase(recentFonts_.begin());
    recentFonts_.push_back({font, number});
    return number;
}

bool DrawnText::replay(const TextKey& key) {
    const auto it = texts_.constFind(key);
    if (it != texts_.constEnd()) {
        for (const Drawn& d : *it) addGlyph(d.face, d.glyph, d.text);
        return true;
    }
    // Most texts are drawn once: a text is kept from its second drawing on.
    if (texts_.size() >= 4096) texts_.clear();  // before the paragraphs of the text come
    keepText_ = seenOnce(qHash(key));
    return false;
}

bool DrawnText::seenOnce(size_t hash) {
    if (sightings_.size() >= 65536) sightings_.clear();
    const qsizetype before = sightings_.size();
    sightings_.insert(hash);
    return sightings_.size() == before;
}

void DrawnText::addLayout(const QTextLayout& layout, int fontKey, const TextKey* text) {
    // A paragraph drawn before in the same font and broken into the same
    // lines draws the same glyphs: those are kept from its second drawing
    // on (most are drawn once) and taken from there.
    size_t lines = size_t(layout.lineCount());
    for (int l = 0; l < layout.lineCount(); ++l) lines = lines * 31 + size_t(layout.lineAt(l).textLength());
    const SeenKey key{layout.text(), fontKey, lines};
    const bool keep = text && keepText_;
    const auto it = seen_.constFind(key);
    if (it != seen_.constEnd()) {
        for (const Drawn& d : *it) addGlyph(d.face, d.glyph, d.text);
        if (keep) texts_[*text].insert(texts_[*text].end(), it->begin(), it->end());
        return;
    }
    const bool keepParagraph = seenOnce(qHash(key));
    std::vector<Drawn> drawn;
    for (int l = 0; l < layout.lineCount(); ++l) addLine(layout, layout.lineAt(l), keep || keepParagraph ? &drawn : nullptr);
    if (keep) texts_[*text].insert(texts_[*text].end(), drawn.begin(), drawn.end());
    if (keepParagraph) {
        if (seen_.size() >= 16384) seen_.clear();
        seen_.insert(key, std::move(drawn));
    }
}

void DrawnText::addText(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) return;
    addLine(layout, line, nullptr);
}

void DrawnText::addLine(const QTextLayout& layout, const QTextLine& line, std::vector<Drawn>* copy) {
    // The common case of lineGlyphTexts() (each glyph the font's own glyph
    // of the next character), without making a string a glyph.
    const QList<QGlyphRun> runs = line.glyphRuns();
    const QString text = layout.text();
    const int from = line.textStart(), end = std::min<int>(from + line.textLength(), int(text.size()));
    placed_.clear();
    int pos = from;
    bool plain = true;
    for (qsizetype r = 0; r < runs.size() && plain; ++r) {
        const QList<quint32> glyphs = runs[r].glyphIndexes();
        if (runs[r].isRightToLeft()) plain = false;
        int stop = pos;
        for (qsizetype k = 0; k < glyphs.size() && plain; ++k) {
            if (stop >= end) plain = false;
            else stop += codePointLength(text, stop, end);
        }
        if (!plain || glyphs.isEmpty()) {
            pos = stop;
            continue;
        }
        const QRawFont font = runs[r].rawFont();
        const int raw = rawOf(font);
        for (qsizetype k = 0, at = pos; k < glyphs.size() && plain; ++k) {
            const int n = codePointLength(text, int(at), stop);
            quint32 own = 0;
            plain = ownGlyph(raws_[size_t(raw)], text.constData() + at, n, own);
            if (plain && own != glyphs[k]) {
                const QList<QGlyphRun> part = line.glyphRuns(int(at), n);
                plain = part.size() == 1 && part[0].glyphIndexes() == QList<quint32>{glyphs[k]} &&
                        part[0].rawFont() == font;
            }
            placed_.push_back({raw, glyphs[k], int(at), n});
            at += n;
        }
        pos = stop;
    }
    for (int i = pos; i < end && plain; ++i) plain = text[i].isSpace();
    if (plain) {
        for (const Placed& g : placed_) {
            const int face = raws_[size_t(g.raw)].face;
            const QStringView chars = QStringView(text).mid(g.at, g.length);
            addGlyph(face, g.glyph, chars);
            if (copy) copy->push_back({face, g.glyph, chars.toString()});
        }
        return;
    }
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
    // order) names no glyph. (DrawnText::addLine names the plain line, each
    // glyph its character's own, without asking every character.)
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

    std::vector<int> fontObject(faces_.size(), -1);
    for (int num : objects.objectsWith("/Type0")) {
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
            if (it.key() <= 0 || size_t(it.key()) >= face.glyph.size()) continue;
            const QChar c(char16_t(it.value()));
            if (it.value() < 0x20 || c.isSurrogate()) continue;
            agrees = face.font.glyphIndexesForString(QString(c)) == QList<quint32>{face.glyph[size_t(it.key())]};
        }
        if (!agrees) continue;
        QList<QByteArray> entries;
        for (size_t n = 0; n < face.text.size(); ++n) {
            if ((n == 0 && !face.notdefDrawn) || face.text[n].isEmpty() || face.text[n].size() > 256) continue;
            entries << '<' + hex4(uint(n)) + "> <" + utf16Hex(face.text[n]) + ">\n";
        }
        QByteArray map =
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
            "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        for (qsizetype i = 0; i < entries.size(); i += 100) {
            const qsizetype n = std::min<qsizetype>(100, entries.size() - i);
            map += QByteArray::number(n) + " beginbfchar\n";
            for (qsizetype k = i; k < i + n; ++k) map += entries[k];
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
    QList<int> pages;
    if (!byPage.empty()) pages = refList(objects.dict(refValue(objects.dict(objects.rootNum), "/Pages")), "/Kids");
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
                        out += content.mid(copied, hexStart - copied) + "/Span<</ActualText<FEFF" +
                               utf16Hex(s->text) + ">>>BDC " + content.mid(hexStart, pos - hexStart) + " EMC";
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
