// Printing all pages to a PDF file, as the user does with "列印全部" on each
// of the three tabs, through the real main window after the login, on
// generated databases of 10,000 and 20,000 records:
//  - labels at 3 x 10 with four picked lines (one page per 30 records);
//  - portrait envelopes 102 x 220 mm, one page per record;
//  - landscape envelopes 220 x 100 mm, one page per record.
// The timed work is the click's whole handler: the work query opened on the
// browse statement, every page built, prepared and written, the PDF closed.
// Cold for the PDF file (a new one each time), warm for the database (the
// browse query has read it once at start-up). The machine is shared, so the
// two sizes run alternately, three times each, and the best wall time and
// processor time count. Also prints the rate in pages a second, the
// 20,000 / 10,000 ratios of both times and the peak memory of the process
// (both windows and their databases included).
//
// What giving the PDF the text drawn costs (recording each glyph's
// characters while the pages are drawn, then writing the maps and spans into
// the file) is weighed by printing each time also without it, the two in
// turn (one first in even runs, the other in odd ones): prints the best
// times without it and the cost in percent of the print without it, in
// time and in instructions executed (user space, counted by the processor:
// the load of a shared machine does not change them, so they tell a cost of
// a percent where the times cannot).
//
// For profiling (callgrind), MORVANE_BENCH_PRINT_RECORDS sets the sizes (a
// comma-separated list), MORVANE_BENCH_PRINT_KINDS the kinds (labels,
// portrait, landscape), MORVANE_BENCH_PRINT_RUNS the runs, and
// MORVANE_BENCH_PDF_TEXT=with or =without prints only that side. Count the
// click's handler alone with --toggle-collect='*printAll*_M_invoke*':
// '*printAll(*&)' also matches Envelopes::printAll and stops counting
// inside an envelope print.
//
// Prints `name value unit` lines.

#include "app/Form1.h"
#include "app/Globals.h"
#include "bench/support/Measure.h"
#include "bench/support/ProgramFolder.h"
#include "printing/core/PdfText.h"
#include "records/core/Database.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <map>
#include <vector>
#include <memory>

using namespace morvane;
using namespace morvane::bench;

namespace {

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// The instructions this process executes in user space; -1 where the
// processor's counters cannot be read.
class Instructions {
public:
    Instructions() {
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        attr.inherit = 1;
        fd_ = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~Instructions() {
        if (fd_ >= 0) close(fd_);
    }
    double count() const {
        long long n = 0;
        return fd_ >= 0 && read(fd_, &n, sizeof n) == sizeof n ? double(n) : -1;
    }

private:
    int fd_ = -1;
};

struct Kind {
    const char* name;
    int recordsPerPage;
};
const Kind kKinds[] = {{"labels", 30}, {"portrait", 1}, {"landscape", 1}};

// Field names as a user keeps them: 1 name, 2 company, 8 postcode, 9 address.
void nameFields(TForm1& form) {
    const char* const captions[] = {"姓名", "公司", "職稱", "電話", "手機", "傳真", "電子郵件", "郵遞區號", "地址"};
    for (int n = 1; n <= 30; ++n) {
        form.Setup_CheckBox[n]->setChecked(true);
        form.Setup_Edit[n]->setText(n <= 9 ? QString::fromUtf8(captions[n - 1]) : QStringLiteral("欄位%1").arg(n));
    }
    form.RefreshPrintPickers();
}

void setUpTab(TForm1& form, const QString& kind) {
    if (kind == u"labels") {
        form.utility_page_control->setCurrentWidget(form.TabSheet1);
        form.ComboBox2->setEditText(QStringLiteral("3"));
        form.ComboBox1->setEditText(QStringLiteral("10"));
        const int picks[] = {8, 9, 1, 2};
        for (int n = 1; n <= 4; ++n) form.Form1Design::data[n]->setCurrentIndex(picks[n - 1] - 1);
        form.after[3]->setText(QStringLiteral(" 先生/小姐 收"));
    } else if (kind == u"portrait") {
        form.utility_page_control->setCurrentWidget(form.TabSheet2);
        form.p_letter_select->setCurrentIndex(1);
        form.p_letter_selectChange();
        form.p_from_name->setText(QStringLiteral("林美玲"));
        form.p_from_address->setText(QStringLiteral("台中市西屯區台灣大道三段 99 號"));
        form.p_to_name->setCurrentIndex(0);
        form.p_to_name_after->setText(QStringLiteral(" 先生 收"));
        form.p_to_address->setCurrentIndex(8);
    } else {
        form.utility_page_control->setCurrentWidget(form.TabSheet3);
        form.l_letter_select->setCurrentIndex(1);
        form.l_letter_selectChange();
        form.l_from_name->setPlainText(QStringLiteral("林美玲\n台中市西屯區台灣大道三段 99 號\n04-2259-0000"));
        form.l_to_address->setCurrentIndex(8);
        form.l_to_name->setCurrentIndex(0);
        form.l_to_name_after->setText(QStringLiteral(" 先生 收"));
        form.l_to_note->setCurrentIndex(1);
    }
    for (QTimer* t : {form.Timer1, form.Timer2, form.Timer3}) t->stop();
}

QPushButton* printAllButton(TForm1& form, const QString& kind) {
    if (kind == u"labels") return form.print_all_page;
    return kind == u"portrait" ? form.p_letter_all_print : form.l_letter_all_print;
}

// The real window on a database of `records` records, logged in, with the
// printing panel open and the fields named.
struct Program {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/morvane-bench-XXXXXX")};
    QString folder = dir.path() + QLatin1Char('/');
    int records;
    std::unique_ptr<TForm1> form;

    explicit Program(int count, PdfDialogs& seam) : records(count) {
        if (!prepareProgramFolder(folder, records)) {
            std::fprintf(stderr, "no benchmark database of %d records\n", records);
            return;
        }
        form = std::make_unique<TForm1>(folder);
        form->password_edit->setText(QStringLiteral("73190"));
        const int before = seam.messages;
        form->BitBtn8Click();
        if (seam.messages != before) std::fprintf(stderr, "login failed\n");
        form->SpeedButton1->click();  // the printing panel open, as the user has it
        nameFields(*form);
    }
};

struct Times {
    double wall = 0, cpu = 0, instructions = 0;
};

// One print-all of `kind`; the PDF is removed afterwards.
Times printAll(Program& program, PdfDialogs& seam, const QString& kind) {
    TForm1& form = *program.form;
    setUpTab(form, kind);
    seam.pdf = program.folder + kind + QStringLiteral(".pdf");
    static const Instructions counter;
    const double cpuBefore = processCpuSeconds(), instructionsBefore = counter.count();
    Times t;
    t.wall = wallSeconds([&] { printAllButton(form, kind)->click(); });
    t.cpu = processCpuSeconds() - cpuBefore;
    t.instructions = instructionsBefore < 0 ? -1 : counter.count() - instructionsBefore;
    QFile::remove(seam.pdf);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    PdfDialogs seam;
    setDialogs(&seam);
    {
        // Both sizes open side by side, and their runs alternate, so that the
        // load of a shared machine falls on both alike; the best of three
        // runs counts.
        std::vector<int> sizes{10000, 20000};
        if (qEnvironmentVariableIsSet("MORVANE_BENCH_PRINT_RECORDS")) {
            sizes.clear();
            for (const QString& n : qEnvironmentVariable("MORVANE_BENCH_PRINT_RECORDS").split(u','))
                if (n.toInt() > 0) sizes.push_back(n.toInt());
        }
        const int runs = qEnvironmentVariableIntValue("MORVANE_BENCH_PRINT_RUNS") > 0
                             ? qEnvironmentVariableIntValue("MORVANE_BENCH_PRINT_RUNS")
                             : 3;
        const QString side = qEnvironmentVariable("MORVANE_BENCH_PDF_TEXT");
        const QStringList kinds = qEnvironmentVariable("MORVANE_BENCH_PRINT_KINDS").split(u',', Qt::SkipEmptyParts);
        std::vector<std::unique_ptr<Program>> programs;
        for (int records : sizes) programs.push_back(std::make_unique<Program>(records, seam));
        for (const auto& p : programs)
            if (!p->form) return 1;
        std::map<std::pair<QString, int>, Times> best, bestWithout;
        for (int run = 0; run < runs; ++run) {
            for (const Kind& k : kKinds) {
                const QString kind = QString::fromLatin1(k.name);
                if (!kinds.isEmpty() && !kinds.contains(kind)) continue;
                for (const auto& p : programs) {
                    for (int turn = 0; turn < 2; ++turn) {
                        const bool with = (turn == 0) == (run % 2 == 0);
                        if ((side == u"with" && !with) || (side == u"without" && with)) continue;
                        DrawnText::setEnabled(with);
                        const Times t = printAll(*p, seam, kind);
                        Times& b = (with ? best : bestWithout)[{kind, p->records}];
                        if (run == 0 || t.wall < b.wall) b.wall = t.wall;
                        if (run == 0 || t.cpu < b.cpu) b.cpu = t.cpu;
                        if (run == 0 || t.instructions < b.instructions) b.instructions = t.instructions;
                    }
                    DrawnText::setEnabled(true);
                }
            }
        }
        for (const Kind& k : kKinds) {
            const QString kind = QString::fromLatin1(k.name);
            for (const auto& p : programs) {
                const std::pair<QString, int> key{kind, p->records};
                if (!best.count(key) && !bestWithout.count(key)) continue;  // a kind left out
                const bool both = best.count(key) && bestWithout.count(key);  // one side only when profiling
                const Times& t = best.count(key) ? best.at(key) : bestWithout.at(key);
                const int pages = (p->records + k.recordsPerPage - 1) / k.recordsPerPage;
                const QString suffix = QStringLiteral("_%1").arg(p->records);
                printMetric(kind + QStringLiteral("_print_all_pages") + suffix, pages, QStringLiteral("pages"));
                printMetric(kind + QStringLiteral("_print_all_seconds") + suffix, t.wall, QStringLiteral("s"));
                printMetric(kind + QStringLiteral("_print_all_cpu_seconds") + suffix, t.cpu, QStringLiteral("s"));
                printMetric(kind + QStringLiteral("_print_all_rate") + suffix, pages / t.wall, QStringLiteral("pages/s"), 1);
                if (!both) continue;
                const Times& w = bestWithout.at(key);
                printMetric(kind + QStringLiteral("_print_all_seconds_without_pdf_text") + suffix, w.wall, QStringLiteral("s"));
                printMetric(kind + QStringLiteral("_print_all_cpu_seconds_without_pdf_text") + suffix, w.cpu, QStringLiteral("s"));
                printMetric(kind + QStringLiteral("_pdf_text_cost") + suffix, 100 * (t.wall - w.wall) / w.wall, QStringLiteral("%"), 2);
                printMetric(kind + QStringLiteral("_pdf_text_cpu_cost") + suffix, 100 * (t.cpu - w.cpu) / w.cpu, QStringLiteral("%"), 2);
                if (t.instructions > 0 && w.instructions > 0)
                    printMetric(kind + QStringLiteral("_pdf_text_instruction_cost") + suffix,
                                100 * (t.instructions - w.instructions) / w.instructions, QStringLiteral("%"), 2);
            }
            if (!best.count({kind, 10000}) || !best.count({kind, 20000})) continue;
            const Times& a = best[{kind, 10000}];
            const Times& b = best[{kind, 20000}];
            printMetric(kind + QStringLiteral("_print_all_ratio_20000_to_10000"), b.wall / a.wall, QStringLiteral("x"), 2);
            printMetric(kind + QStringLiteral("_print_all_cpu_ratio_20000_to_10000"), b.cpu / a.cpu, QStringLiteral("x"), 2);
        }
        printMetric(QStringLiteral("print_all_peak_memory"), peakResidentMemoryKiB() / 1024.0, QStringLiteral("MiB"), 1);
    }
    setDialogs(nullptr);
    if (seam.messages) std::fprintf(stderr, "%d unexpected messages\n", seam.messages);
    return 0;
}
