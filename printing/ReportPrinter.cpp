#include "printing/ReportPrinter.h"

#include "printing/core/PdfText.h"
#include "printing/core/ReportRender.h"

#include <QPainter>

#include <QPrintDialog>
#include <QPrinter>

namespace morvane {

bool showStandardPrintDialog(QPrinter& printer, QWidget* parent) {
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("列印"));
    return dialog.exec() == QDialog::Accepted;
}

bool printReport(const Report& report, QPrinter& printer, const ReportPrintOptions& options,
                 const PrintDialogHook& dialog) {
    const int pages = report.preparedPageCount();
    if (pages == 0) return false;
    printer.setCopyCount(std::max(1, options.copies));
    printer.setFullPage(true);
    if (printer.docName().isEmpty()) printer.setDocName(QStringLiteral("Morvane"));
    printer.setPageLayout(preparedPageLayout(*report.preparedPages().front()));
    printer.setFromTo(1, pages);
    if (options.showDialog) {
        const bool ok = dialog ? dialog(printer) : showStandardPrintDialog(printer);
        if (!ok) return false;
    }
    int first = 0, last = pages - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = printer.fromPage() - 1;
        last = printer.toPage() > 0 ? printer.toPage() - 1 : last;
    }
    // A printer that makes its copies itself gets the pages once.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    const bool printed = report.print(printer, copies, first, last);
    mendPrintedPdf(printer);
    return printed;
}

void mendPrintedPdf(const QPrinter& printer) {
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        mendPdfTextMapsInFile(printer.outputFileName());
}

bool endPrintJob(QPainter& painter, QPrinter& printer) {
    const bool ended = painter.end();
    mendPrintedPdf(printer);
    return ended;
}

}  // namespace morvane
