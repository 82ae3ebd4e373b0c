#include "printing/core/PdfText.h"

#include "printing/core/PdfContent.h"
#include "printing/core/PdfObjects.h"

#include <QFile>
#include <QGlyphRun>
#include <QPaintEngine>
#include <QPainter>
#include <QPicture>
#include <QSet>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <utility>

namespace morvane {

namespace {

// The PostScript name of a font as Qt's PDF writer names it (/BaseFont).
QByteArray postScriptName(const QRawFont& font) {
    const QByteArray name = font.fontTable("name");
    auto u16 = [&](qsizetype at) -> int {
        return at >= 0 && at + 2 <= name.size() ? (uchar(name[at]) << 8) | uchar(name[at + 1]) : -1;
    };
    const int count = u16(2), strings = u16(4);
    QByteArray latin;
    for (int i = 0; i < count; ++i) {
        const qsizetype r = 6 + 12 * qsizetype(i);
        if (u16(r + 6) != 6) continue;
        const qsizetype len = u16(r + 8), off = strings + qsizetype(u16(r + 10));
        if (len < 0 || off + len > name.size()) continue;
        if (u16(r) == 3 || u16(r) == 0) {
            QByteArray s;
            for (qsizetype k = 0; k + 1 < len; k += 2) s += char(u16(off + k) & 0x7F);
            return s.replace(' ', '_');
        }
        if (latin.isEmpty()) latin = name.mid(off, len);
    }
    return latin.replace(' ', '_');
}

// One code point of `text` from `pos`: its length in UTF-16 units.
int codePointLength(const QString& text, int pos, int end) {
    return pos + 1 < end && text[pos].isHighSurrogate() && text[pos + 1].isLowSurrogate() ? 2 : 1;
}

// A paint device that keeps only the text items drawn on it (their text and
// font), standing in for `target` with its metrics.
class TextItemTap : public QPaintDevice {
public:
    explicit TextItemTap(const QPaintDevice& target) : target_(target) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    QList<std::pair<QString, QFont>> items() const { return engine_.items; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return target_.width();
        case PdmHeight: return target_.height();
        case PdmWidthMM: return target_.widthMM();
        case PdmHeightMM: return target_.heightMM();
        case PdmNumColors: return target_.colorCount();
        case PdmDepth: return target_.depth();
        case PdmDpiX: return target_.logicalDpiX();
        case PdmDpiY: return target_.logicalDpiY();
        case PdmPhysicalDpiX: return target_.physicalDpiX();
        case PdmPhysicalDpiY: return target_.physicalDpiY();
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    struct Engine : QPaintEngine {
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { items.append({item.text(), item.font()}); }
        Type type() const override { return User; }
        QList<std::pair<QString, QFont>> items;
    };
    const QPaintDevice& target_;
    mutable Engine engine_;
};

// The records listening, each with its device.
std::vector<std::pair<const QPaintDevice*, DrawnText*>>& listeners() {
    // Never destroyed: a record that outlives it (one kept in a static) still
    // takes itself off the list when it goes.
    static auto* all = new std::vector<std::pair<const QPaintDevice*, DrawnText*>>;
    return *all;
}

}  // namespace

// ---- what was drawn ---------------------------------------------------------------------------

// A font face as the PDF writer embeds it: one subset of its glyphs,
// numbered from 1 in the order they are first drawn (0 is .notdef).
struct DrawnText::Face {
    QByteArray name;  // the PostScript name, the font's /BaseFont
    QRawFont font;
    std::vector<quint32> number;           // by glyph: its number in the subset, 0 until drawn
    std::vector<quint32> own;              // by UTF-16 unit (no surrogate): the font's own glyph + 1, 0 until asked
    std::vector<quint32> glyph{0};         // by number: the glyph
    std::vector<QString> text{QString()};  // by number: its characters (null until a drawing tells them)
    bool notdefDrawn = false;
    int page = -1;       // the page `onPage` counts for
    quint32 onPage = 0;  // glyphs of this face drawn on that page
};

// A drawing of a glyph that stood for other characters than the glyph's
// first drawing: the `index`th glyph of its face on `page`.
struct DrawnText::Span {
    int page;
    int face;
    quint32 index;
    quint32 number;
    QString text;
};

namespace {
bool listening = true;
}

void DrawnText::setEnabled(bool enabled) { listening = enabled; }

DrawnText::DrawnText(const QPaintDevice* device) : device_(listening ? device : nullptr) {
    if (device_) listeners().push_back({device_, this});
}

DrawnText::~DrawnText() {
    auto& all = listeners();
    all.erase(std::remove(all.begin(), all.end(), std::pair<const QPaintDevice*, DrawnText*>{device_, this}), all.end());
}

DrawnText* DrawnText::of(const QPaintDevice* device) {
    for (const auto& [d, record] : listeners())
        if (d == device) return record;
    return nullptr;
}

void DrawnText::beginPage() { ++page_; }

int DrawnText::faceOf(const QRawFont& font) {
    // A line's runs are mostly in the font of the line before.
    if (lastFace_ >= 0 && font == lastFont_) return lastFace_;
    auto it = byFont_.constFind(font);
    if (it == byFont_.constEnd()) {
        // Qt embeds a face once, whatever the size it is drawn at.
        const QByteArray name = postScriptName(font);
        int index = -1;
        for (size_t i = 0; i < faces_.size() && index < 0; ++i)
            if (faces_[i].name == name) index = int(i);
        if (index < 0) {
            index = int(faces_.size());
            faces_.push_back(Face{});
            Face& face = faces_.back();
            face.name = name;
            face.font = font;
            // A face's tables are taken at the size a subset can reach (glyphs
            // have 16-bit numbers), once: such blocks come from the system apart
            // from the small pieces printing takes and gives back.
            face.number.resize(65536);
            face.own.resize(65536);
            face.glyph.reserve(65536);
            face.text.reserve(65536);
        }
        it = byFont_.insert(font, index);
    }
    lastFont_ = font;
    lastFace_ = *it;
    return lastFace_;
}

bool DrawnText::ownGlyph(Face& face, const QRawFont& font, const QChar* chars, int n, quint32& glyph) {
    int count = 1;
    if (!font.glyphIndexesForChars(chars, n, &glyph, &count) || count != 1) return false;
    if (n == 1 && !chars[0].isSurrogate()) face.own[chars[0].unicode()] = glyph + 1;
    return true;
}

Q_ALWAYS_INLINE void DrawnText::addGlyph(int index, quint32 g, QStringView text, bool known) {
    Face& face = faces_[size_t(index)];
    if (face.page != page_) face.page = page_, face.onPage = 0;
    if (g >= face.number.size()) face.number.resize(std::max<size_t>(g + 1, 2 * face.number.size()), 0);
    quint32 n = face.number[g];
    if (g == 0) {
        face.notdefDrawn = true;
    } else if (n == 0) {
        n = quint32(face.glyph.size());
        face.number[g] = n;
        face.glyph.push_back(g);
        face.text.emplace_back();
    }
    QString& first = face.text[n];
    if (!known) {
        // Read as its first characters known, or as Qt named it.
    } else if (first.isNull()) {
        first = text.isEmpty() ? QStringLiteral("") : text.toString();
    } else if (text.size() == 1 && first.size() == 1 ? first[0] != text[0] : QStringView(first) != text) {
        spans_.push_back({page_, index, face.onPage, n, text.toString()});
    }
    ++face.onPage;
}

void DrawnText::add(const QGlyphRun& run, const QStringList& texts, std::vector<Drawn>* copy) {
    const QList<quint32> glyphs = run.glyphIndexes();
    if (glyphs.isEmpty() || texts.size() != glyphs.size()) return;
    const int index = faceOf(run.rawFont());
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        const bool known = !texts[i].isNull();
        addGlyph(index, glyphs[i], texts[i], known);
        if (copy) copy->emplace_back(index, glyphs[i], texts[i], known);
    }
}

void DrawnText::addLayout(const QTextLayout& layout, const FontKey* font) {
    const int lines = layout.lineCount();
    if (!font) {
        for (int l = 0; l < lines; ++l) addLine(layout, layout.lineAt(l), nullptr);
        return;
    }
    // Pages draw many paragraphs again (a sender's block, a city's name):
    // a paragraph drawn a second time is kept as recorded then, and from
    // then on recorded from there. Most are drawn once, and cost a hash.
    ParagraphKey key{layout.text(), *font, {}};
    for (int l = 0; l < lines; ++l) key.lines.append(layout.lineAt(l).textLength());
    const size_t hash = qHash(key);
    const auto it = paragraphs_.constFind(hash);
    if (it != paragraphs_.constEnd() && it->key == key) {
        for (const Drawn& d : it->drawn) addGlyph(d.face, d.glyph, d.text(), d.length >= 0);
        return;
    }
    if (!seenBefore(hash) || it != paragraphs_.constEnd()) {  // new, or another of its hash is kept
        for (int l = 0; l < lines; ++l) addLine(layout, layout.lineAt(l), nullptr);
        return;
    }
    if (paragraphs_.size() >= 16384) paragraphs_.clear();
    Kept& kept = paragraphs_[hash];
    kept.key = std::move(key);
    kept.drawn.reserve(size_t(kept.key.text.size()));
    for (int l = 0; l < lines; ++l) addLine(layout, layout.lineAt(l), &kept.drawn);
}

bool DrawnText::seenBefore(size_t hash) {
    // An open-addressed table of the hashes seen, taken once at its full
    // size and emptied when half full.
    constexpr size_t kSlots = size_t(1) << 17;
    if (seen_.empty() || seenCount_ >= kSlots / 2) seen_.assign(kSlots, 0), seenCount_ = 0;
    const size_t key = hash | 1;  // 0 marks an empty slot
    for (size_t i = hash & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
        if (seen_[i] == key) return true;
        if (seen_[i] == 0) {
            seen_[i] = key;
            ++seenCount_;
            return false;
        }
    }
}

void DrawnText::addText(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) return;
    addLine(layout, line, nullptr);
}

void DrawnText::addLine(const QTextLayout& layout, const QTextLine& line, std::vector<Drawn>* copy) {
    // The usual line: each glyph the font's own glyph of the next character
    // (or what the line draws for that character alone), left to right.
    // It is named here without making a string a glyph; any other line is
    // left to lineGlyphTexts().
    const QList<QGlyphRun> runs = line.glyphRuns();
    const QString text = layout.text();
    const int from = line.textStart(), end = std::min<int>(from + line.textLength(), int(text.size()));
    placed_.clear();
    int at = from;
    bool plain = true;
    for (qsizetype r = 0; r < runs.size() && plain; ++r) {
        const QList<quint32> glyphs = runs[r].glyphIndexes();
        if (runs[r].isRightToLeft()) plain = false;
        if (!plain || glyphs.isEmpty()) continue;
        const QRawFont font = runs[r].rawFont();
        const int index = faceOf(font);
        Face& face = faces_[size_t(index)];
        for (const quint32 glyph : glyphs) {
            if (at >= end) {
                plain = false;
                break;
            }
            // Most characters are one unit long and asked before (a
            // surrogate never is).
            int n = 1;
            quint32 own = face.own[text[at].unicode()];
            if (own != 0) {
                --own;
            } else {
                n = codePointLength(text, at, end);
                plain = ownGlyph(face, font, text.constData() + at, n, own);
            }
            if (plain && own != glyph) {
                const QList<QGlyphRun> part = line.glyphRuns(at, n);
                plain = part.size() == 1 && part[0].glyphIndexes() == QList<quint32>{glyph} && part[0].rawFont() == font;
            }
            if (!plain) break;
            placed_.push_back({index, glyph, at, n});
            at += n;
        }
    }
    for (int i = at; i < end && plain; ++i) plain = text[i].isSpace();  // the blanks that end a wrapped line
    if (plain) {
        for (const Placed& g : placed_) {
            const QStringView chars = QStringView(text).mid(g.at, g.length);
            addGlyph(g.face, g.glyph, chars, true);
            if (copy) copy->emplace_back(g.face, g.glyph, chars, true);
        }
        return;
    }
    const QList<QStringList> texts = lineGlyphTexts(layout, line, runs);
    for (qsizetype r = 0; r < runs.size(); ++r) add(runs[r], texts[r], copy);
}

// ---- the characters of each glyph of a line -------------------------------------------------

namespace {

// lineGlyphTexts() for a line drawn left to right: each character, in
// order, is asked for the glyphs drawn for it, which must be the next
// glyphs of the line, or (part of) the glyphs of the character before it,
// whose cluster it then joins. Anything else (glyphs out of order) names no
// glyph.
void nameInOrder(const QString& text, int from, int end, const QTextLine& line, const QList<QGlyphRun>& runs,
                 QList<QStringList>& out) {
    std::vector<std::pair<qsizetype, qsizetype>> at;  // every glyph of the line: its run and place there
    for (qsizetype r = 0; r < runs.size(); ++r)
        for (qsizetype k = 0; k < runs[r].glyphIndexes().size(); ++k) at.push_back({r, k});
    const auto glyphAt = [&](qsizetype g) { return runs[at[size_t(g)].first].glyphIndexes()[at[size_t(g)].second]; };
    std::vector<QString> cluster(at.size());     // by a cluster's first glyph: its characters
    std::vector<qsizetype> lead(at.size(), -1);  // by glyph: its cluster's first glyph
    const auto glyphsOf = [&](int start, int length) {
        QList<quint32> glyphs;
        for (const QGlyphRun& part : line.glyphRuns(start, length)) glyphs += part.glyphIndexes();
        return glyphs;
    };
    // The glyphs of the character before: [prevFirst, prevEnd), and where it starts.
    qsizetype next = 0, prevFirst = 0, prevEnd = 0;
    int prevStart = -1;
    for (int i = from; i < end;) {
        const int n = codePointLength(text, i, end);
        const QList<quint32> glyphs = glyphsOf(i, n);
        if (!glyphs.isEmpty()) {
            // Its glyphs may begin with the last `shared` ones of the character
            // before (a cluster they form), the rest being the next ones drawn.
            const auto fits = [&](qsizetype shared) {
                if (shared > prevEnd - prevFirst || next + glyphs.size() - shared > qsizetype(at.size())) return false;
                for (qsizetype k = 0; k < glyphs.size(); ++k)
                    if (glyphs[k] != glyphAt(k < shared ? prevEnd - shared + k : next + k - shared)) return false;
                return true;
            };
            QList<qsizetype> ways;
            for (qsizetype shared = 0; shared <= glyphs.size(); ++shared)
                if (fits(shared)) ways << shared;
            if (ways.size() > 1 && prevStart >= 0) {
                // Glyphs alike either way: the two characters asked together tell how many they share.
                const qsizetype shared = (prevEnd - prevFirst) + glyphs.size() - glyphsOf(prevStart, i + n - prevStart).size();
                ways = ways.contains(shared) ? QList<qsizetype>{shared} : QList<qsizetype>{};
            }
            if (ways.size() != 1) return;  // not the glyphs the line draws next: nothing is named
            const qsizetype shared = ways.front();
            const qsizetype first = shared > 0 ? prevEnd - shared : next;
            const qsizetype owner = shared > 0 ? lead[size_t(first)] : first;
            for (qsizetype g = next; g < next + glyphs.size() - shared; ++g) lead[size_t(g)] = owner;
            cluster[size_t(owner)] += text.mid(i, n);
            prevFirst = first;
            prevEnd = next += glyphs.size() - shared;
            prevStart = i;
        }
        i += n;
    }
    for (qsizetype g = 0; g < qsizetype(at.size()); ++g)
        if (lead[size_t(g)] >= 0)
            out[at[size_t(g)].first][at[size_t(g)].second] = lead[size_t(g)] == g ? cluster[size_t(g)] : QStringLiteral("");
}

// lineGlyphTexts() for a line that holds text set right to left, whose
// glyphs are not drawn in the order of their characters: each character's
// glyphs are found among the line's by their font, index and place. A
// character whose glyphs include one already named joins its cluster; the
// characters of a cluster go to the first of its glyphs drawn.
void nameByPlace(const QString& text, int from, int end, const QTextLine& line, const QList<QGlyphRun>& runs,
                 QList<QStringList>& out) {
    struct Glyph {
        qsizetype run, place;
    };
    std::vector<Glyph> all;
    QMultiHash<quint32, size_t> byIndex;  // into all
    for (qsizetype r = 0; r < runs.size(); ++r)
        for (qsizetype k = 0; k < runs[r].glyphIndexes().size(); ++k) {
            byIndex.insert(runs[r].glyphIndexes()[k], all.size());
            all.push_back({r, k});
        }
    const auto find = [&](const QGlyphRun& part, qsizetype k) -> qsizetype {
        const QPointF p = part.positions()[k];
        for (auto it = byIndex.constFind(part.glyphIndexes()[k]); it != byIndex.constEnd() && it.key() == part.glyphIndexes()[k]; ++it) {
            const Glyph& g = all[*it];
            const QPointF q = runs[g.run].positions()[g.place];
            if (std::abs(p.x() - q.x()) < 1e-3 && std::abs(p.y() - q.y()) < 1e-3 && runs[g.run].rawFont() == part.rawFont())
                return qsizetype(*it);
        }
        return -1;
    };
    std::vector<qsizetype> lead(all.size(), -1);  // by glyph: its cluster's first glyph
    std::vector<QString> cluster(all.size());     // by a cluster's first glyph: its characters
    for (int i = from; i < end;) {
        const int n = codePointLength(text, i, end);
        std::vector<qsizetype> glyphs;
        bool found = true;
        for (const QGlyphRun& part : line.glyphRuns(i, n))
            for (qsizetype k = 0; k < part.glyphIndexes().size() && found; ++k) {
                const qsizetype g = find(part, k);
                if (g < 0) found = false;
                else glyphs.push_back(g);
            }
        if (found && !glyphs.empty()) {
            qsizetype owner = *std::min_element(glyphs.begin(), glyphs.end());
            for (qsizetype g : glyphs)
                if (lead[size_t(g)] >= 0) owner = lead[size_t(g)];
            for (qsizetype g : glyphs)
                if (lead[size_t(g)] < 0) lead[size_t(g)] = owner;
            lead[size_t(owner)] = owner;
            cluster[size_t(owner)] += text.mid(i, n);
        }
        i += n;
    }
    for (size_t g = 0; g < all.size(); ++g)
        if (lead[g] >= 0) out[all[g].run][all[g].place] = lead[g] == qsizetype(g) ? cluster[g] : QStringLiteral("");
}

}  // namespace

QList<QStringList> lineGlyphTexts(const QTextLayout& layout, const QTextLine& line, const QList<QGlyphRun>& runs) {
    QList<QStringList> out;
    for (const QGlyphRun& run : runs) out.append(QStringList(run.glyphIndexes().size()));
    const QString text = layout.text();
    const int from = line.textStart(), end = std::min<int>(from + line.textLength(), int(text.size()));
    if (std::any_of(runs.begin(), runs.end(), [](const QGlyphRun& run) { return run.isRightToLeft(); }))
        nameByPlace(text, from, end, line, runs, out);
    else
        nameInOrder(text, from, end, line, runs, out);
    return out;
}

void drawPictureText(QPainter& painter, const QPicture& picture) {
    if (DrawnText* drawn = DrawnText::of(painter.device())) {
        // The picture plays its text back as text items, laid out anew from
        // their text and font, in the order the device receives them.
        TextItemTap tap(*painter.device());
        QPainter tapPainter(&tap);
        tapPainter.setTransform(painter.transform());
        tapPainter.drawPicture(0, 0, picture);
        tapPainter.end();
        for (const auto& [text, font] : tap.items()) drawn->addText(text, font);
    }
    painter.drawPicture(0, 0, picture);
}

// ---- the update of the PDF --------------------------------------------------------------------

QByteArray DrawnText::pdfUpdate(const QByteArray& pdf) const {
    if (faces_.empty()) return {};
    pdf::Objects objects(pdf);
    if (!objects.read()) return {};
    QByteArray update = "\n";
    QList<std::pair<int, qsizetype>> written;  // object, offset
    const auto write = [&](int num, const QByteArray& dict, const QByteArray& data) {
        written.append({num, pdf.size() + update.size()});
        update += QByteArray::number(num) + " 0 obj\n<< " + dict + "/Length " + QByteArray::number(data.size()) +
                  " >>\nstream\n" + data + "\nendstream\nendobj\n";
    };

    // The fonts are those the pages name in their resources, page by page
    // until every face drawn is found (the first page names them all, as a
    // rule); failing that, the objects Qt writes after the last page, then
    // every object, are looked through.
    const QList<int> pages = pdf::refList(objects.dict(pdf::refValue(objects.dict(objects.rootNum), "/Pages")), "/Kids");
    QList<int> fonts;
    QSet<QByteArray> names;
    const auto allFound = [&] {
        return std::all_of(faces_.begin(), faces_.end(), [&](const Face& f) { return names.contains(f.name); });
    };
    const auto take = [&](const QList<int>& found) {
        for (int num : found)
            if (!fonts.contains(num)) fonts << num, names.insert(pdf::nameValue(objects.dict(num), "/BaseFont"));
    };
    for (qsizetype p = 0; p < pages.size() && !allFound(); ++p) {
        const QByteArray page = objects.dict(pages[p]);
        const int resources = pdf::refValue(page, "/Resources");
        take(pdf::refsIn(resources >= 0 ? objects.dict(resources) : page, "/Font"));
    }
    if (!allFound() && !pages.isEmpty())
        take(objects.objectsWith("/Type0", std::max<qsizetype>(0, objects.offsetOf(pages.back()))));
    if (!allFound()) take(objects.objectsWith("/Type0"));
    std::vector<int> fontObject(faces_.size(), -1);
    for (int num : fonts) {
        const QByteArray font = objects.dict(num);
        if (!pdf::hasName(font, "/Subtype", "/Type0") || !pdf::hasName(font, "/Encoding", "/Identity-H")) continue;
        const QByteArray name = pdf::nameValue(font, "/BaseFont");
        const int mapNum = pdf::refValue(font, "/ToUnicode");
        int index = -1;
        for (size_t i = 0; i < faces_.size(); ++i)
            if (faces_[i].name == name) index = index < 0 ? int(i) : INT_MAX;  // two faces of one name: neither
        if (index < 0 || index == INT_MAX || mapNum < 0) continue;
        const Face& face = faces_[size_t(index)];
        // Qt's map names each glyph of the subset by a code point that the
        // font maps onto it: the glyphs recorded must be those.
        const QHash<int, int> qtMap = pdf::mapEntries(objects.stream(mapNum, 16 << 20));
        if (qtMap.isEmpty()) continue;
        bool agrees = true;
        for (auto it = qtMap.cbegin(); it != qtMap.cend() && agrees; ++it) {
            // Glyphs past those drawn are parts of composite glyphs, which
            // Qt adds to a subset at its end: they are never shown alone.
            if (it.key() <= 0 || size_t(it.key()) >= face.glyph.size()) continue;
            const QChar c(char16_t(it.value()));
            if (it.value() < 0x20 || c.isSurrogate()) continue;
            agrees = face.font.glyphIndexesForString(QString(c)) == QList<quint32>{face.glyph[size_t(it.key())]};
        }
        if (!agrees) continue;
        // Each glyph drawn is named by its first characters known; one whose
        // characters are not known keeps Qt's name (a control character
        // other than the tab it names the blank glyph with is no name).
        std::vector<std::pair<size_t, QString>> named;
        for (size_t n = 0; n < face.text.size(); ++n) {
            if (n == 0 && !face.notdefDrawn) continue;
            const QString& text = face.text[n];
            if (!text.isNull()) {
                if (!text.isEmpty() && text.size() <= 256) named.push_back({n, text});
            } else if (const int qt = qtMap.value(int(n), -1); qt >= 0x20 || qt == '\t') {
                named.push_back({n, QString(QChar(char16_t(qt)))});
            }
        }
        QByteArray map =
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
            "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        for (size_t i = 0; i < named.size(); i += 100) {
            const size_t n = std::min<size_t>(100, named.size() - i);
            map += QByteArray::number(qulonglong(n)) + " beginbfchar\n";
            for (size_t k = i; k < i + n; ++k) {
                map += '<';
                pdf::appendHex4(map, uint(named[k].first));
                map += "> <";
                pdf::appendUtf16Hex(map, named[k].second);
                map += ">\n";
            }
            map += "endbfchar\n";
        }
        map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
        write(mapNum, {}, map);
        fontObject[size_t(index)] = num;
    }
    if (written.isEmpty()) return {};

    // Drawings of a glyph that stood for other characters: /ActualText spans.
    std::map<int, std::vector<const Span*>> byPage;
    for (const Span& s : spans_)
        if (fontObject[size_t(s.face)] >= 0) byPage[s.page].push_back(&s);
    for (const auto& [page, spans] : byPage) {
        if (page < 1 || page > pages.size()) continue;
        const QByteArray pageDict = objects.dict(pages[page - 1]);
        const int contents = pdf::refValue(pageDict, "/Contents");
        if (!pdf::hasName(pageDict, "/Type", "/Page") || contents < 0) continue;
        pdf::ActualTexts marks;
        for (const Span* s : spans) marks.insert({fontObject[size_t(s->face)], s->index}, {s->number, s->text});
        const QByteArray marked = pdf::markActualText(objects.stream(contents, 256 << 20), marks);
        const QByteArray packed = marked.isEmpty() ? QByteArray() : pdf::deflated(marked);
        if (!packed.isEmpty()) write(contents, "/Filter /FlateDecode ", packed);
    }

    const qsizetype table = pdf.size() + update.size();
    update += "xref\n0 1\n0000000000 65535 f \n";
    for (const auto& [obj, offset] : written)
        update += QByteArray::number(obj) + " 1\n" + QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    update += "trailer\n<< /Size " + QByteArray::number(objects.size) + " /Root " + objects.root;
    if (!objects.info.isEmpty()) update += " /Info " + objects.info;
    update += " /Prev " + QByteArray::number(objects.startxref) + " >>\nstartxref\n" + QByteArray::number(table) +
              "\n%%EOF\n";
    return update;
}

bool DrawnText::mendFile(const QString& path) const {
    if (!device_) return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QByteArray update;
    {
        // The file as it lies on the disk, without a copy.
        uchar* mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr;
        const QByteArray pdf = mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), file.size())
                                      : file.readAll();
        update = pdfUpdate(pdf);
        if (mapped) file.unmap(mapped);
    }
    file.close();
    if (update.isEmpty()) return true;
    // The update follows what Qt wrote, which it leaves as it is; an update
    // that could not be written whole is cut off again, so the file stays
    // the one Qt wrote.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    const qint64 written = file.size();
    if (file.write(update) == update.size() && file.flush()) return true;
    file.resize(written);
    return false;
}

}  // namespace morvane
