/*
 * Turns envelope settings and the work query's current record into a report page. VerticalText
 * breaks each text into CR LF lines for vertical setting. The size-template and box-text helpers
 * feed the settings structs. The two build functions first resize Page1 and then place objects
 * relative to the page size, cut to whole units. They hide the label table and the other layout's
 * texts, and style and fill the remaining text objects. Missing objects are skipped, and the
 * report is left unprepared for the caller.
 */
#include "printing/core/Envelope.h"

#include "printing/core/LabelSheet.h"
#include "printing/core/Report.h"
#include "records/core/Database.h"

#include <cmath>

namespace morvane {

// "ab\tc" gives "ab", an empty line and "c", each followed by CR LF.
QString VerticalText(const QString& text) {
    static const QString crlf = QStringLiteral("\r\n");
    QString out;
    // At worst each character becomes itself plus CR LF, so three units per input unit.
    out.reserve(text.size() * 3);
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t u = text.at(i).unicode();
        // A space gives only a line end, so two spaces in a row give two empty lines.
        if (u == u' ' || u == u'\t') {
            out += crlf;
            ++i;
        } else if (u >= 128) {
            // A character outside the Basic Multilingual Plane is two units:
            // they stay on one line, or the line would hold half a character.
            const bool pair = QChar::isHighSurrogate(u) && i + 1 < n && text.at(i + 1).isLowSurrogate();
            // A lone surrogate is copied on its own as one unit.
            out += QStringView(text).mid(i, pair ? 2 : 1);
            out += crlf;
            i += pair ? 2 : 1;
        } else {
            const qsizetype start = i;
            while (i < n) {
                const char16_t v = text.at(i).unicode();
                // The first character is known to be ASCII and neither a space nor a tab, so the
                // run takes at least one unit and the outer loop always advances.
                if (v >= 128 || v == u' ' || v == u'\t') break;
                ++i;
            }
            out += QStringView(text).mid(start, i - start);
            out += crlf;
        }
    }
    return out;
}

EnvelopeSizeTexts PortraitSizeTexts(int index) {
    switch (index) {
    case 1: return {QStringLiteral("102"), QStringLiteral("220")};
    case 2: return {QStringLiteral("125"), QStringLiteral("176")};
    case 3: return {QStringLiteral("120"), QStringLiteral("230")};
    case 4: return {QStringLiteral("168"), QStringLiteral("224")};
    default: return {};
    }
}

// The landscape list has five templates, one more than the portrait list.
EnvelopeSizeTexts LandscapeSizeTexts(int index) {
    switch (index) {
    case 1: return {QStringLiteral("220"), QStringLiteral("100")};
    case 2: return {QStringLiteral("225"), QStringLiteral("110")};
    case 3: return {QStringLiteral("230"), QStringLiteral("115")};
    case 4: return {QStringLiteral("230"), QStringLiteral("160")};
    case 5: return {QStringLiteral("235"), QStringLiteral("105")};
    default: return {};
    }
}

std::optional<double> EnvelopeSizeValue(const QString& text) {
    double v = 0;
    // "0" and "-5" give nullopt, and "1e3" gives 1000.
    if (!IsFloatText(text, &v) || !(v > 0)) return std::nullopt;
    return v;
}

bool IsEnvelopeSizeText(const QString& width, const QString& height) {
    int w = 0, h = 0;
    // "+5" passes; "12.5" and "0" fail.
    return IsIntegerText(width, &w) && IsIntegerText(height, &h) && w >= 1 && h >= 1;
}

QString PickedFieldText(const Query& work, const QString& column) {
    // An empty column returns before the query is touched, so it can never raise.
    if (column.isEmpty()) return {};
    // fieldValue raises for a column the statement lacks; NULL reads as empty.
    return work.fieldValue(column).toString();
}

QString LandscapeAddresseeText(const QString& address, const QString& name, const QString& note) {
    // Empty parts still keep their line: an empty name gives address, an empty line, then the
    // note.
    return address + QLatin1Char('\n') + name + QLatin1Char('\n') + note;
}

namespace {

QString pickedLineText(const Query& work, const PickedLine& line) {
    return line.before + PickedFieldText(work, line.column) + line.after;
}

// The page size in whole report units, cut towards zero.
struct PageUnits {
    qint64 W = 0, H = 0;
};
PageUnits pageUnits(const ReportPage* page) {
    if (!page) return {};
    // Truncation happens before any halving, so later halves are of whole unit counts.
    return {qint64(std::trunc(page->paperWidth() * kUnitsPerMm)), qint64(std::trunc(page->paperHeight() * kUnitsPerMm))};
}

// A missing size keeps the object's size, but the style is always replaced: a non-bold setting
// clears any style flags. The name is set even when it is empty.
void setLook(ReportTextObject& t, std::optional<int> size, bool bold, const EnvelopeFont& font) {
    if (size) t.setFontSize(*size);
    t.setFontStyle(bold ? FontStyle(FontStyleFlag::Bold) : FontStyle());
    if (font.color.isValid()) t.setFontColor(font.color);
    t.setFontName(font.name);
}

// Names the template lacks are ignored.
void hide(Report& report, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (ReportObject* o = report.findObject(QString::fromLatin1(name))) o->setVisible(false);
}

ReportTextObject* textObject(Report& report, const char* name) {
    ReportObject* o = report.findObject(QString::fromLatin1(name));
    return o ? o->asTextObject() : nullptr;
}

}  // namespace

void PlacePortraitObjects(Report& report) {
    const PageUnits p = pageUnits(report.findObjectAs<ReportPage>(QStringLiteral("Page1")));
    // Integer halving before the conversion: a width of 1001 units gives a half of 500.
    const double W2 = double(p.W / 2), H2 = double(p.H / 2);
    struct Place {
        const char* name;
        double (*left)(double W, double W2, double width);
        double (*top)(double H, double H2, double height);
    };
    // Each entry gives left and top as functions of the page and the object's own size. The
    // addressee name is centred across and sits 18 mm above the centre. The addressee address sits
    // at the right edge, 25 mm down. The sender name's bottom is 20 mm and the sender address's
    // bottom 35 mm above the page bottom.
    const Place places[] = {
        {"Portrait_to_name", [](double, double W2, double w) { return W2 - w * 0.5; },
         [](double, double H2, double h) { return H2 - h * 0.5 - mmToUnits(18); }},
        {"Portrait_to_address", [](double W, double, double w) { return W - w; },
         [](double, double, double) { return mmToUnits(25); }},
        {"Portrait_from_name", [](double, double, double) { return mmToUnits(5); },
         [](double H, double, double h) { return H - h - mmToUnits(20); }},
        {"Portrait_from_address", [](double, double, double) { return mmToUnits(18); },
         [](double H, double, double h) { return H - h - mmToUnits(35); }},
    };
    for (const Place& place : places) {
        ReportObject* o = report.findObject(QString::fromLatin1(place.name));
        if (!o) continue;
        o->setFillNone();
        // The object's current width and height are used, so templates that change an object's
        // size move it too.
        o->setLeft(place.left(double(p.W), W2, o->width()));
        o->setTop(place.top(double(p.H), H2, o->height()));
    }
}

void BuildPortraitEnvelopePage(Report& report, const PortraitEnvelopeSettings& s, const Query& work) {
    if (auto* page = report.findObjectAs<ReportPage>(QStringLiteral("Page1"))) {
        // The page is resized first because PlacePortraitObjects reads the page size.
        if (s.widthMm) page->setPaperWidth(*s.widthMm);
        if (s.heightMm) page->setPaperHeight(*s.heightMm);
    }
    PlacePortraitObjects(report);
    hide(report, {"TableObject1"});

    struct Fill {
        const char* name;
        std::optional<int> size;
        bool bold;
        const QString* text;        // a fixed text, or
        const PickedLine* picked;   // a picked line
    };
    // Sender lines are fixed texts from the tab; addressee lines are picked from the record, and
    // each has its own font size.
    const Fill fills[] = {
        {"Portrait_from_name", s.fromFontSize, s.fromBold, &s.fromName, nullptr},
        {"Portrait_from_address", s.fromFontSize, s.fromBold, &s.fromAddress, nullptr},
        {"Portrait_to_name", s.toNameFontSize, s.toBold, nullptr, &s.toName},
        {"Portrait_to_address", s.toAddressFontSize, s.toBold, nullptr, &s.toAddress},
    };
    for (const Fill& f : fills) {
        ReportTextObject* t = textObject(report, f.name);
        if (!t) continue;
        // These objects can be hidden by the labels layout or a landscape build, so each is shown
        // again.
        t->setVisible(true);
        setLook(*t, f.size, f.bold, s.font);
        // A line of the vertical text is never broken: a run of ASCII
        // characters too wide for the column makes the text smaller instead.
        t->setWordWrap(false);
        // A picked column the query lacks raises here, after earlier objects have already been
        // changed.
        t->setText(VerticalText(f.text ? *f.text : pickedLineText(work, *f.picked)));
    }
    hide(report, {"Landscape_from_address", "Landscape_to_address"});
}

void BuildLandscapeEnvelopePage(Report& report, const LandscapeEnvelopeSettings& s, const Query& work) {
    ReportPage* page = report.findObjectAs<ReportPage>(QStringLiteral("Page1"));
    if (page) {
        // Upright: the envelope's height across, its width down.
        if (s.heightMm) page->setPaperWidth(*s.heightMm);
        if (s.widthMm) page->setPaperHeight(*s.widthMm);
    }
    // Read after resizing; with no Page1 the size is 0 by 0.
    const PageUnits p = pageUnits(page);
    const double M = double(p.W / 2);
    hide(report, {"TableObject1", "Portrait_from_name", "Portrait_from_address", "Portrait_to_name",
                  "Portrait_to_address"});

    if (ReportTextObject* from = textObject(report, "Landscape_from_address")) {
        from->setFillNone();
        // Bottom edge 10 mm above the page bottom, left edge 10 mm in.
        from->setTop(double(p.H) - from->height() - mmToUnits(10));
        from->setLeft(mmToUnits(10));
        setLook(*from, s.fromFontSize, s.fromBold, s.font);
        from->setText(s.fromBlock);
        from->setVisible(true);
    }
    if (ReportTextObject* to = textObject(report, "Landscape_to_address")) {
        to->setFillNone();
        // The bottom edge lands on the halved height: H = 1000 and a height of 200 give a top of
        // 300 and a bottom of 500.
        to->setTop(double(p.H) - to->height() - double(p.H / 2));
        // The left edge is on the page's halved width.
        to->setLeft(M);
        setLook(*to, s.toFontSize, s.toBold, s.font);
        // Read in the order address, name, third line.
        const QString address = pickedLineText(work, s.toAddress);
        const QString name = pickedLineText(work, s.toName);
        const QString note = pickedLineText(work, s.toNote);
        to->setText(LandscapeAddresseeText(address, name, note));
        to->setVisible(true);
    }
}

}  // namespace morvane
