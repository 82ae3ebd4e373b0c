// Loading and saving the settings on the main window: defaults, the value
// rules as the load applies them, round trips, the handlers an assignment
// sets off, and the failures that must leave the program and the file whole.

#include "ExchangeWindow.h"
#include "TestSupport.h"
#include "app/ColorBox.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "app/core/Password.h"
#include "exchange/core/Archive.h"
#include "settings/core/IniFile.h"
#include "settings/core/SettingsKeys.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

using namespace morvane;

namespace {

// A missing or unreadable file gives an empty array, so callers compare it as empty content.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failed open fails the test and returns from this helper only.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A settings file holding these SETUP lines (LF line ends, as a hand-made
// file would have them).
void writeSetup(const QString& path, const QStringList& lines) {
    // The file has no byte-order mark and uses LF ends, so the load is exercised on input unlike
    // what a save writes.
    writeBytes(path, ("[SETUP]\n" + lines.join(QLatin1Char('\n')) + "\n").toUtf8());
}

// The key = value pairs of section SETUP, in file order.
QList<QPair<QString, QString>> setupPairs(const QString& path) {
    // Only CRLF, the ending saves use, splits lines. Each line is cut at its first '=', so
    // "cuckoo=$argon2id$v=19..." gives the key cuckoo and the rest, '=' signs included, as its
    // value. Lines without '=', and lines starting with '=', are skipped.
    QList<QPair<QString, QString>> out;
    const QString text = QString::fromUtf8(readBytes(path));
    bool inSetup = false;
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QLatin1Char('['))) {
            inSetup = line == QLatin1String("[SETUP]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (inSetup && eq > 0) out.append({line.left(eq), line.mid(eq + 1)});
    }
    return out;
}

// An unknown or missing control yields a marker text that no expected value equals, so the
// comparison fails and names the control.
QString textOf(TForm1& f, const QString& name) {
    QWidget* w = f.findChild<QWidget*>(name);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->toPlainText();
    return QStringLiteral("<no control %1>").arg(name);
}

// Gives every control a key names a value other than its default, and the
// members values of their own.
void setEveryControl(TForm1& f) {
    // i counts every key, including those without a control, so a key's value depends on its
    // position in setupKeys and differs from its neighbours'.
    int i = 0;
    for (const SettingKey& k : setupKeys()) {
        ++i;
        if (k.control.isEmpty()) continue;
        QWidget* w = f.findChild<QWidget*>(k.control);
        QVERIFY2(w, qPrintable(k.control));
        switch (k.form) {
        case SettingForm::Text:
            // Line edits get a text naming their position and control; the other Text controls are
            // editable combo boxes and get an edit text.
            if (auto* e = qobject_cast<QLineEdit*>(w))
                e->setText(QStringLiteral("值 %1 of %2").arg(i).arg(k.control));
            else
                static_cast<QComboBox*>(w)->setEditText(QStringLiteral("Name %1").arg(i));
            break;
        // Boxes other than Setup_CheckBox_ are checked exactly when their default is not "1", so
        // each of them flips away from its default.
        case SettingForm::Boolean:
            // Fields stay switched on, so the print pickers keep their items.
            static_cast<QCheckBox*>(w)->setChecked(k.control.startsWith(QLatin1String("Setup_CheckBox_")) ||
                                                   k.defaultValue != QLatin1String("1"));
            break;
        case SettingForm::Colour: {
            auto* box = static_cast<ColorBox*>(w);
            // Colour boxes step by 7 through their entries. In a box of 20 entries, for example, i
            // = 3 gives index 21 % 20 = 1.
            box->setCurrentIndex((i * 7) % box->count());
            break;
        }
        case SettingForm::ItemIndex: {
            auto* box = static_cast<QComboBox*>(w);
            // An empty list is filled with five items, so that index i % 5 exists; the twelfth
            // key, for example, gets index 2.
            if (box->count() == 0) box->addItems({"a", "b", "c", "d", "e"});
            box->setCurrentIndex(i % 5);
            break;
        }
        // CommaText controls are filled after the loop, with text holding blank lines, quotes and
        // commas.
        case SettingForm::CommaText:
            break;
        }
    }
    f.l_from_name->setPlainText(QStringLiteral("寄件人 王小明\n\n台北市 \"中正\" 路, 1 號"));
    f.combobox_sel_memo_1->setPlainText(QStringLiteral("Acme Ltd\n\"Quoted\"\n\na,b\nplain"));
    f.combobox_sel_memo_2->setPlainText(QStringLiteral("北區\n南區"));
    // The stored password is set to a fixed string, so the round trip can compare it verbatim.
    f.stored_password = QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA=");
    // (c × 37) % 256 gives each of the 40 entries its own value; c = 7 gives 259 % 256 = 3.
    for (int c = 0; c < 40; ++c) f.column_alignments[c] = quint8((c * 37) % 256);
}

QStringList pickerNames() {
    // These nine pickers keep index -1 until a value is loaded.
    QStringList names{"data_1", "data_2", "data_3", "data_4", "p_to_name",
                      "p_to_address", "l_to_name", "l_to_address", "l_to_note"};
    return names;
}


}  // namespace

class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    void everyKeyHasItsControl() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        TForm1 form(dir.path());
        for (const SettingKey& k : setupKeys()) {
            if (k.control.isEmpty()) continue;
            // The widget is found by object name, so a renamed control fails here with its key
            // named.
            QWidget* w = form.findChild<QWidget*>(k.control);
            QVERIFY2(w, qPrintable(k.key));
            bool kindFits = false;
            switch (k.form) {
            case SettingForm::Text:
                kindFits = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w);
                break;
            case SettingForm::Boolean:
                kindFits = qobject_cast<QCheckBox*>(w);
                break;
            case SettingForm::Colour:
                kindFits = qobject_cast<ColorBox*>(w);
                break;
            case SettingForm::ItemIndex:
                // ColorBox is itself a QComboBox, so it is ruled out for plain index keys.
                kindFits = qobject_cast<QComboBox*>(w) && !qobject_cast<ColorBox*>(w);
                break;
            case SettingForm::CommaText:
                kindFits = qobject_cast<QPlainTextEdit*>(w);
                break;
            default:
                break;
            }
            QVERIFY2(kindFits, qPrintable(k.key));
        }
    }

    void missingFileGivesDefaults() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        TForm1 form(dir.path());
        QVERIFY(dlg.messages.isEmpty());
        // other.ini does not exist in the new folder, and a missing file must raise no message.
        const QString other = dir.file(QStringLiteral("other.ini"));
        form.LoadSettings(other);
        QVERIFY(dlg.messages.isEmpty());

        const QList<QPair<QString, QString>> texts = {
            {"style_name", "Windows10"},     {"database_name", "data"},   {"title_text", ""},
            {"frxFontComboBox1", "新細明體"}, {"p_letter_font_name", "新細明體"},
            {"l_letter_font_name", "新細明體"}, {"p_from_font_size", "14"}, {"p_to_font_size_name", "26"},
            {"p_to_font_size_address", "18"}, {"l_from_font_size", "16"},  {"l_to_font_size_address", "16"},
            {"page_top_num", "5"},           {"page_right_num", "5"},     {"font_size", "10"},
            {"cell_gap_y", "5"},             {"l_to_note_before", ""},     {"Setup_Edit_1", "項目1"},
            {"Setup_Edit_30", "項目30"},     {"Setup_Memo_Edit", "備註"},  {"l_from_name", ""},
            {"combobox_sel_memo_1", ""},     {"p_letter_select", "可以自訂寬x長"},
            {"l_letter_select", "可以自訂寬x長"},
        };
        for (const auto& [name, value] : texts) QCOMPARE(textOf(form, name), value);
        QCOMPARE(form.form1_height, 875);
        QCOMPARE(form.form1_width, 684);
        // The default stored password must verify against the default login password.
        QCOMPARE(form.stored_password, DefaultStoredPassword());
        QVERIFY(VerifyPassword(QStringLiteral("73190"), form.stored_password));
        QVERIFY(!form.title_select->isChecked());
        QVERIFY(!form.master_mode->isChecked());
        QVERIFY(form.have_grid->isChecked());
        for (int n = 1; n <= 30; ++n) QVERIFY(form.Setup_CheckBox[n]->isChecked());
        QVERIFY(form.Setup_Memo_CheckBox->isChecked() && form.Setup_Image_CheckBox->isChecked());
        // Entries 0 to 29 are the thirty item columns at 64, entry 30 is the note column at 128,
        // and entries 31 and 32 are -1.
        for (int c = 0; c < 30; ++c) QCOMPARE(form.column_widths[c], 64);
        QCOMPARE(form.column_widths[30], 128);
        QCOMPARE(form.column_widths[31], -1);
        QCOMPARE(form.column_widths[32], -1);
        // Each alignment entry defaults to 2.
        for (quint8 a : form.column_alignments) QCOMPARE(int(a), 2);
        for (const QString& name : pickerNames()) QCOMPARE(form.findChild<QComboBox*>(name)->currentIndex(), -1);
        QCOMPARE(form.ColorBox1->selectedName(), QStringLiteral("clBlack"));
        QCOMPARE(form.l_letter_color->selectedName(), QStringLiteral("clBlack"));
        QCOMPARE(form.p_letter_select->count(), 5);
        QCOMPARE(form.l_letter_select->count(), 6);
        // The landscape size list carries one envelope size more than the portrait list.
        QCOMPARE(form.l_letter_select->itemText(5), QStringLiteral("235×105mm"));
        // The load writes the file back: created, holding no keys.
        QCOMPARE(readBytes(other), QByteArray("\xEF\xBB\xBF"));
    }

    void valuesAsTheLoadKeepsThem_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");  // member entry, check state or text, as text
        // Widths outside 5 to 300, negative or not numeric fall back to 64, while "0x20" is read
        // as hexadecimal 32.
        QTest::newRow("width 4") << "StringGrid1_ColWidths_7" << "4" << "64";
        QTest::newRow("width 5") << "StringGrid1_ColWidths_7" << "5" << "5";
        QTest::newRow("width 300") << "StringGrid1_ColWidths_7" << "300" << "300";
        QTest::newRow("width 301") << "StringGrid1_ColWidths_7" << "301" << "64";
        QTest::newRow("width -1") << "StringGrid1_ColWidths_7" << "-1" << "64";
        QTest::newRow("width 0x20") << "StringGrid1_ColWidths_7" << "0x20" << "32";
        QTest::newRow("width word") << "StringGrid1_ColWidths_7" << "wide" << "64";
        // The note column falls back to 128, not 64.
        QTest::newRow("note width 301") << "StringGrid1_ColWidths_31" << "301" << "128";
        // Key 32 stays at -1 whatever the file says.
        QTest::newRow("key column 80") << "StringGrid1_ColWidths_32" << "80" << "-1";
        // For alignments, 258 and words give the default 2, while -1 is kept as the byte 255.
        QTest::newRow("alignment 258") << "ColAlign_index_5" << "258" << "2";
        QTest::newRow("alignment -1") << "ColAlign_index_5" << "-1" << "255";
        QTest::newRow("alignment word") << "ColAlign_index_5" << "left" << "2";
        QTest::newRow("height word") << "Form1_Height" << "tall" << "875";
        // A leading $ is read as hexadecimal: $300 = 3 × 256 = 768.
        QTest::newRow("height $ hex") << "Form1_Height" << "$300" << "768";
        // True is neither 1 nor 0 and leaves each box at its default. Any other number, such as 2,
        // switches a box on, and an empty value keeps the default.
        QTest::newRow("boolean True is default on") << "have_grid_Checked" << "True" << "1";
        QTest::newRow("boolean True is default off") << "is_font_bold_Checked" << "True" << "0";
        QTest::newRow("boolean 2") << "is_font_bold_Checked" << "2" << "1";
        QTest::newRow("boolean empty") << "Setup_CheckBox_9_Checked" << "" << "1";
        QTest::newRow("boolean 0") << "Setup_CheckBox_9_Checked" << "0" << "0";
        QTest::newRow("empty text stays empty") << "Setup_Edit_5_Text" << "" << "";
        QTest::newRow("empty password") << "cuckoo" << "" << "";
        // An index past the five portrait sizes leaves nothing picked, while a word in the
        // landscape list picks item 0.
        QTest::newRow("size list 9") << "p_letter_select_ItemIndex" << "9" << "-1";
        QTest::newRow("size list 3") << "l_letter_select_ItemIndex" << "3" << "3";
        QTest::newRow("size list word") << "l_letter_select_ItemIndex" << "x" << "0";
        // Keys are matched without regard to letter case.
        QTest::newRow("key in other case") << "form1_width" << "700" << "700";
        // An unnamed colour keeps its #RRGGBB text, clnone is matched to clNone, and $FF to the
        // named clRed.
        QTest::newRow("unnamed colour") << "p_letter_color_Selected" << "#123456" << "#123456";
        QTest::newRow("clNone") << "ColorBox1_Selected" << "clnone" << "clNone";
        QTest::newRow("colour number") << "l_letter_color_Selected" << "$FF" << "clRed";
    }
    void valuesAsTheLoadKeepsThem() {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        ScriptedDialogs dlg;
        ProgramFolder dir;
        TForm1 form(dir.path());
        const QString path = dir.file(QStringLiteral("setup.ini"));
        writeSetup(path, {key + QLatin1Char('=') + stored});
        form.LoadSettings(path);
        QVERIFY(dlg.messages.isEmpty());

        const SettingKey* k = findSetupKey(key);
        QString actual;
        // mid(22) takes the digits after "StringGrid1_ColWidths_", and those keys count from 1, so
        // _7 reads entry 6. Alignment keys count from 0, after the 15 characters of
        // "ColAlign_index_".
        if (k->key.startsWith(QLatin1String("StringGrid1_ColWidths_")))
            actual = QString::number(form.column_widths[k->key.mid(22).toInt() - 1]);
        else if (k->key.startsWith(QLatin1String("ColAlign_index_")))
            actual = QString::number(form.column_alignments[k->key.mid(15).toInt()]);
        else if (k->key == QLatin1String("Form1_Height"))
            actual = QString::number(form.form1_height);
        else if (k->key == QLatin1String("Form1_Width"))
            actual = QString::number(form.form1_width);
        else if (k->key == QLatin1String("cuckoo"))
            actual = form.stored_password;
        else if (k->form == SettingForm::Boolean)
            actual = form.findChild<QCheckBox*>(k->control)->isChecked() ? "1" : "0";
        else if (k->form == SettingForm::ItemIndex)
            actual = QString::number(form.findChild<QComboBox*>(k->control)->currentIndex());
        else if (k->form == SettingForm::Colour)
            actual = form.findChild<ColorBox*>(k->control)->selectedName();
        else
            actual = textOf(form, k->control);
        QCOMPARE(actual, expected);

        // What the load kept, the next save writes and the next load reads alike.
        if (k->form == SettingForm::Colour) {
            // The colour is saved, all three boxes are moved to clAqua, and the file is loaded
            // again, so the check reads the value back from the file and not from the box.
            form.SaveSettings(path);
            form.ColorBox1->setSelectedName(QStringLiteral("clAqua"));
            form.p_letter_color->setSelectedName(QStringLiteral("clAqua"));
            form.l_letter_color->setSelectedName(QStringLiteral("clAqua"));
            form.LoadSettings(path);
            QCOMPARE(form.findChild<ColorBox*>(k->control)->selectedName(), expected);
            // A named colour other than clNone is one of the box's stock entries. clNone and
            // unnamed colours add one entry, so the count grows by 1 only for them.
            QCOMPARE(form.findChild<ColorBox*>(k->control)->count(), ColorBox().count() + (expected.startsWith("cl") &&
                                                                                            expected != "clNone" ? 0 : 1));
        }
    }

    void saveThenLoadGivesEveryValueBack() {
        ScriptedDialogs dlg;
        ProgramFolder dir1, dir2;
        TForm1 source(dir1.path());
        setEveryControl(source);
        // This size is what the save writes, because the project panel is shown.
        source.resize(900, 777);
        source.project_panel->show();  // as after the login
        // Grid widths come from the grid itself, a hidden column as -1.
        for (int c = 0; c < 31; ++c) source.StringGrid1->setColumnWidth(c, 40 + c * 5);
        source.StringGrid1->setColumnHidden(3, true);
        const QString path = dir1.file(QStringLiteral("setup.ini"));
        source.SaveSettings(path);
        QVERIFY(dlg.messages.isEmpty());

        const auto pairs = setupPairs(path);
        // There are 208 SETUP pairs, one per key, in exactly the setupKeys order.
        QCOMPARE(pairs.size(), 208);
        for (int i = 0; i < 208; ++i) QCOMPARE(pairs[i].first, setupKeys()[i].key);
        const QHash<QString, QString> saved = [&] {
            QHash<QString, QString> h;
            for (const auto& [k, v] : pairs) h.insert(k, v);
            return h;
        }();
        QCOMPARE(saved["Form1_Height"], QStringLiteral("777"));
        QCOMPARE(saved["Form1_Width"], QStringLiteral("900"));
        QCOMPARE(saved["StringGrid1_ColWidths_1"], QStringLiteral("40"));
        QCOMPARE(saved["StringGrid1_ColWidths_4"], QStringLiteral("-1"));
        QCOMPARE(saved["StringGrid1_ColWidths_31"], QStringLiteral("190"));
        // Column 33 has no grid column of its own and is saved as -1.
        QCOMPARE(saved["StringGrid1_ColWidths_33"], QStringLiteral("-1"));
        QCOMPARE(saved["cuckoo"], QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA="));

        // target lives in another folder, so building it reads nothing of the source's file before
        // the explicit load.
        TForm1 target(dir2.path());
        target.LoadSettings(path);
        QVERIFY(dlg.messages.isEmpty());
        QCOMPARE(target.form1_height, 777);
        QCOMPARE(target.form1_width, 900);
        QCOMPARE(target.stored_password, source.stored_password);
        QCOMPARE(target.column_alignments, source.column_alignments);
        // Hidden column 3 was saved as -1, which the load rejects, so it comes back as the default
        // 64.
        for (int c = 0; c < 30; ++c) QCOMPARE(target.column_widths[c], c == 3 ? 64 : 40 + c * 5);
        QCOMPARE(target.column_widths[30], 190);
        QCOMPARE(target.column_widths[31], -1);
        // Every control holds what the source held: saving it writes the same keys.
        for (const SettingKey& k : setupKeys()) {
            if (k.control.isEmpty()) continue;
            if (k.form == SettingForm::Text || k.form == SettingForm::CommaText)
                QCOMPARE(textOf(target, k.control), textOf(source, k.control));
        }
        // Size, panel and grid are set as on source because the save reads them from the window
        // itself. The pairs saved afterwards must equal the source's.
        target.resize(900, 777);
        target.project_panel->show();
        for (int c = 0; c < 31; ++c) target.StringGrid1->setColumnWidth(c, 40 + c * 5);
        target.StringGrid1->setColumnHidden(3, true);
        const QString again = dir2.file(QStringLiteral("again.ini"));
        target.SaveSettings(again);
        QCOMPARE(setupPairs(again), pairs);
        // The landscape envelope's note boxes and the lists as they were typed.
        QCOMPARE(target.l_to_note_before->text(), source.l_to_note_before->text());
        QCOMPARE(target.l_to_note_after->text(), source.l_to_note_after->text());
        QVERIFY(!target.l_to_note_after->text().isEmpty());
        // memoLines gives back each typed line, including the blank one, the quoted one and the
        // one with a comma.
        QCOMPARE(memoLines(target.combobox_sel_memo_1->toPlainText()),
                 (QStringList{"Acme Ltd", "\"Quoted\"", "", "a,b", "plain"}));
        QCOMPARE(target.l_from_name->toPlainText(), QStringLiteral("寄件人 王小明\n\n台北市 \"中正\" 路, 1 號"));
    }

    void savingTwiceWritesTheSameBytesAndKeepsOtherContent() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        TForm1 form(dir.path());
        setEveryControl(form);
        const QString path = dir.file(QStringLiteral("setup.ini"));
        // The file already holds another section, an unknown key, and FORM1_HEIGHT in upper case.
        writeBytes(path, "[Style]\r\nstyle_name=Windows10 Dark\r\n\r\n[SETUP]\r\nmine=kept\r\nFORM1_HEIGHT=1\r\n");
        form.SaveSettings(path);
        const QByteArray first = readBytes(path);
        form.SaveSettings(path);
        // A second save changes no byte.
        QCOMPARE(readBytes(path), first);
        // A byte-order mark is put in front, and the other section and the unknown key keep their
        // place.
        QVERIFY(first.startsWith("\xEF\xBB\xBF[Style]\r\nstyle_name=Windows10 Dark\r\n\r\n[SETUP]\r\nmine=kept\r\n"));
        // On the login panel the remembered size stands.
        QVERIFY(first.contains("\r\nFORM1_HEIGHT=" + QByteArray::number(form.form1_height) + "\r\n"));
        // An existing key keeps its spelling and is rewritten in place, so no line spelled
        // Form1_Height is added.
        QVERIFY(!first.contains("Form1_Height"));
        // The section ends with a blank line.
        QVERIFY(first.endsWith("\r\n\r\n"));
    }

    void saveDoesNothingWhileTheWindowIsBuilt() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        TForm1 form(dir.path());
        const QString path = dir.file(QStringLiteral("never.ini"));
        // is_loading is global, so it is set back at once to leave later tests unaffected.
        is_loading = true;
        form.SaveSettings(path);
        is_loading = false;
        QVERIFY(!QFile::exists(path));
    }

    void loadSetsOffTheHandlersOfChangedValues() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        TForm1 form(dir.path());
        const QString path = dir.file(QStringLiteral("setup.ini"));
        writeSetup(path, {"title_select_Checked=1", "title_text_Text=Hello", "style_name_Text=Windows10 Dark",
                          "ColorBox1_Selected=clRed", "frxFontComboBox1_Text=Noto Sans", "l_letter_select_ItemIndex=2",
                          "l_from_name_Lines_CommaText=a,b", "combobox_sel_memo_1_Lines_CommaText=x,y",
                          "combobox_sel_memo_2_Lines_CommaText=\"z z\""});
        // The spies are attached before the load, so they count only what the load emits.
        QSignalSpy title(form.title_text, &QLineEdit::textChanged);
        QSignalSpy select(form.title_select, &QCheckBox::toggled);
        QSignalSpy untouched(form.Setup_Edit[1], &QLineEdit::textChanged);
        QSignalSpy style(form.style_name, &QComboBox::currentTextChanged);
        // ColorBox is connected through the QComboBox signal it inherits.
        QSignalSpy colour(form.ColorBox1, &QComboBox::currentIndexChanged);
        QSignalSpy font(form.frxFontComboBox1, &QComboBox::currentTextChanged);
        QSignalSpy size(form.l_letter_select, &QComboBox::currentIndexChanged);
        QSignalSpy sender(form.l_from_name, &QPlainTextEdit::textChanged);
        QSignalSpy quick(form.combobox_sel_memo_1, &QPlainTextEdit::textChanged);
        form.LoadSettings(path);
        // The changed title text and check box each emit once, which runs their handlers.
        QCOMPARE(title.count(), 1);
        QCOMPARE(select.count(), 1);
        QVERIFY(!form.title_text_logo->isHidden());  // the title handlers ran
        QCOMPARE(form.title_text_logo->text(), QStringLiteral("Hello"));
        // A key absent from the file leaves its control untouched, with no signal.
        QCOMPARE(untouched.count(), 0);
        // The style, colour, font and size lists change without emitting, yet they take the loaded
        // values, as the next two lines check.
        QCOMPARE(style.count() + colour.count() + font.count() + size.count(), 0);
        QCOMPARE(form.style_name->currentText(), QStringLiteral("Windows10 Dark"));
        QCOMPARE(form.frxFontComboBox1->currentText(), QStringLiteral("Noto Sans"));
        QVERIFY(sender.count() > 0);
        // "x,y" is comma text for two lines, applied with a single change signal.
        QCOMPARE(quick.count(), 1);
        QCOMPARE(form.combobox_sel_memo_1->toPlainText(), QStringLiteral("x\ny"));
        // The value "\"z z\"" is one quoted piece, so its space stays inside it.
        QCOMPARE(split_items, QStringList{"z z"});  // the pieces of the last list read

        // Loading the same values again: only the sender block is refilled.
        title.clear();
        select.clear();
        sender.clear();
        quick.clear();
        form.LoadSettings(path);
        // Values equal to what the controls already hold raise no signal on the second load.
        QCOMPARE(title.count() + select.count() + quick.count(), 0);
        QVERIFY(sender.count() > 0);
        // The sender block reads "a,b" as two lines again.
        QCOMPARE(form.l_from_name->toPlainText(), QStringLiteral("a\nb"));
    }

    void restoreLikeLoadEndsWithTheFileItRead() {
        ScriptedDialogs dlg;
        ProgramFolder dir1, dir2;
        const QString path = dir2.file(QStringLiteral("setup.ini"));
        {
            // This form is destroyed at the closing brace, before form is built in dir2 and reads
            // the file written here.
            TForm1 restored(dir1.path());
            setEveryControl(restored);
            restored.SaveSettings(path);
        }
        const QByteArray asRestored = readBytes(path);

        TForm1 form(dir2.path());
        // Construction ends with the loading flag clear, so the edit below runs its handler.
        QVERIFY(!is_loading);
        form.combobox_sel_memo_1->setPlainText(QStringLiteral("other"));
        // That edit saved the settings; the restore then puts its own file in place.
        writeBytes(path, asRestored);
        // The quick-pick handler saves at every change of a list.
        int saves = 0;
        // This counts the saves made from inside the load. The load changes the list from "other"
        // back to the file's text, which must emit once.
        connect(form.combobox_sel_memo_1, &QPlainTextEdit::textChanged, &form, [&] {
            ++saves;
            form.SaveSettings(path);
        });
        form.LoadSettings(path);
        QCOMPARE(saves, 1);
        QVERIFY(dlg.messages.isEmpty());
        // The save made during the load must leave the file byte for byte as it was read.
        QCOMPARE(readBytes(path), asRestored);
    }

    // An unreadable colour is named once and read as its default; the keys
    // after it still load, so the next save keeps them.
    void colourNonsenseGivesItsDefaultAndTheLoadGoesOn() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        TForm1 form(dir.path());
        const QString path = dir.file(QStringLiteral("setup.ini"));
        writeSetup(path, {"have_grid_Checked=0", "ColorBox1_Selected=reddish", "frxFontComboBox1_Text=Arial",
                          "p_letter_color_Selected=#12345", "Setup_Edit_1_Text=Name", "data_1_ItemIndex=0"});
        form.LoadSettings(path);
        // The bad colours are gathered into a single message that names both keys and their
        // values.
        QCOMPARE(dlg.messages.size(), 1);
        for (const char* part : {"ColorBox1_Selected", "reddish", "p_letter_color_Selected", "#12345"})
            QVERIFY2(dlg.messages[0].contains(QLatin1String(part)), part);
        // The keys before and after each bad colour still apply.
        QVERIFY(!form.have_grid->isChecked());
        QCOMPARE(form.ColorBox1->selectedName(), QStringLiteral("clBlack"));
        QCOMPARE(form.p_letter_color->selectedName(), QStringLiteral("clBlack"));
        QCOMPARE(form.frxFontComboBox1->currentText(), QStringLiteral("Arial"));
        QCOMPARE(form.Setup_Edit[1]->text(), QStringLiteral("Name"));
        QCOMPARE(form.field_pickers[0]->currentIndex(), 0);
        // The save writes the default clBlack for the bad colour and keeps the other values. With
        // no cuckoo in the file, it writes the default stored password.
        form.SaveSettings(path);
        IniFile saved(path);
        QCOMPARE(saved.ReadString(QStringLiteral("SETUP"), QStringLiteral("ColorBox1_Selected"), {}),
                 QStringLiteral("clBlack"));
        QCOMPARE(saved.ReadString(QStringLiteral("SETUP"), QStringLiteral("Setup_Edit_1_Text"), {}),
                 QStringLiteral("Name"));
        QCOMPARE(saved.ReadString(QStringLiteral("SETUP"), QStringLiteral("cuckoo"), {}), DefaultStoredPassword());
    }

    void colourNonsenseAtStartStillEndsAtThePasswordPanel() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        // The bad colour sits between two readable keys, and the file is read while the form is
        // built.
        writeSetup(dir.file(QStringLiteral("setup.ini")),
                   {"title_text_Text=T", "l_letter_color_Selected=???", "font_size_Text=12"});
        TForm1 form(dir.path());
        // The single message arrives during construction, and the keys around the colour are still
        // applied.
        QCOMPARE(dlg.messages.size(), 1);
        QVERIFY(dlg.messages[0].contains(QStringLiteral("l_letter_color_Selected")));
        QCOMPARE(form.title_text->text(), QStringLiteral("T"));
        QCOMPARE(form.font_size->text(), QStringLiteral("12"));
        // Start-up still ends on the password panel, with the project panel hidden and the loading
        // flag clear.
        QVERIFY(!form.password_win->isHidden());
        QVERIFY(form.project_panel->isHidden());
        QVERIFY(!is_loading);
    }

    // Line breaks pasted into a one-line box become blanks: the title can
    // neither open a section nor add a password line to the file.
    void pastedLineBreaksCannotBreakTheFile_data() {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("kept");
        // Each line break, with CRLF counted as one, becomes a single blank.
        QTest::newRow("section") << QStringLiteral("Acme\r\n[Other]") << QStringLiteral("Acme [Other]");
        QTest::newRow("password line") << QStringLiteral("Acme\ncuckoo=x") << QStringLiteral("Acme cuckoo=x");
    }
    void pastedLineBreaksCannotBreakTheFile() {
        QFETCH(QString, pasted);
        QFETCH(QString, kept);
        ScriptedDialogs dlg;
        ProgramFolder dir;
        {
            // The first form is destroyed before the second one is built and reads the saved file.
            TForm1 form(dir.path());
            QGuiApplication::clipboard()->setText(pasted);
            form.title_text->paste();
            QCOMPARE(form.title_text->text(), kept);
            form.Setup_Edit[5]->setText(pasted);  // assigned rather than typed: the file still keeps one line
            form.SaveSettings(dir.file(QStringLiteral("setup.ini")));
        }
        TForm1 form(dir.path());
        // terminateProgram is replaced by a no-op, so no call to it can end the test run.
        form.terminateProgram = [] {};
        QCOMPARE(form.title_text->text(), kept);
        // The assigned text comes back as the same single line as the pasted title.
        QCOMPARE(form.Setup_Edit[5]->text(), kept);
        form.password_edit->setText(QStringLiteral("73190"));
        // Logging in with the default password still works, so neither value added a cuckoo line
        // that replaced the stored password.
        form.BitBtn8Click();
        QVERIFY(!form.project_panel->isHidden());
        QVERIFY(dlg.messages.isEmpty());
        // The pasted text opened no Other section.
        QVERIFY(!IniFile(dir.file(QStringLiteral("setup.ini"))).SectionExists(QStringLiteral("Other")));
    }

    void unwritableFileIsReportedAndTheOldOneKept_data() {
        QTest::addColumn<bool>("folderIsAFile");
        QTest::newRow("folder replaced by a file") << true;
        QTest::newRow("disk refuses the bytes") << false;
    }
    void unwritableFileIsReportedAndTheOldOneKept() {
        QFETCH(bool, folderIsAFile);
        ScriptedDialogs dlg;
        ProgramFolder dir;
        TForm1 form(dir.path());
        QString path = dir.file(QStringLiteral("setup.ini"));
        // The old file, with its mark and CRLF ends, is what both failures must leave in place.
        const QByteArray old = "\xEF\xBB\xBF[SETUP]\r\ntitle_text_Text=old\r\n\r\n";
        writeBytes(path, old);
        // The title changes so that the save has something new to write.
        form.title_text->setText(QStringLiteral("new"));

        rlimit saved{};
        if (folderIsAFile) {
            writeBytes(dir.file(QStringLiteral("blocker")), "a file");
            // A regular file named blocker stands where the folder of the new path would be, so no
            // file can be created there.
            path = dir.file(QStringLiteral("blocker/setup.ini"));
            guarded([&] { form.SaveSettings(path); });
            QCOMPARE(form.title_text->text(), QStringLiteral("new"));  // the program goes on
            guarded([&] { form.LoadSettings(path); });  // reads defaults, cannot write back
            // One message comes from the save and one from the load's write-back.
            QCOMPARE(dlg.messages.size(), 2);
            // The real setup.ini beside the blocker is untouched.
            QCOMPARE(readBytes(dir.file(QStringLiteral("setup.ini"))), old);
        } else {
            // Even root cannot write past the file size limit.
            std::signal(SIGXFSZ, SIG_IGN);
            // SIGXFSZ is ignored just above, so a write past the limit fails with an error instead
            // of ending the process. The current limits are kept so they can be restored.
            getrlimit(RLIMIT_FSIZE, &saved);
            rlimit tiny = saved;
            // A soft limit of 64 bytes is far below what a full save writes.
            tiny.rlim_cur = 64;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &tiny), 0);
            guarded([&] { form.SaveSettings(path); });
            // The limit is restored before any assertion, since a failing QCOMPARE returns early
            // and would otherwise leave the limit in place for the rest of the run.
            setrlimit(RLIMIT_FSIZE, &saved);
            QCOMPARE(dlg.messages.size(), 1);
            QCOMPARE(form.title_text->text(), QStringLiteral("new"));  // the program goes on
            QCOMPARE(readBytes(path), old);
            // Hidden files are listed too, so a leftover temporary file would show up here.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                     (QStringList{"data.db", "setup.ini"}));  // no half-written file left behind
        }
        // The message names the file that could not be written.
        QVERIFY(dlg.messages[0].contains(QStringLiteral("setup.ini")));
    }

    // A settings file that is no regular file, met by a load, a restore (of
    // an archive without settings) or a settings reset once the window runs:
    // nothing waits on it, it is reported once (a reset removes all but a
    // folder, and so has nothing to report), and the records stay reachable.
    void settingsThatAreNoFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("action");
        // Four kinds times three actions give twelve rows, named like "fifo at load".
        for (const char* kind : {"fifo", "folder", "device link", "fifo link"})
            for (const char* action : {"load", "restore", "reset"})
                QTest::addRow("%s at %s", kind, action) << kind << action;
    }
    void settingsThatAreNoFile() {
        QFETCH(QString, kind);
        QFETCH(QString, action);
        ExchangeWindow w;
        // One record is stored so that the records can still be checked for at the end.
        w.insert(QStringLiteral("甲"));
        ProgramFolder src;
        const QString archive = src.file(QStringLiteral("Backup_a.backup"));
        // The database is copied with the connection closed, archived from src, and the connection
        // is reopened; the archive holds the records but no settings file.
        w.form.FDConnection1->setConnected(false);
        QVERIFY(QFile::copy(w.dir.file(QStringLiteral("data.db")), src.file(QStringLiteral("data.db"))));
        writeBackupArchive(src.path(), archive);
        w.form.FDConnection1->setConnected(true);
        const QString path = w.dir.file(QStringLiteral("setup.ini"));
        // The settings file is removed so that the special file can take its name.
        QVERIFY(QFile::remove(path));
        // Only a reset removes the special file, and only when it is not a folder.
        const bool removed = action == QLatin1String("reset") && kind != QLatin1String("folder");
        {
            // The watchdog lives in this scope, and its fired() flag is checked before the scope
            // ends.
            FifoWatchdog watchdog(MakeSpecialFile(path, kind));
            if (action == QLatin1String("load")) {
                guarded([&] { w.form.LoadSettings(path); });
            } else if (action == QLatin1String("restore")) {
                // The file dialog is scripted to return the archive, which the restore button then
                // opens.
                w.dlg.fileNames = {archive};
                w.form.BitBtn12->click();
            } else {
                w.form.rstroe_setup->click();
            }
            QVERIFY2(!watchdog.fired(), "the settings were read from the FIFO");
        }
        // A removed file leaves nothing to report; otherwise there is exactly one message naming
        // the path.
        QCOMPARE(w.dlg.messages.size(), removed ? 0 : 1);
        if (!removed) QVERIFY2(w.dlg.messages[0].contains(path), qPrintable(w.dlg.messages[0]));
        // The special file remains exactly when it was not removed.
        QCOMPARE(IsSpecialFile(path, kind), !removed);
        QVERIFY(w.form.FDConnection1->connected());
        w.form.RunQuery(QStringLiteral("select * from commerce"));
        // The connection stays open, and the record stored at the start still reads back.
        QCOMPARE(w.items(), QStringList{QStringLiteral("甲")});
    }
};

// QTEST_MAIN supplies main, and the moc include is needed for the Q_OBJECT class declared in this
// file.
QTEST_MAIN(SettingsTest)
#include "test_settings.moc"
