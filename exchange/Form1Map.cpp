// The main window's map search.

#include "app/Form1.h"

namespace morvane {

void TForm1::wireMap() {}

}  // namespace morvane
