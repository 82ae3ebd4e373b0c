// The main window's printing panel: opening and closing it, the three tabs,
// their rebuild timers and dirty flags, the field pickers, printing the page
// shown and the large preview window.

#include "app/Form1.h"

#include "app/Dialogs.h"
#include "app/Globals.h"
#include "app/RoomScrollArea.h"
#include "printing/PreviewPage.h"
#include "printing/PrintProgress.h"
#include "printing/ReportPreview.h"
#include "printing/ReportPrinter.h"
#include "printing/Tfrx_prview.h"
#include "printing/core/Report.h"
#include "records/core/Database.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace morvane {

namespace {

// The screen's area for windows; without a screen, no bound.
QRect AvailableArea(const QWidget& window) {
    if (const QScreen* screen = window.screen()) return screen->availableGeometry();
    return {window.frameGeometry().topLeft(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)};
}

bool AwayFromNormal(const QWidget& window) {
    return window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
}

}  // namespace

void TForm1::wirePrinting() {
    preview_page = new PreviewPage(*this);
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { guarded([this] { SpeedButton1Click(); }); });
    connect(utility_page_control, &QTabWidget::currentChanged, this,
            [this] { guarded([this] { utility_page_controlChange(); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { guarded([this] { Timer1Timer(); }); });
    connect(Timer2, &QTimer::timeout, this, [this] { guarded([this] { Timer2Timer(); }); });
    connect(Timer3, &QTimer::timeout, this, [this] { guarded([this] { Timer3Timer(); }); });
    connect(print_one_page, &QPushButton::clicked, this, [this] { guarded([this] { print_one_pageClick(); }); });
    connect(frxPreview1, &ReportPreview::doubleClicked, this, [this] { guarded([this] { frxPreview1DblClick(); }); });
    wireLabels();
    wireEnvelopes();
}

// ---- opening and closing the panel ----------------------------------------

void TForm1::SpeedButton1Click() {
    if (SpeedButton1->isChecked()) {
        SpeedButton1->setText(QStringLiteral("關閉功能"));
        SetPrintPanelWidth(400);
        if (utility_page_control->currentWidget() == TabSheet1) SetupLabelsTemplate();
        RunWorkQuery(FDQuery->sqlText());
    } else {
        SpeedButton1->setText(QStringLiteral("開啟功能"));
        SetPrintPanelWidth(0);
        // Nothing reads the work query while the panel is closed.
        FDQueryWork->close();
    }
    FormResize();
    // Where the record views scroll, the button that closes the panel again
    // stays in sight.
    if (layout()) layout()->activate();
    records_scroll->ensureWidgetVisible(SpeedButton1, 0, 0);
    SaveSettings(program_folder + QStringLiteral("setup.ini"));
    if (SpeedButton1->isChecked()) RebuildOpenTabPreview();
}

void TForm1::SetPrintPanelWidth(int width) {
    const bool normal = !AwayFromNormal(*this);
    // Back at normal size but not yet looked at: first as the panel was.
    if (normal && !print_panel_room.atNormal()) PrintPanelBackToNormal();
    ApplyPrintPanelPlacement(print_panel_room.place(AvailableArea(*this), PanelRoomGeometry(), normal, width),
                             width, !normal || !print_panel_room.atNormal());
}

void TForm1::ApplyPrintPanelPlacement(const PrintPanelRoom::Placement& to, int width, bool away) {
    // A disabled panel takes no focus: not by Tab, click, shortcut or from
    // code. The focus it held moves on to the record views.
    const bool hadFocus = right_fastreport->isAncestorOf(focusWidget());
    right_fastreport->setEnabled(width > 0);
    if (hadFocus && width == 0) focusNextChild();
    right_fastreport->setFixedWidth(width);
    // The window's minimum size follows the panel before the window is
    // resized (a stale minimum would keep the closed window as wide as the
    // open one, or an open one wider than the screen).
    FitRecordsToScreen(to.margins);
    if (layout()) layout()->activate();
    if (away) return;  // the record views make the room
    setGeometry(to.client);
    print_panel_room.settled({geometry(), to.margins});
}

void TForm1::FitRecordsToScreen(const QMargins& margins) {
    const QRect area = AvailableArea(*this);
    // The normal frame counts while maximized too (usually thicker): a
    // minimum that fills the maximized window would keep the window manager
    // from giving the window its normal size back.
    const QMargins m = WidestFrame(margins, print_panel_room.normalMargins());
    const QSize frame(m.left() + m.right(), m.top() + m.bottom());
    const int panel = right_fastreport->isHidden() ? 0 : right_fastreport->maximumWidth();
    records_scroll->setRoom(QSize(std::max(0, area.width() - frame.width() - panel),
                                  std::max(0, area.height() - frame.height())));
}

// Window managers differ in whether they tell a new state or the new
// geometry first; the room keeps the normal geometry from before.
void TForm1::PrintPanelWindowChanged() {
    const WindowGeometry at = PanelRoomGeometry();
    FitRecordsToScreen(at.margins);
    if (AwayFromNormal(*this)) {
        if (!project_panel->isHidden()) print_panel_room.away();
        return;
    }
    if (isVisible()) print_panel_room.framed(FrameMargins());
    PrintPanelBackToNormal();
}

// At its normal geometry the window notes where it is and how large; one
// back from elsewhere takes or gives back the panel's room.
void TForm1::PrintPanelBackToNormal() {
    if (project_panel->isHidden() || AwayFromNormal(*this)) return;
    // A window not on the screen is not back: some window managers tell a
    // window they minimize, or bring back maximized, as normal for a moment.
    const QWindow* w = windowHandle();
    if (!print_panel_room.atNormal() && w && !w->isExposed()) return;
    const int width = right_fastreport->maximumWidth();
    if (const auto to = print_panel_room.normal(AvailableArea(*this), PanelRoomGeometry(), width))
        ApplyPrintPanelPlacement(*to, width, false);
}

QSize TForm1::OuterSizePanelClosed() const {
    return print_panel_room.closedSize(AvailableArea(*this), PanelRoomGeometry());
}

// Back from maximized, the frame reported may for a moment still be the
// maximized window's, which is thinner: a normal window's frame is taken as
// at least the one it had before.
WindowGeometry TForm1::PanelRoomGeometry() const {
    const QMargins frame = FrameMargins();
    return {geometry(), AwayFromNormal(*this) ? frame : WidestFrame(frame, print_panel_room.normalMargins())};
}

// The page of the tab now in sight is built at once; the rebuild its timer
// would have brought is then already done.
void TForm1::RebuildOpenTabPreview() {
    QWidget* tab = utility_page_control->currentWidget();
    if (!PreviewShowing(tab)) return;
    HoldPreviewRebuilds();
    RebuildTabPreview(tab);
}

void TForm1::RebuildTabPreview(const QWidget* tab) {
    if (tab == TabSheet1)
        RebuildLabelsPreview();
    else if (tab == TabSheet2)
        RebuildPortraitPreview();
    else if (tab == TabSheet3)
        RebuildLandscapePreview();
}

void TForm1::HoldPreviewRebuilds() {
    Timer1->stop();
    Timer2->stop();
    Timer3->stop();
    labels_dirty = portrait_dirty = landscape_dirty = false;
}

void TForm1::utility_page_controlChange() {
    QWidget* tab = utility_page_control->currentWidget();
    if (tab == TabSheet1) {
        SetupLabelsTemplate();
        ResetRefreshTimers();
    } else if (tab == TabSheet2) {
        SetupPortraitTemplate();
        ResetPortraitTimer();
    } else if (tab == TabSheet3) {
        SetupLandscapeTemplate();
        ResetLandscapeTimer();
    }
}

// ---- rebuild timers ---------------------------------------------------------

void TForm1::Timer1Timer() {
    labels_dirty = true;
    portrait_dirty = false;
    landscape_dirty = false;
    Timer1->stop();
}

void TForm1::Timer2Timer() {
    portrait_dirty = true;
    labels_dirty = false;
    landscape_dirty = false;
    Timer2->stop();
}

void TForm1::Timer3Timer() {
    landscape_dirty = true;
    labels_dirty = false;
    portrait_dirty = false;
    Timer3->stop();
}

// Stopping and starting a timer starts its half second anew. A rebuild is
// pending: the page shown is out of date until it has run.
void TForm1::ResetRefreshTimers() {
    Timer2->stop();
    Timer3->stop();
    Timer1->stop();
    Timer1->start();
    preview_page->outOfDate();
}

void TForm1::ResetPortraitTimer() {
    Timer1->stop();
    Timer3->stop();
    Timer2->stop();
    Timer2->start();
    preview_page->outOfDate();
}

void TForm1::ResetLandscapeTimer() {
    Timer1->stop();
    Timer2->stop();
    Timer3->stop();
    Timer3->start();
    preview_page->outOfDate();
}

// ---- field pickers ------------------------------------------------------------

void TForm1::RefreshPrintPickers() {
    std::array<int, 9> positions{};
    for (size_t i = 0; i < field_pickers.size(); ++i) positions[i] = field_pickers[i]->currentIndex();

    picker_captions.clear();
    picker_columns.clear();
    for (int n = 1; n <= 30; ++n) {
        if (!Setup_CheckBox[n]->isChecked()) continue;
        picker_captions << Setup_Edit[n]->text();
        picker_columns << QStringLiteral("item%1").arg(n);
    }
    picker_captions << QString();
    picker_columns << QString();

    // Refilling a picker is no choice of the user's: it restarts no timer.
    for (size_t i = 0; i < field_pickers.size(); ++i) {
        QComboBox* picker = field_pickers[i];
        const QSignalBlocker block(picker);
        picker->clear();
        picker->addItems(picker_captions);
        // A position beyond the new list leaves the picker without a selection.
        picker->setCurrentIndex(positions[i] < picker->count() ? positions[i] : -1);
    }
    {
        const QSignalBlocker block(data_items);
        data_items->clear();
        data_items->addItems(picker_columns);
    }
    data_items->setVisible(false);
}

// ---- printing the page shown --------------------------------------------------

void TForm1::PrintCurrentPage(int copies, bool showDialog) {
    // The page of the records shown now, never one built before a change.
    if (!RecordsShowing() || !preview_page->readyForPrint()) return;
    if (auto* page = frxReport1->findObjectAs<ReportPage>(QStringLiteral("Page1")))
        page->setOrientation(PageOrientation::Portrait);
    frxReport1->prepareReport(true);
    frxReport1->printOptions.copies = copies;
    frxReport1->printOptions.showDialog = showDialog;
    QPrinter printer(QPrinter::HighResolution);
    const PrintOutcome outcome =
        printReport(*frxReport1, printer, [](QPrinter& p) { return dialogs().printDialog(p); });
    frxReport1->showReport(true);
    ShowPrintFailure(outcome);
}

void TForm1::print_one_pageClick() {
    PrintCurrentPage(1, true);
    labels_dirty = true;
}

// ---- long prints -----------------------------------------------------------------

bool TForm1::PrintStreamed(int builds, const std::function<void(int)>& build) {
    if (builds <= 0 || !RecordsShowing()) return false;
    // The print dialog runs an event loop of its own, and with it the idle
    // handler: a preview rebuild pending from an edit just before would move
    // the work query and replace the prepared page under the print. The
    // callers restart their tab's timer when the print is done.
    HoldPreviewRebuilds();
    PrintProgressShown progress(print_progress_row, print_progress, print_cancel);
    QPrinter printer(QPrinter::HighResolution);
    ReportPrintOptions options;
    options.copies = 1;
    options.showDialog = true;
    const PrintOutcome outcome = printStreamed(
        *frxReport1, printer, builds, build, options, [](QPrinter& p) { return dialogs().printDialog(p); },
        [&progress](int done, int total) { return progress.step(done, total); });
    ShowPrintFailure(outcome);
    return outcome == PrintOutcome::Printed;
}

// ---- the large preview ---------------------------------------------------------

void TForm1::frxPreview1DblClick() {
    if (!frx_prview || !RecordsShowing()) return;
    frx_prview->preview_report = frxReport1;
    frx_prview->main_preview = frxPreview1;
    dialogs().execModal(*frx_prview);
}

}  // namespace morvane
