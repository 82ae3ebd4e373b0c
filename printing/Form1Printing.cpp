// The main window's printing panel, labels, envelopes.

#include "app/Form1.h"

namespace morvane {

void TForm1::wirePrinting() {}

}  // namespace morvane
