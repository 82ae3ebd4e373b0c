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
// of its first drawing), and every later drawing of the glyph that stood for
// other characters is marked on its page with an /ActualText span. A glyph
// whose characters are not known (one that only completes a cluster) gets no
// entry.

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QRawFont>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

class QFontEngine;
class QGlyphRun;
class QPainter;
class QPaintDevice;
class QPicture;
class QPointF;
class QTextLayout;
class QTextLine;

namespace morvane {

// A zero-filled array of its own pages of memory (taken from the system,
// apart from the heap, and backed only where written), for tables that are
// large, live long and are filled bit by bit.
template <typename T>
class MappedArray {
public:
    explicit MappedArray(size_t size = 0) { reset(size); }
    ~MappedArray() { release(); }
    MappedArray(MappedArray&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
    MappedArray& operator=(MappedArray&& o) noexcept {
        if (this != &o) release(), data_ = std::exchange(o.data_, nullptr), size_ = std::exchange(o.size_, 0);
        return *this;
    }
    // `size` zeros in place of what it held.
    void reset(size_t size);
    size_t size() const { return size_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    const T* data() const { return data_; }

private:
    void release();
    T* data_ = nullptr;
    size_t size_ = 0;
};

struct ShapedGlyph;
struct ItemEngine;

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
    // (`texts` holds one entry a glyph).
    void add(const QGlyphRun& run, const QStringList& texts) { add(run, texts, nullptr); }
    // What decides the glyphs of a text drawn as paragraphs: its text, font
    // and style, its line width (-1 when lines do not wrap) and the number
    // of paragraphs drawn.
    struct TextKey {
        QString text, family;
        double points;
        int style;
        double width;
        int paragraphs;
        bool operator==(const TextKey& o) const {
            return points == o.points && style == o.style && width == o.width && paragraphs == o.paragraphs &&
                   text == o.text && family == o.family;
        }
        friend size_t qHash(const TextKey& k, size_t seed = 0) {
            return qHashMulti(seed, k.text, k.family, k.points, k.style, k.width, k.paragraphs);
        }
    };
    // Records again the glyphs of a text drawn before with the same key;
    // false when there is none (its paragraphs are then added with the key).
    bool replay(const TextKey& key);
    // The glyphs of a paragraph as its draw() draws them; with `text`, kept
    // as part of that text for replay().
    void addLayout(const QTextLayout& layout, const TextKey* text = nullptr);
    // `text` drawn in `font` as one piece (laid out on one line, as Qt's
    // painter lays out the text items it plays back).
    void addText(const QString& text, const QFont& font);

    // The incremental update that gives `pdf` (written while this record
    // listened) the text drawn; empty when the file cannot be read as Qt
    // writes PDFs or nothing was drawn. A font whose map does not agree with
    // the glyphs recorded for it is left as it is.
    QByteArray pdfUpdate(const QByteArray& pdf) const;
    // Appends that update to the PDF file; false when it cannot be read or written.
    bool mendFile(const QString& path) const;

private:
    struct Face;
    struct Span;
    // A glyph drawn, with its characters (most are one or two units long,
    // and kept in place).
    struct Drawn {
        int face;
        quint32 glyph;
        char16_t units[2]{};
        int length = 0;
        QString longer;
        Drawn(int f, quint32 g, QStringView text) : face(f), glyph(g), length(int(text.size())) {
            if (length > 2) longer = text.toString();
            else
                for (int i = 0; i < length; ++i) units[i] = text[i].unicode();
        }
        QStringView text() const { return length <= 2 ? QStringView(units, length) : QStringView(longer); }
    };
    // A font as drawn at one size, and its face.
    struct Raw {
        int face;
        QRawFont font;
    };
    int rawOf(const QRawFont& font);
    int faceOf(const QRawFont& font) { return raws_[size_t(rawOf(font))].face; }
    void addGlyph(int face, quint32 glyph, QStringView text);
    // The glyphs of `line` as lineGlyphTexts() names them.
    void addLine(const QTextLayout& layout, const QTextLine& line, std::vector<Drawn>* copy);
    int rawOf(QFontEngine* engine);
    int sightings(size_t hash);  // how often `hash` was seen before (3 for more), noting it now
    void add(const QGlyphRun& run, const QStringList& texts, std::vector<Drawn>* copy);

    const QPaintDevice* device_;
    std::vector<Face> faces_;
    QHash<QRawFont, int> byFont_;  // into raws_
    std::vector<Raw> raws_;
    std::vector<ShapedGlyph> lineGlyphs_;  // of the line being added
    std::unique_ptr<ItemEngine> itemEngine_;  // for the lines of the layout being added
    QFontEngine* lastEngine_ = nullptr;     // the engine of the glyph added last (kept by engineRaws_),
    int lastFace_ = -1;                     // and its face
    std::vector<std::pair<QRawFont, int>> engineRaws_;  // a font for each engine met, with its index in raws_
    std::vector<Span> spans_;
    // A text kept: its glyphs, and once it is drawn again, what drawing it
    // adds (every glyph is in its face's subset by then, with its first
    // characters): the glyphs it draws of each face, and the drawings that
    // stand for other characters than their glyph's first.
    struct KeptText {
        TextKey key;
        std::vector<Drawn> drawn;
        bool planned = false;
        std::vector<std::pair<int, quint32>> perFace;  // face, glyphs
        struct Other {
            int face;
            quint32 before;  // glyphs of its face the text draws before it
            quint32 number;
            QString text;
        };
        std::vector<Other> others;
    };
    void plan(KeptText& kept);
    QHash<size_t, KeptText> texts_;  // the glyphs of texts drawn, by the hash of their key
    size_t keptHash_ = 0;             // the hash of the text being added
    MappedArray<size_t> sightings_;  // the keys of texts drawn (see sightings())
    size_t sightingsUsed_ = 0;
    bool keepText_ = false;   // the text being added is kept
    int page_ = 0;
};

// A glyph a line draws: the font engine it is drawn with, its index there,
// and the characters it stands for (`length` units at `at` in the layout's
// text; a cluster's go to its first glyph, the others get none).
struct ShapedGlyph {
    QFontEngine* engine;
    quint32 glyph;
    int at, length;
};
// The glyphs the painter draws for `line`, in the order it draws them, as
// QTextLine::glyphRuns() gives them, each with its characters as
// lineGlyphTexts() names them, read from the layout's shaping without making
// glyph runs. False for text set right to left, or glyphs out of the order of
// their characters, where lineGlyphTexts() tells what they stand for.
// `engines`, when given, keeps the font engine of the item last asked for:
// it may serve the lines of one layout, asked in turn while it lives.
struct ItemEngine {
    const void* layout = nullptr;
    int item = -1;
    QFontEngine* engine = nullptr;
};
bool shapedLineGlyphs(const QTextLayout& layout, const QTextLine& line, std::vector<ShapedGlyph>& glyphs,
                      ItemEngine* engines = nullptr);
// A font for `engine`, equal to the raw font of a glyph run drawn with it.
QRawFont rawFontOf(QFontEngine* engine);

// The characters each glyph of `line` stands for, run by run and glyph by
// glyph as `runs` (the line's glyph runs) hold them. A cluster's characters
// go to its first glyph; the other glyphs of a cluster get an empty text.
QList<QStringList> lineGlyphTexts(const QTextLayout& layout, const QTextLine& line, const QList<QGlyphRun>& runs);

// Plays `picture` on `painter` at (0, 0), telling the record of the
// painter's device (if any) the text it draws.
void drawPictureText(QPainter& painter, const QPicture& picture);

}  // namespace morvane
