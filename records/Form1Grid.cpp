// The main window's browse grid.

#include "app/Form1.h"

namespace morvane {

void TForm1::wireGrid() {}

}  // namespace morvane
