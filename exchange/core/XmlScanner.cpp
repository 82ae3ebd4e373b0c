/*
 * Pulls tokens one at a time from a UTF-8 XML document that a source delivers in pieces. next()
 * drives everything: it scans a growable malloc'd buffer that fill() tops up, uses need() to find
 * the end of comments, CDATA and other markup, hands start tags to parseStartTag() and resolves
 * references with decode(). Open elements are kept as qualified names packed into stack_, with
 * their offsets in starts_, so each end tag can be matched against the innermost one. Names,
 * attributes and text are views into the buffer or into scratch_, so they last only until the next
 * call to next().
 */
#include "exchange/core/XmlScanner.h"

#include "exchange/core/Workbook.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace morvane {

namespace {

// The least free room, 256 KiB (262144 bytes), that fill() makes before each read.
constexpr qint64 kChunk = 1 << 18;
// No workbook part nests elements nearly this deep (a sheet's cell text is at
// its seventh level); a document that does is refused before its open
// elements can fill the memory.
constexpr size_t kMaxDepth = 256;

// Only the four XML whitespace characters count; other control bytes do not.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A name from the document for an error text: a hostile one can be long.
QString shortened(std::string_view text) {
    // Keeps at most the first 40 bytes and marks the cut with an ellipsis.
    const QString s = QString::fromUtf8(text.data(), qsizetype(std::min<size_t>(text.size(), 40)));
    return text.size() > 40 ? s + QStringLiteral("…") : s;
}

// Takes what follows the last colon: "x:row" gives "row", and a name with no colon is returned
// whole.
std::string_view localName(std::string_view qname) {
    const size_t colon = qname.rfind(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// Writes the code point as 1 to 4 UTF-8 bytes; for example U+00E9 gives 0xC3 0xA9. Callers keep
// the value at or below 0x10FFFF.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

// Reads nothing yet; the first call to next() runs start().
XmlScanner::XmlScanner(Source source, QString name) : source_(std::move(source)), partName_(std::move(name)) {}

// Always throws, naming the part so the message says which document failed.
void XmlScanner::fail(const QString& problem) const {
    throw WorkbookError(QStringLiteral("活頁簿的 %1 有錯：%2").arg(partName_, problem));
}

// Compacts the buffer, grows it if needed, then makes one read. Worked growth: an empty buffer
// becomes max(0, 262144) = 262144 bytes; with 200000 bytes held it becomes max(393216, 462144) =
// 462144.
bool XmlScanner::fill() {
    if (eof_) return false;
    if (pos_ > 0) {
        // memmove, because the unread bytes and their new place can overlap.
        std::memmove(data(), data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
    }
    if (capacity_ - end_ < size_t(kChunk)) {
        // Grows by half: a token as long as the part is held once, and
        // realloc moves large blocks by remapping, not copying.
        const size_t capacity = std::max(capacity_ + capacity_ / 2, end_ + size_t(kChunk));
        char* grown = static_cast<char*>(std::realloc(buffer_.get(), capacity));
        // On failure realloc leaves the old block alone, and buffer_ still owns it.
        if (!grown) throw std::bad_alloc();
        // realloc has already taken over or freed the old block, so it is released rather than
        // freed a second time by reset().
        buffer_.release();
        buffer_.reset(grown);
        capacity_ = capacity;
    }
    const qint64 room = qint64(capacity_ - end_);
    const qint64 n = source_(data() + end_, room);
    // A zero or negative count ends the input for good; eof_ makes later calls return false
    // without reading again.
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    // Never counts more bytes than there was room for, even if the source reports more.
    end_ += size_t(std::min(n, room));
    return true;
}

void XmlScanner::start() {
    started_ = true;
    // Loops because a source may return fewer bytes than asked; three bytes are enough to see any
    // byte order mark.
    while (end_ < 3 && fill()) {}
    const std::string_view head(data(), end_);
    if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) fail(QStringLiteral("不支援的編碼（UTF-16）"));
    // A UTF-8 byte order mark is skipped; UTF-16 ones were refused above.
    if (head.starts_with("\xEF\xBB\xBF")) pos_ = 3;
}

// Returns an offset from the buffer's start, which stays good only until the next fill(). Because
// fill() resets pos_ to 0, `from` stays meaningful across refills. For "-->" with 10 bytes
// unscanned, `from` becomes 8, so the next search starts with the two bytes that could still begin
// a match.
size_t XmlScanner::need(std::string_view closing, size_t from) {
    for (;;) {
        const size_t at = std::string_view(data(), end_).find(closing, pos_ + from);
        if (at != std::string_view::npos) return at;
        // Only the last few bytes can still begin a match once more is read.
        const size_t have = end_ - pos_;
        if (have + 1 > closing.size()) from = std::max(from, have + 1 - closing.size());
        if (!fill()) fail(QStringLiteral("內容不完整"));
    }
}

// Turns CR and CR LF into LF, resolves the five predefined entities and numeric references, and
// copies every other byte unchanged.
void XmlScanner::decode(std::string_view raw, std::string& out) const {
    out.clear();
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\r') {
            out += '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
            continue;
        }
        if (c != '&') {
            out += c;
            continue;
        }
        // For "&amp;x" the semicolon found gives ref "amp".
        const size_t semi = raw.find(';', i);
        if (semi == std::string_view::npos) fail(QStringLiteral("未結束的字元參考"));
        const std::string_view ref = raw.substr(i + 1, semi - i - 1);
        if (ref == "lt") out += '<';
        else if (ref == "gt") out += '>';
        else if (ref == "amp") out += '&';
        else if (ref == "quot") out += '"';
        else if (ref == "apos") out += '\'';
        else if (ref.size() > 1 && ref[0] == '#') {
            // A lowercase 'x' alone marks hex: "&#x41;" reads "41" in base 16 and "&#65;" reads
            // "65" in base 10, and both give 'A'.
            const bool hex = ref[1] == 'x';
            const QByteArray digits = QByteArray(ref.data() + (hex ? 2 : 1), qsizetype(ref.size() - (hex ? 2 : 1)));
            bool ok = false;
            const uint code = digits.toUInt(&ok, hex ? 16 : 10);
            if (!ok || code == 0 || code > 0x10FFFF) fail(QStringLiteral("無效的字元參考 &%1;").arg(shortened(ref)));
            appendUtf8(out, char32_t(code));
        } else {
            fail(QStringLiteral("不明的實體 &%1;").arg(shortened(ref)));
        }
        // The loop's ++i then steps past the semicolon.
        i = semi;
    }
}

// `inside` is what lies between '<' and '>', without a closing '/'. The name runs to the first
// whitespace, then name="value" pairs follow. Names and values are kept as views into the buffer
// and stay unresolved until value() asks for them.
void XmlScanner::parseStartTag(std::string_view inside) {
    attributes_.clear();
    size_t i = 0;
    while (i < inside.size() && !isSpace(inside[i])) ++i;
    const std::string_view qname = inside.substr(0, i);
    if (qname.empty()) fail(QStringLiteral("沒有名稱的標籤"));
    name_ = localName(qname);
    for (;;) {
        while (i < inside.size() && isSpace(inside[i])) ++i;
        if (i >= inside.size()) break;
        const size_t nameStart = i;
        while (i < inside.size() && inside[i] != '=' && !isSpace(inside[i])) ++i;
        const std::string_view attrName = inside.substr(nameStart, i - nameStart);
        while (i < inside.size() && isSpace(inside[i])) ++i;
        // An attribute with no '=' is refused.
        if (i >= inside.size() || inside[i] != '=') fail(QStringLiteral("屬性沒有值"));
        ++i;
        while (i < inside.size() && isSpace(inside[i])) ++i;
        // Either quote may open a value, and only the same quote ends it.
        if (i >= inside.size() || (inside[i] != '"' && inside[i] != '\'')) fail(QStringLiteral("屬性值沒有引號"));
        const char quote = inside[i++];
        const size_t valueStart = i;
        while (i < inside.size() && inside[i] != quote) ++i;
        if (i >= inside.size()) fail(QStringLiteral("屬性值沒有結束"));
        // The prefix is dropped, so "xmlns:r" is stored as "r" and "r:id" as "id".
        attributes_.push_back({localName(attrName), inside.substr(valueStart, i - valueStart)});
        ++i;
    }
}

// Takes the first attribute with this local name. It copies the raw text when there is no '&' and
// decodes it otherwise. A missing attribute and an empty one both give an empty string;
// hasAttribute() tells them apart.
std::string XmlScanner::value(std::string_view name) const {
    for (const Attribute& a : attributes_) {
        if (a.name != name) continue;
        if (a.raw.find('&') == std::string_view::npos) return std::string(a.raw);
        std::string out;
        decode(a.raw, out);
        return out;
    }
    return {};
}

bool XmlScanner::hasAttribute(std::string_view name) const {
    for (const Attribute& a : attributes_)
        if (a.name == name) return true;
    return false;
}

XmlScanner::Token XmlScanner::next() {
    // A self-closing tag gives StartElement first, then this EndElement on the following call,
    // named from the copy saved for it and with no attributes.
    if (pendingEnd_) {
        pendingEnd_ = false;
        name_ = nameCopy_;
        attributes_.clear();
        return EndElement;
    }
    if (!started_) start();
    for (;;) {
        // With every byte scanned it refills, or at the end it requires one root element and no
        // element left open.
        if (pos_ >= end_) {
            if (fill()) continue;
            if (!seenRoot_) fail(QStringLiteral("沒有內容"));
            if (!starts_.empty()) fail(QStringLiteral("內容不完整"));
            return EndDocument;
        }
        if (data()[pos_] != '<') {
            // Text runs to the next '<' or to the end of the document.
            size_t from = 1;
            size_t end;
            for (;;) {
                // Searches only bytes not yet searched. `from` starts at 1 because pos_ holds a
                // byte other than '<', and after a refill it is the count already covered.
                const void* at = std::memchr(data() + pos_ + from, '<', end_ - pos_ - from);
                if (at) {
                    end = size_t(static_cast<const char*>(at) - data());
                    break;
                }
                from = end_ - pos_;
                // At the end of input the text runs to the last byte read.
                if (!fill()) {
                    end = end_;
                    break;
                }
            }
            const std::string_view raw(data() + pos_, end - pos_);
            pos_ = end;
            // Outside the root only whitespace may stand, and it is skipped rather than returned.
            if (starts_.empty()) {
                for (char c : raw)
                    if (!isSpace(c)) fail(QStringLiteral("根元素之外有文字"));
                continue;
            }
            // Text with nothing to resolve is returned as a view into the buffer; other text is
            // decoded into scratch_.
            if (raw.find('&') == std::string_view::npos && raw.find('\r') == std::string_view::npos) {
                text_ = raw;
            } else {
                decode(raw, scratch_);
                text_ = scratch_;
            }
            return Characters;
        }
        // Markup. Enough of it to tell its kind; need() may read more, after
        // which `kind` is stale and only offsets from pos_ hold.
        while (end_ - pos_ < 9 && fill()) {}
        // Nine bytes is the length of "<![CDATA[", the longest prefix tested.
        const std::string_view kind(data() + pos_, std::min<size_t>(end_ - pos_, 9));
        if (kind.starts_with("<!--")) {
            // The search starts four bytes in, so in "<!-->" the dashes of the opening do not also
            // close it.
            pos_ = need("-->", 4) + 3;
            continue;
        }
        if (kind == "<![CDATA[") {
            if (starts_.empty()) fail(QStringLiteral("根元素之外有文字"));
            const size_t end = need("]]>", 9);
            // CDATA content has no references resolved; only its line ends are changed to LF.
            const std::string_view raw(data() + pos_ + 9, end - pos_ - 9);
            pos_ = end + 3;
            if (raw.find('\r') == std::string_view::npos) {
                text_ = raw;
            } else {
                scratch_.clear();
                for (size_t i = 0; i < raw.size(); ++i) {
                    if (raw[i] == '\r') {
                        scratch_ += '\n';
                        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
                    } else {
                        scratch_ += raw[i];
                    }
                }
                text_ = scratch_;
            }
            return Characters;
        }
        // Processing instructions, the XML declaration included, are skipped.
        if (kind.starts_with("<?")) {
            pos_ = need("?>", 2) + 2;
            continue;
        }
        if (kind.starts_with("<!")) {
            // A document type declaration can declare entities and defaults
            // that change what the document says; no workbook part has one.
            if (kind.starts_with("<!DOCTYPE")) fail(QStringLiteral("不支援文件類型宣告（<!DOCTYPE>）"));
            fail(QStringLiteral("無效的標記 %1").arg(shortened(kind)));
        }
        if (kind.starts_with("</")) {
            // Spaces before '>' are trimmed. The name is compared with its prefix still on,
            // against the innermost open element.
            const size_t end = need(">", 2);
            std::string_view qname(data() + pos_ + 2, end - pos_ - 2);
            while (!qname.empty() && isSpace(qname.back())) qname.remove_suffix(1);
            pos_ = end + 1;
            if (starts_.empty() || std::string_view(stack_).substr(starts_.back()) != qname)
                fail(QStringLiteral("結束標籤 </%1> 不對應").arg(shortened(qname)));
            // Closing the element drops its name from stack_ and its offset from starts_.
            stack_.resize(starts_.back());
            starts_.pop_back();
            name_ = localName(qname);
            attributes_.clear();
            return EndElement;
        }
        // A start tag; '>' may stand inside a quoted attribute value. The
        // search goes on after a refill where it stopped, quotes and all.
        size_t end = 0;
        // `i` and `quote` are relative to pos_, which fill() moves to 0, so the scan resumes where
        // it stopped after a refill.
        size_t i = 1;
        char quote = 0;
        for (bool found = false; !found;) {
            for (; pos_ + i < end_; ++i) {
                const char c = data()[pos_ + i];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    end = pos_ + i;
                    found = true;
                    break;
                }
            }
            if (!found && !fill()) fail(QStringLiteral("內容不完整"));
        }
        std::string_view inside(data() + pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
        // For <c r="A1"/>, `inside` becomes c r="A1" and the element closes itself.
        const bool closes = !inside.empty() && inside.back() == '/';
        if (closes) inside.remove_suffix(1);
        if (starts_.empty() && seenRoot_) fail(QStringLiteral("有第二個根元素"));
        seenRoot_ = true;
        // Any start tag, a self-closing one too, is refused while 256 elements are open.
        if (starts_.size() >= kMaxDepth) fail(QStringLiteral("元素的巢狀超過 %1 層").arg(kMaxDepth));
        parseStartTag(inside);
        if (closes) {
            // The name is copied so the pending EndElement can report it.
            nameCopy_.assign(name_);
            pendingEnd_ = true;
        } else {
            size_t q = 0;
            while (q < inside.size() && !isSpace(inside[q])) ++q;
            starts_.push_back(stack_.size());
            stack_.append(inside.substr(0, q));
        }
        return StartElement;
    }
}

}  // namespace morvane
