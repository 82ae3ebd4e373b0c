/*
 * Walks a page's content stream token by token and copies it unchanged, except that each Tj glyph
 * listed in `marks` is wrapped in a /Span marked-content sequence carrying its ActualText. It
 * tracks the font last set by Tf, the last hex-string operand and how deeply marked content is
 * nested. An inline image, a string, a comment or an unclosed hex string gives an empty result, as
 * does a listed glyph that is absent or shown with another code.
 */
#include "printing/core/PdfContent.h"

#include "printing/core/PdfObjects.h"

#include <cctype>

namespace morvane::pdf {

QByteArray markActualText(const QByteArray& content, const ActualTexts& marks) {
    QHash<int, quint32> shown;  // glyphs of each font shown so far
    QByteArray out;
    out.reserve(content.size() + 64 * marks.size());
    qsizetype copied = 0, hexStart = -1, hexEnd = -1;
    int font = -1, fontName = -1, marked = 0, found = 0;
    for (qsizetype pos = 0; pos < content.size();) {
        const char c = content[pos];
        const char next = pos + 1 < content.size() ? content[pos + 1] : ' ';
        // Dictionary brackets are stepped over so they are not taken for hex strings.
        if ((c == '<' && next == '<') || (c == '>' && next == '>')) {
            pos += 2;
        } else if (c == '<') {
            hexStart = pos;
            pos = content.indexOf('>', pos);
            if (pos < 0) return {};
            hexEnd = ++pos;
        } else if (c == '/') {
            const qsizetype start = ++pos;
            while (pos < content.size() && !isDelimiter(content[pos])) ++pos;
            bool ok = false;
            const int num = content.mid(start + 1, pos - start - 1).toInt(&ok);
            fontName = content[start] == 'F' && ok ? num : -1;  // Qt names its fonts /F<object>
        } else if (c == '(' || c == '%') {
            return {};  // Qt writes neither strings nor comments in its pages
        } else if (std::isalpha(uchar(c)) || c == '\'' || c == '"') {
            const qsizetype start = pos;
            while (pos < content.size() && !isDelimiter(content[pos])) ++pos;
            const QByteArray op = content.mid(start, pos - start);
            if (op == "Tf") {
                font = fontName;
            } else if (op == "BDC" || op == "BMC") {
                ++marked;
            } else if (op == "EMC") {
                --marked;
            } else if (op == "BI") {
                return {};
            } else if (op == "Tj" && marked == 0 && hexStart >= 0) {
                // Each Tj with a hex operand outside marked content counts for its font, so the
                // third such glyph of font 12 is looked up as {12, 2}.
                const auto mark = marks.constFind({font, shown[font]++});
                if (mark != marks.constEnd()) {
                    bool ok = false;
                    // For '<0041>' at 10, hexEnd is 16 and the four digits from 11 are read.
                    const uint code = content.mid(hexStart + 1, hexEnd - hexStart - 2).toUInt(&ok, 16);
                    if (!ok || code != mark->code) return {};
                    out += content.mid(copied, hexStart - copied) + "/Span<</ActualText<FEFF";
                    appendUtf16Hex(out, mark->text);
                    out += ">>>BDC " + content.mid(hexStart, pos - hexStart) + " EMC";
                    copied = pos;
                    ++found;
                }
            }
            // Any operator clears the operand, so Tj only uses a hex string with no operator
            // between them.
            hexStart = -1;
        } else {
            ++pos;
        }
    }
    if (content.isEmpty() || found != marks.size()) return {};
    return out + content.mid(copied);
}

}  // namespace morvane::pdf
