// The main window's map search.

#include "exchange/Map.h"

#include "app/Dialogs.h"
#include "app/Form1.h"
#include "exchange/core/MapSearch.h"
#include "settings/core/FieldLayout.h"

#include <QLineEdit>
#include <QPushButton>

namespace morvane {

// Builds the search address from the text and asks the dialog seam to open it; a refusal is
// reported with that address.
void OpenMapSearch(const QString& text) {
    const QString url = MapSearchUrl(text);
    if (!dialogs().openUrl(url)) ShowMessage(MapNotOpenedText(url));
}

void TForm1::wireMap() {
    for (int n = 1; n <= kFieldCount; ++n)
        connect(Brow_map[size_t(n)], &QPushButton::clicked, this, [this, n] { guarded([this, n] { Brow_map_nClick(n); }); });
}

void TForm1::UpdateMapButtons() {
    // A field's map button shows only while its caption is recognised as an address label.
    for (int n = 1; n <= kFieldCount; ++n) Brow_map[size_t(n)]->setVisible(IsAddressLabel(Setup_Edit[size_t(n)]->text()));
}

void TForm1::Brow_map_nClick(int n) {
    // Numbers out of range and empty fields open nothing.
    if (n < 1 || n > kFieldCount || Brow_Edit[size_t(n)]->text().isEmpty()) return;
    OpenMapSearch(Brow_Edit[size_t(n)]->text());
}

}  // namespace morvane
