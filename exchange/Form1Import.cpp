// The main window's spreadsheet import.

#include "app/Form1.h"

namespace morvane {

void TForm1::wireImport() {}

}  // namespace morvane
