// The preview control, the preview window "報表預覽" and printing prepared
// pages through a QPrinter with the print dialog routed through a hook.

#include "printing/ReportPreview.h"
#include "printing/ReportPrinter.h"
#include "printing/Tfrx_prview.h"
#include "printing/core/Report.h"

#include <QFile>
#include <QPrinter>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using namespace morvane;

namespace {

// The template path is joined from the build-time MORVANE_TEMPLATE_DIR macro by literal
// concatenation, so every test loads the same template file.
const QString kTemplate = QStringLiteral(MORVANE_TEMPLATE_DIR "/Morvane.fr3");

// Counts page objects by matching "/Type /Page" in the raw bytes, and returns -1 when the file
// cannot be opened. The lookahead rejects "/Type /Pages", the page tree node, so a file with one
// tree and three sheets yields 3.
int countPdfPages(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    static const QRegularExpression re(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"));
    // Latin-1 maps each byte to one character, so binary streams in the PDF are read without
    // decoding errors.
    return int(QString::fromLatin1(f.readAll()).count(re));
}

// A report with `pages` prepared label pages, each naming its number in the first cell.
void prepareLabelPages(Report& report, int pages) {
    // A failing QVERIFY here returns from this helper only; the calling test goes on, but it is
    // already marked failed.
    QVERIFY(report.loadFromFile(kTemplate));
    auto* table = report.findObjectAs<ReportTable>(QStringLiteral("TableObject1"));
    QVERIFY(table);
    for (int n = 0; n < pages; ++n) {
        table->cell(0, 0)->setText(QStringLiteral("第 %1 頁").arg(n + 1));
        // Only the first pass passes true, which starts a fresh set; later passes append. So pages
        // = 3 gives the calls true, false, false and three pages labelled 第 1 頁 to 第 3 頁, each
        // prepared after its cell text was set.
        report.prepareReport(n == 0);
    }
}

}  // namespace

class TestReportPreview : public QObject {
    Q_OBJECT
private slots:
    void previewShowsPreparedPagesAtItsZoom();
    void previewKeepsItsOwnCopyAndDoubleClicks();
    void windowTakesTheReportAndGivesItBack();
    void zoomButtonsAndTheirSelectionSurviveReopening();
    void escapeClosesFromAnyControl();
    void printerGetsAllPagesInOneJob();
    void cancelledDialogPrintsNothing();
    void pageRangeFromTheDialogLimitsThePages();
};

void TestReportPreview::previewShowsPreparedPagesAtItsZoom() {
    Report frxReport1;
    ReportPreview frxPreview1;
    frxPreview1.resize(400, 600);
    // The zoom of 0.45 set here is the factor the sheet size checks below scale by.
    frxPreview1.setZoom(0.45);
    frxPreview1.setBackgroundColor(QColor(10, 120, 200));
    frxReport1.setPreview(&frxPreview1);
    prepareLabelPages(frxReport1, 1);
    frxReport1.showReport();
    QCOMPARE(frxPreview1.pageCount(), 1);
    const QRect sheet = frxPreview1.pageRect(0);
    // The sheet scales by zoom times logical DPI over 96. At 96 DPI f is 0.45, so the 210 mm A4
    // width must lie within one pixel of mmToUnits(210) × 0.45.
    const double f = 0.45 * frxPreview1.logicalDpiX() / 96.0;
    QVERIFY(qAbs(sheet.width() - mmToUnits(210) * f) <= 1);
    QVERIFY(qAbs(sheet.height() - mmToUnits(297) * f) <= 1);

    frxPreview1.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frxPreview1));
    const QImage shot = frxPreview1.viewport()->grab().toImage();
    // Pixel (2, 2) is expected to lie in the margin around the sheet, where the background colour
    // set above must show.
    QCOMPARE(QColor(shot.pixel(2, 2)), QColor(10, 120, 200));
    // Inside the sheet, away from the frame lines, the paper is white.
    const QPoint paper = sheet.topLeft() + QPoint(sheet.width() / 6, 3);
    QCOMPARE(QColor(shot.pixel(paper)), QColor(Qt::white));

    frxPreview1.setZoom(0);  // ignored
    QCOMPARE(frxPreview1.zoom(), 0.45);
    // clear drops the shown pages, so pageCount then reports 0.
    frxPreview1.clear();
    QCOMPARE(frxPreview1.pageCount(), 0);
}

void TestReportPreview::previewKeepsItsOwnCopyAndDoubleClicks() {
    Report frxReport1;
    ReportPreview frxPreview1;
    frxPreview1.resize(300, 300);
    frxReport1.setPreview(&frxPreview1);
    prepareLabelPages(frxReport1, 2);
    // The preview is filled from the report's prepared pages; the checks below show that it keeps
    // them when the report prepares again.
    frxPreview1.showPreparedPages(frxReport1.preparedPages());
    QCOMPARE(frxPreview1.pageCount(), 2);
    // Preparing alone does not change what the preview shows.
    frxReport1.prepareReport();
    QCOMPARE(frxReport1.preparedPageCount(), 1);
    QCOMPARE(frxPreview1.pageCount(), 2);
    // Pages stack downward: the second sheet starts below the bottom of the first.
    QVERIFY(frxPreview1.pageRect(1).top() > frxPreview1.pageRect(0).bottom());

    QSignalSpy dbl(&frxPreview1, &ReportPreview::doubleClicked);
    frxPreview1.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frxPreview1));
    // A double click inside the viewport must emit doubleClicked exactly once, not once per click.
    QTest::mouseDClick(frxPreview1.viewport(), Qt::LeftButton, {}, QPoint(50, 50));
    QCOMPARE(dbl.count(), 1);

    // A preview that goes away unhooks itself from the report.
    {
        // shortLived is destroyed at the closing brace while still attached, and that must reset
        // the report's preview pointer.
        ReportPreview shortLived;
        frxReport1.setPreview(&shortLived);
    }
    QCOMPARE(frxReport1.preview(), nullptr);
    frxReport1.showReport();  // no preview: prepares only
    // The earlier two pages are replaced by one, since preparing without an argument starts a
    // fresh set.
    QCOMPARE(frxReport1.preparedPageCount(), 1);
}

void TestReportPreview::windowTakesTheReportAndGivesItBack() {
    Report frxReport1;
    ReportPreview frxPreview1;
    frxReport1.setPreview(&frxPreview1);
    prepareLabelPages(frxReport1, 3);
    frxPreview1.showPreparedPages(frxReport1.preparedPages());

    Tfrx_prview frx_prview;
    QCOMPARE(frx_prview.windowTitle(), QStringLiteral("報表預覽"));
    QSignalSpy prepared(&frxReport1, &Report::prepared);
    // Both pointers are set before show, because showing is what moves the report onto the
    // window's own preview, frxPreview1.
    frx_prview.preview_report = &frxReport1;
    frx_prview.main_preview = &frxPreview1;
    frx_prview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frx_prview));

    // Placed at the top edge, 835 wide, the screen's height less 50.
    const QRect screen = frx_prview.screen()->geometry();
    QCOMPARE(frx_prview.width(), 835);
    QCOMPARE(frx_prview.height(), screen.height() - 50);
    QCOMPARE(frx_prview.frameGeometry().top(), screen.top());
    // The already prepared pages show here; nothing is prepared anew.
    QCOMPARE(frxReport1.preview(), frx_prview.frxPreview1);
    QCOMPARE(frx_prview.frxPreview1->pageCount(), 3);
    // The prepared spy counting 0 proves that the window reused the three pages already prepared.
    QCOMPARE(prepared.count(), 0);

    // Closing hands the report back to main_preview, empties the window's preview and prepares
    // once more for the panel.
    frx_prview.close();
    QVERIFY(!frx_prview.isVisible());
    QCOMPARE(frxReport1.preview(), &frxPreview1);
    QCOMPARE(frx_prview.frxPreview1->pageCount(), 0);
    // Shown again in the panel: prepared anew, the previous pages discarded.
    QCOMPARE(prepared.count(), 1);
    // Three pages become one because the new preparation starts a fresh set from the template.
    QCOMPARE(frxPreview1.pageCount(), 1);
}

void TestReportPreview::zoomButtonsAndTheirSelectionSurviveReopening() {
    Report frxReport1;
    ReportPreview frxPreview1;
    prepareLabelPages(frxReport1, 1);
    Tfrx_prview frx_prview;
    frx_prview.preview_report = &frxReport1;
    frx_prview.main_preview = &frxPreview1;
    // 1X is the checked button before the window is first shown.
    QVERIFY(frx_prview.X1->isChecked());
    QCOMPARE(frx_prview.X1->text(), QStringLiteral("1X"));
    QCOMPARE(frx_prview.X1_5->text(), QStringLiteral("1.5X"));
    QCOMPARE(frx_prview.X2->text(), QStringLiteral("2X"));
    QCOMPARE(frx_prview.X3->text(), QStringLiteral("3X"));
    frx_prview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frx_prview));

    // The sequence ends on 2X, a choice other than the default. This lets the reopen check below
    // tell a kept selection from a reset to 1X.
    const struct { QRadioButton* button; double zoom; } steps[] = {
        {frx_prview.X2, 2.0}, {frx_prview.X1_5, 1.5}, {frx_prview.X3, 3.0}, {frx_prview.X1, 1.0}, {frx_prview.X2, 2.0}};
    for (const auto& s : steps) {
        QTest::mouseClick(s.button, Qt::LeftButton);
        QVERIFY(s.button->isChecked());
        QCOMPARE(frx_prview.frxPreview1->zoom(), s.zoom);
    }
    // The sheet size at 2X is kept so that the reopen check can show the page is laid out at the
    // same zoom.
    const QSize at2 = frx_prview.frxPreview1->pageRect(0).size();

    frx_prview.close();
    frx_prview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frx_prview));
    QVERIFY(frx_prview.X2->isChecked());
    QCOMPARE(frx_prview.frxPreview1->zoom(), 2.0);
    QCOMPARE(frx_prview.frxPreview1->pageRect(0).size(), at2);
    frx_prview.close();
}

void TestReportPreview::escapeClosesFromAnyControl() {
    Report frxReport1;
    ReportPreview frxPreview1;
    frxReport1.setPreview(&frxPreview1);
    prepareLabelPages(frxReport1, 1);
    Tfrx_prview frx_prview;
    frx_prview.preview_report = &frxReport1;
    frx_prview.main_preview = &frxPreview1;
    // The loop reopens the window for each target, so each Escape press starts from an open window
    // whose preview holds the report.
    for (QWidget* target : {static_cast<QWidget*>(&frx_prview), static_cast<QWidget*>(frx_prview.X3),
                            static_cast<QWidget*>(frx_prview.frxPreview1)}) {
        frx_prview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frx_prview));
        QCOMPARE(frxReport1.preview(), frx_prview.frxPreview1);
        QTest::keyClick(target, Qt::Key_Escape);
        // The object name in the failure text tells which target did not close the window.
        QVERIFY2(!frx_prview.isVisible(), qPrintable(target->objectName()));
        QCOMPARE(frxReport1.preview(), &frxPreview1);
        // After every close the panel preview is refilled with one page.
        QCOMPARE(frxPreview1.pageCount(), 1);
    }
}

void TestReportPreview::printerGetsAllPagesInOneJob() {
    QTemporaryDir dir;
    Report frxReport1;
    prepareLabelPages(frxReport1, 3);
    // Output goes to a PDF file, so countPdfPages can check what the printer received.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString out = dir.filePath(QStringLiteral("job.pdf"));
    printer.setOutputFileName(out);
    int dialogs = 0;
    frxReport1.printOptions.copies = 2;
    frxReport1.printOptions.showDialog = true;
    // The hook stands in for the print dialog, and returning true accepts it. It returns true only
    // when the printer already carries the two copies from printOptions.
    QCOMPARE(printReport(frxReport1, printer, [&](QPrinter& p) {
        ++dialogs;
        return p.copyCount() == 2;  // the dialog sees the copies asked for
    }), PrintOutcome::Printed);
    QCOMPARE(dialogs, 1);
    // Three pages times two copies gives six page objects in a single file.
    QCOMPARE(countPdfPages(out), 6);

    // Without the dialog nothing asks.
    const QString quiet = dir.filePath(QStringLiteral("quiet.pdf"));
    printer.setOutputFileName(quiet);
    // This overload takes its options directly: one copy and no dialog. The hook must therefore
    // not run, and dialogs stays 1.
    QCOMPARE(printReport(frxReport1, printer, ReportPrintOptions{1, false}, [&](QPrinter&) {
        ++dialogs;
        return true;
    }), PrintOutcome::Printed);
    QCOMPARE(dialogs, 1);
    QCOMPARE(countPdfPages(quiet), 3);
}

void TestReportPreview::cancelledDialogPrintsNothing() {
    QTemporaryDir dir;
    Report frxReport1;
    prepareLabelPages(frxReport1, 1);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString out = dir.filePath(QStringLiteral("cancel.pdf"));
    printer.setOutputFileName(out);
    // A hook that returns false cancels the job, and no output file may appear.
    QCOMPARE(printReport(frxReport1, printer, [](QPrinter&) { return false; }), PrintOutcome::Cancelled);
    QVERIFY(!QFile::exists(out));
    // Nothing prepared: nothing to print, and no dialog either.
    Report empty;
    bool asked = false;
    // The assignment both sets asked and returns true, so the flag shows whether the hook ran at
    // all. A report with no prepared pages must return Cancelled before it asks.
    QCOMPARE(printReport(empty, printer, [&](QPrinter&) { return asked = true; }), PrintOutcome::Cancelled);
    QVERIFY(!asked);
}

void TestReportPreview::pageRangeFromTheDialogLimitsThePages() {
    QTemporaryDir dir;
    Report frxReport1;
    prepareLabelPages(frxReport1, 4);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString out = dir.filePath(QStringLiteral("range.pdf"));
    printer.setOutputFileName(out);
    QCOMPARE(printReport(frxReport1, printer, [](QPrinter& p) {
        // The hook sets a one-based range of 2 to 3 on the printer, as the dialog would.
        // printReport honours it, so two of the four pages are printed.
        p.setPrintRange(QPrinter::PageRange);
        p.setFromTo(2, 3);
        return true;
    }), PrintOutcome::Printed);
    QCOMPARE(countPdfPages(out), 2);
}

// QTEST_MAIN supplies main with the application object that widgets need. The moc include is
// required because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestReportPreview)
#include "test_report_preview.moc"
