// Report engine figures for the label sheet: how long one preview rebuild of
// a 3 x 10 page takes, and how fast a long print-all goes out as PDF.
// Records come from memory here; feed it real rows by replacing makeRecords.
//
// Prints `name value unit` lines.

#include "printing/core/Report.h"
#include "printing/core/ReportRender.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace morvane;

namespace {

// The label sheet is 3 columns by 10 rows, so one page holds 30 records; the preview loop's
// starting offset (i * 30) and the record count in main both rest on that product.
constexpr int kColumns = 3;
constexpr int kRows = 10;
// main generates kPdfPages * 30 = 10,020 records, so the print-all loop fills every cell of all
// 334 pages.
constexpr int kPdfPages = 334;

// One label's four text lines: postal code, street address, addressee line and phone line, joined
// with newlines by buildLabelsPage.
struct Record {
    QString line[4];
};

// Builds each record from its index alone, with no random source, so every run prints the same
// labels. For i = 7: line[0] is "107", the city is entry 7 % 5 = 2, the road is entry (7 / 5) % 5
// = 1, and the lane, number and floor are all 8.
std::vector<Record> makeRecords(int n) {
    // family has 16 characters, indexed by i % 16; given has 20, read in pairs (i * 2 and i * 2 +
    // 1, mod 20), so each name takes two neighbouring given characters.
    static const char16_t* family = u"王陳林張李黃吳劉蔡楊許鄭謝郭洪曾";
    static const char16_t* given = u"小明大華志豪淑芬家豪怡君建宏美玲俊傑雅婷";
    static const char* const city[] = {"台北市中正區", "新北市板橋區", "台中市西屯區", "高雄市苓雅區", "台南市東區"};
    static const char* const road[] = {"重慶南路一段", "文化路一段", "台灣大道三段", "四維三路", "中華東路二段"};
    std::vector<Record> out(n);
    for (int i = 0; i < n; ++i) {
        Record& r = out[i];
        r.line[0] = QStringLiteral("%1").arg(100 + i % 900);
        r.line[1] = QString::fromUtf8(city[i % 5]) + QString::fromUtf8(road[(i / 5) % 5]) +
                    QStringLiteral("%1巷%2號%3樓").arg(i % 300 + 1).arg(i % 97 + 1).arg(i % 12 + 1);
        r.line[2] = QString(QChar(family[i % 16])) + QChar(given[(i * 2) % 20]) + QChar(given[(i * 2 + 1) % 20]) +
                    QStringLiteral(" 先生 收");
        // The area digit runs 2 to 8. Because * and % group left to right, i * 7919 is reduced mod
        // 9999999 before 20000000 is added.
        r.line[3] = QStringLiteral("電話 0%1-%2").arg(2 + i % 7).arg(20000000 + i * 7919 % 9999999);
    }
    return out;
}

// The labels page as the labels tab builds it: margins, the envelope objects
// hidden, the table sized to the printable area, equal cells, frames, font,
// then one record a cell from `next` on.
void buildLabelsPage(Report& report, const std::vector<Record>& records, size_t& next) {
    // The template must contain Page1 and TableObject1; both pointers are used without a check.
    auto* page = report.findObjectAs<ReportPage>(QStringLiteral("Page1"));
    auto* table = report.findObjectAs<ReportTable>(QStringLiteral("TableObject1"));
    page->setTopMargin(5);
    page->setLeftMargin(5);
    page->setBottomMargin(5);
    page->setRightMargin(5);
    // H and V are the total side and top-plus-bottom margins in report units; with 5 mm on each
    // side, each is 10 * kUnitsPerMm.
    const float H = float((page->leftMargin() + page->rightMargin()) * kUnitsPerMm);
    const float V = float((page->topMargin() + page->bottomMargin()) * kUnitsPerMm);
    // Envelope objects missing from the template are skipped; those present are hidden so that
    // only the table prints.
    for (const char* n : {"Portrait_from_name", "Portrait_from_address", "Portrait_to_name", "Portrait_to_address",
                          "Landscape_from_address", "Landscape_to_address"})
        if (ReportObject* o = report.findObject(QString::fromLatin1(n))) o->setVisible(false);
    table->setVisible(true);
    table->setAlign(ObjectAlign::None);
    table->setColumnCount(kColumns);
    table->setRowCount(kRows);
    table->setLeft(0);
    table->setTop(0);
    table->setWidth(page->width() - H);
    table->setHeight(page->height() - V);
    // Equal cells: the printable width is split three ways and the height ten ways.
    const double w = table->width() / kColumns, h = table->height() / kRows;
    for (int c = 0; c < kColumns; ++c) table->setColumnWidth(c, w);
    for (int r = 0; r < kRows; ++r) table->setRowHeight(r, h);
    // Cell frames are turned on only when the template contains an object named TableCell1.
    const bool framed = report.findObject(QStringLiteral("TableCell1")) != nullptr;
    table->setAlign(ObjectAlign::Client);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            ReportCell* cell = table->cell(c, r);
            if (framed) cell->setFrameAll(true);
            cell->setGapX(5 * kUnitsPerMm);
            cell->setGapY(5 * kUnitsPerMm);
            cell->setFontSize(10);
            cell->setFontColor(Qt::black);
            cell->setFontName(QStringLiteral("新細明體"));
            cell->setFontStyle({});
            // `next` is a cursor shared across calls and advances for every cell, even past the
            // end. Cells beyond the last record get empty text.
            if (next < records.size()) {
                const Record& rec = records[next];
                cell->setText(QStringLiteral("郵遞區號 ") + rec.line[0] + QLatin1Char('\n') + rec.line[1] +
                              QLatin1Char('\n') + rec.line[2] + QLatin1Char('\n') + rec.line[3]);
            } else {
                cell->setText(QString());
            }
            ++next;
        }
}

// Takes the vector by value, sorts the copy and returns the upper middle element when the count is
// even; an empty vector gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One "name value unit" line with three decimals, the form the header comment promises.
void printFigure(const char* name, double value, const char* unit) { std::printf("%s %.3f %s\n", name, value, unit); }

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString templ = QStringLiteral(MORVANE_TEMPLATE_DIR "/Morvane.fr3");
    // 334 * 3 * 10 = 10,020 records, enough for the PDF run; the preview loop reads them modulo
    // their count.
    const std::vector<Record> records = makeRecords(kPdfPages * kColumns * kRows);
    Report frxReport1;

    // Template load (each tab set-up does one).
    std::vector<double> loads;
    // Thirty loads into the same Report; each one replaces what the previous load read.
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer t;
        t.start();
        frxReport1.loadFromFile(templ);
        loads.push_back(t.nsecsElapsed() / 1e6);
    }
    printFigure("template_load_median", median(loads), "ms");

    // Preview rebuild: build + prepare, and the same drawn at the panel's 0.45 zoom.
    const PreparedPage* shown = nullptr;
    std::vector<double> builds, previews;
    // An A4 page (210 x 297 mm) in report units, scaled to the preview's 0.45 zoom.
    QImage panel(qRound(mmToUnits(210) * 0.45), qRound(mmToUnits(297) * 0.45), QImage::Format_ARGB32_Premultiplied);
    // 41 runs, an odd count, so the median is the exact middle run; no run is set aside as
    // warm-up.
    for (int i = 0; i < 41; ++i) {
        // Each run starts 30 records further on. For example, i = 40 starts at record 1200.
        size_t next = size_t(i) * 30 % records.size();
        QElapsedTimer t;
        t.start();
        buildLabelsPage(frxReport1, records, next);
        frxReport1.prepareReport();
        builds.push_back(t.nsecsElapsed() / 1e6);
        panel.fill(Qt::white);
        QPainter p(&panel);
        frxReport1.renderPage(p, 0, QRectF(panel.rect()));
        p.end();
        previews.push_back(t.nsecsElapsed() / 1e6);
        // The first prepared page of the last run; its item count is printed as
        // label_cells_per_page.
        shown = frxReport1.preparedPages().front().get();
    }
    printFigure("label_rebuild_median", median(builds), "ms");
    printFigure("label_rebuild_with_preview_median", median(previews), "ms");
    printFigure("label_cells_per_page", double(shown ? shown->items.size() : 0), "cells");

    // Print-all as PDF: every page built and prepared into one job, then written.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("labels.pdf"));
    QElapsedTimer all;
    all.start();
    // The template is reloaded so print-all starts from the file, not from the last preview page's
    // state.
    frxReport1.loadFromFile(templ);
    size_t next = 0;
    for (int page = 0; page < kPdfPages; ++page) {
        buildLabelsPage(frxReport1, records, next);
        // Each pass refills the table from `next` and prepares it. Only the first pass passes
        // true; preparedPageCount afterwards gives the total reported as pdf_pages.
        frxReport1.prepareReport(page == 0);
    }
    // buildMs stops before the PDF is written; totalMs includes the writing, and the
    // pages-per-second figure uses the total.
    const double buildMs = all.nsecsElapsed() / 1e6;
    frxReport1.printToPdf(pdf);
    const double totalMs = all.nsecsElapsed() / 1e6;
    printFigure("pdf_pages", frxReport1.preparedPageCount(), "pages");
    printFigure("pdf_build_all_pages", buildMs, "ms");
    printFigure("pdf_total", totalMs, "ms");
    printFigure("pdf_pages_per_second", frxReport1.preparedPageCount() / (totalMs / 1000.0), "pages/s");
    // File size in KiB (bytes / 1024).
    printFigure("pdf_size", QFileInfo(pdf).size() / 1024.0, "KiB");
    return 0;
}
