#include "records/core/RowFilter.h"

#include <cstring>

namespace morvane {

// ---- reading the statement back ------------------------------------------------

namespace {

struct Token {
    enum Kind { Word, String, Open, Close, Equals, Star, End, Bad } kind = End;
    QString text;      // a word as written; a string's content with quotes undoubled
};

class Tokens {
public:
    explicit Tokens(const QString& sql) : s_(sql) {}
    Token next() {
        while (i_ < s_.size() && s_.at(i_).isSpace()) ++i_;
        if (i_ >= s_.size()) return {Token::End, {}};
        const QChar c = s_.at(i_);
        auto isWordChar = [](QChar ch) {
            return (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) || (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) ||
                   (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || ch == QLatin1Char('_');
        };
        if (isWordChar(c)) {
            const qsizetype start = i_;
            while (i_ < s_.size() && isWordChar(s_.at(i_))) ++i_;
            return {Token::Word, s_.mid(start, i_ - start)};
        }
        ++i_;
        switch (c.unicode()) {
            case '(': return {Token::Open, {}};
            case ')': return {Token::Close, {}};
            case '=': return {Token::Equals, {}};
            case '*': return {Token::Star, {}};
            case '\'': {
                QString out;
                while (i_ < s_.size()) {
                    const QChar ch = s_.at(i_++);
                    if (ch != QLatin1Char('\'')) {
                        out += ch;
                    } else if (i_ < s_.size() && s_.at(i_) == QLatin1Char('\'')) {
                        out += ch;
                        ++i_;
                    } else {
                        return {Token::String, out};
                    }
                }
                return {Token::Bad, {}};  // no closing quote
            }
            default: return {Token::Bad, {}};
        }
    }

private:
    const QString& s_;
    qsizetype i_ = 0;
};

bool isWord(const Token& t, const char* word) {
    return t.kind == Token::Word && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

}  // namespace

std::optional<OrFilter> ParseOrFilter(const QString& sql) {
    Tokens tokens(sql);
    if (!isWord(tokens.next(), "select") || tokens.next().kind != Token::Star || !isWord(tokens.next(), "from"))
        return std::nullopt;
    const Token table = tokens.next();
    if (table.kind != Token::Word || !isWord(tokens.next(), "where")) return std::nullopt;
    OrFilter filter;
    filter.table = table.text;
    // term ("or" term)*, any term or group of terms in parentheses: with no
    // other connective the grouping does not change which rows are picked.
    int depth = 0;
    bool wantTerm = true;
    for (Token t = tokens.next();; t = tokens.next()) {
        if (wantTerm) {
            if (t.kind == Token::Open) {
                ++depth;
                continue;
            }
            if (t.kind != Token::Word || isWord(t, "or") || isWord(t, "like")) return std::nullopt;
            OrFilter::Term term;
            term.column = t.text;
            const Token op = tokens.next();
            if (isWord(op, "like"))
                term.like = true;
            else if (op.kind != Token::Equals)
                return std::nullopt;
            const Token value = tokens.next();
            if (value.kind != Token::String) return std::nullopt;
            term.literal = value.text.toUtf8();
            filter.terms.push_back(std::move(term));
            wantTerm = false;
        } else if (t.kind == Token::Close) {
            if (--depth < 0) return std::nullopt;
        } else if (isWord(t, "or")) {
            wantTerm = true;
        } else if (t.kind == Token::End) {
            if (depth != 0) return std::nullopt;
            return filter;
        } else {
            return std::nullopt;
        }
    }
}

// ---- SQLite's LIKE -----------------------------------------------------------------

namespace {

// What SQLite makes of a lead byte, before the continuation bytes are added.
const unsigned char kUtf8Lead[64] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
};

// A text as SQLite reads it: up to its end or its first NUL.
struct Cursor {
    const unsigned char* p;
    const unsigned char* end;
    bool atEnd() const { return p >= end || *p == 0; }
    // One character, decoded as SQLite decodes UTF-8 (bytes that do not form
    // a valid character give U+FFFD); 0 at the end.
    quint32 read() {
        if (atEnd()) return 0;
        quint32 c = *p++;
        if (c >= 0xc0) {
            c = kUtf8Lead[c - 0xc0];
            while (p < end && (*p & 0xc0) == 0x80) c = (c << 6) + (0x3f & *p++);
            if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) c = 0xFFFD;
        }
        return c;
    }
};

quint32 asciiLower(quint32 c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

enum Match { Matched, NoMatch, NoWildcardMatch };

// SQLite's pattern comparison with "%", "_" and ASCII case folding.
Match compare(Cursor pattern, Cursor text) {
    quint32 c;
    while ((c = pattern.read()) != 0) {
        if (c == '%') {
            // Runs of "%" and "_": each "_" takes one character of the text.
            while ((c = pattern.read()) == '%' || c == '_') {
                if (c == '_' && text.read() == 0) return NoWildcardMatch;
            }
            if (c == 0) return Matched;
            // Try the rest of the pattern after each place where c occurs.
            if (c < 0x80) {
                const quint32 lower = asciiLower(c);
                while (!text.atEnd()) {
                    const quint32 t = *text.p++;
                    if (asciiLower(t) != lower) continue;
                    const Match m = compare(pattern, text);
                    if (m != NoMatch) return m;
                }
            } else {
                quint32 c2;
                while ((c2 = text.read()) != 0) {
                    if (c2 != c) continue;
                    const Match m = compare(pattern, text);
                    if (m != NoMatch) return m;
                }
            }
            return NoWildcardMatch;
        }
        const quint32 c2 = text.read();
        if (c == c2) continue;
        if (c < 0x80 && c2 < 0x80 && asciiLower(c) == asciiLower(c2)) continue;
        if (c == '_' && c2 != 0) continue;
        return NoMatch;
    }
    return text.atEnd() ? Matched : NoMatch;
}

unsigned char foldByte(unsigned char b) { return b >= 'A' && b <= 'Z' ? b + 32 : b; }

}  // namespace

LikePattern::LikePattern(const QByteArray& pattern) : pattern_(pattern) {
    // "%literal%": the literal holds no wildcard, no NUL and no U+FFFD (which
    // SQLite would also find where a text's bytes are not valid UTF-8).
    if (pattern.size() >= 2 && pattern.startsWith('%') && pattern.endsWith('%')) {
        const QByteArray literal = pattern.mid(1, pattern.size() - 2);
        if (!literal.isEmpty() && !literal.contains('%') && !literal.contains('_') && !literal.contains('\0') &&
            !literal.contains("\xEF\xBF\xBD")) {
            substring_ = true;
            folded_ = literal;
            for (char& ch : folded_) {
                const unsigned char b = static_cast<unsigned char>(ch);
                if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) hasLetters_ = true;
                ch = static_cast<char>(foldByte(b));
            }
            endsMultibyte_ = static_cast<unsigned char>(literal.back()) >= 0x80;
        }
    }
}

bool LikePattern::matches(const char* text, qsizetype len) const {
    if (!substring_) {
        const auto* p = reinterpret_cast<const unsigned char*>(pattern_.constData());
        const auto* t = reinterpret_cast<const unsigned char*>(text);
        return compare({p, p + pattern_.size()}, {t, t + len}) == Matched;
    }
    // SQLite reads the text up to its first NUL.
    if (const void* nul = std::memchr(text, 0, size_t(len))) len = static_cast<const char*>(nul) - text;
    const qsizetype n = folded_.size();
    if (len < n) return false;
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    const auto* lit = reinterpret_cast<const unsigned char*>(folded_.constData());
    // A literal ending in a multi-byte character matches only where the text
    // does not go on with continuation bytes that SQLite would read into it.
    auto whole = [&](qsizetype at) { return !endsMultibyte_ || at + n >= len || (t[at + n] & 0xc0) != 0x80; };
    if (!hasLetters_) {
        const unsigned char* from = t;
        const unsigned char* stop = t + len;
        while (from + n <= stop) {
            const void* hit = memmem(from, size_t(stop - from), lit, size_t(n));
            if (!hit) return false;
            const qsizetype at = static_cast<const unsigned char*>(hit) - t;
            if (whole(at)) return true;
            from = t + at + 1;
        }
        return false;
    }
    const unsigned char first = lit[0];
    for (qsizetype at = 0; at + n <= len; ++at) {
        if (foldByte(t[at]) != first) continue;
        qsizetype k = 1;
        while (k < n && foldByte(t[at + k]) == lit[k]) ++k;
        if (k == n && whole(at)) return true;
    }
    return false;
}

bool SqlLike(const QByteArray& pattern, const char* text, qsizetype len) { return LikePattern(pattern).matches(text, len); }

}  // namespace morvane
