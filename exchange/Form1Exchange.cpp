// The main window's maintenance and data exchange: each area wires its own
// controls in its own file.

#include "app/Form1.h"

namespace morvane {

void TForm1::wireExchange() {
    wireBackup();
    wireMaintenance();
    wireExport();
    wireImport();
    wireMap();
}

}  // namespace morvane
