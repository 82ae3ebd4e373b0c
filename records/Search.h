#pragma once
// Cutting a text into the shared work list split_items.

#include <QString>

namespace morvane {

// Empties split_items, then fills it with the non-empty pieces of text cut at
// the delimiter (letter case ignored) and at line breaks, in order.
void SplitToWorkList(const QString& text, const QString& delimiter);

}  // namespace morvane
