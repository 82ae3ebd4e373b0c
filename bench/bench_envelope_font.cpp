// The portrait envelope's preview rebuild through the main window with a
// large number typed as the addressee's address font size: the text is then
// fitted into its object, which must cost about what a size that fits costs.
// One rebuild is what the idle handler runs when the portrait timer has run
// out (the work query re-opened and moved to the selected record, the page
// built and prepared, the preview refreshed), followed by the preview
// painted at the panel's zoom, where the texts are laid out and fitted.
// Figures: the median rebuild at 18 pt and at 18,000 pt, their ratio, and
// one rebuild at a ten-digit size; the same for the landscape envelope,
// whose addressee block wraps its lines.
//
// Prints `name value unit` lines.

#include "app/Dialogs.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "bench/support/Measure.h"
#include "bench/support/ProgramFolder.h"
#include "printing/ReportPreview.h"
#include "records/core/Database.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace morvane;
using namespace morvane::bench;

namespace {

double rebuildMs(TForm1& form, bool landscape) {
    QElapsedTimer t;
    t.start();
    form.Timer2->stop();
    form.Timer3->stop();
    (landscape ? landscape_dirty : portrait_dirty) = true;
    form.OnIdle();
    form.frxPreview1->grab();
    return t.nsecsElapsed() / 1e6;
}

double medianRebuildMs(TForm1& form, bool landscape, const QString& size) {
    (landscape ? form.l_to_font_size_address : form.p_to_font_size_address)->setText(size);
    QList<double> ms;
    for (int i = 0; i < 24; ++i) {
        form.FDQuery->setRecNo(1 + (i * 97) % form.FDQuery->recordCount());
        const double one = rebuildMs(form, landscape);
        if (i >= 3) ms << one;
    }
    return median(ms);
}

// The four figures of one tab, named after `tab`.
void measureTab(TForm1& form, bool landscape, const char* tab) {
    const QString name = QString::fromLatin1(tab) + QStringLiteral("_rebuild_font_");
    const double at18 = medianRebuildMs(form, landscape, QStringLiteral("18"));
    const double at18000 = medianRebuildMs(form, landscape, QStringLiteral("18000"));
    printMetric(name + QStringLiteral("18pt"), at18, QStringLiteral("ms"));
    printMetric(name + QStringLiteral("18000pt"), at18000, QStringLiteral("ms"));
    printMetric(name + QStringLiteral("18000_to_18"), at18000 / at18, QStringLiteral("x"), 2);
    (landscape ? form.l_to_font_size_address : form.p_to_font_size_address)->setText(QStringLiteral("1999999999"));
    printMetric(name + QStringLiteral("ten_digits"), rebuildMs(form, landscape), QStringLiteral("ms"));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    if (!prepareProgramFolder(folder, 10000)) {
        std::fprintf(stderr, "no benchmark database\n");
        return 1;
    }
    PdfDialogs seam;
    setDialogs(&seam);
    {
        auto form = std::make_unique<TForm1>(folder);
        form->password_edit->setText(QStringLiteral("73190"));
        form->BitBtn8Click();
        // Fields 1 (name) and 9 (address) picked on the portrait tab, 102 x 220 mm.
        for (int n = 1; n <= 30; ++n) form->Setup_CheckBox[n]->setChecked(n <= 9);
        form->RefreshPrintPickers();
        form->SpeedButton1->click();
        form->utility_page_control->setCurrentWidget(form->TabSheet2);
        form->p_letter_select->setCurrentIndex(1);
        form->p_letter_selectChange();
        form->p_to_name->setCurrentIndex(0);
        form->p_to_address->setCurrentIndex(8);
        form->frxPreview1->resize(400, 560);

        measureTab(*form, false, "envelope");

        // The landscape addressee block wraps its lines: the search halves.
        form->utility_page_control->setCurrentWidget(form->TabSheet3);
        form->l_letter_select->setCurrentIndex(1);
        form->l_letter_selectChange();
        form->l_to_address->setCurrentIndex(8);
        form->l_to_name->setCurrentIndex(0);
        measureTab(*form, true, "landscape");
    }
    setDialogs(nullptr);
    if (seam.messages) std::fprintf(stderr, "%d unexpected messages\n", seam.messages);
    return 0;
}
