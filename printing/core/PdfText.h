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
//
// Qt's maps also leave out every glyph that no BMP code point of the font
// maps to: glyphs the shaper substitutes (the Noto CJK fonts draw digits in
// a Latin run with glyphs of their own, so "Room 12B-3" reads back "Room
// B-"; other locales substitute other glyphs) and characters beyond the BMP.
// `completePdfTextMaps` adds them.

#include <QByteArray>
#include <QString>

namespace morvane {

// The unified ideograph a radical's glyph is shared with, or 0 when `cp` is
// not such a radical.
char32_t ideographForRadical(char32_t cp);

// Rewrites radical code points in the ToUnicode maps of `pdf` in place, and
// control codes (the blank glyph comes back as the tab) to the space (every
// entry keeps its length, so the file's cross-reference offsets stay valid).
// Returns the number of entries changed.
int mendPdfTextMaps(QByteArray& pdf);

// Adds to the ToUnicode map of each embedded font the glyphs it leaves out,
// with the characters they stand for: the glyph is found again in the
// installed font the subset was made from (its name table identifies it) by
// its advance, bounds and outline, and its characters follow from the
// font's character map and its glyph substitutions. Each map that gains
// entries is appended as a new version of its object (an incremental
// update), so nothing before it moves. Returns the number of glyphs added;
// 0 leaves `pdf` as it was. Reads only PDFs as Qt writes them; anything else
// is left alone.
int completePdfTextMaps(QByteArray& pdf);

// Both steps for a PDF file; the file is rewritten only when something changed.
// Returns false when the file cannot be read or written.
bool mendPdfTextMapsInFile(const QString& path);

}  // namespace morvane
