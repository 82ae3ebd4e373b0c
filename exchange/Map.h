#pragma once
// The map search of the address fields.

#include <QString>

namespace morvane {

// Opens the map search for the text in the default browser; when no browser
// could be started, says so in one message that names the address.
void OpenMapSearch(const QString& text);

}  // namespace morvane
