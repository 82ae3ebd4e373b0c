/*
 * Reads a PDF held whole in memory without a full parser. Cross-reference tables are followed back
 * from the last startxref through /Prev links. Each object is found by number, its header checked,
 * and its dictionary or stream cut out by scanning bytes. Objects::read first uses the tables in
 * place, reading 20-byte entries when looked up, and falls back to parsing every entry into a map.
 * Free helpers pull names, references, reference arrays and reference dictionaries out of a
 * dictionary's bytes, decode ToUnicode CMaps, and inflate or deflate Flate data with zlib.
 */
#include "printing/core/PdfObjects.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

namespace morvane::pdf {

namespace {

// Value of one hexadecimal digit in either case; -1 for any other character, which makes
// mapEntries reject the string.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decompresses 16 KiB at a time. The result is empty unless the stream reaches its end, and output
// growing past `limit` is dropped whole rather than cut.
QByteArray inflate(const QByteArray& raw, qsizetype limit) {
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
        // Input used up while inflate still had output room means the data stopped before the
        // stream's end; marking it an error ends the loop with an empty result.
        if (out.size() > limit) rc = Z_MEM_ERROR;
        else if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) rc = Z_DATA_ERROR;
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : QByteArray();
}

}  // namespace

// Four uppercase hex digits of the low 16 bits of `v`, most significant first: 0x41 gives 0041.
void appendHex4(QByteArray& out, uint v) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const char hex[4] = {digits[(v >> 12) & 15], digits[(v >> 8) & 15], digits[(v >> 4) & 15], digits[v & 15]};
    out.append(hex, 4);
}

// One group of four digits per UTF-16 code unit, so a character beyond U+FFFF takes two groups,
// its surrogate pair.
void appendUtf16Hex(QByteArray& out, QStringView text) {
    for (QChar c : text) appendHex4(out, c.unicode());
}

// The six white-space characters of PDF syntax, NUL included.
bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
// Ends a name or keyword; braces and % are not in the set, so they stay part of a token.
bool isDelimiter(char c) {
    return isSpace(c) || c == '/' || c == '[' || c == ']' || c == '<' || c == '>' || c == '(' || c == ')';
}

// Skips white space, then reads unsigned decimal digits and leaves `pos` just past them. The
// result is -1 when no digit follows (a sign counts as none) or the value passes 2^40, so a huge
// number cannot overflow. For ' 17 0 R' from 0 it returns 17 with `pos` at the space before 0.
qint64 readNumber(const QByteArray& d, qsizetype& pos, qsizetype end) {
    while (pos < end && isSpace(d[pos])) ++pos;
    qint64 v = -1;
    for (; pos < end && d[pos] >= '0' && d[pos] <= '9'; ++pos) {
        v = (v < 0 ? 0 : v * 10) + (d[pos] - '0');
        if (v > (qint64(1) << 40)) return -1;
    }
    return v;
}

// Matches `key` only where a delimiter or the end follows it, so /Length does not match /Length1.
// Returns the position just after the key, or -1 when it is absent.
qsizetype findKey(const QByteArray& dict, const char* key) {
    const QByteArray k(key);
    for (qsizetype at = dict.indexOf(k); at >= 0; at = dict.indexOf(k, at + 1)) {
        const qsizetype after = at + k.size();
        if (after >= dict.size() || isDelimiter(dict[after])) return after;
    }
    return -1;
}

// Object number of a reference such as '/Root 12 0 R', 12 here. A leading '[' is skipped, so an
// array gives its first reference. The result is -1 when the value is not num gen R or the number
// is above 2^24.
int refValue(const QByteArray& dict, const char* key) {
    qsizetype pos = findKey(dict, key);
    if (pos < 0) return -1;
    while (pos < dict.size() && (isSpace(dict[pos]) || dict[pos] == '[')) ++pos;
    const qint64 num = readNumber(dict, pos, dict.size());
    const qint64 gen = readNumber(dict, pos, dict.size());
    while (pos < dict.size() && isSpace(dict[pos])) ++pos;
    if (num < 0 || gen < 0 || num > (1 << 24) || pos >= dict.size() || dict[pos] != 'R') return -1;
    return int(num);
}

// Whether the value of `key` is exactly `name`, ending at a delimiter: '/Filter /FlateDecode'
// matches '/FlateDecode', while '/Filter [/FlateDecode]' does not.
bool hasName(const QByteArray& dict, const char* key, const char* name) {
    qsizetype pos = findKey(dict, key);
    if (pos < 0) return false;
    while (pos < dict.size() && isSpace(dict[pos])) ++pos;
    const QByteArray n(name);
    const qsizetype after = pos + n.size();
    return dict.mid(pos, n.size()) == n && (after >= dict.size() || isDelimiter(dict[after]));
}

// On failure, everything the in-place attempt may have filled is cleared. The full parse then
// starts with /Size at 0, which readSection needs to take /Size, /Root and /Info from the trailers
// again.
bool Objects::read() {
    if (readTables(true)) return true;
    subsections_.clear();
    offsets_.clear();
    size = 0;
    root.clear();
    info.clear();
    rootNum = -1;
    return readTables(false);
}

// In place, subsections are searched in the order read, newest section first. A malformed entry
// ends the search with -1, while a free entry or an offset past the data leaves the answer to the
// sections that follow.
qsizetype Objects::offsetOf(int num) const {
    if (whole_) return offsets_.value(num, -1);
    for (const Subsection& s : subsections_) {
        if (num < s.first || num >= s.first + s.count) continue;
        qsizetype offset = -1;
        const char kind = entry(s.entries + 20 * (num - s.first), offset);
        if (kind == 0) return -1;
        if (kind == 'n' && offset < d.size()) return offset;
    }
    return -1;
}

// Returns the object's dictionary from its opening << to the matching >>, counting nesting.
// Strings are skipped with their backslash escapes, so brackets inside them do not count. The
// result is empty when the object does not start with a dictionary or the dictionary does not
// close within kLongestDictionary bytes. `after` gets the position past the closing >>.
QByteArray Objects::dict(int num, qsizetype* after) const {
    qsizetype pos = body(num);
    if (pos < 0) return {};
    while (pos < d.size() && isSpace(d[pos])) ++pos;
    if (d.mid(pos, 2) != "<<") return {};
    const qsizetype start = pos;
    const qsizetype end = std::min(d.size(), start + kLongestDictionary);
    int depth = 0;
    // Stopping one byte short of the end lets d[pos + 1] be read for the two-byte markers.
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

// The stream keyword must follow the dictionary, then an optional CR and LF before the data.
// /Length is either a reference, read at that object's body, or a number in the dictionary itself.
// With no /Filter the raw bytes come back if within `limit`; /FlateDecode is the only filter
// decoded, and any other gives empty.
QByteArray Objects::stream(int num, qsizetype limit) const {
    qsizetype pos = 0;
    const QByteArray dic = dict(num, &pos);
    if (dic.isEmpty()) return {};
    while (pos < d.size() && isSpace(d[pos])) ++pos;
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
    // A length reaching past the data gives empty rather than a short stream.
    if (length < 0 || length > d.size() - pos) return {};
    const QByteArray raw = d.mid(pos, length);
    if (findKey(dic, "/Filter") < 0) return raw.size() <= limit ? raw : QByteArray();
    if (!hasName(dic, "/Filter", "/FlateDecode")) return {};
    return inflate(raw, limit);
}

// Objects whose offset is at or past `from`, in file order, whose dictionary contains `word`
// anywhere in its bytes.
QList<int> Objects::objectsWith(const QByteArray& word, qsizetype from) const {
    std::vector<std::pair<qsizetype, int>> starts;  // of the objects that begin at or past `from`
    const auto note = [&](int num, qsizetype offset) {
        if (offset >= from) starts.push_back({offset, num});
    };
    if (whole_) {
        for (auto it = offsets_.cbegin(); it != offsets_.cend(); ++it) note(it.key(), it.value());
    } else {
        for (const Subsection& s : subsections_)
            for (qint64 num = s.first; num < s.first + s.count; ++num) note(int(num), offsetOf(int(num)));
    }
    std::sort(starts.begin(), starts.end());
    // Only identical offset and number pairs are removed, so an object listed by several sections
    // is tested once.
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());  // listed in more than one table
    QList<int> found;
    for (const auto& [offset, num] : starts)
        if (dict(num).contains(word)) found << num;
    return found;
}

// Position just past 'obj' in the 'num gen obj' header at the object's offset. The result is -1
// when the number found there is not `num`, so a wrong offset finds nothing.
qsizetype Objects::body(int num) const {
    qsizetype pos = offsetOf(num);
    if (pos < 0) return -1;
    if (readNumber(d, pos, d.size()) != num || readNumber(d, pos, d.size()) < 0) return -1;
    while (pos < d.size() && isSpace(d[pos])) ++pos;
    return d.mid(pos, 3) == "obj" ? pos + 3 : -1;
}

// Follows the chain from the last startxref through at most 32 sections, so a looping /Prev chain
// still ends. A section returning -2 fails the read, and -1 ends the chain. The read succeeds only
// when a trailer gave a /Size and a /Root.
bool Objects::readTables(bool inPlace) {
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

// Reads one 20-byte entry: a ten-digit offset, a space, five digits, a space, n or f, then two
// white-space bytes. The offset goes to `offset`, and the result is 'n', 'f', or 0 when malformed
// or past the data. '0000000017 00000 n\r\n' gives 'n' with offset 17.
char Objects::entry(qsizetype at, qsizetype& offset) const {
    if (at < 0 || at + 20 > d.size()) return 0;
    const char* e = d.constData() + at;
    offset = 0;
    for (int i = 0; i < 10; ++i) {
        if (e[i] < '0' || e[i] > '9') return 0;
        offset = offset * 10 + (e[i] - '0');
    }
    for (int i = 11; i < 16; ++i)
        if (e[i] < '0' || e[i] > '9') return 0;
    if (e[10] != ' ' || e[16] != ' ' || (e[17] != 'n' && e[17] != 'f') || !isSpace(e[18]) || !isSpace(e[19]))
        return 0;
    return e[17];
}

// Reads the section at `at` and returns its trailer's /Prev, -1 when there is none, or -2 when
// anything is malformed.
qint64 Objects::readSection(qint64 at, bool inPlace) {
    if (at < 0 || at >= d.size() || d.mid(at, 4) != "xref") return -2;
    qsizetype pos = at + 4;
    for (;;) {
        while (pos < d.size() && isSpace(d[pos])) ++pos;
        if (d.mid(pos, 7) == "trailer") break;
        const qint64 first = readNumber(d, pos, d.size());
        const qint64 count = readNumber(d, pos, d.size());
        // Every entry takes at least 18 bytes, so a count the remaining data cannot hold fails
        // before any entry is read; object numbers stay below 2^24.
        if (first < 0 || count < 0 || first + count > (1 << 24) || count > (d.size() - pos) / 18) return -2;
        // In place, only the first and last 20-byte entries are checked here; entry() reads the
        // others when they are looked up.
        if (inPlace) {
            while (pos < d.size() && isSpace(d[pos])) ++pos;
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
            while (pos < d.size() && isSpace(d[pos])) ++pos;
            if (offset < 0 || gen < 0 || pos >= d.size()) return -2;
            const char kind = d[pos++];
            // The first listing of an object wins; the chain is read newest first, so an updated
            // object keeps its newest offset.
            if (kind == 'n' && offset < d.size() && !offsets_.contains(int(first + i)))
                offsets_.insert(int(first + i), offset);
            else if (kind != 'n' && kind != 'f')
                return -2;
        }
    }
    // The trailer runs from the first << after the table to the first >> after that.
    const qsizetype open = d.indexOf("<<", pos);
    const qsizetype close = open < 0 ? -1 : d.indexOf(">>", open);
    if (close < 0) return -2;
    const QByteArray trailer = d.mid(open, close + 2 - open);
    // Only read while /Size is still 0, so trailers read later do not replace what an earlier one
    // gave.
    if (size == 0) {
        qsizetype s = findKey(trailer, "/Size");
        // /Size is clamped to 0 .. 2^24, and a missing or unreadable one leaves 0.
        size = s < 0 ? 0 : int(std::clamp<qint64>(readNumber(trailer, s, trailer.size()), 0, 1 << 24));
        const int r = refValue(trailer, "/Root"), i = refValue(trailer, "/Info");
        if (r >= 0) root = QByteArray::number(r) + " 0 R", rootNum = r;
        if (i >= 0) info = QByteArray::number(i) + " 0 R";
    }
    qsizetype p = findKey(trailer, "/Prev");
    return p < 0 ? -1 : readNumber(trailer, p, trailer.size());
}


// The name after `key` without its slash: '/Subtype /Type0' gives Type0. The result is empty when
// the value is not a name.
QByteArray nameValue(const QByteArray& dict, const char* key) {
    qsizetype pos = findKey(dict, key);
    if (pos < 0) return {};
    while (pos < dict.size() && isSpace(dict[pos])) ++pos;
    if (pos >= dict.size() || dict[pos] != '/') return {};
    const qsizetype start = ++pos;
    while (pos < dict.size() && !isDelimiter(dict[pos])) ++pos;
    return dict.mid(start, pos - start);
}

// Object numbers of an array of references: '[4 0 R 9 0 R]' gives 4 and 9. The list is empty when
// any item is not a reference or ']' does not follow the last one.
QList<int> refList(const QByteArray& dict, const char* key) {
    qsizetype pos = findKey(dict, key);
    if (pos < 0) return {};
    while (pos < dict.size() && isSpace(dict[pos])) ++pos;
    if (pos >= dict.size() || dict[pos] != '[') return {};
    ++pos;
    QList<int> refs;
    for (;;) {
        const qint64 num = readNumber(dict, pos, dict.size());
        if (num < 0) break;
        const qint64 gen = readNumber(dict, pos, dict.size());
        while (pos < dict.size() && isSpace(dict[pos])) ++pos;
        if (gen < 0 || num > (1 << 24) || pos >= dict.size() || dict[pos] != 'R') return {};
        ++pos;
        refs << int(num);
    }
    return pos < dict.size() && dict[pos] == ']' ? refs : QList<int>();
}

// Object numbers of a dictionary whose values are all references, in order, names dropped: '<</F1
// 5 0 R /F2 7 0 R>>' gives 5 and 7. Any other value, or no >> after the last reference, gives
// empty.
QList<int> refsIn(const QByteArray& dict, const char* key) {
    qsizetype pos = findKey(dict, key);
    if (pos < 0) return {};
    while (pos < dict.size() && isSpace(dict[pos])) ++pos;
    if (dict.mid(pos, 2) != "<<") return {};
    pos += 2;
    QList<int> refs;
    for (;;) {
        while (pos < dict.size() && isSpace(dict[pos])) ++pos;
        if (pos >= dict.size() || dict[pos] != '/') break;
        for (++pos; pos < dict.size() && !isDelimiter(dict[pos]);) ++pos;
        const qint64 num = readNumber(dict, pos, dict.size());
        const qint64 gen = readNumber(dict, pos, dict.size());
        while (pos < dict.size() && isSpace(dict[pos])) ++pos;
        if (num < 0 || gen < 0 || num > (1 << 24) || pos >= dict.size() || dict[pos] != 'R') return {};
        ++pos;
        refs << int(num);
    }
    return dict.mid(pos, 2) == ">>" ? refs : QList<int>();
}

// Code-to-Unicode map of a ToUnicode CMap's bfchar and bfrange blocks, each destination reduced to
// its first UTF-16 unit. A malformed pair ends its block, while a malformed range array discards
// the whole map.
QHash<int, int> mapEntries(const QByteArray& cmap) {
    QHash<int, int> entries;
    // Reads one <hex> string before `end` and leaves `pos` past its '>'. The value stops growing
    // once it passes 0x1000000, so long strings cannot overflow. `first` gets the value of the
    // first four digits, or of all of them when fewer: '<00410042>' returns 0x410042 with `first`
    // 0x41.
    auto hexAt = [&](qsizetype& pos, qsizetype end, int* first = nullptr) -> qint64 {
        while (pos < end && isSpace(cmap[pos])) ++pos;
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
            // Ranges end at 0xFFFF, which bounds the loops below.
            if (lo < 0 || hi < lo || hi > 0xFFFF) break;
            while (at < end && isSpace(cmap[at])) ++at;
            // An array gives one destination per code. Otherwise codes from `lo` take consecutive
            // values from the single destination: <20> <22> <0041> maps 0x20, 0x21 and 0x22 to
            // 0x41, 0x42 and 0x43.
            if (at < end && cmap[at] == '[') {
                ++at;
                for (qint64 c = lo; c <= hi; ++c) {
                    int dst = 0;
                    if (hexAt(at, end, &dst) < 0) return {};
                    entries.insert(int(c), dst);
                }
                while (at < end && isSpace(cmap[at])) ++at;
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

// Compresses at zlib's default level into a buffer of compressBound's size, then shrinks it to
// what was written; the result is empty on failure.
QByteArray deflated(const QByteArray& data) {
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
                  uLong(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    out.resize(qsizetype(size));
    return out;
}


}  // namespace morvane::pdf
