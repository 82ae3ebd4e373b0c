/*
 * Builds the map search address for a field's text and the message shown when no browser opens it.
 * The text is percent-encoded by EncodeMapQuery so it stays one query value, and it is then
 * appended to a fixed search address.
 */
#include "exchange/core/MapSearch.h"

#include <QStringView>

namespace morvane {

bool IsAddressLabel(const QString& text) {
    static const QString words[] = {QStringLiteral("地址"), QStringLiteral("住址"), QStringLiteral("Address"),
                                    QStringLiteral("通訊"), QStringLiteral("戶籍")};
    for (const QString& w : words)
        if (text == w) return true;
    return false;
}

namespace {

bool isHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
}

bool copiedAsIs(char16_t u) {
    if (u < 0x21 || u > 0x7F) return false;
    // The trailing zero of this array is skipped by the e && test. Each listed character would end
    // or change the query value, so it is encoded.
    static constexpr char16_t kEncoded[] = u"*<>#%\"{}|\\^[]`&+=?";
    for (char16_t e : kEncoded)
        if (e && e == u) return false;
    return true;
}

}  // namespace

QString EncodeMapQuery(const QString& text) {
    static const char kHex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size() * 3);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = text[i];
        // An escape already in the text is kept only when both hex digits exist: "%2F" stays as it
        // is, while a lone "%" or "%G1" becomes "%25" followed by the rest.
        if (c == u'%' && i + 2 < n && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
            out += QStringView(text).sliced(i, 3);
            i += 3;
            continue;
        }
        if (copiedAsIs(c.unicode())) {
            out += c;
            ++i;
            continue;
        }
        // A surrogate pair is converted to UTF-8 as one character, giving four escaped bytes.
        // Otherwise one unit is converted: "é" gives "%C3%A9" and a space gives "%20".
        const qsizetype len = (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) ? 2 : 1;
        const QByteArray bytes = QStringView(text).sliced(i, len).toUtf8();
        for (char b : bytes) {
            const auto v = quint8(b);
            out += QLatin1Char('%');
            out += QLatin1Char(kHex[v >> 4]);
            out += QLatin1Char(kHex[v & 0xF]);
        }
        i += len;
    }
    return out;
}

QString MapSearchUrl(const QString& text) {
    return QStringLiteral("https://www.google.com/maps/search/?api=1&query=") + EncodeMapQuery(text);
}

QString MapNotOpenedText(const QString& url) {
    return QStringLiteral("無法開啟網頁瀏覽器來顯示這個網址：\n%1").arg(url);
}

}  // namespace morvane
