// The main window's maintenance and data exchange.

#include "app/Form1.h"

namespace morvane {

void TForm1::wireExchange() {}

}  // namespace morvane
