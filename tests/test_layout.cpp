// The field layout and the setup view: cell widths, captions, the grid's
// header and hidden columns, tab walk, visibility at activation, the field,
// note and picture switches, quick-pick lists and the style list.

#include "TestSupport.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "app/StyleLayer.h"
#include "records/BrowseModel.h"
#include "settings/core/FieldLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using namespace morvane;

namespace {

// Returns every item text in order, apart from the current text, so that whole lists can be
// compared.
QStringList items(QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
}

// The controls Tab visits inside `view`, starting from `from`.
QStringList tabWalk(QWidget* view, QWidget* from, int steps) {
    QStringList out;
    QWidget* w = from;
    // The walk stops on returning to from, after steps matches, or at 2000 steps if the chain
    // never comes back round.
    for (int i = 0; i < 2000 && out.size() < steps; ++i) {
        // Counts a widget only when Tab would stop on it inside view: it takes Tab focus, is
        // enabled, is visible relative to view (so view need not be on screen) and has no focus
        // proxy.
        if (view->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(view) &&
            !w->focusProxy())
            out << w->objectName();
        w = w->nextInFocusChain();
        if (w == from) break;
    }
    return out;
}

}  // namespace

class LayoutTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each slot and resets the global style to "Windows", so a style picked in one slot
    // does not reach the next, which expects "Windows".
    void cleanup() { StyleLayer::setStyle(QStringLiteral("Windows"), false); }

    // Three fields share a row: row = (field + 2) / 3 and cell = (field - 1) % 3 + 1. For example,
    // field 26 gives 28 / 3 = 9 and 25 % 3 + 1 = 2.
    void fieldPlaces_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("cell");
        QTest::newRow("1") << 1 << 1 << 1;
        QTest::newRow("3") << 3 << 1 << 3;
        QTest::newRow("4") << 4 << 2 << 1;
        QTest::newRow("26") << 26 << 9 << 2;
        QTest::newRow("29") << 29 << 10 << 2;
        QTest::newRow("30") << 30 << 10 << 3;
    }
    void fieldPlaces() {
        QFETCH(int, field);
        QFETCH(int, row);
        QFETCH(int, cell);
        QCOMPARE(FieldPlaceOf(field).row, row);
        QCOMPARE(FieldPlaceOf(field).cell, cell);
    }

    // An off cell keeps w, and its width goes to the on cell beside it, the left one when both
    // neighbours are on. With one cell on, that cell takes 3w; with none on, all stay w. "on off
    // on" gives a = 196 + 196 = 392.
    void rowWidthsAt590_data() {
        QTest::addColumn<bool>("a");
        QTest::addColumn<bool>("b");
        QTest::addColumn<bool>("c");
        QTest::addColumn<QList<int>>("widths");
        // w = 590 / 3 = 196
        QTest::newRow("on on on") << true << true << true << QList<int>{196, 196, 196};
        QTest::newRow("off off on") << false << false << true << QList<int>{196, 196, 588};
        QTest::newRow("off on off") << false << true << false << QList<int>{196, 588, 196};
        QTest::newRow("off on on") << false << true << true << QList<int>{196, 392, 196};
        QTest::newRow("on off off") << true << false << false << QList<int>{588, 196, 196};
        QTest::newRow("on off on") << true << false << true << QList<int>{392, 196, 196};
        QTest::newRow("on on off") << true << true << false << QList<int>{196, 392, 196};
        QTest::newRow("off off off") << false << false << false << QList<int>{196, 196, 196};
    }
    void rowWidthsAt590() {
        QFETCH(bool, a);
        QFETCH(bool, b);
        QFETCH(bool, c);
        QFETCH(QList<int>, widths);
        // RowCellWidths takes the three switches and w and returns the widths at indices 0 to 2.
        const auto table = RowCellWidths(a, b, c, 196);
        QCOMPARE((QList<int>{table[0], table[1], table[2]}), widths);

        // The same on the three views of a window whose panel is 590 wide;
        // row 1 too, whose switches the user cannot change but a file can.
        ScriptedDialogs dlg;
        ProgramFolder dir;
        TForm1 form(dir.path());
        for (int row : {1, 7}) {
            // Fields are numbered from 1: row 1 covers fields 1 to 3 and row 7 covers fields 19 to
            // 21.
            const int first = 3 * row - 2;
            form.Setup_CheckBox[size_t(first)]->setChecked(a);
            form.Setup_CheckBox[size_t(first + 1)]->setChecked(b);
            form.Setup_CheckBox[size_t(first + 2)]->setChecked(c);
        }
        // A panel 590 wide gives the w of 196 used in the table, and LayoutFieldRows applies the
        // switches without any activation.
        form.project_panel->resize(590, 600);
        form.LayoutFieldRows();
        for (int row : {1, 7}) {
            for (int k = 0; k < 3; ++k) {
                const size_t n = size_t(3 * row - 2 + k);
                // The minimum and maximum are both set, so the cell is fixed at exactly that
                // width.
                QCOMPARE(form.Brow_L_cell[n]->maximumWidth(), widths[k]);
                QCOMPARE(form.Brow_L_cell[n]->minimumWidth(), widths[k]);
                QCOMPARE(form.Create_L_cell[n]->maximumWidth(), widths[k]);
                QCOMPARE(form.Edit_L_cell[n]->maximumWidth(), widths[k]);
            }
        }
        QCOMPARE(form.Brow_L_cell[4]->maximumWidth(), 196);  // untouched rows: w each
        QVERIFY(form.Setup_L_cell[1]->maximumWidth() > 10000);  // the setup view is not laid out here
    }

    // Lines split at LF or CRLF, empty lines in between are kept, and one final break adds no
    // line. So "\n" gives one empty line while "" gives none.
    void textLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("empty line between") << "甲\n\n乙" << QStringList{"甲", "", "乙"};
        QTest::newRow("final line break") << "甲\r\n乙\r\n" << QStringList{"甲", "乙"};
        QTest::newRow("one empty line") << "\n" << QStringList{""};
    }
    void textLines() {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(TextLines(text), lines);
    }

    // Each field name appears on the three field labels with U+3000 added, on q_label with a plain
    // blank, on combobox_sel_label with " <快選>", and bare in grid header column field - 1.
    void captionsHeaderAndQuickPickHeadings() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        TForm1 form(dir.path());
        // Before any edit, each caption is the default name "項目" followed by the field number.
        QCOMPARE(form.Brow_Label[7]->text(), QStringLiteral("項目7\u3000"));
        QCOMPARE(form.combobox_sel_label_2->text(), QStringLiteral("項目2 <快選>"));

        // Editing the name in the setup view updates every caption at once, with no save or
        // activation.
        form.Setup_Edit[1]->setText(QStringLiteral("姓名"));
        QCOMPARE(form.Brow_Label[1]->text(), QStringLiteral("姓名\u3000"));
        QCOMPARE(form.Create_Label[1]->text(), QStringLiteral("姓名\u3000"));
        QCOMPARE(form.Edit_Label[1]->text(), QStringLiteral("姓名\u3000"));
        QCOMPARE(form.q_label_1->text(), QStringLiteral("姓名 "));
        QCOMPARE(form.combobox_sel_label_1->text(), QStringLiteral("姓名 <快選>"));
        QCOMPARE(form.grid_model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("姓名"));

        // An empty name: the ideographic space alone, an empty header cell.
        form.Setup_Edit[2]->setText(QString());
        QCOMPARE(form.Brow_Label[2]->text(), QStringLiteral("\u3000"));
        QCOMPARE(form.q_label_2->text(), QStringLiteral(" "));
        QCOMPARE(form.combobox_sel_label_2->text(), QStringLiteral(" <快選>"));
        QCOMPARE(form.grid_model->headerData(1, Qt::Horizontal).toString(), QString());

        // Fields 21 and 23 rename at once like the others.
        for (int n : {21, 23}) {
            form.Setup_Edit[size_t(n)]->setText(QStringLiteral("欄%1").arg(n));
            QCOMPARE(form.Edit_Label[size_t(n)]->text(), QStringLiteral("欄%1\u3000").arg(n));
            QCOMPARE(form.grid_model->headerData(n - 1, Qt::Horizontal).toString(), QStringLiteral("欄%1").arg(n));
        }
        // The note name goes unchanged to its three labels and to header column 30, which follows
        // the 30 field columns.
        form.Setup_Memo_Edit->setText(QStringLiteral("附註"));
        for (QLabel* l : {form.Brow_Memo_label, form.Create_Memo_label, form.Edit_Memo_label})
            QCOMPARE(l->text(), QStringLiteral("附註"));
        QCOMPARE(form.grid_model->headerData(30, Qt::Horizontal).toString(), QStringLiteral("附註"));
        form.Setup_Image_Edit->setText(QStringLiteral("照片"));
        for (QLabel* l : {form.Brow_Image_label, form.Create_Image_label, form.Edit_Image_label})
            QCOMPARE(l->text(), QStringLiteral("照片"));
    }

    void captionsShrinkToFitTheirCell_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("name");
        QTest::newRow("short default name") << 9 << QStringLiteral("項目9");
        QTest::newRow("two-digit default name") << 10 << QStringLiteral("項目10");
        QTest::newRow("last default name") << 30 << QStringLiteral("項目30");
        QTest::newRow("four-character name") << 4 << QStringLiteral("客戶名稱");
        QTest::newRow("long latin name") << 5 << QStringLiteral("Telephone");
    }
    // Each label's text is the name plus U+3000. The font stays bold and no larger than 19 pixels,
    // and is made small enough that the text fits in a content width of at most 70.
    void captionsShrinkToFitTheirCell() {
        QFETCH(int, field);
        QFETCH(QString, name);
        ScriptedDialogs dlg;
        ProgramFolder dir;
        TForm1 form(dir.path());
        form.Setup_Edit[size_t(field)]->setText(name);
        for (QLabel* l : {form.Brow_Label[size_t(field)], form.Create_Label[size_t(field)],
                          form.Edit_Label[size_t(field)]}) {
            QCOMPARE(l->text(), name + QChar(0x3000));
            const int room = l->contentsRect().width();
            QVERIFY(room > 0 && room <= 70);
            QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= room, qPrintable(name));
            QVERIFY(l->font().pixelSize() <= 19);
            QVERIFY(l->font().bold());
        }
        // A name that fits keeps the full size, also after a long one.
        form.Setup_Edit[size_t(field)]->setText(QStringLiteral("名"));
        // 19 is the full size, so a short name restores it even after a long name shrank the font.
        QCOMPARE(form.Edit_Label[size_t(field)]->font().pixelSize(), 19);
    }

    void fieldSwitchOffAndOn() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        TForm1 form(dir.path());
        // Column index is field - 1, and each field column starts at 64 wide.
        form.column_widths = DefaultColumnWidths();
        form.ApplyColumnWidths();
        // Switches 1 and 2 are disabled, so the user cannot turn those fields off.
        QVERIFY(!form.Setup_CheckBox[1]->isEnabled());
        QVERIFY(!form.Setup_CheckBox[2]->isEnabled());
        QVERIFY(form.Setup_CheckBox[3]->isEnabled());

        // Before the first activation a switch changes nothing but itself.
        form.Setup_CheckBox[5]->setChecked(false);
        QVERIFY(!form.Brow_L_cell[5]->isHidden());
        QCOMPARE(form.column_widths[4], 64);

        form.FormActivate();  // applies it
        // Field 5 is hidden on the three record views but stays in the setup view, where its
        // switch lives.
        for (auto* cells : {&form.Brow_L_cell, &form.Create_L_cell, &form.Edit_L_cell}) QVERIFY((*cells)[5]->isHidden());
        QVERIFY(!form.Setup_L_cell[5]->isHidden());
        // Field 5 is cell 2 of row 2. As in "on off on", its width goes to cell 4, which becomes
        // 2w, while cell 6 stays w.
        const int w = form.project_panel->width() / 3;
        QCOMPARE(form.Brow_L_cell[4]->maximumWidth(), 2 * w);
        QCOMPARE(form.Brow_L_cell[6]->maximumWidth(), w);

        // After activation, a switch acts at once: the cells show again and the column is 64 wide.
        form.Setup_CheckBox[5]->setChecked(true);
        QVERIFY(!form.Brow_L_cell[5]->isHidden());
        QCOMPARE(form.column_widths[4], 64);
        form.Setup_CheckBox[5]->setChecked(false);
        QCOMPARE(form.column_widths[4], 0);  // zero wide, not hidden
        QVERIFY(!form.StringGrid1->isColumnHidden(4));
        QCOMPARE(form.StringGrid1->columnWidth(4), 0);
        QVERIFY(form.Edit_L_cell[5]->isHidden());
        // Widening the column by hand is forgotten: switching the field back on resets the width
        // to 64.
        form.StringGrid1->setColumnWidth(4, 99);
        form.Setup_CheckBox[5]->setChecked(true);
        QCOMPARE(form.StringGrid1->columnWidth(4), 64);  // back at 64, the earlier width forgotten

        // Fields 1 and 2 cannot be switched here, but a stored "off" hides them like any other.
        form.Setup_CheckBox[1]->setChecked(false);
        // Unlike field 5, field 1's column width stays 64 when its switch goes off.
        QCOMPARE(form.column_widths[0], 64);
        // Field 1 is hidden and, as in "off on on", field 2 takes 2w.
        form.ApplyFieldVisibility();
        QVERIFY(form.Brow_L_cell[1]->isHidden());
        QCOMPARE(form.Brow_L_cell[2]->maximumWidth(), 2 * w);
    }

    void noteAndPictureSwitchesAndHiddenColumns() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        TForm1 form(dir.path());
        form.column_widths = DefaultColumnWidths();
        form.FormActivate();
        // The note switch hides the note panel on the three record views at once.
        form.Setup_Memo_CheckBox->setChecked(false);
        for (QFrame* p : {form.Brow_Memo_panel, form.Create_Memo_panel, form.Edit_Memo_panel}) QVERIFY(p->isHidden());
        QCOMPARE(form.column_widths[30], 128);  // the column only at the next HideUncheckedColumns
        form.Setup_Image_CheckBox->setChecked(false);
        for (QFrame* p : {form.Brow_Image_panel, form.Create_Image_panel, form.Edit_Image_panel}) QVERIFY(p->isHidden());

        form.Setup_CheckBox[8]->setChecked(false);
        form.column_widths[7] = 0;
        form.column_widths[9] = 150;
        // Unchecked field 8 (column 7) and the note (column 30) become -1. Column 9 keeps its
        // stored 150 because field 10 is on, and the 0 in column 7 is replaced by -1.
        form.HideUncheckedColumns();
        auto expected = DefaultColumnWidths();
        expected[7] = -1;
        expected[9] = 150;
        expected[30] = -1;
        QCOMPARE(form.column_widths, expected);
        // A width of -1 hides the column, unlike 0, which leaves it shown but zero wide.
        form.ApplyColumnWidths();
        QVERIFY(form.StringGrid1->isColumnHidden(7));
        QVERIFY(form.StringGrid1->isColumnHidden(30));
        // Switching the note on again leaves its column hidden.
        form.Setup_Memo_CheckBox->setChecked(true);
        QVERIFY(!form.Brow_Memo_panel->isHidden());
        QVERIFY(form.StringGrid1->isColumnHidden(30));
    }

    void tabWalk() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        TForm1 form(dir.path());
        form.Setup_CheckBox[4]->setChecked(false);  // a switch changes no tab order
        // The :: prefix calls the free helper, since this slot has the same name. Disabled
        // switches 1 and 2 are skipped by the enabled filter.
        QCOMPARE(::tabWalk(form.Setup, form.Setup_Edit[1], 7),
                 (QStringList{"Setup_Edit_1", "Setup_Edit_2", "Setup_Edit_3", "Setup_CheckBox_3", "Setup_Edit_4",
                              "Setup_CheckBox_4", "Setup_Edit_5"}));
        QCOMPARE(::tabWalk(form.Setup, form.Setup_Edit[30], 3),
                 (QStringList{"Setup_Edit_30", "Setup_CheckBox_30", "Setup_Memo_CheckBox"}));
        QCOMPARE(::tabWalk(form.Create, form.Create_Edit_1, 4),
                 (QStringList{"Create_Edit_1", "Create_Edit_2", "Create_Edit_3", "Create_Edit_4"}));
        QCOMPARE(::tabWalk(form.Edit, form.Edit_Edit[30], 2), (QStringList{"Edit_Edit_30", "Edit_Memo"}));
        // Browse: rows 1 to 9, the keyword search, row 10, then the note.
        QCOMPARE(::tabWalk(form.Brow, form.Brow_Edit[27], 8),
                 (QStringList{"Brow_Edit_27", "serach_name", "quick_search", "key_clr", "BitBtn1", "Brow_Edit_28",
                              "Brow_Edit_29", "Brow_Edit_30"}));
        QCOMPARE(::tabWalk(form.Brow, form.Brow_Edit[30], 2), (QStringList{"Brow_Edit_30", "Brow_Memo"}));
        // A shown map button comes right after its value box.
        form.Brow_map[4]->show();
        // The map button only joins the tab chain once SetTabOrders is called after it is shown.
        form.SetTabOrders();
        QCOMPARE(::tabWalk(form.Brow, form.Brow_Edit[4], 3), (QStringList{"Brow_Edit_4", "Brow_map_4", "Brow_Edit_5"}));
    }

    void quickPickListsFillTheSixComboBoxes() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        TForm1 form(dir.path());
        // The typed text is cleared when the list is filled, as the empty currentText below shows.
        form.Create_Edit_1->setEditText(QStringLiteral("typed"));
        // The empty middle line stays as an empty item, and the final break in the second list
        // adds none.
        form.combobox_sel_memo_1->setPlainText(QStringLiteral("台北\n\n高雄"));
        form.combobox_sel_memo_2->setPlainText(QStringLiteral("男\n女\n"));
        for (QComboBox* c : {form.q_combox_1, form.Create_Edit_1, form.Edit_Edit_1}) {
            QCOMPARE(items(c), (QStringList{"台北", "", "高雄"}));
            QCOMPARE(c->currentText(), QString());
        }
        for (QComboBox* c : {form.q_combox_2, form.Create_Edit_2, form.Edit_Edit_2})
            QCOMPARE(items(c), (QStringList{"男", "女"}));
        // Filling the lists raised no dialog.
        QVERIFY(dlg.messages.isEmpty());
        // Every change of a list saves the settings at once.
        QFile ini(dir.file(QStringLiteral("setup.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(ini.readAll());
        // The list is saved as comma text, with the empty item written as "".
        QVERIFY(written.contains(QStringLiteral("combobox_sel_memo_1_Lines_CommaText=台北,\"\",高雄\r\n")));
        QVERIFY(written.contains(QStringLiteral("combobox_sel_memo_2_Lines_CommaText=男,女\r\n")));
    }

    void styleListAndStyleChoice() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        TForm1 form(dir.path());
        QCOMPARE(StyleLayer::activeStyle(), QStringLiteral("Windows"));  // filling applied nothing
        // The style list holds as many names as StyleLayer::styleNames and is sorted without
        // regard to case.
        const QStringList names = items(form.style_name);
        QCOMPARE(names.size(), StyleLayer::styleNames().size());
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        QCOMPARE(names, sorted);
        QVERIFY(names.contains(QStringLiteral("Windows10 Dark")));

        form.style_name->setEditText(QStringLiteral("Midnight"));
        // Refilling the list leaves the typed text as it was.
        form.FillStyleNames();
        QCOMPARE(form.style_name->currentText(), QStringLiteral("Midnight"));  // the text is not set here

        // Choosing an item applies its style at once.
        form.style_name->setCurrentIndex(form.style_name->findText(QStringLiteral("Windows10 Dark")));
        QCOMPARE(StyleLayer::activeStyle(), QStringLiteral("Windows10 Dark"));
        // A typed name that matches no style is ignored.
        form.style_name->setEditText(QStringLiteral("No Such Style"));
        // Return on a typed name that matches no style leaves the active style unchanged and shows
        // no message.
        QTest::keyClick(form.style_name, Qt::Key_Return);
        QCOMPARE(StyleLayer::activeStyle(), QStringLiteral("Windows10 Dark"));
        QVERIFY(dlg.messages.isEmpty());
        form.style_name->setCurrentIndex(form.style_name->findText(QStringLiteral("Windows")));
        QCOMPARE(StyleLayer::activeStyle(), QStringLiteral("Windows"));
    }
};

// Builds a full application object, since the slots create widgets.
QTEST_MAIN(LayoutTest)
#include "test_layout.moc"
