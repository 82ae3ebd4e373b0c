/*
 * Sends prepared report pages to a QPrinter as one job. preparePrinter sets the copies, paper and
 * page range and asks the dialog. chosenRange turns the dialog's choice into a 0-based range. Then
 * either Report::print or printBuilds sends the pages. When the printer writes a PDF file,
 * printIntoPdfFile has the job write a temporary file that takes the target's place only on
 * success. The text the job's DrawnText recorded is then given to the finished file.
 */
#include "printing/ReportPrinter.h"

#include "app/Dialogs.h"
#include "app/core/TempFiles.h"

#include "printing/core/PageStream.h"
#include "printing/core/PdfText.h"
#include "printing/core/ReportRender.h"

#include <QFile>
#include <QPainter>

#include <QPrintDialog>
#include <QPrinter>

namespace morvane {

bool showStandardPrintDialog(QPrinter& printer, QWidget* parent) {
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("列印"));
    return dialog.exec() == QDialog::Accepted;
}

namespace {

// The printer set up for `pages` pages on the paper of `first`, the dialog
// asked when the options say so. False when the dialog was cancelled.
bool preparePrinter(QPrinter& printer, const PreparedPage& first, int pages, const ReportPrintOptions& options,
                    const PrintDialogHook& dialog) {
    // A copy count below 1 becomes 1.
    printer.setCopyCount(std::max(1, options.copies));
    printer.setFullPage(true);
    if (printer.docName().isEmpty()) printer.setDocName(QStringLiteral("Morvane"));
    printer.setPageLayout(preparedPageLayout(first));
    // This lets the dialog offer a page range up to the last page.
    printer.setFromTo(1, pages);
    if (!options.showDialog) return true;
    return dialog ? dialog(printer) : showStandardPrintDialog(printer);
}

// The pages chosen in the dialog, 0-based, within [0, pages).
std::pair<int, int> chosenRange(const QPrinter& printer, int pages) {
    int first = 0, last = pages - 1;
    // A fromPage of 0 means no range was chosen. With 5 pages and a range of 2 to 9, first is 1
    // and last is 4.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = printer.fromPage() - 1;
        last = printer.toPage() > 0 ? std::min(printer.toPage() - 1, last) : last;
    }
    return {first, last};
}

// A printer that makes its copies itself gets the pages once.
int copiesToSend(const QPrinter& printer) {
    return printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
}

PrintOutcome printBuilds(Report& report, QPrinter& printer, int first, int last, const BuildPage& build,
                         const PrintProgress& progress) {
    const int copies = copiesToSend(printer);
    // Builds before `first` are still made, so they count. With 2 copies and last 3, total is 8.
    const int total = copies * (last + 1);

    // The DrawnText records only while the printer writes a PDF file.
    const DrawnText drawn(printsToPdfFile(printer) ? &printer : nullptr);
    PageStream stream(printer);
    PrintOutcome outcome = PrintOutcome::Printed;
    int done = 0;
    for (int copy = 0; copy < copies && outcome == PrintOutcome::Printed; ++copy) {
        for (int i = 0; i <= last && outcome == PrintOutcome::Printed; ++i) {
            // Build 0 of the first copy was made for the dialog.
            if (copy > 0 || i > 0) build(i);
            // Builds before the chosen range are made but not sent.
            if (i >= first)
                for (const auto& page : report.preparedPages())
                    if (!stream.add(*page)) {
                        // The break leaves only the page loop; the outer loops stop on the outcome
                        // check.
                        outcome = stream.failure();
                        break;
                    }
            ++done;
            // Progress is asked only while the job is still printing; a false answer cancels it.
            if (outcome == PrintOutcome::Printed && progress && !progress(done, total))
                outcome = PrintOutcome::Cancelled;
        }
    }
    if (outcome == PrintOutcome::Printed) {
        if (!stream.finish()) outcome = stream.failure();
        // The file is mended even when finishing failed.
        mendPrintedPdf(printer, drawn);
        return outcome;
    }
    // Stopped or failed: whatever was begun is thrown away (a PDF file
    // being written, by printIntoPdfFile).
    printer.abort();
    // The result of finish is ignored; the outcome keeps the first failure.
    stream.finish();
    return outcome;
}

}  // namespace

PrintOutcome printIntoPdfFile(QPrinter& printer, const std::function<PrintOutcome()>& job) {
    // Without a PDF file the job runs as it is.
    if (!printsToPdfFile(printer)) return job();
    const QString target = printer.outputFileName();
    // The printer writes into the temporary file only while the job runs.
    struct NameBack {
        QPrinter& printer;
        const QString& target;
        ~NameBack() { printer.setOutputFileName(target); }
    } nameBack{printer, target};
    // Throwing this out of replaceFile keeps a job that did not print from taking the target's
    // place; the outcome is already stored.
    struct NotPrinted {};
    PrintOutcome outcome = PrintOutcome::NotStarted;
    try {
        replaceFile(target, [&](const QString& temp) {
            printer.setOutputFileName(temp);
            outcome = job();
            if (outcome != PrintOutcome::Printed) throw NotPrinted{};
        });
    } catch (const NotPrinted&) {
    } catch (const FileError&) {
        // No file beside the target could be made, or the whole one could
        // not take its place.
        if (outcome == PrintOutcome::Printed) outcome = PrintOutcome::NotFinished;
    }
    return outcome;
}

PrintOutcome printReport(const Report& report, QPrinter& printer, const ReportPrintOptions& options,
                         const PrintDialogHook& dialog) {
    const int pages = report.preparedPageCount();
    // With no prepared pages, nothing is sent and no dialog is shown.
    if (pages == 0) return PrintOutcome::Cancelled;
    if (!preparePrinter(printer, *report.preparedPages().front(), pages, options, dialog))
        return PrintOutcome::Cancelled;
    const auto [first, last] = chosenRange(printer, pages);
    return printIntoPdfFile(printer, [&] {
        const DrawnText drawn(printsToPdfFile(printer) ? &printer : nullptr);
        // Copies are counted after the dialog, which may have changed them.
        const PrintOutcome printed = report.print(printer, copiesToSend(printer), first, last);
        mendPrintedPdf(printer, drawn);
        return printed;
    });
}

PrintOutcome printStreamed(Report& report, QPrinter& printer, int builds, const BuildPage& build,
                           const ReportPrintOptions& options, const PrintDialogHook& dialog,
                           const PrintProgress& progress) {
    if (builds <= 0) return PrintOutcome::Cancelled;
    // Build 0 is made before the dialog so its first page sets the paper; printBuilds sends it
    // without building it again.
    build(0);
    // A first build with no pages cancels the print.
    if (report.preparedPageCount() == 0) return PrintOutcome::Cancelled;
    if (!preparePrinter(printer, *report.preparedPages().front(), builds, options, dialog))
        return PrintOutcome::Cancelled;
    const auto [first, last] = chosenRange(printer, builds);
    return printIntoPdfFile(printer, [&] { return printBuilds(report, printer, first, last, build, progress); });
}

QString PrintFailureText(PrintOutcome outcome) {
    switch (outcome) {
    case PrintOutcome::NotStarted: return QStringLiteral("無法開始列印");
    case PrintOutcome::NotFinished: return QStringLiteral("無法完成列印");
    // Printed and Cancelled give an empty text, so ShowPrintFailure shows nothing.
    default: return {};
    }
}

void ShowPrintFailure(PrintOutcome outcome) {
    const QString text = PrintFailureText(outcome);
    if (!text.isEmpty()) ShowMessage(text);
}

bool printsToPdfFile(const QPrinter& printer) {
    // A PDF printer with no file name does not count as writing a file.
    return printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty();
}

void mendPrintedPdf(const QPrinter& printer, const DrawnText& drawn) {
    if (printsToPdfFile(printer)) drawn.mendFile(printer.outputFileName());
}

bool endPrintJob(QPainter& painter, QPrinter& printer, const DrawnText& drawn) {
    // The PDF is mended even when end() fails.
    const bool ended = painter.end();
    mendPrintedPdf(printer, drawn);
    return ended;
}

}  // namespace morvane
