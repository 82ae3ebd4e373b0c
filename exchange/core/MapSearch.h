#pragma once
// The map search: which field names are address words, and the web address
// that searches a field's text on the map.

#include <QString>

namespace morvane {

// True when the text is one of the address words "地址", "住址", "Address",
// "通訊", "戶籍": whole, case-sensitive, untrimmed.
bool IsAddressLabel(const QString& text);

// Percent-encodes a text for the query value: an existing "%" with two hex
// digits stays; printable ASCII stays except * < > # % " { } | \ ^ [ ] ` and
// & + = ? (which would end or change the value); everything else is written
// as its UTF-8 bytes, "%" and two upper-case hex digits each.
QString EncodeMapQuery(const QString& text);

// The search address for a text.
QString MapSearchUrl(const QString& text);

// The message when no web browser could be opened for a search address.
QString MapNotOpenedText(const QString& url);

}  // namespace morvane
