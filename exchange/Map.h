#pragma once
// The map search of the address fields.

#include <QString>

namespace morvane {

// Opens the map search for the text in the default browser.
void OpenMapSearch(const QString& text);

}  // namespace morvane
