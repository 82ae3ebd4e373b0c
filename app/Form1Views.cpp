// The main window's views, shortcuts and exit.

#include "app/Form1.h"

namespace morvane {

void TForm1::wireViews() {}

}  // namespace morvane
