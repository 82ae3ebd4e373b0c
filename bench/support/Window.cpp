/*
 * Puts the main window in its after-login layout at a fixed size, ready for a benchmark to measure
 * it.
 */
#include "bench/support/Window.h"

#include "app/Form1.h"

#include <QFrame>

namespace morvane::bench {

void showAsAfterLogin(TForm1& form) {
    form.password_win->hide();
    form.project_panel->show();
    form.resize(990, 857);
    form.show();
}

}  // namespace morvane::bench
