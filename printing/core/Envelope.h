#pragma once
// The portrait and landscape envelopes without widgets: the vertical setting
// of texts, the size templates, placing the text objects on the page and
// filling them from the work query's current record. The main window reads
// its controls into the settings structs below and calls these; tests and
// benchmarks call them directly.

#include <QColor>
#include <QString>

#include <optional>

namespace morvane {

class Report;
class Query;

// A text set vertically: a space or a tab gives an empty line, every other
// character from U+0080 on a line of its own (a pair of surrogates stays
// together), and a run of other ASCII characters (line breaks included)
// stays on one line. Every line ends with CR LF; an empty text gives an
// empty result. "A棟 12-3號" gives A, 棟, an empty line, 12-3 and 號.
QString VerticalText(const QString& text);

// The width and height box texts of a size template; index 0 (typed by the
// user) and unknown indexes give two empty texts.
struct EnvelopeSizeTexts {
    QString width, height;
};
EnvelopeSizeTexts PortraitSizeTexts(int index);
EnvelopeSizeTexts LandscapeSizeTexts(int index);

// An envelope's width or height as the build reads its box: a number above
// 0 (millimetres), else nullopt. A size of 0 or less makes no page.
std::optional<double> EnvelopeSizeValue(const QString& text);
// The size boxes' texts that set a tab up with its template: both whole
// numbers of at least 1.
bool IsEnvelopeSizeText(const QString& width, const QString& height);

// The value a field picker stands for in the work query's current record:
// empty for no column (the picker's empty item or no selection) and for a
// NULL field or an empty result. A column the statement lacks raises DbError.
QString PickedFieldText(const Query& work, const QString& column);

// Texts and looks the two sender and two addressee objects share.
struct EnvelopeFont {
    QColor color = Qt::black;   // invalid: keep
    QString name;
};

// A line made of a fixed text, a picked field and another fixed text.
struct PickedLine {
    QString before;
    QString column;  // empty: no field
    QString after;
};

// What the portrait tab holds. A box without a number is nullopt: that
// paper dimension or font size keeps the value it has in the report.
struct PortraitEnvelopeSettings {
    std::optional<double> widthMm, heightMm;
    EnvelopeFont font;
    QString fromName, fromAddress;
    std::optional<int> fromFontSize;
    bool fromBold = false;
    PickedLine toName, toAddress;
    std::optional<int> toNameFontSize, toAddressFontSize;
    bool toBold = false;
};

// What the landscape tab holds.
struct LandscapeEnvelopeSettings {
    std::optional<double> widthMm, heightMm;  // the envelope's; the page is turned upright
    EnvelopeFont font;
    QString fromBlock;  // the sender memo, as typed
    std::optional<int> fromFontSize;
    bool fromBold = false;
    PickedLine toAddress, toName, toNote;
    std::optional<int> toFontSize;
    bool toBold = false;
};

// Puts the four portrait text objects in their places on Page1 and makes
// them transparent. Without Page1 the page size counts as 0 by 0.
void PlacePortraitObjects(Report& report);

// Builds the portrait envelope page for the work query's current record:
// paper size, placement, the label table hidden, the four texts filled and
// set vertically and never wrapped (a line too wide for its column shrinks
// the text), the landscape texts hidden. Objects the template lacks
// are skipped. The report is not prepared.
void BuildPortraitEnvelopePage(Report& report, const PortraitEnvelopeSettings& settings, const Query& work);

// Builds the landscape envelope page: the page upright (the envelope's
// height as its width), the label table and the portrait texts hidden, the
// sender block in the lower left corner and the three-line addressee block
// with its lower left corner on the page's middle.
void BuildLandscapeEnvelopePage(Report& report, const LandscapeEnvelopeSettings& settings, const Query& work);

// The three addressee lines of the landscape envelope joined by LF.
QString LandscapeAddresseeText(const QString& address, const QString& name, const QString& note);

}  // namespace morvane
