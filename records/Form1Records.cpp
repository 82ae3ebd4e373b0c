// The main window's records: editing, photos, search.

#include "app/Form1.h"

namespace morvane {

void TForm1::wireRecords() {}

}  // namespace morvane
