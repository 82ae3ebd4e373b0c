#include "printing/core/PdfText.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <array>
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

// Replaces the destination code at `pos` when it is a radical.
int mendCode(QByteArray& pdf, qsizetype pos) {
    const int cp = fourDigitCode(pdf, pos);
    if (cp < 0) return 0;
    const char32_t to = ideographForRadical(char32_t(cp));
    if (!to || to > 0xFFFF) return 0;
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 4; ++i) pdf[pos + 1 + i] = digits[(to >> (12 - 4 * i)) & 0xF];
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

bool mendPdfTextMapsInFile(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QByteArray pdf = in.readAll();
    in.close();
    if (mendPdfTextMaps(pdf) == 0) return true;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.write(pdf);
    return out.commit();
}

}  // namespace morvane
