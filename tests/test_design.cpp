// The main window's design: every control the program refers to exists under
// its name with the right kind, the field arrays point at the named controls,
// every settings key finds its control, and the initial values are in place.

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include "app/ColorBox.h"
#include "app/Form1Design.h"
#include "app/PictureBox.h"
#include "records/DbNavigator.h"

using namespace morvane;

namespace {

// The keys of section SETUP of setup.ini, in file order. A `%1` stands for
// the numbers first..last.
struct KeyRow {
    // The key text as it appears in the file. When the row stands for a range, it carries the `%1`
    // placeholder that setupKeys fills in.
    const char* key;
    // The first number substituted for `%1`. It is only read when last is non-zero.
    int first = 0;
    // A last of zero marks a plain key with no placeholder. Because of that, a range ending at 0
    // cannot be written in this table. For example, ColAlign_index_%1 runs 0..39 and works only
    // because its last is 39.
    int last = 0;
};

// The table expands to 208 keys: 66 plain rows, 30 Setup_Edit, 1 memo edit, 30 Setup_CheckBox, 2
// memo/image checks, 33 column widths, 40 column alignments, 4 data pickers and 2 memo lists.
// everySettingsKeyFindsItsControl checks that total.
const KeyRow kSetupKeys[] = {
    {"style_name_Text"},
    {"Form1_Height"},
    {"Form1_Width"},
    {"database_name_Text"},
    {"title_select_Checked"},
    {"title_text_Text"},
    {"cuckoo"},
    {"master_mode_Checked"},
    {"auto_backup_Checked"},
    {"r_select_Checked"},
    {"have_grid_Checked"},
    {"is_font_bold_Checked"},
    {"ColorBox1_Selected"},
    {"p_letter_width_Text"},
    {"p_letter_height_Text"},
    {"p_letter_select_ItemIndex"},
    {"p_letter_color_Selected"},
    {"p_letter_font_name_Text"},
    {"p_from_name_Text"},
    {"p_from_address_Text"},
    {"p_to_name_after_Text"},
    {"p_to_address_after_Text"},
    {"p_to_name_before_Text"},
    {"p_to_address_before_Text"},
    {"p_to_name_ItemIndex"},
    {"p_to_address_ItemIndex"},
    {"p_from_bold_Checked"},
    {"p_to_bold_Checked"},
    {"p_from_font_size_Text"},
    {"p_to_font_size_name_Text"},
    {"p_to_font_size_address_Text"},
    {"l_letter_select_ItemIndex"},
    {"l_to_name_ItemIndex"},
    {"l_to_address_ItemIndex"},
    {"l_to_note_ItemIndex"},
    {"l_from_bold_Checked"},
    {"l_to_bold_Checked"},
    {"l_letter_width_Text"},
    {"l_letter_height_Text"},
    {"l_from_font_size_Text"},
    {"l_to_address_before_Text"},
    {"l_to_name_before_Text"},
    {"l_to_note_before_Text"},
    {"l_to_address_after_Text"},
    {"l_to_font_size_address_Text"},
    {"l_to_note_after_Text"},
    {"l_to_name_after_Text"},
    {"l_letter_font_name_Text"},
    {"l_letter_color_Selected"},
    {"l_from_name_Lines_CommaText"},
    {"frxFontComboBox1_Text"},
    {"page_top_num_Text"},
    {"page_left_num_Text"},
    {"page_bottom_num_Text"},
    {"page_right_num_Text"},
    {"font_size_Text"},
    {"cell_gap_x_Text"},
    {"cell_gap_y_Text"},
    {"before_1_Text"},
    {"after_1_Text"},
    {"after_2_Text"},
    {"before_2_Text"},
    {"before_3_Text"},
    {"after_3_Text"},
    {"before_4_Text"},
    {"after_4_Text"},
    {"Setup_Edit_%1_Text", 1, 30},
    {"Setup_Memo_Edit_Text"},
    {"Setup_CheckBox_%1_Checked", 1, 30},
    {"Setup_Memo_CheckBox_Checked"},
    {"Setup_Image_CheckBox_Checked"},
    {"StringGrid1_ColWidths_%1", 1, 33},
    {"ColAlign_index_%1", 0, 39},
    {"data_%1_ItemIndex", 1, 4},
    {"combobox_sel_memo_1_Lines_CommaText"},
    {"combobox_sel_memo_2_Lines_CommaText"},
};

// The rows are expanded in table order, so the list keeps the file order. For example,
// {"data_%1_ItemIndex", 1, 4} yields data_1_ItemIndex through data_4_ItemIndex.
QStringList setupKeys() {
    QStringList keys;
    for (const KeyRow& row : kSetupKeys) {
        // The keys are plain ASCII, so Latin-1 conversion keeps them unchanged.
        const QString k = QString::fromLatin1(row.key);
        // A plain key is added once as written, and its `%1`-free text is never passed to arg().
        if (row.last == 0) {
            keys << k;
            continue;
        }
        // Both bounds are inclusive, so ColAlign_index_%1 with 0..39 gives 40 keys and
        // StringGrid1_ColWidths_%1 with 1..33 gives 33.
        for (int n = row.first; n <= row.last; ++n) keys << k.arg(n);
    }
    return keys;
}

// Keys that belong to members of the window, not to a control.
bool isMemberKey(const QString& key) {
    // None of these keys ends in a property suffix from kSuffixes. If they were not skipped first,
    // the suffix search in everySettingsKeyFindsItsControl would find no control name and fail on
    // them.
    return key == QLatin1String("Form1_Height") || key == QLatin1String("Form1_Width") ||
           key == QLatin1String("cuckoo") || key.startsWith(QLatin1String("StringGrid1_ColWidths_")) ||
           key.startsWith(QLatin1String("ColAlign_index_"));
}

// Maps the property part at the end of a settings key to the class its control must inherit.
struct Suffix {
    // Matched against the end of the key with endsWith, and then chopped off to leave the
    // control's object name.
    const char* text;
    const char* kind;  // the class the control must be, for the property kept
};

// Longest first, so "_Lines_CommaText" is not taken for "_Text".
const Suffix kSuffixes[] = {
    {"_Lines_CommaText", "QPlainTextEdit"},
    {"_ItemIndex", "QComboBox"},
    {"_Selected", "morvane::ColorBox"},
    {"_Checked", "QCheckBox"},
    {"_Text", nullptr},  // an edit or a combo box
};

// QtTest runs the private slots in declaration order. initTestCase builds one form before all of
// them and cleanupTestCase deletes it after all of them. Every test therefore shares the same
// widgets, and the visibility and fixed widths that the last two tests change stay in place for
// anything declared after them.
class DesignTest : public QObject {
    Q_OBJECT

    QWidget* form_ = nullptr;
    // Filled by BuildForm1Design with pointers to the controls it creates under form_. The test
    // compares these pointers against the named children of the form.
    Form1Design d_;

    // findChild searches the whole tree below form_. It returns the first child that has the name
    // and can be cast to T, and null otherwise. A null result from find<QComboBox> therefore means
    // either no such name or a control of another class.
    template <class T = QWidget>
    T* find(const QString& name) const {
        // The tests that dereference this result directly rely on the control existing with the
        // right class.
        return form_->findChild<T*>(name);
    }

private slots:
    // The design is built once. Its widgets become children of form_, so deleting form_ frees them
    // all.
    void initTestCase() {
        form_ = new QWidget;
        BuildForm1Design(form_, d_);
        // Fixes the window size before the form is first shown, so the sizes that the layout tests
        // read come from this geometry.
        form_->resize(990, 857);
    }
    // Deleting the parent deletes every child widget, including the ones that d_ points to.
    void cleanupTestCase() { delete form_; }

    // Each row becomes a separate data-driven case, named after its control so that a failure
    // names it.
    void namedControlsHaveTheirKind_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        const QList<QPair<const char*, const char*>> rows = {
            {"Brow_Edit_1", "QLineEdit"},           {"Brow_Edit_30", "QLineEdit"},
            {"Brow_Label_17", "QLabel"},            {"Brow_map_17", "QPushButton"},
            {"Brow_L_10", "QFrame"},                {"Brow_L_10_3", "QFrame"},
            {"Create_Edit_1", "QComboBox"},         {"Create_Edit_2", "QComboBox"},
            {"Create_Edit_3", "QLineEdit"},         {"Create_Edit_30", "QLineEdit"},
            {"Create_L_4_3", "QFrame"},             {"Edit_Edit_1", "QComboBox"},
            {"Edit_Edit_30", "QLineEdit"},          {"Edit_Label_30", "QLabel"},
            {"Setup_L_1_1", "QFrame"},              {"Setup_CheckBox_12", "QCheckBox"},
            {"Setup_Edit_21", "QLineEdit"},         {"Brow_Memo", "QPlainTextEdit"},
            {"Create_Memo", "QPlainTextEdit"},      {"Edit_Memo", "QPlainTextEdit"},
            {"Brow_Image", "morvane::PictureBox"},  {"Create_Image", "morvane::PictureBox"},
            {"Edit_Image", "morvane::PictureBox"},  {"Image1", "morvane::PictureBox"},
            {"Brow_Image_panel", "QFrame"},         {"Edit_Memo_panel", "QFrame"},
            {"Brow_Memo_label", "QLabel"},          {"Create_Image_label", "QLabel"},
            {"serach_name", "QLineEdit"},           {"quick_search", "QPushButton"},
            {"key_clr", "QPushButton"},             {"BitBtn1", "QPushButton"},
            {"quick_search_panel", "QFrame"},       {"Panel11", "QFrame"},
            {"Panel13", "QFrame"},                  {"q_s_combo", "QFrame"},
            {"DBNavigator1", "morvane::DbNavigator"}, {"customer_count", "QLabel"},
            {"Gauge1", "QProgressBar"},             {"imp_xlsx", "QPushButton"},
            {"exp_xlsx", "QPushButton"},            {"q_label_1", "QLabel"},
            {"q_combox_1", "QComboBox"},            {"q_combox_2", "QComboBox"},
            {"q_combox_clear", "QPushButton"},      {"BitBtn3", "QPushButton"},
            {"BitBtn4", "QPushButton"},             {"BitBtn5", "QPushButton"},
            {"BitBtn6", "QPushButton"},             {"BitBtn7", "QPushButton"},
            {"BitBtn9", "QPushButton"},             {"Create_clr", "QPushButton"},
            {"Edit_clr", "QPushButton"},            {"Setup_memo_image_panel", "QFrame"},
            {"Panel21", "QFrame"},                  {"Setup_Memo_label", "QFrame"},
            {"Setup_Memo", "QPlainTextEdit"},       {"Setup_Memo_Edit", "QLineEdit"},
            {"Setup_Image_Edit", "QLineEdit"},      {"Setup_Image_CheckBox", "QCheckBox"},
            {"combobox_sel_label_1", "QLabel"},     {"combobox_sel_memo_2", "QPlainTextEdit"},
            {"Panel16", "QFrame"},                  {"Panel23", "QFrame"},
            {"Panel24", "QFrame"},                  {"Panel30", "QFrame"},
            {"Panel34", "QFrame"},                  {"Panel35", "QFrame"},
            {"Label6", "QLabel"},                   {"Label7", "QLabel"},
            {"rstroe_setup", "QPushButton"},        {"clear_database", "QPushButton"},
            {"database_vacuum", "QPushButton"},     {"BitBtn11", "QPushButton"},
            {"BitBtn12", "QPushButton"},            {"ProgressBar1", "QProgressBar"},
            {"style_name", "QComboBox"},            {"print_prg", "QFrame"},
            {"TabSheet1", "QWidget"},               {"TabSheet3", "QWidget"},
            {"Label14", "QLabel"},                  {"Label18", "QLabel"},
            {"label_4", "QLabel"},                  {"ComboBox1", "QComboBox"},
            {"ComboBox2", "QComboBox"},             {"frxFontComboBox1", "QFontComboBox"},
            {"p_letter_font_name", "QFontComboBox"}, {"l_letter_font_name", "QFontComboBox"},
            {"ColorBox1", "morvane::ColorBox"},     {"page_top_label", "QLabel"},
            {"cell_gap_y_label", "QLabel"},         {"print_one_page", "QPushButton"},
            {"print_all_page", "QPushButton"},      {"data_items", "QComboBox"},
            {"p_letter_one_print", "QPushButton"},  {"p_letter_all_print", "QPushButton"},
            {"l_letter_one_print", "QPushButton"},  {"l_letter_all_print", "QPushButton"},
            {"Label35", "QLabel"},                  {"Label50", "QLabel"},
            {"Label55", "QLabel"},                  {"l_from_name", "QPlainTextEdit"},
            {"p_from_name", "QLineEdit"},           {"p_to_name", "QComboBox"},
            {"l_to_note", "QComboBox"},
        };
        // The control name doubles as the row tag, and both columns are converted from ASCII
        // literals.
        for (const auto& [name, kind] : rows) QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind);
    }
    void namedControlsHaveTheirKind() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        // Looked up as a plain QWidget, so a control of the wrong class is still found and its
        // actual class can be reported.
        QWidget* w = find(name);
        QVERIFY2(w, qPrintable(name));
        // inherits accepts subclasses, so a "QFrame" row also passes for a QLabel. The kind must
        // be the namespace-qualified class name that moc records, such as morvane::ColorBox.
        QVERIFY2(w->inherits(kind.toLatin1().constData()),
                 qPrintable(name + " is a " + QString::fromLatin1(w->metaObject()->className())));
    }

    // Fields 1 and 2 are not one-line edits on the create and edit views; a
    // value box of the browse view is no combo box.
    void editableAndChoiceOnlyLists() {
        // These combo boxes must accept typed text. find<QComboBox> must not return null here,
        // because its result is dereferenced directly.
        for (const char* name : {"Create_Edit_1", "Create_Edit_2", "Edit_Edit_1", "Edit_Edit_2", "ComboBox1",
                                 "ComboBox2", "style_name"})
            QVERIFY2(find<QComboBox>(QString::fromLatin1(name))->isEditable(), name);
        // These pickers only let the user choose from their list.
        for (const char* name : {"q_combox_1", "q_combox_2", "data_1", "data_4", "p_to_name", "p_to_address",
                                 "l_to_name", "l_to_address", "l_to_note", "p_letter_select", "l_letter_select",
                                 "data_items"})
            QVERIFY2(!find<QComboBox>(QString::fromLatin1(name))->isEditable(), name);
        // Field 3 of the create view is not a combo box, unlike fields 1 and 2.
        QVERIFY(!find<QComboBox>(QStringLiteral("Create_Edit_3")));
        QVERIFY(find<QLineEdit>(QStringLiteral("Brow_Edit_1"))->isReadOnly());
        QVERIFY(find<QPlainTextEdit>(QStringLiteral("Brow_Memo"))->isReadOnly());
        // Lines of l_from_name are kept whole rather than wrapped at the box width.
        QCOMPARE(find<QPlainTextEdit>(QStringLiteral("l_from_name"))->lineWrapMode(), QPlainTextEdit::NoWrap);
    }

    // The d_ arrays are indexed from 1 so that the index equals the number in the control's name.
    // This test checks each entry's name, its place in the tree, and that slot 0 stays null.
    void fieldArraysMatchTheirNames() {
        auto check = [&](QWidget* w, const QString& name) {
            QVERIFY2(w, qPrintable("array entry missing for " + name));
            QCOMPARE(w->objectName(), name);
            // Name lookup must land on the same object as the array entry. A second control with
            // the same name found earlier in the tree would fail here.
            QCOMPARE(find(name), w);
        };
        const char* views[] = {"Brow", "Create", "Edit", "Setup"};
        // Rows use slots 1..10 of an 11-slot array, and cells use slots 1..30 of a 31-slot array.
        const std::array<QFrame*, 11>* rows[] = {&d_.Brow_L, &d_.Create_L, &d_.Edit_L, &d_.Setup_L};
        const std::array<QFrame*, 31>* cells[] = {&d_.Brow_L_cell, &d_.Create_L_cell, &d_.Edit_L_cell,
                                                  &d_.Setup_L_cell};
        QFrame* viewPanels[] = {d_.Brow, d_.Create, d_.Edit, d_.Setup};
        for (int v = 0; v < 4; ++v) {
            const QString p = QString::fromLatin1(views[v]);
            // Slot 0 is never used by any view.
            QCOMPARE((*rows[v])[0], nullptr);
            QCOMPARE((*cells[v])[0], nullptr);
            for (int r = 1; r <= 10; ++r) {
                check((*rows[v])[r], p + QStringLiteral("_L_%1").arg(r));
                QCOMPARE((*rows[v])[r]->parentWidget(), viewPanels[v]);
                // Every row frame is expected to be 33 pixels tall before the form is first shown.
                QCOMPARE((*rows[v])[r]->height(), 33);
            }
            for (int n = 1; n <= 30; ++n) {
                // Field n sits in row (n-1)/3+1 at column (n-1)%3+1, three fields to a row. For
                // example, n=7 gives row 3, column 1 (Brow_L_3_1), and n=30 gives row 10, column
                // 3.
                const int r = (n - 1) / 3 + 1, c = (n - 1) % 3 + 1;
                QFrame* cell = (*cells[v])[n];
                check(cell, p + QStringLiteral("_L_%1_%2").arg(r).arg(c));
                // The cell of field n is a child of its own row frame, not of the view panel.
                QCOMPARE(cell->parentWidget(), (*rows[v])[r]);
            }
        }
        for (int n = 1; n <= 30; ++n) {
            const QString num = QString::number(n);
            check(d_.Brow_Label[n], "Brow_Label_" + num);
            check(d_.Brow_Edit[n], "Brow_Edit_" + num);
            check(d_.Brow_map[n], "Brow_map_" + num);
            check(d_.Create_Label[n], "Create_Label_" + num);
            check(d_.Edit_Label[n], "Edit_Label_" + num);
            check(d_.Setup_CheckBox[n], "Setup_CheckBox_" + num);
            check(d_.Setup_Edit[n], "Setup_Edit_" + num);
            // On the create and edit views, fields 1 and 2 are combo boxes held in separate
            // members, so their line-edit array slots stay null.
            if (n > 2) {
                check(d_.Create_Edit[n], "Create_Edit_" + num);
                check(d_.Edit_Edit[n], "Edit_Edit_" + num);
            } else {
                QCOMPARE(d_.Create_Edit[n], nullptr);
                QCOMPARE(d_.Edit_Edit[n], nullptr);
            }
            // Every control of field n lies in field n's cell.
            QCOMPARE(d_.Brow_Edit[n]->parentWidget(), d_.Brow_L_cell[n]);
            QCOMPARE(d_.Brow_map[n]->parentWidget(), d_.Brow_L_cell[n]);
            QCOMPARE(d_.Brow_Label[n]->parentWidget(), d_.Brow_L_cell[n]);
            QCOMPARE(d_.Create_Label[n]->parentWidget(), d_.Create_L_cell[n]);
            QCOMPARE(d_.Edit_Label[n]->parentWidget(), d_.Edit_L_cell[n]);
            QCOMPARE(d_.Setup_Edit[n]->parentWidget(), d_.Setup_L_cell[n]);
            QCOMPARE(d_.Setup_CheckBox[n]->parentWidget(), d_.Setup_L_cell[n]);
            // Only the create view's field editors are checked for their cell here.
            if (n > 2) QCOMPARE(d_.Create_Edit[n]->parentWidget(), d_.Create_L_cell[n]);
        }
        // The combo boxes for fields 1 and 2 are reached through their own members instead of the
        // arrays.
        check(d_.Create_Edit_1, QStringLiteral("Create_Edit_1"));
        check(d_.Edit_Edit_2, QStringLiteral("Edit_Edit_2"));
        QCOMPARE(d_.Create_Edit_2->parentWidget(), d_.Create_L_cell[2]);
        // The label, before, data and after arrays each use slots 1..4.
        for (int n = 1; n <= 4; ++n) {
            const QString num = QString::number(n);
            check(d_.label[n], "label_" + num);
            check(d_.before[n], "before_" + num);
            check(d_.data[n], "data_" + num);
            check(d_.after[n], "after_" + num);
        }
        // field_pickers is indexed from 0, unlike the other arrays, and lists the nine pickers in
        // this order.
        const char* pickers[] = {"data_1",  "data_2",       "data_3",    "data_4",      "p_to_name",
                                 "p_to_address", "l_to_name", "l_to_address", "l_to_note"};
        for (int i = 0; i < 9; ++i) check(d_.field_pickers[i], QString::fromLatin1(pickers[i]));
    }

    // Each settings key is split into a control name and a property suffix, and the control must
    // exist with a class that can hold that property. For example, Setup_Edit_7_Text gives control
    // Setup_Edit_7 with no fixed kind.
    void everySettingsKeyFindsItsControl() {
        const QStringList keys = setupKeys();
        QCOMPARE(keys.size(), 208);  // the file's key count: catches a mistyped table
        for (const QString& key : keys) {
            // Window members such as the form size or column widths have no control to look up.
            if (isMemberKey(key)) continue;
            QString control;
            const char* kind = nullptr;
            // The first suffix that matches wins. For example, l_from_name_Lines_CommaText gives
            // l_from_name as a QPlainTextEdit and is never read as a _Text key.
            for (const Suffix& s : kSuffixes) {
                if (key.endsWith(QLatin1String(s.text))) {
                    // chopped removes the suffix's length from the end. For example,
                    // p_letter_color_Selected minus 9 characters leaves p_letter_color.
                    control = key.chopped(int(qstrlen(s.text)));
                    kind = s.kind;
                    break;
                }
            }
            // An empty name means no suffix matched, or that the key was nothing but a suffix.
            QVERIFY2(!control.isEmpty(), qPrintable("no property suffix: " + key));
            QWidget* w = find(control);
            QVERIFY2(w, qPrintable("no control for " + key));
            if (kind) {
                QVERIFY2(w->inherits(kind), qPrintable(key + ": " + w->metaObject()->className()));
            } else {
                QVERIFY2(w->inherits("QLineEdit") || w->inherits("QComboBox"),
                         qPrintable(key + ": " + w->metaObject()->className()));
                // A _Text key on a combo box is accepted only when that box is editable.
                if (auto* combo = qobject_cast<QComboBox*>(w)) QVERIFY2(combo->isEditable(), qPrintable(key));
            }
        }
    }

    // Object names are counted across the whole tree, so any name used twice is reported.
    void noTwoControlsShareAName() {
        QHash<QString, int> seen;
        for (QObject* o : form_->findChildren<QObject*>()) {
            const QString name = o->objectName();
            // Unnamed objects and the toolkit's qt_-prefixed internal children are left out,
            // because only names given by the design must be unique.
            if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;  // the toolkit's own parts
            ++seen[name];
        }
        for (auto it = seen.cbegin(); it != seen.cend(); ++it) QVERIFY2(it.value() == 1, qPrintable(it.key()));
        // This guards against a nearly empty tree, where the uniqueness loop would pass with
        // nothing to check.
        QVERIFY(seen.size() > 500);
    }

    // Every row names a QLineEdit. An empty expected text means the edit must start blank.
    void formDefaults_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        const QList<QPair<const char*, QString>> rows = {
            {"font_size", "10"},           {"page_top_num", "5"},          {"page_left_num", "5"},
            {"page_bottom_num", "5"},      {"page_right_num", "5"},        {"cell_gap_x", "5"},
            {"cell_gap_y", "5"},           {"p_from_font_size", "14"},     {"p_to_font_size_name", "16"},
            {"p_to_font_size_address", "18"}, {"l_from_font_size", "16"},  {"l_to_font_size_address", "16"},
            {"p_letter_width", ""},        {"l_letter_height", ""},        {"before_1", ""},
            {"database_name", "data"},     {"Setup_Edit_1", "項目1"},      {"Setup_Edit_30", "項目30"},
            {"Setup_Memo_Edit", "備註"},   {"Setup_Image_Edit", "圖片"},   {"title_text", ""},
        };
        // The name column is ASCII and goes through fromLatin1. The expected text is already a
        // QString.
        for (const auto& [name, text] : rows) QTest::newRow(name) << QString::fromLatin1(name) << text;
    }
    void formDefaults() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        // A control that is missing or not a QLineEdit makes find return null, and the QVERIFY on
        // the next line fails.
        QLineEdit* e = find<QLineEdit>(name);
        QVERIFY(e);
        QCOMPARE(e->text(), text);
    }

    // Checks the initial font, colour, list items, check states, tab pages and captions that the
    // design sets.
    void listsChecksAndCaptionsOfTheDesign() {
        QCOMPARE(find<QFontComboBox>(QStringLiteral("frxFontComboBox1"))->currentText(), QStringLiteral("新細明體"));
        QCOMPARE(d_.p_letter_font_name->currentText(), QStringLiteral("新細明體"));
        QCOMPARE(d_.l_letter_font_name->currentText(), QStringLiteral("新細明體"));
        // All three colour boxes start on the same named colour.
        for (ColorBox* c : {d_.ColorBox1, d_.p_letter_color, d_.l_letter_color})
            QCOMPARE(c->selectedName(), QStringLiteral("clBlack"));

        // Collects a combo box's item texts in index order so a whole list can be compared at
        // once.
        auto items = [](QComboBox* c) {
            QStringList out;
            for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
            return out;
        };
        // The portrait letter sizes come in this exact order, with the custom-size entry at index
        // 0.
        QCOMPARE(items(d_.p_letter_select), QStringList({QStringLiteral("可以自訂寬x長"), QStringLiteral("102×220mm"),
                                                          QStringLiteral("125×176mm"), QStringLiteral("120×230mm"),
                                                          QStringLiteral("168×224mm")}));
        QCOMPARE(items(d_.l_letter_select),
                 QStringList({QStringLiteral("可以自訂寬x長"), QStringLiteral("220×100mm"), QStringLiteral("225×110mm"),
                              QStringLiteral("230×115mm"), QStringLiteral("230×160mm"), QStringLiteral("235×105mm")}));
        // ComboBox2 offers the column counts 1..6 and ComboBox1 offers the row counts 1..15.
        QStringList columns, rows;
        for (int i = 1; i <= 6; ++i) columns << QString::number(i);
        for (int i = 1; i <= 15; ++i) rows << QString::number(i);
        QCOMPARE(items(d_.ComboBox2), columns);
        QCOMPARE(items(d_.ComboBox1), rows);
        // Both boxes are filled with items yet show no current text at start.
        QCOMPARE(d_.ComboBox1->currentText(), QString());  // rows and columns start unset
        QCOMPARE(d_.ComboBox2->currentText(), QString());
        // These pickers start with no items at all.
        QCOMPARE(d_.data[1]->count(), 0);
        QCOMPARE(d_.data_items->count(), 0);

        // Gridlines start on while every other option shown here starts off.
        QVERIFY(d_.have_grid->isChecked());
        QVERIFY(!d_.is_font_bold->isChecked());
        QVERIFY(!d_.p_from_bold->isChecked() && !d_.l_to_bold->isChecked());
        QVERIFY(!d_.master_mode->isChecked() && !d_.auto_backup->isChecked() && !d_.r_select->isChecked());
        QVERIFY(!d_.title_select->isChecked());
        QVERIFY(d_.Setup_Memo_CheckBox->isChecked() && d_.Setup_Image_CheckBox->isChecked());
        for (int n = 1; n <= 30; ++n) {
            QVERIFY(d_.Setup_CheckBox[n]->isChecked());
            // All 30 field checks start checked, but only those for fields 3..30 can be toggled.
            // For example, n=1 and n=2 expect isEnabled() to be false.
            QCOMPARE(d_.Setup_CheckBox[n]->isEnabled(), n > 2);  // fields 1 and 2 are always on
        }

        // The utility tabs open on the first page, and the third page is TabSheet3.
        QCOMPARE(d_.utility_page_control->count(), 3);
        QCOMPARE(d_.utility_page_control->currentWidget(), d_.TabSheet1);
        QCOMPARE(d_.utility_page_control->tabText(0), QStringLiteral("標籤"));
        QCOMPARE(d_.utility_page_control->tabText(1), QStringLiteral("直式信封"));
        QCOMPARE(d_.utility_page_control->tabText(2), QStringLiteral("橫式信封"));
        QCOMPARE(d_.utility_page_control->widget(2), d_.TabSheet3);

        const QList<QPair<QWidget*, QString>> captions = {
            {d_.BitBtn1, QStringLiteral("刪 除")},       {d_.BitBtn7, QStringLiteral("新 建")},
            {d_.BitBtn9, QStringLiteral("更 新")},       {d_.Create_clr, QStringLiteral("清 空")},
            {d_.quick_search, QStringLiteral("搜尋")},   {d_.key_clr, QStringLiteral("X")},
            {d_.q_combox_clear, QStringLiteral("清 除")}, {d_.imp_xlsx, QStringLiteral("匯入")},
            {d_.exp_xlsx, QStringLiteral("匯出")},       {d_.rstroe_setup, QStringLiteral("清除設定")},
            {d_.clear_database, QStringLiteral("清空資料")}, {d_.database_vacuum, QStringLiteral("資料重整")},
            {d_.BitBtn11, QStringLiteral("手動備份")},   {d_.BitBtn12, QStringLiteral("還原備份")},
            {d_.print_one_page, QStringLiteral("列印一頁")}, {d_.l_letter_all_print, QStringLiteral("列印全部")},
            {d_.Brow_map[17], QStringLiteral("地圖")},   {d_.r_select, QStringLiteral("列(Row)選擇")},
            {d_.title_select, QStringLiteral("程 式 標 題")}, {d_.have_grid, QStringLiteral("格線")},
            {d_.Label7, QStringLiteral("專 家 模 式")},  {d_.Label6, QStringLiteral("自 動 備 份")},
            {d_.Label14, QStringLiteral("欄位(X)")},     {d_.Label15, QStringLiteral("行數(Y)")},
            {d_.label[3], QStringLiteral("(3)")},        {d_.page_right_label, QStringLiteral("右邊界")},
            {d_.cell_gap_x_label, QStringLiteral("格內文字左右間隙")},
            {d_.Label55, QStringLiteral("橫式信封請逆時針轉90度放進列表機")},
            {d_.combobox_sel_label_1, QStringLiteral("快選1")},
        };
        // Buttons and labels are read through their own text(). Any other kind leaves actual empty
        // and fails, because every expected caption here is non-empty.
        for (const auto& [w, text] : captions) {
            QString actual;
            if (auto* b = qobject_cast<QAbstractButton*>(w)) actual = b->text();
            else if (auto* l = qobject_cast<QLabel*>(w)) actual = l->text();
            QCOMPARE(actual, text);
        }
        // BitBtn3 splits its caption over lines. The newlines are removed before comparing, and
        // the next check makes sure at least one is there.
        QCOMPARE(d_.BitBtn3->text().remove(QLatin1Char('\n')), QStringLiteral("讀檔"));
        QVERIFY(d_.BitBtn3->text().contains(QLatin1Char('\n')));
    }

    // The form is shown and the test waits until it is exposed, so isVisible reflects the real
    // state. isHidden, by contrast, is true only for widgets hidden explicitly.
    void hiddenInTheDesign() {
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_));
        d_.password_win->hide();
        // The map buttons of all 30 fields start explicitly hidden.
        for (int n = 1; n <= 30; ++n) QVERIFY(d_.Brow_map[n]->isHidden());
        QVERIFY(d_.data_items->isHidden());
        QVERIFY(d_.Gauge1->isHidden());
        QVERIFY(d_.ProgressBar1->isHidden());
        // ProgressBar1 is limited to 3 pixels in height, and Gauge1 is 90 pixels wide with a range
        // ending at 100.
        QCOMPARE(d_.ProgressBar1->maximumHeight(), 3);
        QCOMPARE(d_.Gauge1->width(), 90);
        QCOMPARE(d_.Gauge1->maximum(), 100);
        // The browse view is showing, so its last field edit is visible once the form is exposed.
        QVERIFY(d_.Brow_Edit[30]->isVisible());
        QVERIFY(!d_.Setup_Edit[1]->isVisible());  // the setup view waits behind the browse view
        // The fixed sizes of the print panels are read while the form is shown.
        QCOMPARE(d_.print_prg->height(), 296);
        QCOMPARE(d_.right_fastreport->width(), 400);
        form_->hide();
    }

    // The create and edit views hold cell 3 against the right edge once the
    // field layout fixes the cell widths; browse and setup lay them from the left.
    void fixedCellWidthsLayFromTheLeftOrHoldCellThreeRight() {
        // The create view is swapped in for the browse view on the same shown form. These
        // visibility and width changes are left in place when the test ends.
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_));
        d_.Brow->hide();
        d_.Create->show();
        // Each cell gets a third of the project panel's width minus 10. For example, a 900-pixel
        // panel gives w=300 and cells fixed at 290.
        const int w = d_.project_panel->width() / 3;
        for (int n : {1, 2, 3}) {
            d_.Create_L_cell[n]->setFixedWidth(w - 10);
        }
        // Layout runs through the event loop, so QTRY_COMPARE waits for it. QRect::right() is
        // x+width-1, so on the create view cell 3 ends on the row's last pixel.
        QTRY_COMPARE(d_.Create_L_cell[3]->geometry().right(), d_.Create_L[1]->width() - 1);
        // On the create view, cell 1 still starts at the row's left edge.
        QCOMPARE(d_.Create_L_cell[1]->x(), 0);
        d_.Create->hide();
        d_.Brow->show();
        for (int n : {1, 2, 3}) d_.Brow_L_cell[n]->setFixedWidth(w - 10);
        // On the browse view the cells pack from the left with no gap. With 290-pixel cells, cell
        // 3 starts at x=580.
        QTRY_COMPARE(d_.Brow_L_cell[3]->x(), 2 * (w - 10));
        form_->hide();
    }
};

}  // namespace

// Creates the application object and runs the slots of DesignTest in declaration order.
QTEST_MAIN(DesignTest)
#include "test_design.moc"
