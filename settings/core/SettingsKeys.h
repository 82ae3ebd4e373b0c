#pragma once
// The keys of section SETUP of setup.ini: their order in the file, value
// forms and defaults, and the reading and writing rules of the value forms
// that the window's load and save share.

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace morvane {

inline constexpr const char* kSetupSection = "SETUP";

enum class SettingForm {
    Text,       // the control's text unchanged
    Integer,    // decimal; "$" / "0x" hexadecimal on reading
    Boolean,    // "1" / "0"; any integer other than 0 reads as true
    Colour,     // a colour identifier ("clBlack"), a number or "#rrggbb"
    CommaText,  // the lines of a memo
    ItemIndex,  // a list position, -1 for no selection
};

struct SettingKey {
    QString key;           // name in the file
    SettingForm form;
    QString defaultValue;  // in the form the file holds it ("875", "1", "clBlack", ...);
                           // for cuckoo it is DefaultStoredPassword()
    QString control;       // objectName of the control it belongs to; empty for a member
};

// Every key of section SETUP in the order a new file lists them (208 keys).
const std::vector<SettingKey>& setupKeys();
// The key of that name (letter case ignored), or nullptr.
const SettingKey* findSetupKey(const QString& key);

// Column widths as the load keeps them: grid columns item1..item30 (entries
// 0..29) outside 5..300 become 64, the note column (30) becomes 128, and the
// key and photo columns (31, 32) are always hidden (-1).
int widthRule(int entry, int value);
// The alignment byte of a stored value: its low eight bits, no range test.
quint8 alignmentByte(int value);

// The fixed items of the two envelope size lists.
QStringList portraitSizeItems();
QStringList landscapeSizeItems();

// Comma text: items joined by ","; an item that is empty or holds a
// character up to U+0020, a double quote or a comma is enclosed in double
// quotes with its inner double quotes doubled. A list of one empty item is
// written as "" and an empty list as an empty text.
QString toCommaText(const QStringList& items);
// The reverse: outside double quotes a comma or a character up to U+0020
// ends an item.
QStringList fromCommaText(const QString& text);

// A quick-pick list as stored: split at commas, empty pieces dropped. An item
// written in double quotes (it held a space, a double quote, a comma or was
// empty) comes back as it was typed, without its quotes.
QStringList readQuickPickList(const QString& stored);

// The lines of a memo's text, like a text list: "a\nb" is two lines, a final
// line break ends the last line, an empty text has no lines.
QStringList memoLines(const QString& text);
// The memo text for those lines; memoLines(memoText(x)) == x.
QString memoText(const QStringList& lines);

// A colour value read from the file: the identifier when it has one
// ("clRed", "clBtnFace", "clNone"), else "#RRGGBB"; and its colour.
struct SettingColour {
    QString identifier;
    QColor colour;
};
// Reads a colour value: an identifier; else a number (decimal, or hexadecimal
// after "$" or "0x", low byte red, the platform's system colours and the two
// special values included); else "#" with six or three hex digits. Nothing
// for any other text.
std::optional<SettingColour> parseSettingColour(const QString& text);

}  // namespace morvane
