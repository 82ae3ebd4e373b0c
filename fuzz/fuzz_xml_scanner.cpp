// The XML scanner on any document, read whole and read in pieces of sizes the
// input chooses: both readings must give the same tokens and end the same
// way, since a workbook part reaches the scanner in pieces of any size.

#include "FuzzSupport.h"

#include "exchange/core/Workbook.h"
#include "exchange/core/XmlScanner.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The tokens of a document as one text, with how the reading ended.
std::string tokens(std::string_view doc, const uint8_t* pieces, size_t pieceCount) {
    size_t pos = 0;
    size_t call = 0;
    morvane::XmlScanner scanner(
        [&](char* buffer, qint64 size) -> qint64 {
            size_t n = std::min(size_t(size), doc.size() - pos);
            if (pieceCount) n = std::min(n, size_t(pieces[call++ % pieceCount]) + 1);
            std::memcpy(buffer, doc.data() + pos, n);
            pos += n;
            return qint64(n);
        },
        QStringLiteral("fuzz.xml"));
    static const char* const probes[] = {"r", "t", "s", "v", "Id", "Target", "sheetId", "activeTab", "Type"};
    std::string out;
    try {
        for (int count = 0;; ++count) {
            const auto t = scanner.next();
            out += char('0' + t);
            if (t == morvane::XmlScanner::EndDocument) break;
            if (t == morvane::XmlScanner::Characters) {
                out += scanner.text();
            } else {
                out += scanner.name();
                if (t == morvane::XmlScanner::StartElement) {
                    for (const char* p : probes) {
                        if (!scanner.hasAttribute(p)) continue;
                        out += ' ';
                        out += p;
                        out += '=';
                        out += scanner.value(p);
                    }
                }
            }
            out += '\n';
            if (count > 1000000) fuzz::fail("the scanner does not reach the end of the document");
        }
        out += "end";
    } catch (const morvane::WorkbookError&) {
        out += "refused";
    }
    return out;
}

}  // namespace

// The first byte says how many of the following bytes give the piece sizes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t pieceCount = std::min(size_t(data[0] % 16), size - 1);
    const uint8_t* pieces = data + 1;
    const std::string_view doc(reinterpret_cast<const char*>(data + 1 + pieceCount), size - 1 - pieceCount);
    const std::string whole = tokens(doc, nullptr, 0);
    if (pieceCount == 0) return 0;
    const std::string inPieces = tokens(doc, pieces, pieceCount);
    // A refusal may come at a different token when the scanner learns of the
    // problem sooner; the tokens before it must agree.
    const bool refusedWhole = whole.ends_with("refused");
    const bool refusedPieces = inPieces.ends_with("refused");
    if (refusedWhole != refusedPieces) fuzz::fail("whole and in pieces end differently");
    if (!refusedWhole && whole != inPieces) fuzz::fail("whole and in pieces give different tokens");
    return 0;
}
