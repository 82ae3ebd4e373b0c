// The main window's spreadsheet export.

#include "app/Form1.h"

namespace morvane {

void TForm1::wireExport() {}

}  // namespace morvane
