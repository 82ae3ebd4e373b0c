#pragma once
// Printing prepared report pages on a real printer (or a QPrinter set to PDF).
// All prepared pages go out as one print job. To print many builds in one
// job (all label pages), prepare each build with
// Report::prepareReport(false) so the pages add up, then print once.

#include "printing/core/Report.h"

#include <functional>

class QPainter;
class QPrinter;
class QWidget;

namespace morvane {

class DrawnText;

// Shows a print dialog for `printer`; true when the user confirms. The main
// window passes its own dialog seam here; tests pass a stub.
using PrintDialogHook = std::function<bool(QPrinter& printer)>;

// The standard print dialog ("列印"), modal to `parent`.
bool showStandardPrintDialog(QPrinter& printer, QWidget* parent = nullptr);

// Prints the report's prepared pages under `options`:
//  - copies: the printer's copy count before the dialog; afterwards the count
//    the dialog left there is used. When the printer makes copies itself they
//    are left to it, otherwise the pages are sent that many times, collated;
//  - showDialog: asks `dialog` (or the standard dialog when none is given)
//    first; a cancelled dialog prints nothing. A page range chosen in the
//    dialog limits the pages.
// Returns Printed when the pages were sent to the printer.
PrintOutcome printReport(const Report& report, QPrinter& printer, const ReportPrintOptions& options,
                         const PrintDialogHook& dialog = {});

// A long print, built page by page while it prints: `build(i)` leaves the
// report prepared (cleared first) with the pages of build i, 0 to builds - 1;
// build 0 is made before the dialog, which takes its paper. Each prepared
// page goes to the printer as soon as it is built, so nothing but the page
// at hand is held. `progress(done, builds)` runs after each build; false
// stops the print: nothing more is sent, the job is aborted and a file
// being written is thrown away. Copies the printer cannot make itself run the
// builds again from 0; a page range chosen in the dialog counts builds.
// A job that fails on the printer is aborted and its file thrown away too.
// Returns Printed when the whole job was sent.
using BuildPage = std::function<void(int build)>;
using PrintProgress = std::function<bool(int done, int total)>;
PrintOutcome printStreamed(Report& report, QPrinter& printer, int builds, const BuildPage& build,
                           const ReportPrintOptions& options, const PrintDialogHook& dialog = {},
                           const PrintProgress& progress = {});

// The same with the report's own print options.
inline PrintOutcome printReport(const Report& report, QPrinter& printer, const PrintDialogHook& dialog = {}) {
    return printReport(report, printer, report.printOptions, dialog);
}

// Every print of the window that fails says so once, in the same words:
// "無法開始列印" when the printer could not start the job, "無法完成列印"
// when it failed after that. Nothing is shown for a job printed or not
// asked for.
QString PrintFailureText(PrintOutcome outcome);
void ShowPrintFailure(PrintOutcome outcome);

// Whether the printer writes a PDF file: its jobs keep a DrawnText of the
// printer, which gives the file the text drawn when the job ends.
bool printsToPdfFile(const QPrinter& printer);

// Every print job drawn on a QPrinter ends here, in printReport or in
// printStreamed: when the printer writes a PDF file, the file is given the
// text that `drawn` recorded. Returns the painter's end().
bool endPrintJob(QPainter& painter, QPrinter& printer, const DrawnText& drawn);

// The same for a job that was ended already.
void mendPrintedPdf(const QPrinter& printer, const DrawnText& drawn);

// Runs a print job; when the printer writes a PDF file, job writes it into a
// new temporary file beside it, which is flushed to the disk and takes the
// file's place only when job returns Printed. A job cancelled or failed, or
// cut short, leaves whatever stood under that name as it was. A file that
// could not be made beside the target gives NotStarted, one that could not
// take its place NotFinished. printReport and printStreamed print this way.
PrintOutcome printIntoPdfFile(QPrinter& printer, const std::function<PrintOutcome()>& job);

}  // namespace morvane
