#include "printing/core/ReportRender.h"

#include "app/core/TempFiles.h"

#include "printing/core/PageStream.h"
#include "printing/core/PdfText.h"

#include <QFontMetricsF>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextLayout>

#include <cmath>
#include <mutex>

namespace morvane {

void installReportFontSubstitutes() {
    static std::once_flag once;
    std::call_once(once, [] {
        const QStringList ming = {QStringLiteral("Noto Serif CJK TC"), QStringLiteral("Noto Sans CJK TC"),
                                  QStringLiteral("AR PL UMing TW"), QStringLiteral("WenQuanYi Zen Hei")};
        const QStringList hei = {QStringLiteral("Noto Sans CJK TC"), QStringLiteral("Noto Serif CJK TC"),
                                 QStringLiteral("WenQuanYi Zen Hei")};
        const QStringList kai = {QStringLiteral("AR PL UKai TW"), QStringLiteral("Noto Serif CJK TC"),
                                 QStringLiteral("Noto Sans CJK TC")};
        for (const char* n : {"新細明體", "細明體", "PMingLiU", "MingLiU", "新細明體-ExtB"})
            QFont::insertSubstitutions(QString::fromUtf8(n), ming);
        for (const char* n : {"微軟正黑體", "Microsoft JhengHei", "Microsoft JhengHei UI"})
            QFont::insertSubstitutions(QString::fromUtf8(n), hei);
        for (const char* n : {"標楷體", "DFKai-SB"})
            QFont::insertSubstitutions(QString::fromUtf8(n), kai);
    });
}

double drawnFontPoints(double points) {
    if (!(points > 0.1)) return 0.1;  // NaN too
    return std::min(points, kLargestFontPoints);
}

QFont reportFont(const TextFormat& format, const QPaintDevice* device) {
    installReportFontSubstitutes();
    QFont f(format.fontName);
    const int dpi = device ? device->logicalDpiY() : 96;
    // The painter maps report units (96 an inch) onto the device; the font
    // must therefore be sized in units, whatever the device's resolution.
    f.setPointSizeF(drawnFontPoints(format.fontSize) * kUnitsPerInch / double(dpi > 0 ? dpi : 96));
    f.setBold(format.fontStyle.testFlag(FontStyleFlag::Bold));
    f.setItalic(format.fontStyle.testFlag(FontStyleFlag::Italic));
    f.setUnderline(format.fontStyle.testFlag(FontStyleFlag::Underline));
    f.setStrikeOut(format.fontStyle.testFlag(FontStyleFlag::StrikeOut));
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(true);
    return f;
}

QPageLayout preparedPageLayout(const PreparedPage& page) {
    const double w = page.paperWidth, h = page.paperHeight;
    const bool landscape = w > h;
    const QPageSize size(QSizeF(std::min(w, h), std::max(w, h)), QPageSize::Millimeter, QString(),
                         QPageSize::FuzzyMatch);
    QPageLayout layout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter, QMarginsF(0, 0, 0, 0));
    layout.setMode(QPageLayout::FullPageMode);
    return layout;
}

namespace {

const QRegularExpression& lineBreaks() {
    static const QRegularExpression re(QStringLiteral("\r\n|\r|\n"));
    return re;
}

// The paragraphs of a text laid out in one font, one below the other.
struct TextBlock {
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    std::vector<double> tops;
    double height = 0;
    double widest = 0;  // the widest line's natural width
};

TextBlock layoutText(const QStringList& paragraphs, const QFont& font, const QTextOption& option,
                     QPaintDevice* device, double lineWidth, double stopAt) {
    TextBlock block;
    const QFontMetricsF metrics(font, device);
    for (const QString& para : paragraphs) {
        auto layout = std::make_unique<QTextLayout>(para, font, device);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        double ly = 0;
        bool any = false;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(lineWidth);
            line.setPosition(QPointF(0, ly));
            ly += line.height();
            block.widest = std::max(block.widest, line.naturalTextWidth());
            any = true;
        }
        layout->endLayout();
        if (!any) ly = metrics.height();
        block.tops.push_back(block.height);
        block.height += ly;
        block.layouts.push_back(std::move(layout));
        if (block.height > stopAt) break;  // far past the clip: stop laying out
    }
    return block;
}

// Text smaller than this is not shrunk further; what still overflows is clipped.
constexpr double kSmallestFitPoints = 4.0;
// Text made smaller takes one of the sizes 4 pt × 1.01^k: sizes a hundredth
// apart, finer than the eye tells sizes apart, and few enough that the
// fonts made for one record serve the next.
constexpr double kFitStep = 1.01;

double fitSize(int k) { return kSmallestFitPoints * std::pow(kFitStep, k); }
// The step at or below `points`.
int fitStepBelow(double points) {
    return points <= kSmallestFitPoints ? 0 : int(std::floor(std::log(points / kSmallestFitPoints) / std::log(kFitStep)));
}

// The room a text has in its object: the inner box (the object less its
// gaps) and, as far as the alignment lets it run there, the gaps up to the
// object's edges, where drawing is clipped.
QSizeF fitRoom(const TextFormat& f, const QSizeF& inner) {
    const double w = inner.width() + (f.hAlign == TextHAlign::Center ? 2 : 1) * f.gapX;
    const double h = inner.height() + (f.vAlign == TextVAlign::Center ? 2 : 1) * f.gapY;
    return {w, h};
}

// Lays the text out in the item's font, lines `lineWidth` wide; when it does
// not fit `room` (too many lines, or a line too long where lines do not
// wrap), the largest smaller step at which all of it fits is searched for,
// not below the smallest size. The search halves the range of steps, about
// ten layouts whatever the size asked; lines that do not wrap grow in
// proportion to the size, so their step is estimated from the first layout
// and tried first (two layouts when it fits). A size far larger than the
// room (a line taller than twice the room's height cannot fit) is searched
// from that bound.
TextBlock fitText(const QStringList& paragraphs, const TextFormat& format, const QTextOption& option,
                  QPaintDevice* device, double lineWidth, const QSizeF& room) {
    constexpr double slack = 0.01;  // report units
    const bool wraps = option.wrapMode() != QTextOption::NoWrap;
    const auto fits = [&](const TextBlock& b) {
        return b.height <= room.height() + slack && (wraps || b.widest <= room.width() + slack);
    };
    const double stopAt = room.height() * 4 + 1000;
    TextFormat sized = format;
    const auto layoutAt = [&](double points) {
        sized.fontSize = points;
        return layoutText(paragraphs, reportFont(sized, device), option, device, lineWidth, stopAt);
    };
    const double asked = drawnFontPoints(format.fontSize);
    const double roomBound = std::max(kSmallestFitPoints, 2 * room.height() * 72 / kUnitsPerInch);
    // A size past the bound cannot fit: lines that do not wrap are measured
    // at an everyday size instead, for the estimate below.
    const double measured = asked <= roomBound ? asked : wraps ? 0 : 12;
    TextBlock block;
    if (measured > 0) {
        block = layoutAt(measured);
        if (measured == asked && (fits(block) || asked <= kSmallestFitPoints)) return block;
    }

    // Steps low (fits, or 0) and high (does not fit) close in on the answer.
    int low = 0, high = fitStepBelow(std::min(asked, roomBound)) + 1;
    if (!wraps && block.height > 0) {
        const double scale = std::min(room.height() / block.height,
                                      block.widest > 0 ? room.width() / block.widest : room.height() / block.height);
        const int guess = std::min(high - 1, fitStepBelow(measured * scale / kFitStep));
        if (guess > 0) {
            TextBlock estimated = layoutAt(fitSize(guess));
            if (fits(estimated)) return estimated;
            high = guess;
        }
    }
    TextBlock fitting = layoutAt(fitSize(0));
    if (!fits(fitting)) return fitting;  // clipped at the smallest size
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        block = layoutAt(fitSize(middle));
        if (fits(block)) {
            low = middle;
            fitting = std::move(block);
        } else {
            high = middle;
        }
    }
    return fitting;
}

// Draws the text of an item inside the part of it that lies on the page
// (`sheet`, in report units): text the page edge would cut is fitted into
// that part like text too large for its object. `drawn` (if any) is told
// the glyphs drawn.
void drawText(QPainter& p, const PreparedItem& item, const QRectF& sheet, DrawnText* drawn) {
    const TextFormat& f = item.format;
    const QRectF shown = item.rect & sheet;
    if (shown.isEmpty()) return;
    QRectF box = shown;
    p.save();
    p.setClipRect(shown, Qt::IntersectClip);
    // Rotated text is laid out in an upright box and turned into place.
    switch (f.rotation) {
    case 90:
        p.translate(box.left(), box.bottom());
        p.rotate(-90);
        box = QRectF(0, 0, shown.height(), shown.width());
        break;
    case 180:
        p.translate(box.right(), box.bottom());
        p.rotate(180);
        box = QRectF(0, 0, shown.width(), shown.height());
        break;
    case 270:
        p.translate(box.right(), box.top());
        p.rotate(90);
        box = QRectF(0, 0, shown.height(), shown.width());
        break;
    default:
        break;
    }
    const QRectF inner = box.adjusted(f.gapX, f.gapY, -f.gapX, -f.gapY);
    if (inner.width() <= 0 || inner.height() <= 0) {
        p.restore();
        return;
    }
    QPaintDevice* device = p.device();

    QTextOption option;
    option.setWrapMode(f.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    Qt::Alignment h = Qt::AlignLeft;
    if (f.hAlign == TextHAlign::Center) h = Qt::AlignHCenter;
    else if (f.hAlign == TextHAlign::Right) h = Qt::AlignRight;
    option.setAlignment(h);

    const TextBlock block =
        fitText(item.text.split(lineBreaks()), f, option, device, inner.width(), fitRoom(f, inner.size()));
    const auto& layouts = block.layouts;
    const auto& tops = block.tops;
    const double y = block.height;
    double offset = 0;
    if (f.vAlign == TextVAlign::Center) offset = (inner.height() - y) / 2;
    else if (f.vAlign == TextVAlign::Bottom) offset = inner.height() - y;
    p.setPen(f.fontColor);
    size_t drawnCount = 0;
    for (; drawnCount < layouts.size(); ++drawnCount) {
        const double top = inner.top() + offset + tops[drawnCount];
        if (top > box.bottom()) break;  // below the clip
        layouts[drawnCount]->draw(&p, QPointF(inner.left(), top));
    }
    if (drawn && drawnCount > 0) {
        const QFont& font = layouts.front()->font();
        const DrawnText::FontKey key{font.family(), font.pointSizeF(), int(f.fontStyle)};
        for (size_t i = 0; i < drawnCount; ++i) drawn->addLayout(*layouts[i], &key);
    }
    p.restore();
}

void drawFrame(QPainter& p, const PreparedItem& item) {
    const TextFormat& f = item.format;
    if (!f.frame || f.frameWidth <= 0) return;
    QPen pen(f.frameColor, f.frameWidth);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF r = item.rect;
    if (f.frame.testFlag(FrameLine::Left)) p.drawLine(r.topLeft(), r.bottomLeft());
    if (f.frame.testFlag(FrameLine::Top)) p.drawLine(r.topLeft(), r.topRight());
    if (f.frame.testFlag(FrameLine::Right)) p.drawLine(r.topRight(), r.bottomRight());
    if (f.frame.testFlag(FrameLine::Bottom)) p.drawLine(r.bottomLeft(), r.bottomRight());
}

}  // namespace

void renderPreparedPage(QPainter& painter, const PreparedPage& page, const QRectF& target) {
    if (page.widthUnits() <= 0 || page.heightUnits() <= 0 || target.isEmpty()) return;
    painter.save();
    painter.setClipRect(target, Qt::IntersectClip);
    painter.translate(target.topLeft());
    painter.scale(target.width() / page.widthUnits(), target.height() / page.heightUnits());
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const QRectF sheet(0, 0, page.widthUnits(), page.heightUnits());
    DrawnText* drawn = DrawnText::of(painter.device());
    for (const PreparedItem& item : page.items) {
        if (item.format.fill.isValid()) painter.fillRect(item.rect, item.format.fill);
        if (!item.text.isEmpty()) drawText(painter, item, sheet, drawn);
        drawFrame(painter, item);
    }
    painter.restore();
}

void Report::renderPage(QPainter& painter, int index, const QRectF& target) const {
    if (index < 0 || index >= prepared_.size()) return;
    renderPreparedPage(painter, *prepared_[index], target);
}

PrintOutcome Report::print(QPagedPaintDevice& device, int copies, int firstPage, int lastPage) const {
    if (prepared_.isEmpty()) return PrintOutcome::Cancelled;
    const int last = lastPage < 0 ? int(prepared_.size()) - 1 : std::min(lastPage, int(prepared_.size()) - 1);
    const int first = std::max(0, firstPage);
    if (first > last) return PrintOutcome::Cancelled;
    PageStream stream(device);
    for (int copy = 0; copy < std::max(1, copies); ++copy)
        for (int i = first; i <= last; ++i)
            if (!stream.add(*prepared_[i])) return stream.failure();
    return stream.finish() ? PrintOutcome::Printed : stream.failure();
}

void Report::printToPdf(const QString& path, int copies) const {
    if (prepared_.isEmpty()) throw ReportError(QStringLiteral("沒有可輸出的報表頁"));
    // Written beside path and put in its place once whole.
    try {
        replaceFile(path, [&](const QString& temp) {
            QPdfWriter writer(temp);
            writer.setCreator(QStringLiteral("Morvane"));
            writer.setTitle(fileName_.isEmpty() ? QStringLiteral("Morvane") : fileName_);
            const DrawnText drawn(&writer);
            if (print(writer, copies) != PrintOutcome::Printed || !drawn.mendFile(temp))
                throw FileError(QString());
        });
    } catch (const FileError&) {
        throw ReportError(QStringLiteral("無法寫入 PDF 檔「%1」").arg(path));
    }
}

}  // namespace morvane
