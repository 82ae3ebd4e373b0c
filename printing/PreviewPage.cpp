/*
 * Keeps the up-to-date mark of the preview page in step with the browse query and rebuilds the
 * open tab's page when the idle handler or a one-page print needs it.
 */
#include "printing/PreviewPage.h"

#include "app/Form1.h"
#include "records/core/Database.h"

#include <QTabWidget>
#include <QTimer>

namespace morvane {

PreviewPage::PreviewPage(TForm1& form) : QObject(&form), f_(form) {
    connect(f_.FDQuery, &Query::dataChanged, this, [this] { outOfDate(); });
    connect(f_.FDQuery, &Query::closed, this, [this] { outOfDate(); });
}

void PreviewPage::followOpenTab() {
    const QWidget* tab = f_.utility_page_control->currentWidget();
    // Nothing to do when the page is current, the tab shows no preview or the query holds no
    // result.
    if (currentFor(tab) || !f_.PreviewShowing(tab) || !f_.FDQuery->active()) return;
    // A running rebuild timer will build the page anyway.
    if (f_.Timer1->isActive() || f_.Timer2->isActive() || f_.Timer3->isActive()) return;
    f_.RebuildTabPreview(tab);
}

bool PreviewPage::readyForPrint() {
    if (!f_.FDQuery->active()) return false;
    const QWidget* tab = f_.utility_page_control->currentWidget();
    if (!currentFor(tab)) f_.RebuildTabPreview(tab);
    f_.HoldPreviewRebuilds();
    return true;
}

}  // namespace morvane
