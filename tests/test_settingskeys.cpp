// The SETUP key table and the value rules the settings load and save share:
// widths, alignment bytes, comma text, quick-pick lists, memo lines, colours.

#include "settings/core/SettingsKeys.h"

#include <QSet>
#include <QtTest>

using namespace morvane;

class SettingsKeysTest : public QObject {
    Q_OBJECT
private slots:
    // The key table is checked for size, uniqueness and fixed positions, because load and save
    // walk it by index. Names must differ even ignoring case, and findSetupKey must accept any
    // case and return the address of the table entry itself, not a copy.
    void keyTableOrderAndNames() {
        const auto& keys = setupKeys();
        QCOMPARE(int(keys.size()), 208);
        QSet<QString> seen;
        for (const auto& k : keys) {
            QVERIFY2(!seen.contains(k.key.toLower()), qPrintable(k.key));
            seen.insert(k.key.toLower());
            // An upper-cased name must still find the same entry, so a lookup that respected case
            // would fail here.
            QCOMPARE(findSetupKey(k.key.toUpper()), &k);
        }
        QCOMPARE(keys.front().key, QStringLiteral("style_name_Text"));
        QCOMPARE(keys[6].key, QStringLiteral("cuckoo"));
        QCOMPARE(keys[66].key, QStringLiteral("Setup_Edit_1_Text"));
        QCOMPARE(keys[129].key, QStringLiteral("StringGrid1_ColWidths_1"));
        QCOMPARE(keys[162].key, QStringLiteral("ColAlign_index_0"));
        QCOMPARE(keys.back().key, QStringLiteral("combobox_sel_memo_2_Lines_CommaText"));
        // The label line texts are written in this order.
        QStringList labelKeys;
        for (int i = 58; i < 66; ++i) labelKeys << keys[i].key;
        QCOMPARE(labelKeys, (QStringList{"before_1_Text", "after_1_Text", "after_2_Text", "before_2_Text",
                                         "before_3_Text", "after_3_Text", "before_4_Text", "after_4_Text"}));
        // Defaults are read through findSetupKey, so this also checks that lookup by an exact
        // mixed-case name works.
        QCOMPARE(findSetupKey(QStringLiteral("p_to_font_size_name_Text"))->defaultValue, QStringLiteral("26"));
        QCOMPARE(findSetupKey(QStringLiteral("Setup_Edit_30_Text"))->defaultValue, QStringLiteral("項目30"));
        // A bare prefix of a real name must not match, so lookup compares whole names only.
        QVERIFY(!findSetupKey(QStringLiteral("style_name")));
    }

    void widthRule_data() {
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
        // For entry 6, values from 5 to 300 are kept and anything outside, including -1, falls
        // back to 64; entry 29 follows the same fallback for 0.
        QTest::newRow("field 4") << 6 << 4 << 64;
        QTest::newRow("field 5") << 6 << 5 << 5;
        QTest::newRow("field 300") << 6 << 300 << 300;
        QTest::newRow("field 301") << 6 << 301 << 64;
        QTest::newRow("field hidden -1") << 6 << -1 << 64;
        QTest::newRow("field 0") << 29 << 0 << 64;
        // Entry 30 uses a fallback of 128 instead of 64 but the same 5 to 300 range, so 200 is
        // kept and both 4 and 301 are replaced.
        QTest::newRow("note 4") << 30 << 4 << 128;
        QTest::newRow("note 301") << 30 << 301 << 128;
        QTest::newRow("note 200") << 30 << 200 << 200;
        // Entries 31 and 32 always yield -1, whatever value is given.
        QTest::newRow("key column 80") << 31 << 80 << -1;
        QTest::newRow("photo column 64") << 32 << 64 << -1;
    }
    void widthRule() {
        QFETCH(int, entry);
        QFETCH(int, value);
        QFETCH(int, expected);
        QCOMPARE(morvane::widthRule(entry, value), expected);
    }

    void alignmentBytes_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
        // The byte is the value's low eight bits: 258 gives 2, 256 gives 0, and -1 wraps to 255.
        QTest::newRow("258") << 258 << 2;
        QTest::newRow("-1") << -1 << 255;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("256") << 256 << 0;
    }
    void alignmentBytes() {
        QFETCH(int, value);
        QFETCH(int, expected);
        QCOMPARE(int(alignmentByte(value)), expected);
    }

    void commaText_data() {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("text");
        // An empty list writes nothing, while a list holding one empty line writes a pair of
        // quotes, so the two stay distinct when read back.
        QTest::newRow("empty list") << QStringList{} << "";
        QTest::newRow("one empty line") << QStringList{""} << "\"\"";
        QTest::newRow("plain") << QStringList{"台北", "高雄"} << "台北,高雄";
        QTest::newRow("space") << QStringList{"a b", "c"} << "\"a b\",c";
        // An item is quoted when it holds a space, tab, comma or quote or is empty, and inner
        // quotes are doubled. "say "hi"" therefore becomes "say ""hi""" inside outer quotes.
        QTest::newRow("quote") << QStringList{"say \"hi\""} << "\"say \"\"hi\"\"\"";
        QTest::newRow("comma") << QStringList{"x,y", "z"} << "\"x,y\",z";
        QTest::newRow("empty between") << QStringList{"a", "", "b"} << "a,\"\",b";
        QTest::newRow("tab") << QStringList{"a\tb"} << "\"a\tb\"";
    }
    void commaText() {
        QFETCH(QStringList, items);
        QFETCH(QString, text);
        QCOMPARE(toCommaText(items), text);
        // Each row is checked in both directions, so writing and then reading must give the same
        // list back.
        QCOMPARE(fromCommaText(text), items);
    }

    void commaTextReadingOfHandWrittenValues_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        // These texts are not produced by toCommaText. An unquoted blank splits items like a
        // comma, an empty piece between or after commas stays as an empty item, and an unclosed
        // quote takes the rest of the text.
        QTest::newRow("unquoted blank splits") << "a b,c" << QStringList{"a", "b", "c"};
        QTest::newRow("double comma") << "a,,b" << QStringList{"a", "", "b"};
        QTest::newRow("trailing comma") << "a," << QStringList{"a", ""};
        QTest::newRow("unclosed quote") << "\"abc" << QStringList{"abc"};
    }
    void commaTextReadingOfHandWrittenValues() {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QCOMPARE(fromCommaText(text), items);
    }

    void quickPickLists_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("items");
        // Quick-pick reading differs from fromCommaText. Blanks do not split, unquoted empty
        // pieces are dropped, and quotes that do not enclose a whole piece are left in the text as
        // typed.
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("plain") << "台北,高雄" << QStringList{"台北", "高雄"};
        QTest::newRow("empty pieces dropped") << ",a,,b," << QStringList{"a", "b"};
        QTest::newRow("unquoted blanks kept") << "a b,c" << QStringList{"a b", "c"};
        QTest::newRow("quoted space as typed") << "\"a b\",c" << QStringList{"a b", "c"};
        QTest::newRow("quoted quote as typed") << "\"say \"\"hi\"\"\"" << QStringList{"say \"hi\""};
        QTest::newRow("quoted comma as typed") << "\"x,y\",z" << QStringList{"x,y", "z"};
        QTest::newRow("quoted empty line kept") << "a,\"\",b" << QStringList{"a", "", "b"};
        // The opening quote has no closing quote before the comma, so it stays part of the first
        // item.
        QTest::newRow("unbalanced quote left") << "\"ab,c" << QStringList{"\"ab", "c"};
        QTest::newRow("text after quote left") << "\"ab\"c,d" << QStringList{"\"ab\"c", "d"};
    }
    void quickPickLists() {
        QFETCH(QString, stored);
        QFETCH(QStringList, items);
        QCOMPARE(readQuickPickList(stored), items);
    }

    void quickPickListsComeBackAsTyped() {
        // Each awkward case is included here: quotes, an empty line, a comma and surrounding
        // spaces. Text written by toCommaText must read back unchanged through readQuickPickList.
        const QStringList typed{"Acme Ltd", "\"Quoted\"", "", "a,b", "  padded  ", "plain"};
        QCOMPARE(readQuickPickList(toCommaText(typed)), typed);
    }

    void memoLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("one") << "a" << QStringList{"a"};
        QTest::newRow("two") << "a\nb" << QStringList{"a", "b"};
        // A final newline ends the last line rather than starting another. So "\n" is one empty
        // line and "a\n\n" is "a" plus one empty line.
        QTest::newRow("one empty line") << "\n" << QStringList{""};
        QTest::newRow("empty line last") << "a\n\n" << QStringList{"a", ""};
        QTest::newRow("empty line between") << "a\n\nb" << QStringList{"a", "", "b"};
    }
    void memoLines() {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(morvane::memoLines(text), lines);
        // memoText writes a newline after each line, so the text round-trips exactly. An empty
        // list gives empty text.
        QCOMPARE(memoText(lines), text);
    }

    void colours_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("identifier");  // empty: not a colour
        QTest::newRow("identifier") << "clRed" << "clRed";
        // Identifiers are matched ignoring case and always come back in their listed spelling.
        QTest::newRow("identifier any case") << "CLBTNFACE" << "clBtnFace";
        QTest::newRow("special") << "clNone" << "clNone";
        QTest::newRow("decimal, low byte red") << "255" << "clRed";
        QTest::newRow("dollar hex") << "$0000FF00" << "clLime";
        QTest::newRow("0x hex") << "0xFF0000" << "clBlue";
        QTest::newRow("system colour number") << "-16777201" << "clBtnFace";
        QTest::newRow("system colour hex") << "$FF000005" << "clWindow";
        // A number with no colour name comes back in hash form with its bytes reversed, so $563412
        // reads as #123456. A six-digit hash that matches a name comes back as that name.
        QTest::newRow("no name") << "$563412" << "#123456";
        QTest::newRow("hash six") << "#FF0000" << "clRed";
        QTest::newRow("hash three") << "#0f0" << "clLime";
        QTest::newRow("hash unnamed") << "#123456" << "#123456";
        QTest::newRow("word") << "nonsense" << "";
        QTest::newRow("empty") << "" << "";
        // Only three- or six-digit hex after a hash is accepted.
        QTest::newRow("hash four digits") << "#1234" << "";
        QTest::newRow("hash not hex") << "#GGGGGG" << "";
        QTest::newRow("unused system slot") << "$FF000019" << "";
    }
    void colours() {
        QFETCH(QString, text);
        QFETCH(QString, identifier);
        const auto c = parseSettingColour(text);
        QCOMPARE(c ? c->identifier : QString(), identifier);
        // Every identifier returned must parse again to itself, so a saved colour survives the
        // next load.
        if (c) QCOMPARE(parseSettingColour(c->identifier)->identifier, identifier);  // reads back
    }
};

// The tests need no GUI, and the moc include is needed because the Q_OBJECT class is defined in
// this .cpp file.
QTEST_GUILESS_MAIN(SettingsKeysTest)
#include "test_settingskeys.moc"
