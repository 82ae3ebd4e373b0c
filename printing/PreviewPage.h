#pragma once
// The page the printing panel's report holds: which tab it was built for and
// whether it still shows what it would show if built now. Whatever changes
// that leaves it out of date: a data change of the browse query (every open,
// refresh, move and close, so a restore, an import, a delete, clearing the
// data, another database, a search and a quick filter alike) and a tab's
// set-up or edit (each restarts a rebuild timer). A rebuild makes it current.
//
// Two readers: a one-page print builds an out-of-date page anew before it
// prints, so a page built before such a step never goes to the printer; and
// the idle handler, when it drops a rebuild for a tab out of sight (a
// settings load restarts the other tabs' timers, which switches off the
// timer the step restarted for the open tab), rebuilds the open tab's page
// instead of leaving it behind.

#include <QObject>

class QWidget;

namespace morvane {

class TForm1;

class PreviewPage : public QObject {
public:
    // Follows the data changes of the window's browse query.
    explicit PreviewPage(TForm1& form);

    void outOfDate() { current_ = false; }
    // A rebuild of tab's page begins. The page counts as current from here:
    // a rebuild that fails is not tried again until the next change.
    void building(const QWidget* tab) {
        tab_ = tab;
        current_ = true;
    }
    bool currentFor(const QWidget* tab) const { return current_ && tab == tab_; }

    // A rebuild of a tab out of sight was dropped: the open tab's page, in
    // sight and out of date, is built now.
    void followOpenTab();
    // Before a one-page print: the open tab's page built now unless it is
    // current, and no rebuild left pending (the print dialog's event loop
    // would run it in the middle of the print). False when the browse view
    // holds no result to build a page from.
    bool readyForPrint();

private:
    TForm1& f_;
    const QWidget* tab_ = nullptr;
    bool current_ = false;
};

}  // namespace morvane
