#pragma once
// Rewriting a page's content stream as Qt's PDF writer writes it (one
// glyph a Tj operator, fonts named /F<object>, no strings or comments).

#include <QByteArray>
#include <QHash>
#include <QString>

#include <utility>

namespace morvane::pdf {

// The characters one glyph shown stands for, and the code it is shown with.
struct ActualText {
    quint32 code;
    QString text;
};
// The glyphs to mark, by the object of their font and their place among the
// glyphs that font shows on the page (0 for its first).
using ActualTexts = QHash<std::pair<int, quint32>, ActualText>;

// `content` with each glyph of `marks` shown inside an /ActualText span that
// gives its characters; empty when the stream cannot be read so or some
// glyph of `marks` is not there with its code.
QByteArray markActualText(const QByteArray& content, const ActualTexts& marks);

}  // namespace morvane::pdf
