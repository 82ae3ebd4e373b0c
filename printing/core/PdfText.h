#pragma once
// Mending the text that PDF readers extract from the PDFs the program writes.
//
// Qt's PDF writer maps each embedded glyph back to the lowest code point that
// the font maps onto it. The Noto CJK fonts draw the Kangxi radicals
// (U+2F00..U+2FD5) and many CJK radicals-supplement characters with the very
// glyphs of the unified ideographs, so "小" comes back as "⼩" (U+2F29): a
// search for 先生 in a printed PDF finds nothing and copied text is wrong.
// These functions rewrite such entries of a PDF's ToUnicode maps to the
// ideograph that shares the glyph. The page itself is not touched.

#include <QByteArray>
#include <QString>

namespace morvane {

// The unified ideograph a radical's glyph is shared with, or 0 when `cp` is
// not such a radical.
char32_t ideographForRadical(char32_t cp);

// Rewrites radical code points in the ToUnicode maps of `pdf` in place (every
// entry keeps its length, so the file's cross-reference offsets stay valid).
// Returns the number of entries changed.
int mendPdfTextMaps(QByteArray& pdf);

// The same for a PDF file; the file is rewritten only when something changed.
// Returns false when the file cannot be read or written.
bool mendPdfTextMapsInFile(const QString& path);

}  // namespace morvane
