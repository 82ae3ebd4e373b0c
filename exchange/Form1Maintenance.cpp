// The main window's database maintenance and switching.

#include "app/Form1.h"

namespace morvane {

void TForm1::wireMaintenance() {}

}  // namespace morvane
