// The main window in the state the benchmarks measure it in.
#pragma once

namespace morvane {
class TForm1;
}

namespace morvane::bench {

// Shows the window as after the login: the password panel gone, the views
// above the grid, at the size a new installation opens with.
void showAsAfterLogin(TForm1& form);

}  // namespace morvane::bench
