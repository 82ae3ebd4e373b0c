// The main window's password panels.

#include "app/Form1.h"

namespace morvane {

void TForm1::wirePassword() {}

}  // namespace morvane
