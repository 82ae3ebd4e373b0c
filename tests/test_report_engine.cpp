// The report engine: templates, objects found by name, the table of the
// label sheet, text layout (wrap, clip, line breaks, rotation, CJK) and
// output of several pages to PDF.

#include "printing/core/Report.h"
#include "printing/core/ReportRender.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace morvane;

namespace {

const QString kTemplateDir = QStringLiteral(MORVANE_TEMPLATE_DIR);

QString templatePath(const char* name) { return kTemplateDir + QLatin1Char('/') + QLatin1String(name); }

// A 100 x 100 mm page without margins holding one text object `T` at
// (10 mm, 10 mm), 30 x 20 mm, with a small gap and no frame.
QByteArray textFixture(const QString& text, const QString& extra = QString(),
                       const QString& font = QStringLiteral("新細明體"), int size = 12) {
    // The single multi-argument arg call fills %1 with the extra attributes, %2 with the escaped
    // text, %3 with the font and %4 with the size in one pass. Because of that, a percent sign
    // inside the text is never substituted again, and escaping keeps characters such as < and &
    // from breaking the XML.
    return QStringLiteral(R"(<MorvaneReport version="1">
  <Page name="P" paperWidth="100" paperHeight="100">
    <Text name="T" left="10mm" top="10mm" width="30mm" height="20mm" gapX="1mm" gapY="1mm"
          fontName="%3" fontSize="%4" %1>%2</Text>
  </Page>
</MorvaneReport>)")
        .arg(extra, text.toHtmlEscaped(), font, QString::number(size))
        .toUtf8();
}

// The page drawn at one pixel a report unit on white.
QImage renderFirstPage(Report& report) {
    // prepareReport must run before preparedPages is read, since front() needs at least one
    // prepared page; every caller here uses templates that yield one.
    report.prepareReport();
    const PreparedPage& page = *report.preparedPages().front();
    // The target rectangle below equals the page size in report units, so each pixel is one unit.
    // Rounding up keeps a fractional page width inside the image.
    QImage img(qCeil(page.widthUnits()), qCeil(page.heightUnits()), QImage::Format_ARGB32_Premultiplied);
    // The fill is needed because this image format starts uninitialised, and isInk must see only
    // what the page draws.
    img.fill(Qt::white);
    QPainter p(&img);
    report.renderPage(p, 0, QRectF(0, 0, page.widthUnits(), page.heightUnits()));
    // The painter is ended before the image is returned, so every drawing call has landed in it.
    p.end();
    return img;
}

// A gray value below 200 of 255 counts as ink, so faint anti-aliased fringes are ignored.
bool isInk(QRgb c) { return qGray(c) < 200; }

// Bounding box of the dark pixels inside `area` (empty when there are none).
QRect inkBounds(const QImage& img, const QRect& area) {
    QRect box;
    // The area is clamped to the image so that pixel() is never called outside it.
    const QRect a = area.intersected(img.rect());
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            if (isInk(img.pixel(x, y))) box |= QRect(x, y, 1, 1);
    return box;
}

int countPdfPages(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray data = f.readAll();
    // The negative lookahead drops the page tree node: "/Type /Pages" is followed by a letter, so
    // only single page objects are counted.
    static const QRegularExpression re(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"));
    // Latin-1 maps every byte to one character, so binary streams in the PDF cannot fail to
    // decode.
    return int(QString::fromLatin1(data).count(re));
}

QStringList pdfMediaBoxes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString data = QString::fromLatin1(f.readAll());
    QStringList out;
    // This captures what is inside each MediaBox bracket. simplified() collapses whitespace, so
    // splitting on one space later yields the four numbers.
    static const QRegularExpression re(QStringLiteral("/MediaBox\\s*\\[([^\\]]*)\\]"));
    for (auto it = re.globalMatch(data); it.hasNext();) out << it.next().captured(1).simplified();
    return out;
}

}  // namespace

// Each private slot is a QtTest test function. A slot ending in _data supplies rows for the slot
// of the same name, which then runs once per row.
class TestReportEngine : public QObject {
    Q_OBJECT
private slots:
    void templatesOfferTheNamedObjects_data();
    void templatesOfferTheNamedObjects();
    void placeholderHasNoTemplateObjects();
    void missingFileLoadsNothing();
    void badTemplateKeepsPreviousReport_data();
    void badTemplateKeepsPreviousReport();
    void unreadableFileOnDiskRaisesWithItsName();
    void everyLoadBringsBackTheTemplateValues();
    void orientationTurnsThePaper();
    void labelTableFillsThePrintableArea();
    void tableCountsKeepTheCellLook();
    void hiddenObjectsAreNotPrepared();
    void textWrapsAndIsClippedToItsObject();
    void lineBreaksLfAndCrLfDrawAlike();
    void rotatedTextRunsUpwards();
    void cjkTextRendersWithWindowsFontNames_data();
    void cjkTextRendersWithWindowsFontNames();
    void pdfHoldsEveryPreparedPageOnItsOwnPaper();
    void pdfWithoutPagesRaises();
};

// Each row names an object expected in Morvane.fr3 together with its kind, which is stored as an
// int column.
void TestReportEngine::templatesOfferTheNamedObjects_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::newRow("Page1") << "Page1" << int(ReportObjectKind::Page);
    QTest::newRow("TableObject1") << "TableObject1" << int(ReportObjectKind::Table);
    QTest::newRow("TableCell1") << "TableCell1" << int(ReportObjectKind::Cell);
    for (const char* n : {"Portrait_from_name", "Portrait_from_address", "Portrait_to_name", "Portrait_to_address",
                          "Landscape_from_address", "Landscape_to_address"})
        QTest::newRow(n) << QString::fromLatin1(n) << int(ReportObjectKind::Text);
}

void TestReportEngine::templatesOfferTheNamedObjects() {
    QFETCH(QString, name);
    QFETCH(int, kind);
    Report frxReport1;
    QVERIFY(frxReport1.loadFromFile(templatePath("Morvane.fr3")));
    ReportObject* o = frxReport1.findObject(name);
    QVERIFY2(o, qPrintable(name));
    QCOMPARE(int(o->kind()), kind);
    QVERIFY(o->visible());
    // Only objects other than pages report an owning page, so pages are checked by their own paper
    // values below.
    if (o->kind() != ReportObjectKind::Page) QCOMPARE(o->page()->name(), QStringLiteral("Page1"));
    if (ReportTextObject* t = o->asTextObject()) {
        QVERIFY(t->width() > 0 && t->height() > 0);
        QCOMPARE(t->fontName(), QStringLiteral("新細明體"));
    }
    ReportPage* page = frxReport1.findObjectAs<ReportPage>(QStringLiteral("Page1"));
    QVERIFY(page);
    // The template page is A4 portrait, 210 x 297 mm.
    QCOMPARE(page->paperWidth(), 210.0);
    QCOMPARE(page->paperHeight(), 297.0);
    QCOMPARE(page->orientation(), PageOrientation::Portrait);
    // An unknown name yields null rather than raising.
    QVERIFY(!frxReport1.findObject(QStringLiteral("NoSuchObject")));
}

// about.fr3 holds none of the objects that Morvane.fr3 offers, yet it still prepares to exactly
// one page, and some item on that page carries the expected text.
void TestReportEngine::placeholderHasNoTemplateObjects() {
    Report frxReport1;
    QVERIFY(frxReport1.loadFromFile(templatePath("about.fr3")));
    for (const char* n : {"Page1", "TableObject1", "TableCell1", "Portrait_to_name", "Landscape_to_address"})
        QVERIFY2(!frxReport1.findObject(QString::fromLatin1(n)), n);
    frxReport1.prepareReport();
    QCOMPARE(frxReport1.preparedPageCount(), 1);
    const PreparedPage& page = *frxReport1.preparedPages().front();
    QVERIFY(std::any_of(page.items.begin(), page.items.end(),
                        [](const PreparedItem& i) { return i.text.contains(QStringLiteral("標籤")); }));
}

// A missing file returns false without raising and leaves the loaded report as it was, so the
// width of 123 set beforehand survives.
void TestReportEngine::missingFileLoadsNothing() {
    Report frxReport1;
    QVERIFY(frxReport1.loadFromFile(templatePath("Morvane.fr3")));
    frxReport1.findObjectAs<ReportPage>(QStringLiteral("Page1"))->setPaperWidth(123);
    QVERIFY(!frxReport1.loadFromFile(templatePath("missing.fr3")));
    QCOMPARE(frxReport1.findObjectAs<ReportPage>(QStringLiteral("Page1"))->paperWidth(), 123.0);
}

// Each row is a broken template. Where the hint is not empty, the error message must contain it as
// well as the file name.
void TestReportEngine::badTemplateKeepsPreviousReport_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("hint");
    QTest::newRow("not xml") << QByteArray("this is not a template") << QString();
    QTest::newRow("truncated") << QByteArray("<MorvaneReport><Page name=\"P\">") << QString();
    QTest::newRow("wrong root") << QByteArray("<Report/>") << QStringLiteral("MorvaneReport");
    QTest::newRow("unknown element") << QByteArray("<MorvaneReport><Page><Picture/></Page></MorvaneReport>")
                                     << QStringLiteral("Picture");
    QTest::newRow("bad number") << QByteArray("<MorvaneReport><Page paperWidth=\"wide\"/></MorvaneReport>")
                                << QStringLiteral("paperWidth");
    QTest::newRow("bad colour") << QByteArray("<MorvaneReport><Page><Text fontColor=\"blurple\"/></Page></MorvaneReport>")
                                << QStringLiteral("fontColor");
    // Page "A" and Text "a" differ only in case, yet the load must still fail with the given hint.
    QTest::newRow("duplicate name")
        << QByteArray("<MorvaneReport><Page name=\"A\"><Text name=\"a\"/></Page></MorvaneReport>")
        << QStringLiteral("重複");
    // The table declares one Column, but its row holds two cells.
    QTest::newRow("too many cells")
        << QByteArray("<MorvaneReport><Page><Table><Column/><Row><Cell/><Cell/></Row></Table></Page></MorvaneReport>")
        << QString();
}

// The report is changed and prepared before the bad load. The checks then show that a failed load
// keeps the objects, the prepared pages and the file name, and emits no loaded signal.
void TestReportEngine::badTemplateKeepsPreviousReport() {
    QFETCH(QByteArray, xml);
    QFETCH(QString, hint);
    Report frxReport1;
    QVERIFY(frxReport1.loadFromFile(templatePath("Morvane.fr3")));
    frxReport1.findObjectAs<ReportTable>(QStringLiteral("TableObject1"))->setColumnCount(5);
    frxReport1.prepareReport();
    QSignalSpy loaded(&frxReport1, &Report::loaded);
    try {
        // The second argument is the name that error messages use; no such file exists on disk.
        frxReport1.loadFromData(xml, QStringLiteral("broken.fr3"));
        // This line is reached only if the load did not throw.
        QFAIL("a bad template must raise");
    } catch (const ReportError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("broken.fr3")), qPrintable(e.message()));
        if (!hint.isEmpty()) QVERIFY2(e.message().contains(hint), qPrintable(e.message()));
    }
    QCOMPARE(loaded.count(), 0);
    QCOMPARE(frxReport1.findObjectAs<ReportTable>(QStringLiteral("TableObject1"))->columnCount(), 5);
    QCOMPARE(frxReport1.preparedPageCount(), 1);
    QCOMPARE(frxReport1.fileName(), templatePath("Morvane.fr3"));
}

// A missing file returns false, but a file that exists and cannot be parsed raises, and both cases
// keep the earlier template.
void TestReportEngine::unreadableFileOnDiskRaisesWithItsName() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.fr3"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<MorvaneReport><Page>");
    f.close();
    Report frxReport1;
    QVERIFY(frxReport1.loadFromFile(templatePath("about.fr3")));
    QVERIFY_THROWS_EXCEPTION(ReportError, frxReport1.loadFromFile(path));
    // AboutHint, from about.fr3, is still found after the failed load.
    QVERIFY(frxReport1.findObject(QStringLiteral("AboutHint")));
    // A folder exists but cannot be read as a file.
    try {
        // A folder path exists, so it takes the raising path rather than the missing-file one, and
        // the message names the folder.
        frxReport1.loadFromFile(dir.path());
        QFAIL("a folder must raise");
    } catch (const ReportError& e) {
        QVERIFY(e.message().contains(dir.path()));
    }
}

// Page, table and text are edited, then the same file is loaded again. Every edited value must
// return to what the template holds, so a reload does not keep earlier changes.
void TestReportEngine::everyLoadBringsBackTheTemplateValues() {
    Report frxReport1;
    QVERIFY(frxReport1.loadFromFile(templatePath("Morvane.fr3")));
    auto* page = frxReport1.findObjectAs<ReportPage>(QStringLiteral("Page1"));
    page->setPaperWidth(102);
    page->setLeftMargin(7);
    frxReport1.findObjectAs<ReportTable>(QStringLiteral("TableObject1"))->setVisible(false);
    auto* text = frxReport1.findObjectAs<ReportText>(QStringLiteral("Portrait_to_name"));
    text->setText(QStringLiteral("王小明"));
    text->setFontSize(30);
    QVERIFY(frxReport1.loadFromFile(templatePath("Morvane.fr3")));
    page = frxReport1.findObjectAs<ReportPage>(QStringLiteral("Page1"));
    QCOMPARE(page->paperWidth(), 210.0);
    QCOMPARE(page->leftMargin(), 0.0);
    QVERIFY(frxReport1.findObject(QStringLiteral("TableObject1"))->visible());
    text = frxReport1.findObjectAs<ReportText>(QStringLiteral("Portrait_to_name"));
    QVERIFY(text->text().isEmpty());
    // The template gives this text a font size of 16, not the 30 set above.
    QCOMPARE(text->fontSize(), 16.0);
}

// Width and height are swapped only when the orientation actually changes: 210 x 297 becomes 297 x
// 210, and a second Landscape changes nothing.
void TestReportEngine::orientationTurnsThePaper() {
    Report frxReport1;
    frxReport1.loadFromFile(templatePath("Morvane.fr3"));
    auto* page = frxReport1.findObjectAs<ReportPage>(QStringLiteral("Page1"));
    page->setOrientation(PageOrientation::Landscape);
    QCOMPARE(page->paperWidth(), 297.0);
    QCOMPARE(page->paperHeight(), 210.0);
    page->setOrientation(PageOrientation::Landscape);  // no change
    QCOMPARE(page->paperWidth(), 297.0);
    page->setOrientation(PageOrientation::Portrait);
    QCOMPARE(page->paperWidth(), 210.0);
    // Paper sizes set directly keep the orientation as it is.
    page->setPaperWidth(220);
    page->setPaperHeight(100);
    page->setOrientation(PageOrientation::Portrait);
    QCOMPARE(page->paperWidth(), 220.0);
    // width() is in report units, while paperWidth() is in mm.
    QCOMPARE(page->width(), mmToUnits(220));
}

void TestReportEngine::labelTableFillsThePrintableArea() {
    // The label sheet as the labels page builds it: margins, then the table
    // sized to the printable area, equal columns and rows, then client aligned.
    Report frxReport1;
    frxReport1.loadFromFile(templatePath("Morvane.fr3"));
    auto* page = frxReport1.findObjectAs<ReportPage>(QStringLiteral("Page1"));
    page->setTopMargin(5);
    page->setLeftMargin(4);
    page->setBottomMargin(5);
    page->setRightMargin(6);
    // H and V are the total margins in report units: (4 + 6) mm across and (5 + 5) mm down, each
    // multiplied by kUnitsPerMm.
    const float H = float((page->leftMargin() + page->rightMargin()) * kUnitsPerMm);
    const float V = float((page->topMargin() + page->bottomMargin()) * kUnitsPerMm);
    auto* table = frxReport1.findObjectAs<ReportTable>(QStringLiteral("TableObject1"));
    // Alignment is off while the table is placed and sized by hand; Client alignment is set only
    // after the cells are filled.
    table->setAlign(ObjectAlign::None);
    table->setColumnCount(3);
    table->setRowCount(10);
    table->setLeft(0);
    table->setTop(0);
    // The table is the page minus its margins, 200 x 287 mm, so it matches the printable area.
    table->setWidth(page->width() - H);
    table->setHeight(page->height() - V);
    // Equal shares: each column is 200 / 3 mm and each row 28.7 mm.
    const double w = table->width() / 3, h = table->height() / 10;
    for (int c = 0; c < 3; ++c) table->setColumnWidth(c, w);
    for (int r = 0; r < 10; ++r) table->setRowHeight(r, h);
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 3; ++c) {
            table->cell(c, r)->setFrameAll(false);
            // Records are numbered in reading order as r * 3 + c + 1, so column 2, row 9 holds
            // record 30.
            table->cell(c, r)->setText(QStringLiteral("第%1筆").arg(r * 3 + c + 1));
        }
    table->setAlign(ObjectAlign::Client);
    // cell takes (column, row), and an index past either count yields null.
    QVERIFY(!table->cell(3, 0));
    QVERIFY(!table->cell(0, 10));

    frxReport1.prepareReport();
    QCOMPARE(frxReport1.preparedPageCount(), 1);
    const PreparedPage& p = *frxReport1.preparedPages().front();
    QCOMPARE(p.paperWidth, 210.0);
    // Every one of the 30 cells gives one prepared item.
    QCOMPARE(int(p.items.size()), 30);
    const double areaW = mmToUnits(210 - 10), areaH = mmToUnits(297 - 10);
    QVERIFY(qAbs(table->width() - areaW) < 0.01);
    QVERIFY(qAbs(table->height() - areaH) < 0.01);
    // Record n sits at column (n-1) mod 3, row (n-1) div 3, reading order.
    const PreparedItem& last = p.items.back();
    QCOMPARE(last.text, QStringLiteral("第30筆"));
    // The last cell's left edge is the 4 mm left margin plus two column widths, and its top is the
    // 5 mm top margin plus nine row heights.
    QVERIFY(qAbs(last.rect.left() - (mmToUnits(4) + 2 * areaW / 3)) < 0.01);
    QVERIFY(qAbs(last.rect.top() - (mmToUnits(5) + 9 * areaH / 10)) < 0.01);
    // The right edge is 210 − 6 = 204 mm and the bottom is 297 − 5 = 292 mm, so the grid ends
    // exactly at the margins.
    QVERIFY(qAbs(last.rect.right() - mmToUnits(204)) < 0.01);
    QVERIFY(qAbs(last.rect.bottom() - mmToUnits(292)) < 0.01);
    // Record 5 sits in column 1, row 1, the same column as record 2 at index 1.
    QCOMPARE(p.items[4].text, QStringLiteral("第5筆"));
    QCOMPARE(p.items[4].rect.left(), p.items[1].rect.left());
}

void TestReportEngine::tableCountsKeepTheCellLook() {
    Report frxReport1;
    frxReport1.loadFromFile(templatePath("Morvane.fr3"));
    auto* table = frxReport1.findObjectAs<ReportTable>(QStringLiteral("TableObject1"));
    auto* cell1 = frxReport1.findObjectAs<ReportCell>(QStringLiteral("TableCell1"));
    // TableCell1 belongs to TableObject1 at column 0, row 0.
    QVERIFY(cell1 && cell1->table() == table && cell1->column() == 0 && cell1->row() == 0);
    cell1->setFontSize(14);
    cell1->setGapX(mmToUnits(2));
    table->setColumnCount(6);
    table->setRowCount(15);
    QCOMPARE(table->columnCount(), 6);
    QCOMPARE(table->rowCount(), 15);
    ReportCell* added = table->cell(5, 14);
    QVERIFY(added);
    QCOMPARE(added->fontSize(), 14.0);
    QCOMPARE(added->gapX(), mmToUnits(2));
    QCOMPARE(added->frame(), kFrameAll);
    // Added cells carry an empty name, unlike TableCell1.
    QVERIFY(added->name().isEmpty());
    // New columns and rows take the size of the last one.
    QCOMPARE(table->columnWidth(5), table->columnWidth(2));
    // Columns 3 to 5 copy the width of column 2, and rows 10 to 14 copy the height of row 9.
    QCOMPARE(table->rowHeight(14), table->rowHeight(9));
    // Emptied and grown again, the cells still look like the first one did.
    table->setRowCount(-3);
    QCOMPARE(table->rowCount(), 0);
    QVERIFY(!frxReport1.findObject(QStringLiteral("TableCell1")));
    QCOMPARE(table->height(), 0.0);
    table->setRowCount(2);
    // Even after every cell was removed, new rows still take the size 14 given to TableCell1.
    QCOMPARE(table->cell(0, 1)->fontSize(), 14.0);
    // A table whose rows add up to nothing shares a new height evenly.
    table->setRowHeight(0, 0);
    table->setRowHeight(1, 0);
    table->setHeight(100);
    QCOMPARE(table->rowHeight(1), 50.0);
}

// Hidden objects yield no prepared items. Once one text is shown again, exactly one item appears,
// at that object's own position and size.
void TestReportEngine::hiddenObjectsAreNotPrepared() {
    Report frxReport1;
    frxReport1.loadFromFile(templatePath("Morvane.fr3"));
    for (const char* n : {"Portrait_from_name", "Portrait_from_address", "Portrait_to_name", "Portrait_to_address",
                          "Landscape_from_address", "Landscape_to_address"}) {
        auto* t = frxReport1.findObjectAs<ReportText>(QString::fromLatin1(n));
        t->setText(QStringLiteral("寄件人"));
        t->setVisible(false);
    }
    frxReport1.findObject(QStringLiteral("TableObject1"))->setVisible(false);
    frxReport1.prepareReport();
    QVERIFY(frxReport1.preparedPages().front()->items.empty());

    auto* to = frxReport1.findObjectAs<ReportText>(QStringLiteral("Portrait_to_name"));
    to->setVisible(true);
    // The text uses CRLF line breaks with a trailing one; only the item's rectangle is checked
    // here.
    to->setText(QStringLiteral("王\r\n小\r\n明\r\n"));
    to->setLeft(mmToUnits(40));
    to->setTop(mmToUnits(30));
    frxReport1.prepareReport();
    const auto& items = frxReport1.preparedPages().front()->items;
    QCOMPARE(int(items.size()), 1);
    QCOMPARE(items[0].rect.topLeft(), QPointF(mmToUnits(40), mmToUnits(30)));
    QCOMPARE(items[0].rect.size(), QSizeF(to->width(), to->height()));
}

void TestReportEngine::textWrapsAndIsClippedToItsObject() {
    const QString longText = QStringLiteral("台北市中正區重慶南路一段一百二十二號之三十八樓之五，這段文字遠超過格子的大小，必須換行並被裁切");
    // The fixture's text box is 10 mm, 10 mm, 30 x 20 mm, rounded to whole pixels.
    const QRect box(qRound(mmToUnits(10)), qRound(mmToUnits(10)), qRound(mmToUnits(30)), qRound(mmToUnits(20)));
    // Ink is searched across the whole 100 x 100 mm page, so anything drawn outside the box is
    // caught.
    const QRect outside = QRect(0, 0, qRound(mmToUnits(100)), qRound(mmToUnits(100)));

    Report wrapped;
    wrapped.loadFromData(textFixture(longText));
    const QImage a = renderFirstPage(wrapped);
    const QRect ink = inkBounds(a, outside);
    QVERIFY(!ink.isEmpty());
    // One pixel of slack on each side absorbs rounding and anti-aliasing.
    QVERIFY2(box.adjusted(-1, -1, 1, 1).contains(ink), "text must be clipped to its object");
    // Many lines fill the box down to its bottom gap; the left gap stays clear.
    QVERIFY(ink.height() > box.height() * 0.7);
    // The 1 mm left gap stays clear, within one pixel.
    QVERIFY(ink.left() >= box.left() + qRound(mmToUnits(1)) - 1);

    Report single;
    single.loadFromData(textFixture(longText, QStringLiteral("wordWrap=\"false\"")));
    const QRect oneLine = inkBounds(renderFirstPage(single), outside);
    QVERIFY(!oneLine.isEmpty());
    QVERIFY(box.adjusted(-1, -1, 1, 1).contains(oneLine));
    // Unwrapped, the text stays under half the box height.
    QVERIFY2(oneLine.height() < box.height() / 2, "without wrap the text stays on one line");
    // The long line reaches the right edge less the 1 mm gap, within two pixels.
    QVERIFY(oneLine.right() >= box.right() - qRound(mmToUnits(1)) - 2);  // runs up to the clip edge
}

// A line feed and a CR LF pair must give pixel-identical pages. A space gives a different page,
// and the two-line ink is over 1.5 times taller than the single line.
void TestReportEngine::lineBreaksLfAndCrLfDrawAlike() {
    Report lf, crlf, one;
    lf.loadFromData(textFixture(QStringLiteral("ABC\nDEF")));
    crlf.loadFromData(textFixture(QStringLiteral("ABC\r\nDEF")));
    one.loadFromData(textFixture(QStringLiteral("ABC DEF")));
    const QImage a = renderFirstPage(lf), b = renderFirstPage(crlf), c = renderFirstPage(one);
    QCOMPARE(a, b);
    QVERIFY(a != c);
    QVERIFY(inkBounds(a, a.rect()).height() > inkBounds(c, c.rect()).height() * 1.5);
}

void TestReportEngine::rotatedTextRunsUpwards() {
    Report r;
    // The box is 20 x 120 mm, tall and narrow, with the text turned a quarter turn.
    r.loadFromData(QStringLiteral(R"(<MorvaneReport><Page name="P" paperWidth="100" paperHeight="150">
      <Text name="T" left="10mm" top="10mm" width="20mm" height="120mm" rotation="90" fontSize="14"
            fontName="新細明體">收件人地址 ABC 123</Text></Page></MorvaneReport>)")
                       .toUtf8());
    const QImage img = renderFirstPage(r);
    const QRect ink = inkBounds(img, img.rect());
    QVERIFY(!ink.isEmpty());
    // Ink more than three times taller than it is wide shows the glyphs run along the long side.
    QVERIFY2(ink.height() > ink.width() * 3, "a quarter-turned line runs up the page");
    // The first line lies against the object's left side (the rotated top).
    QVERIFY(ink.left() < qRound(mmToUnits(10 + 10)));
}

void TestReportEngine::cjkTextRendersWithWindowsFontNames_data() {
    QTest::addColumn<QString>("font");
    QTest::newRow("新細明體") << QStringLiteral("新細明體");
    QTest::newRow("微軟正黑體") << QStringLiteral("微軟正黑體");
}

void TestReportEngine::cjkTextRendersWithWindowsFontNames() {
    QFETCH(QString, font);
    // Each render builds a fresh report at size 16 with the row's font, so the two images differ
    // only in their text.
    auto render = [&](const QString& text) {
        Report r;
        r.loadFromData(textFixture(text, QString(), font, 16));
        return renderFirstPage(r);
    };
    const QImage a = render(QStringLiteral("王小明")), b = render(QStringLiteral("陳大華"));
    const QRect ia = inkBounds(a, a.rect()), ib = inkBounds(b, b.rect());
    QVERIFY(!ia.isEmpty() && !ib.isEmpty());
    // Missing glyphs would draw the same empty boxes for both names.
    QVERIFY2(a != b, "CJK glyphs must come from a font that has them");
    // Only fontName is set; reportFont resolves it against the image as the paint device.
    TextFormat f;
    f.fontName = font;
    QFontMetricsF m(reportFont(f, &a));
    // This passes if the resolved font has a glyph for the given character, or if its family name
    // contains "CJK".
    QVERIFY(m.inFont(QChar(0x738B)) || QFontInfo(reportFont(f, &a)).family().contains(QStringLiteral("CJK")));
}

// The first pass calls prepareReport(true); the counts of 3 and then 4 show that passing false
// appends to the pages already prepared.
void TestReportEngine::pdfHoldsEveryPreparedPageOnItsOwnPaper() {
    QTemporaryDir dir;
    Report frxReport1;
    frxReport1.loadFromFile(templatePath("Morvane.fr3"));
    auto* page = frxReport1.findObjectAs<ReportPage>(QStringLiteral("Page1"));
    auto* table = frxReport1.findObjectAs<ReportTable>(QStringLiteral("TableObject1"));
    table->setColumnCount(2);
    table->setRowCount(2);
    for (int n = 0; n < 3; ++n) {
        table->cell(0, 0)->setText(QStringLiteral("第 %1 頁").arg(n + 1));
        frxReport1.prepareReport(n == 0);
    }
    QCOMPARE(frxReport1.preparedPageCount(), 3);
    // The three pages above are kept; an envelope page follows on its own paper.
    page->setPaperWidth(102);
    page->setPaperHeight(220);
    table->setVisible(false);
    frxReport1.prepareReport(false);
    QCOMPARE(frxReport1.preparedPageCount(), 4);

    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    frxReport1.printToPdf(pdf);
    QCOMPARE(countPdfPages(pdf), 4);
    const QStringList boxes = pdfMediaBoxes(pdf);
    QCOMPARE(boxes.size(), 4);
    // MediaBox holds x0 y0 x1 y1 in points, and the upper corner is read as the size. At 72 points
    // per inch and 25.4 mm per inch, 595.28 pt gives 210 mm.
    auto size = [](const QString& box) {
        const QStringList v = box.split(QLatin1Char(' '));
        return QSizeF(v[2].toDouble() * 25.4 / 72, v[3].toDouble() * 25.4 / 72);
    };
    // The first page must be A4 and the fourth the envelope, each within 1 mm.
    QVERIFY(qAbs(size(boxes[0]).width() - 210) < 1 && qAbs(size(boxes[0]).height() - 297) < 1);
    QVERIFY(qAbs(size(boxes[3]).width() - 102) < 1 && qAbs(size(boxes[3]).height() - 220) < 1);

    const QString twice = dir.filePath(QStringLiteral("twice.pdf"));
    // The second argument prints the four pages twice, giving 8.
    frxReport1.printToPdf(twice, 2);
    QCOMPARE(countPdfPages(twice), 8);
}

// Printing raises with no prepared pages, and again when the target folder does not exist.
void TestReportEngine::pdfWithoutPagesRaises() {
    QTemporaryDir dir;
    Report frxReport1;
    QVERIFY_THROWS_EXCEPTION(ReportError, frxReport1.printToPdf(dir.filePath(QStringLiteral("none.pdf"))));
    frxReport1.loadFromFile(templatePath("about.fr3"));
    frxReport1.prepareReport();
    QVERIFY_THROWS_EXCEPTION(ReportError, frxReport1.printToPdf(dir.filePath(QStringLiteral("no/such/dir/x.pdf"))));
}

// QTEST_MAIN supplies main. The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestReportEngine)
#include "test_report_engine.moc"
