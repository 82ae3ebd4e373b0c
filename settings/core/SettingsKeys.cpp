/*
 * Defines the fixed list of setup keys, each with a stored form, a default text and the control it
 * belongs to, and converts stored setting text to and from the values the program uses. The key
 * list is built once, on first use, in a function-level static; findSetupKey builds a lower-cased
 * index over it on its first call. The other functions are stateless conversions: comma text and
 * quick-pick lists, memo lines, column width and alignment rules, and colours that may be stored
 * as identifiers, integers or "#" hex.
 */
#include "settings/core/SettingsKeys.h"

#include "settings/core/ColourTable.h"
#include "settings/core/IniFile.h"

#include <QHash>

namespace morvane {

namespace {

// Keys are pushed in the order their lines appear, and that order is the order of the returned
// list.
std::vector<SettingKey> buildKeys() {
    std::vector<SettingKey> k;
    k.reserve(208);
    // Each helper below makes the key from the control name plus a suffix, so "style_name" becomes
    // "style_name_Text"; an omitted default is empty.
    auto text = [&](const QString& control, const QString& def = QString()) {
        k.push_back({control + QStringLiteral("_Text"), SettingForm::Text, def, control});
    };
    // Boolean defaults are stored as "1" or "0".
    auto check = [&](const QString& control, bool def) {
        k.push_back({control + QStringLiteral("_Checked"), SettingForm::Boolean,
                     def ? QStringLiteral("1") : QStringLiteral("0"), control});
    };
    auto colour = [&](const QString& control) {
        k.push_back({control + QStringLiteral("_Selected"), SettingForm::Colour, QStringLiteral("clBlack"), control});
    };
    // The index default is stored as decimal text, e.g. -1 becomes "-1".
    auto index = [&](const QString& control, int def) {
        k.push_back({control + QStringLiteral("_ItemIndex"), SettingForm::ItemIndex, QString::number(def), control});
    };
    // Takes the full key and leaves the control name empty.
    auto member = [&](const QString& key, SettingForm form, const QString& def) {
        k.push_back({key, form, def, QString()});
    };
    auto lines = [&](const QString& control) {
        k.push_back({control + QStringLiteral("_Lines_CommaText"), SettingForm::CommaText, QString(), control});
    };
    const QString mingLiU = QStringLiteral("新細明體");

    text(QStringLiteral("style_name"), QStringLiteral("Windows10"));
    member(QStringLiteral("Form1_Height"), SettingForm::Integer, QStringLiteral("875"));
    member(QStringLiteral("Form1_Width"), SettingForm::Integer, QStringLiteral("684"));
    text(QStringLiteral("database_name"), QStringLiteral("data"));
    check(QStringLiteral("title_select"), false);
    text(QStringLiteral("title_text"));
    member(QStringLiteral("cuckoo"), SettingForm::Text, QString());  // default: DefaultStoredPassword()
    check(QStringLiteral("master_mode"), false);
    check(QStringLiteral("auto_backup"), false);
    check(QStringLiteral("r_select"), false);
    check(QStringLiteral("have_grid"), true);
    check(QStringLiteral("is_font_bold"), false);
    colour(QStringLiteral("ColorBox1"));
    text(QStringLiteral("p_letter_width"));
    text(QStringLiteral("p_letter_height"));
    index(QStringLiteral("p_letter_select"), 0);
    colour(QStringLiteral("p_letter_color"));
    text(QStringLiteral("p_letter_font_name"), mingLiU);
    for (const char* name : {"p_from_name", "p_from_address", "p_to_name_after", "p_to_address_after",
                             "p_to_name_before", "p_to_address_before"})
        text(QString::fromLatin1(name));
    index(QStringLiteral("p_to_name"), -1);
    index(QStringLiteral("p_to_address"), -1);
    check(QStringLiteral("p_from_bold"), false);
    check(QStringLiteral("p_to_bold"), false);
    text(QStringLiteral("p_from_font_size"), QStringLiteral("14"));
    text(QStringLiteral("p_to_font_size_name"), QStringLiteral("26"));
    text(QStringLiteral("p_to_font_size_address"), QStringLiteral("18"));
    index(QStringLiteral("l_letter_select"), 0);
    index(QStringLiteral("l_to_name"), -1);
    index(QStringLiteral("l_to_address"), -1);
    index(QStringLiteral("l_to_note"), -1);
    check(QStringLiteral("l_from_bold"), false);
    check(QStringLiteral("l_to_bold"), false);
    text(QStringLiteral("l_letter_width"));
    text(QStringLiteral("l_letter_height"));
    text(QStringLiteral("l_from_font_size"), QStringLiteral("16"));
    text(QStringLiteral("l_to_address_before"));
    text(QStringLiteral("l_to_name_before"));
    text(QStringLiteral("l_to_note_before"));
    text(QStringLiteral("l_to_address_after"));
    text(QStringLiteral("l_to_font_size_address"), QStringLiteral("16"));
    text(QStringLiteral("l_to_note_after"));
    text(QStringLiteral("l_to_name_after"));
    text(QStringLiteral("l_letter_font_name"), mingLiU);
    colour(QStringLiteral("l_letter_color"));
    lines(QStringLiteral("l_from_name"));
    text(QStringLiteral("frxFontComboBox1"), mingLiU);
    for (const char* name : {"page_top_num", "page_left_num", "page_bottom_num", "page_right_num"})
        text(QString::fromLatin1(name), QStringLiteral("5"));
    text(QStringLiteral("font_size"), QStringLiteral("10"));
    text(QStringLiteral("cell_gap_x"), QStringLiteral("5"));
    text(QStringLiteral("cell_gap_y"), QStringLiteral("5"));
    for (const char* name : {"before_1", "after_1", "after_2", "before_2", "before_3", "after_3", "before_4", "after_4"})
        text(QString::fromLatin1(name));
    // Setup_Edit_1 through Setup_Edit_30 default to "項目" followed by the same number.
    for (int n = 1; n <= 30; ++n) text(QStringLiteral("Setup_Edit_%1").arg(n), QStringLiteral("項目%1").arg(n));
    text(QStringLiteral("Setup_Memo_Edit"), QStringLiteral("備註"));
    for (int n = 1; n <= 30; ++n) check(QStringLiteral("Setup_CheckBox_%1").arg(n), true);
    check(QStringLiteral("Setup_Memo_CheckBox"), true);
    check(QStringLiteral("Setup_Image_CheckBox"), true);
    for (int n = 1; n <= 33; ++n) {
        // Width keys 1 to 30 default to 64, key 31 to 128, keys 32 and 33 to -1.
        const QString def = n <= 30 ? QStringLiteral("64") : n == 31 ? QStringLiteral("128") : QStringLiteral("-1");
        member(QStringLiteral("StringGrid1_ColWidths_%1").arg(n), SettingForm::Integer, def);
    }
    // Alignment keys run from 0 to 39, unlike the width keys, which start at 1.
    for (int i = 0; i < 40; ++i)
        member(QStringLiteral("ColAlign_index_%1").arg(i), SettingForm::Integer, QStringLiteral("2"));
    for (int n = 1; n <= 4; ++n) index(QStringLiteral("data_%1").arg(n), -1);
    lines(QStringLiteral("combobox_sel_memo_1"));
    lines(QStringLiteral("combobox_sel_memo_2"));
    return k;
}

// Empty items and items holding any character at or below U+0020, a double quote or a comma must
// be quoted; otherwise fromCommaText would split them or lose them.
bool needsQuotes(const QString& item) {
    if (item.isEmpty()) return true;
    for (QChar c : item)
        if (c.unicode() <= 0x20 || c == QLatin1Char('"') || c == QLatin1Char(',')) return true;
    return false;
}

// Inner quotes are doubled: a"b becomes "a""b".
QString quoted(const QString& item) {
    QString inner = item;
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// Reads a double-quoted item starting at text[pos] == '"'. On success sets
// `item`, leaves `pos` after the closing quote and returns true.
bool readQuoted(const QString& text, qsizetype& pos, QString& item) {
    // Starts just after the opening quote. On a missing closing quote it returns false and leaves
    // pos and item unchanged.
    qsizetype i = pos + 1;
    QString out;
    while (i < text.size()) {
        if (text[i] == QLatin1Char('"')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                out += QLatin1Char('"');
                i += 2;
                continue;
            }
            item = out;
            pos = i + 1;
            return true;
        }
        out += text[i++];
    }
    return false;
}

const QStringList& systemColoursByIndex() {
    // Index = the desktop's system colour number; 25 has no colour.
    static const QStringList ids = [] {
        QStringList s = colourIdentifiers(ColourGroup::System);
        s.insert(25, QString());
        return s;
    }();
    return ids;
}

// A standard or extended name is used when one matches, else upper-case "#RRGGBB", e.g. 0x12ab34
// gives "#12AB34".
SettingColour fromRgb(const QColor& c) {
    if (auto id = identifierFromColour(c)) return {*id, c};
    return {c.name(QColor::HexRgb).toUpper(), c};
}

}  // namespace

const std::vector<SettingKey>& setupKeys() {
    static const std::vector<SettingKey> keys = buildKeys();
    return keys;
}

const SettingKey* findSetupKey(const QString& key) {
    // Keys are indexed lower-cased, so lookup ignores letter case; an unknown key gives nullptr.
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        const auto& keys = setupKeys();
        for (int i = 0; i < int(keys.size()); ++i) h.insert(keys[i].key.toLower(), i);
        return h;
    }();
    const auto it = index.find(key.toLower());
    return it == index.end() ? nullptr : &setupKeys()[*it];
}

// entry counts from 0, so entry 30 is the note's width. widthRule(30, 2) gives 128, widthRule(3,
// 400) gives 64, widthRule(3, 120) gives 120, and any entry from 31 on gives -1.
int widthRule(int entry, int value) {
    if (entry >= 31) return -1;
    if (value < 5 || value > 300) return entry == 30 ? 128 : 64;
    return value;
}

// Keeps the low 8 bits: 258 gives 2, -1 gives 255.
quint8 alignmentByte(int value) { return quint8(quint32(value) & 0xFF); }

QStringList portraitSizeItems() {
    return {QStringLiteral("可以自訂寬x長"), QStringLiteral("102×220mm"), QStringLiteral("125×176mm"),
            QStringLiteral("120×230mm"), QStringLiteral("168×224mm")};
}

QStringList landscapeSizeItems() {
    return {QStringLiteral("可以自訂寬x長"), QStringLiteral("220×100mm"), QStringLiteral("225×110mm"),
            QStringLiteral("230×115mm"), QStringLiteral("230×160mm"), QStringLiteral("235×105mm")};
}

// ["a b", "c"] gives "\"a b\",c"; an empty list gives an empty text.
QString toCommaText(const QStringList& items) {
    QStringList parts;
    parts.reserve(items.size());
    for (const QString& item : items) parts << (needsQuotes(item) ? quoted(item) : item);
    return parts.join(QLatin1Char(','));
}

// An unquoted item also ends at a blank, so "a b" gives two items; ",," gives three empty items,
// and an empty text gives none.
QStringList fromCommaText(const QString& text) {
    QStringList out;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    auto skipBlanks = [&] {
        while (pos < n && text[pos].unicode() <= 0x20) ++pos;
    };
    skipBlanks();
    while (pos < n) {
        QString item;
        if (text[pos] == QLatin1Char('"')) {
            if (!readQuoted(text, pos, item)) {  // no closing quote: the rest is the item
                item = text.mid(pos + 1);
                pos = n;
            }
        } else {
            const qsizetype start = pos;
            while (pos < n && text[pos].unicode() > 0x20 && text[pos] != QLatin1Char(',')) ++pos;
            item = text.mid(start, pos - start);
        }
        out << item;
        skipBlanks();
        if (pos < n && text[pos] == QLatin1Char(',')) {
            ++pos;
            skipBlanks();
            if (pos == n) out << QString();  // a trailing comma ends with an empty item
        }
    }
    return out;
}

// Splits on commas. A bare empty piece is dropped, but a quoted "" is kept as an empty item. A
// quoted piece whose closing quote is not followed by a comma or the end is taken literally:
// "\"a,b\",,c" gives ["a,b", "c"], while "\"a\"b,c" gives ["\"a\"b", "c"].
QStringList readQuickPickList(const QString& stored) {
    QStringList out;
    qsizetype pos = 0;
    const qsizetype n = stored.size();
    while (pos < n) {
        QString item;
        qsizetype after = pos;
        // A quoted item counts only when its closing quote ends the piece.
        if (stored[pos] == QLatin1Char('"') && readQuoted(stored, after, item) &&
            (after == n || stored[after] == QLatin1Char(','))) {
            out << item;
            pos = after;
        } else {
            qsizetype end = stored.indexOf(QLatin1Char(','), pos);
            if (end < 0) end = n;
            item = stored.mid(pos, end - pos);
            if (!item.isEmpty()) out << item;
            pos = end;
        }
        if (pos < n) ++pos;  // the comma
    }
    return out;
}

// Splits on LF and strips one trailing CR from each line, so "a\r\nb\r\n" gives ["a", "b"].
QStringList memoLines(const QString& text) {
    if (text.isEmpty()) return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n'))) lines.removeLast();
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    return lines;
}

QString memoText(const QStringList& lines) {
    QString text = lines.join(QLatin1Char('\n'));
    // The extra LF keeps a final empty line for memoLines: ["a", ""] gives "a\n\n" and reads back
    // as ["a", ""], whereas "a\n" would read back as ["a"].
    if (!lines.isEmpty() && lines.last().isEmpty()) text += QLatin1Char('\n');
    return text;
}

// The text is tried, in order, as an identifier, as an integer, and as "#" hex. Anything else
// gives nothing.
std::optional<SettingColour> parseSettingColour(const QString& raw) {
    const QString text = raw.trimmed();
    // The identifier was just found in the table, so dereferencing the colour cannot fail.
    if (auto id = canonicalColourIdentifier(text)) return SettingColour{*id, *colourFromIdentifier(*id)};
    int v;
    if (IniFile::parseInteger(text, &v)) {
        // The integer is treated as 32 unsigned bits, so "-1" becomes 0xFFFFFFFF.
        const quint32 u = quint32(v);
        if (u == 0x1FFFFFFFu) return SettingColour{QStringLiteral("clNone"), *colourFromIdentifier(QStringLiteral("clNone"))};
        if (u == 0x20000000u)
            return SettingColour{QStringLiteral("clDefault"), *colourFromIdentifier(QStringLiteral("clDefault"))};
        // A top byte of 0xFF marks a system colour numbered by the low byte: "$FF00000F" gives
        // "clBtnFace". Slot 25, or a number above 30 such as the 255 that "-1" gives, yields
        // nothing.
        if ((u & 0xFF000000u) == 0xFF000000u) {
            const quint32 index = u & 0xFFu;
            const QStringList& system = systemColoursByIndex();
            if (index < quint32(system.size()) && !system[index].isEmpty())
                return SettingColour{system[index], *colourFromIdentifier(system[index])};
            return std::nullopt;
        }
        // Any other value is read as 0x00BBGGRR with the top byte dropped: 255 gives "clRed", and
        // "$00FF0000" gives "clBlue".
        return fromRgb(QColor(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF)));
    }
    if (text.startsWith(QLatin1Char('#'))) {
        const QString hex = text.mid(1);
        bool ok = false;
        const uint value = hex.toUInt(&ok, 16);
        // The sign check rejects a "+" or "-" that toUInt would otherwise accept.
        if (ok && !hex.startsWith(QLatin1Char('+')) && !hex.startsWith(QLatin1Char('-'))) {
            if (hex.size() == 6) return fromRgb(QColor::fromRgb(QRgb(value)));
            // Each of the three digits is multiplied by 17, so "#F80" gives (255, 136, 0). Lengths
            // other than 3 and 6 give nothing.
            if (hex.size() == 3) {
                const int r = (value >> 8) & 0xF, g = (value >> 4) & 0xF, b = value & 0xF;
                return fromRgb(QColor(r * 17, g * 17, b * 17));
            }
        }
    }
    return std::nullopt;
}

}  // namespace morvane
