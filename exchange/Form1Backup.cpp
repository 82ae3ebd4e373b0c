// The main window's backup archives.

#include "app/Form1.h"

namespace morvane {

void TForm1::wireBackup() {}

}  // namespace morvane
