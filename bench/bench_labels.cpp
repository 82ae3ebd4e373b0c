// The labels tab through the main window, on a generated database:
//  - one preview rebuild as the idle handler runs it after the user selected
//    another record (pickers refreshed, the work query moved to the selected
//    record, the 3 x 10 page built and prepared, the preview refreshed), with
//    four picked fields of Chinese names, companies, postcodes and addresses;
//    also with the preview painted at the panel's zoom, and after a search
//    (the work query then opens the new statement first; the search itself
//    on the browse query is timed too);
//  - printing all pages of 10,000 records at 3 x 10 to a PDF file.
//
// Prints `name value unit` lines.

#include "app/Dialogs.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "bench/support/Generator.h"
#include "bench/support/Measure.h"
#include "bench/support/ProgramFolder.h"
#include "printing/ReportPreview.h"
#include "printing/core/Report.h"
#include "records/core/Database.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>

using namespace morvane;
using namespace morvane::bench;

namespace {

// The labels tab as a user sets it up: 3 columns, 10 rows, four lines.
void setUpLabels(TForm1& form) {
    const char* const captions[] = {"姓名", "公司", "職稱", "電話", "手機", "傳真", "電子郵件", "郵遞區號", "地址"};
    for (int n = 1; n <= 30; ++n) {
        form.Setup_CheckBox[n]->setChecked(true);
        form.Setup_Edit[n]->setText(n <= 9 ? QString::fromUtf8(captions[n - 1]) : QStringLiteral("欄位%1").arg(n));
    }
    form.ComboBox2->setEditText(QStringLiteral("3"));
    form.ComboBox1->setEditText(QStringLiteral("10"));
    form.RefreshPrintPickers();
    // Line 1 the postcode, 2 the address, 3 the name, 4 the company.
    const int picks[] = {8, 9, 1, 2};
    for (int n = 1; n <= 4; ++n) form.Form1Design::data[n]->setCurrentIndex(picks[n - 1] - 1);
    form.after[3]->setText(QStringLiteral(" 先生/小姐 收"));
    form.Timer1->stop();
}

void rebuild(TForm1& form) {
    form.Timer1->stop();
    labels_dirty = true;
    form.OnIdle();
}

void measureRebuild(int records, bool alsoPrintAll) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    if (!prepareProgramFolder(folder, records)) {
        std::fprintf(stderr, "no benchmark database of %d records\n", records);
        return;
    }
    PdfDialogs seam;
    setDialogs(&seam);
    {
        auto form = std::make_unique<TForm1>(folder);
        // Logged in, with the printing panel open on the labels tab: the
        // preview is built only where the user sees it.
        form->password_edit->setText(QStringLiteral("73190"));
        form->BitBtn8Click();
        setUpLabels(*form);
        form->SpeedButton1->click();
        form->Timer1->stop();
        const int total = form->FDQuery->recordCount();
        const QString suffix = QStringLiteral("_%1").arg(records);

        // The browse view moves between rebuilds, as it does when the user clicks.
        int step = 0;
        auto nextRecord = [&] { form->FDQuery->setRecNo(1 + (step++ * 997) % total); };
        int opens = 0;
        QObject::connect(form->FDQueryWork, &Query::opened, [&] { ++opens; });
        // Only the rebuild is timed, not the move of the browse view before it.
        auto timedRebuilds = [&](int repeats, const std::function<void()>& before, bool paint) {
            QList<double> ms;
            for (int i = 0; i < repeats + 3; ++i) {
                before();
                QElapsedTimer t;
                t.start();
                rebuild(*form);
                if (paint) form->frxPreview1->grab();
                if (i >= 3) ms << t.nsecsElapsed() / 1e6;
            }
            return median(ms);
        };
        const double rebuildMs = timedRebuilds(31, nextRecord, false);
        {
            auto* table = form->frxReport1->findObjectAs<ReportTable>(QStringLiteral("TableObject1"));
            std::fprintf(stderr, "work query opens: %d; %s; first cell: %s\n", opens,
                         qPrintable(form->Label18->text()),
                         table ? qPrintable(QString(table->cell(0, 0)->text()).replace(QLatin1Char('\n'), QLatin1Char('|')))
                               : "(no table)");
        }
        printMetric(QStringLiteral("labels_preview_rebuild") + suffix, rebuildMs, QStringLiteral("ms"));

        // After a search the statement is new and the work query opens it again
        // (the search itself, on the browse query, is not timed).
        bool flip = false;
        const double searchMs = timedRebuilds(11, [&] {
            form->RunQuery(flip ? QStringLiteral("select * from commerce where 1") : QStringLiteral("select * from commerce"));
            flip = !flip;
            nextRecord();
        }, false);
        printMetric(QStringLiteral("labels_preview_rebuild_after_search") + suffix, searchMs, QStringLiteral("ms"));

        // The same as the first with the preview sheet painted at 0.45.
        form->frxPreview1->resize(400, 560);
        const double paintedMs = timedRebuilds(31, nextRecord, true);
        printMetric(QStringLiteral("labels_preview_rebuild_painted") + suffix, paintedMs, QStringLiteral("ms"));

        if (alsoPrintAll) {
            seam.pdf = folder + QStringLiteral("labels.pdf");
            const double seconds = wallSeconds([&] { form->PrintAllLabelPages(); });
            const int pages = (total + 29) / 30;
            printMetric(QStringLiteral("labels_print_all_pages") + suffix, pages, QStringLiteral("pages"));
            printMetric(QStringLiteral("labels_print_all_seconds") + suffix, seconds, QStringLiteral("s"));
            printMetric(QStringLiteral("labels_print_all_rate") + suffix, pages / seconds, QStringLiteral("pages/s"), 1);
            printMetric(QStringLiteral("labels_print_all_pdf_size") + suffix,
                        QFileInfo(seam.pdf).size() / 1048576.0, QStringLiteral("MiB"), 2);
        }
    }
    setDialogs(nullptr);
    if (seam.messages) std::fprintf(stderr, "%d unexpected messages\n", seam.messages);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    measureRebuild(10000, true);
    measureRebuild(100000, false);
    return 0;
}
