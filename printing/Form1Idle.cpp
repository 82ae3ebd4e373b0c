// The main window's idle handler: once each time the event queue has run
// empty it moves the archive progress bar and rebuilds the preview pages
// whose timers have run out.
//
// It hangs on the event dispatcher's aboutToBlock signal, which the event
// loop emits when it is about to wait for new events, that is after each
// burst of events has been handled (also inside the loops of modal windows
// and message boxes). Nothing re-arms it: when the loop has nothing to do it
// sleeps, so the handler never spins. A call that is already running (a
// message box shown from inside a rebuild runs its own loop) is not entered
// again.

#include "app/Form1.h"

#include "app/Dialogs.h"
#include "app/Globals.h"
#include "printing/PreviewPage.h"
#include "printing/ReportPreview.h"
#include "printing/core/Report.h"
#include "records/core/Database.h"

#include <QAbstractEventDispatcher>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

namespace morvane {

namespace {
bool idle_running = false;
}

void TForm1::InstallIdleHandler() {
    if (idle_installed) return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread());
    if (!dispatcher) return;
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
        if (idle_running) return;
        idle_running = true;
        guarded([this] { OnIdle(); });
        idle_running = false;
    });
    idle_installed = true;
}

// The work query shares the browse query's rows: re-opening it on the browse
// statement reads nothing, and once shared a refresh only checks that the
// database has not changed since.
void TForm1::ReopenWorkQueryForPreview() {
    const QString sql = FDQuery->sqlText();
    if (FDQueryWork->active() && FDQueryWork->sqlText() == sql && FDQueryWork->sharesRowsWith(*FDQuery))
        FDQueryWork->refresh();
    else
        RunWorkQuery(sql);
}

// A preview is drawn only where the user can see it: on the open printing
// panel of a logged-in window, on the tab that is showing. A page that is not
// seen is not built; opening the panel builds the open tab's page at once.
bool TForm1::PreviewShowing(const QWidget* tab) const {
    return !project_panel->isHidden() && !right_fastreport->isHidden() && SpeedButton1->isChecked() &&
           utility_page_control->currentWidget() == tab;
}

void TForm1::RebuildLabelsPreview() {
    preview_page->building(TabSheet1);
    RefreshPrintPickers();
    label_record_count = 0;
    ReopenWorkQueryForPreview();
    FDQueryWork->setRecNo(FDQuery->recNo());
    BuildLabelsPage();
    frxReport1->showReport(true);
    frxPreview1->refresh();
}

void TForm1::RebuildPortraitPreview() {
    preview_page->building(TabSheet2);
    ReopenWorkQueryForPreview();
    FDQueryWork->setRecNo(FDQuery->recNo());
    Label35->setText(QStringLiteral("筆數(頁數)：") + QString::number(FDQueryWork->recordCount()));
    BuildPortraitEnvelope();
    frxReport1->showReport(true);
    frxPreview1->refresh();
}

void TForm1::RebuildLandscapePreview() {
    preview_page->building(TabSheet3);
    ReopenWorkQueryForPreview();
    FDQueryWork->setRecNo(FDQuery->recNo());
    Label50->setText(QStringLiteral("筆數(頁數)：") + QString::number(FDQueryWork->recordCount()));
    BuildLandscapeEnvelope();
    frxReport1->showReport(true);
    frxPreview1->refresh();
}

void TForm1::OnIdle() {
    // 1. Archive progress.
    ProgressBar1->setValue(zip_progress);
    if (zip_progress >= ProgressBar1->maximum()) ProgressBar1->hide();

    // A rebuild due on a tab out of sight goes to the open tab when a change
    // has left that tab's page behind.
    auto rebuildDue = [this](const QWidget* tab, void (TForm1::*rebuild)()) {
        if (PreviewShowing(tab))
            (this->*rebuild)();
        else
            preview_page->followOpenTab();
    };

    // 2. Labels. A flag consumed while the tab's timer runs again is dropped;
    // the timer's tick raises it anew.
    if (labels_dirty) {
        labels_dirty = false;
        if (!Timer1->isActive()) rebuildDue(TabSheet1, &TForm1::RebuildLabelsPreview);
    }

    // 3. Portrait envelope.
    if (portrait_dirty) {
        portrait_dirty = false;
        if (!Timer2->isActive()) rebuildDue(TabSheet2, &TForm1::RebuildPortraitPreview);
    }

    // 4. Landscape envelope.
    if (landscape_dirty) {
        landscape_dirty = false;
        if (!Timer3->isActive()) rebuildDue(TabSheet3, &TForm1::RebuildLandscapePreview);
    }
}

}  // namespace morvane
