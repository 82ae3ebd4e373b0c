// The main window's settings load and save.

#include "app/Form1.h"

namespace morvane {

void TForm1::wireSettings() {}

}  // namespace morvane
