#pragma once
// The text that PDF readers take from the PDFs the program writes.
//
// Qt's PDF writer names each embedded glyph by the lowest code point of the
// BMP that the font maps onto it. Where the font shares a glyph among code
// points, that is often not the character drawn (the Noto CJK fonts draw
// "‧" U+2027 with the glyph of "•" U+2022, "小" with that of the radical
// "⼩" U+2F29), and glyphs that no BMP code point maps to (characters beyond
// the BMP, glyphs the shaper substitutes) get no name at all.
//
// The program knows what it draws: every job that writes a PDF keeps a
// `DrawnText`, which the drawing code tells, glyph by glyph, the characters
// each glyph drawn stands for. When the file is written, each embedded
// font's ToUnicode map is made anew from that (a glyph takes the characters
// of its first drawing that tells them), and every later drawing of the
// glyph that stood for other characters is marked on its page with an
// /ActualText span. A glyph whose characters are not known keeps the entry
// Qt gave it; one that only completes a cluster (its characters went to the
// cluster's first glyph) gets none.

#include <QFont>
#include <QHash>
#include <QList>
#include <QRawFont>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <vector>

class QGlyphRun;
class QPainter;
class QPaintDevice;
class QPicture;
class QTextLayout;
class QTextLine;

namespace morvane {

// What was drawn on one PDF device: each glyph with its characters, in the
// order the PDF writer received them.
class DrawnText {
public:
    // Listens to what is drawn on `device` while it lives (none for nullptr).
    explicit DrawnText(const QPaintDevice* device);
    ~DrawnText();
    DrawnText(const DrawnText&) = delete;
    DrawnText& operator=(const DrawnText&) = delete;

    // The record kept for `device`, or nullptr when nobody keeps one.
    static DrawnText* of(const QPaintDevice* device);
    // Whether records made from now on listen (they do unless switched off;
    // benchmarks weigh print jobs with and without them).
    static void setEnabled(bool enabled);

    // A new page begins.
    void beginPage();
    // Glyphs drawn in one run, each with the characters it stands for
    // (`texts` holds one entry a glyph, as lineGlyphTexts() names them).
    void add(const QGlyphRun& run, const QStringList& texts) { add(run, texts, nullptr); }
    // The font a paragraph is laid out in, as far as it decides its glyphs.
    struct FontKey {
        QString family;
        double points;
        int style;
        bool operator==(const FontKey& o) const { return points == o.points && style == o.style && family == o.family; }
    };
    // The glyphs of a paragraph as its draw() draws them. Given its font, a
    // paragraph drawn again in that font with the same text and line breaks
    // is recorded from its first drawing.
    void addLayout(const QTextLayout& layout, const FontKey* font = nullptr);
    // `text` drawn in `font` as one piece (laid out on one line, as Qt's
    // painter lays out the text items it plays back).
    void addText(const QString& text, const QFont& font);

    // The incremental update that gives `pdf` (written while this record
    // listened) the text drawn; empty when the file cannot be read as Qt
    // writes PDFs or nothing was drawn. A font whose map does not agree with
    // the glyphs recorded for it is left as it is.
    QByteArray pdfUpdate(const QByteArray& pdf) const;
    // Appends that update to the PDF file; false when it cannot be read or
    // written (an update not written whole is cut off again).
    bool mendFile(const QString& path) const;

private:
    struct Face;
    struct Span;
    // A glyph drawn with its characters (most are one or two units long,
    // and kept in place; -1 units when they are not known).
    struct Drawn {
        int face;
        quint32 glyph;
        int length;
        char16_t units[2]{};
        QString longer;
        Drawn(int f, quint32 g, QStringView text, bool known) : face(f), glyph(g), length(known ? int(text.size()) : -1) {
            if (length > 2) longer = text.toString();
            else
                for (int i = 0; i < length; ++i) units[i] = text[i].unicode();
        }
        QStringView text() const { return length <= 2 ? QStringView(units, std::max(length, 0)) : QStringView(longer); }
    };
    // A paragraph drawn: its text, font and the length of each line.
    struct ParagraphKey {
        QString text;
        FontKey font;
        QVarLengthArray<int, 4> lines;
        bool operator==(const ParagraphKey& o) const { return text == o.text && font == o.font && lines == o.lines; }
        friend size_t qHash(const ParagraphKey& k, size_t seed = 0) {
            return qHashMulti(seed, k.text, k.font.points, k.font.style, qHashRange(k.lines.begin(), k.lines.end()));
        }
    };
    // The face a font drawn at some size belongs to (into faces_).
    int faceOf(const QRawFont& font);
    // The face's own glyph of the code point at `chars` (`n` units long),
    // as `font` (a size of it) tells; false when it cannot tell.
    static bool ownGlyph(Face& face, const QRawFont& font, const QChar* chars, int n, quint32& glyph);
    void addGlyph(int face, quint32 glyph, QStringView text, bool known);
    void addLine(const QTextLayout& layout, const QTextLine& line, std::vector<Drawn>* copy);
    void add(const QGlyphRun& run, const QStringList& texts, std::vector<Drawn>* copy);

    const QPaintDevice* device_;
    std::vector<Face> faces_;
    QHash<QRawFont, int> byFont_;  // into faces_
    QRawFont lastFont_;            // the font asked last, and its face
    int lastFace_ = -1;
    struct Placed {
        int face;
        quint32 glyph;
        int at, length;  // its characters in the paragraph
    };
    std::vector<Placed> placed_;  // the glyphs of the line being added
    std::vector<Span> spans_;
    // The paragraphs drawn more than once, by the hash of their key, each
    // with its glyphs; and the hashes of those drawn once.
    struct Kept {
        ParagraphKey key;
        std::vector<Drawn> drawn;
    };
    QHash<size_t, Kept> paragraphs_;
    std::vector<size_t> seen_;
    size_t seenCount_ = 0;
    bool seenBefore(size_t hash);  // whether `hash` was seen before (it is noted now)
    int page_ = 0;
};

// The characters each glyph of `line` stands for, run by run and glyph by
// glyph as `runs` (the line's glyph runs) hold them. A cluster's characters
// go to its first glyph; the other glyphs of a cluster get an empty text,
// and a glyph whose characters cannot be told a null one.
QList<QStringList> lineGlyphTexts(const QTextLayout& layout, const QTextLine& line, const QList<QGlyphRun>& runs);

// Plays `picture` on `painter` at (0, 0), telling the record of the
// painter's device (if any) the text it draws.
void drawPictureText(QPainter& painter, const QPicture& picture);

}  // namespace morvane
