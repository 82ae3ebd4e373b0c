// The main window's field layout and setup view.

#include "app/Form1.h"

namespace morvane {

void TForm1::wireLayout() {}

}  // namespace morvane
