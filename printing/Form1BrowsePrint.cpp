// The browse printout: the browse panel as the screen shows it, on one page.

#include "app/Dialogs.h"
#include "app/Form1.h"
#include "printing/ReportPrinter.h"
#include "printing/core/PanelPicture.h"
#include "printing/core/PdfText.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QMenu>
#include <QPainter>
#include <QPicture>
#include <QPointer>
#include <QPrinter>

#include <array>

namespace morvane {

namespace {

// The height of the view area while the browse view shows.
constexpr int kBrowseViewHeight = 608;

// Lays the window out at once, as the event loop would before painting.
void settleLayouts() { QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); }

// Holds the browse panel as its printout shows it while it lives: in the
// view area at the browse view's height (put there for the picture alone when
// another view shows) and, when asked, without its search and status rows.
// The window is put back before the event loop runs again, so the screen
// never shows the borrowed state.
class BrowsePose {
public:
    BrowsePose(TForm1& f, bool hideRows)
        : f_(f), views_{f.Brow, f.Create, f.Edit, f.Setup}, focus_(QApplication::focusWidget()) {
        for (size_t i = 0; i < views_.size(); ++i) shown_[i] = !views_[i]->isHidden();
        viewHeight_ = f.all_panel->minimumHeight();
        searchShown_ = !f.quick_search_panel->isHidden();
        statusShown_ = !f.Panel11->isHidden();
        // Hiding the control with the focus would hand the focus on to the
        // next one (perhaps in the printing panel): it is taken away first
        // and given back when the window is put back.
        if (focus_ && f.all_panel->isAncestorOf(focus_)) focus_->clearFocus();
        if (f.Brow->isHidden()) {
            for (QFrame* v : views_) v->setVisible(v == f.Brow);
            f.all_panel->setFixedHeight(kBrowseViewHeight);
        }
        if (hideRows) {
            f.Panel11->hide();
            f.quick_search_panel->hide();
        }
        settleLayouts();
    }
    ~BrowsePose() {
        f_.quick_search_panel->setVisible(searchShown_);
        f_.Panel11->setVisible(statusShown_);
        for (size_t i = 0; i < views_.size(); ++i) views_[i]->setVisible(shown_[i]);
        f_.all_panel->setFixedHeight(viewHeight_);
        settleLayouts();
        if (focus_ && focus_->isVisible() && QApplication::focusWidget() != focus_)
            focus_->setFocus(Qt::OtherFocusReason);
    }
    BrowsePose(const BrowsePose&) = delete;
    BrowsePose& operator=(const BrowsePose&) = delete;

private:
    TForm1& f_;
    std::array<QFrame*, 4> views_;
    std::array<bool, 4> shown_{};
    int viewHeight_ = 0;
    bool searchShown_ = true;
    bool statusShown_ = true;
    QPointer<QWidget> focus_;
};

// A printer for one page, after the print dialog; false when it was cancelled.
bool askPrinter(QPrinter& printer) {
    printer.setFromTo(1, 1);
    if (!dialogs().printDialog(printer)) return false;
    printer.setDocName(QString());
    return true;
}

// Draws `panel` into its picture rectangle on one page and ends the job.
// The widgets paint themselves as vector drawing (recorded at the screen's
// resolution and played onto the page scaled), so text prints sharp at the
// printer's resolution rather than as a stretched screen bitmap.
void printPicture(QPrinter& printer, QWidget& panel) {
    QPicture picture;
    {
        QPainter recorder(&picture);
        panel.render(&recorder, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    const double resolution = printer.resolution();
    const QRect target = panelPictureRect(panel.size(), printer.width());
    // Fonts in the recording are played at the device's resolution: give the
    // printer the recording's own, and map the rectangle's pixels onto it.
    printer.setResolution(picture.logicalDpiY());
    ShowPrintFailure(printIntoPdfFile(printer, [&] {
        DrawnText drawn(printsToPdfFile(printer) ? &printer : nullptr);
        QPainter painter;
        if (!painter.begin(&printer)) return PrintOutcome::NotStarted;
        drawn.beginPage();
        if (!target.isEmpty()) {
            painter.scale(picture.logicalDpiX() / resolution, picture.logicalDpiY() / resolution);
            painter.translate(target.topLeft());
            painter.scale(double(target.width()) / panel.width(), double(target.height()) / panel.height());
            drawPictureText(painter, picture);
        }
        return endPrintJob(painter, printer, drawn) ? PrintOutcome::Printed : PrintOutcome::NotFinished;
    }));
}

}  // namespace

void TForm1::wireBrowsePrint() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    m1 = PopupMenu1->addAction(QStringLiteral("列印瀏覽資料"));
    m1->setObjectName(QStringLiteral("m1"));
    N1 = PopupMenu1->addAction(QStringLiteral("放棄"));
    N1->setObjectName(QStringLiteral("N1"));
    connect(m1, &QAction::triggered, this, [this] { guarded([this] { m1Click(); }); });
    // The browse panel and every control on it show the menu on a right click.
    QList<QWidget*> owners = Brow->findChildren<QWidget*>();
    owners.prepend(Brow);
    for (QWidget* w : owners) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint& pos) { PopupMenu1->popup(w->mapToGlobal(pos)); });
    }
}

void TForm1::m1Click() {
    if (!RecordsShowing()) return;
    BrowsePose pose(*this, true);
    PrintPanelPicture(Brow);
}

void TForm1::PrintPanelPicture(QWidget* panel) {
    if (!RecordsShowing()) return;
    QPrinter printer(QPrinter::HighResolution);
    if (!askPrinter(printer)) return;
    printPicture(printer, *panel);
}

void TForm1::PrintBrowsePanel() {
    // The search and status rows stay on the screen while the dialog is open;
    // the picture leaves them out. Before the login there is nothing to print.
    if (!RecordsShowing()) return;
    QPrinter printer(QPrinter::HighResolution);
    if (!askPrinter(printer)) return;
    BrowsePose pose(*this, true);
    printPicture(printer, *Brow);
}

}  // namespace morvane
