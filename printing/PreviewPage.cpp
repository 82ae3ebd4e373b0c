#include "printing/PreviewPage.h"

#include "app/Form1.h"
#include "app/Globals.h"
#include "records/core/Database.h"

#include <QTabWidget>
#include <QTimer>

namespace morvane {

PreviewPage::PreviewPage(TForm1& form) : QObject(&form), f_(form) {
    connect(f_.FDQuery, &Query::dataChanged, this, [this] { outOfDate(); });
    connect(f_.FDQuery, &Query::closed, this, [this] { outOfDate(); });
}

void PreviewPage::rebuild(const QWidget* tab) {
    if (tab == f_.TabSheet1)
        f_.RebuildLabelsPreview();
    else if (tab == f_.TabSheet2)
        f_.RebuildPortraitPreview();
    else if (tab == f_.TabSheet3)
        f_.RebuildLandscapePreview();
}

void PreviewPage::followOpenTab() {
    const QWidget* tab = f_.utility_page_control->currentWidget();
    if (currentFor(tab) || !f_.PreviewShowing(tab) || !f_.FDQuery->active()) return;
    if (f_.Timer1->isActive() || f_.Timer2->isActive() || f_.Timer3->isActive()) return;
    rebuild(tab);
}

bool PreviewPage::readyForPrint() {
    if (!f_.FDQuery->active()) return false;
    const QWidget* tab = f_.utility_page_control->currentWidget();
    if (!currentFor(tab)) rebuild(tab);
    f_.Timer1->stop();
    f_.Timer2->stop();
    f_.Timer3->stop();
    labels_dirty = portrait_dirty = landscape_dirty = false;
    return true;
}

}  // namespace morvane
