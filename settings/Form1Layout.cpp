// The main window's field layout (cells, captions, grid columns and header,
// tab order, visibility) and the setup view's switches, name boxes, style
// list, row selection and quick-pick lists.

#include "app/Form1.h"

#include "app/Dialogs.h"
#include "app/Globals.h"
#include "app/StyleLayer.h"
#include "records/BrowseModel.h"
#include "settings/core/FieldLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTableView>

#include <map>
#include <vector>

namespace morvane {

// Each switch and name box is connected once, and every handler runs inside guarded. Switch n is
// captured by value, so each connection reaches its own handler: 1 and 2 have dedicated ones, and
// 3 onward go to Setup_CheckBox_nClick(n).
void TForm1::wireLayout() {
    for (int n = 1; n <= kFieldCount; ++n) {
        connect(Setup_CheckBox[size_t(n)], &QCheckBox::toggled, this, [this, n] {
            guarded([&] {
                if (n == 1)
                    Setup_CheckBox_1Click();
                else if (n == 2)
                    Setup_CheckBox_2Click();
                else
                    Setup_CheckBox_nClick(n);
            });
        });
        // Every name box, 21 and 23 included, renames at once.
        connect(Setup_Edit[size_t(n)], &QLineEdit::textChanged, this, [this] { guarded([this] { Setup_Edit_1Change(); }); });
    }
    // The note and picture name boxes share the field boxes' rename handler, so any rename redoes
    // every caption and the grid header together.
    connect(Setup_Memo_Edit, &QLineEdit::textChanged, this, [this] { guarded([this] { Setup_Edit_1Change(); }); });
    connect(Setup_Image_Edit, &QLineEdit::textChanged, this, [this] { guarded([this] { Setup_Edit_1Change(); }); });
    connect(Setup_Memo_CheckBox, &QCheckBox::toggled, this, [this] { guarded([this] { Setup_Memo_CheckBoxClick(); }); });
    connect(Setup_Image_CheckBox, &QCheckBox::toggled, this, [this] { guarded([this] { Setup_Image_CheckBoxClick(); }); });
    connect(r_select, &QCheckBox::toggled, this, [this] { guarded([this] { r_selectClick(); }); });
    // Both quick-pick memos share one handler, which refills both lists at once and then saves the
    // settings.
    for (QPlainTextEdit* memo : {combobox_sel_memo_1, combobox_sel_memo_2})
        connect(memo, &QPlainTextEdit::textChanged, this, [this] { guarded([this] { combobox_sel_memo_1Change(); }); });
}

// ---- field layout -----------------------------------------------------------

void TForm1::LayoutFieldRows() {
    // Each row of three cells shares a third of the panel's width, and RowCellWidths splits it by
    // which of the row's three switches are on.
    const int w = project_panel->width() / 3;
    // Fields count from 1, so slot 0 stays unused.
    std::array<int, 31> widths{};
    for (int r = 1; r <= kFieldRows; ++r) {
        // Row r covers fields 3r-2 to 3r. For example, row 2 holds fields 4, 5 and 6, and row 10
        // holds 28, 29 and 30.
        const int first = 3 * r - 2;
        const auto row = RowCellWidths(Setup_CheckBox[size_t(first)]->isChecked(),
                                       Setup_CheckBox[size_t(first + 1)]->isChecked(),
                                       Setup_CheckBox[size_t(first + 2)]->isChecked(), w);
        for (int c = 0; c < 3; ++c) {
            widths[size_t(first + c)] = row[size_t(c)];
            Brow_L_cell[size_t(first + c)]->setFixedWidth(row[size_t(c)]);
        }
    }
    // The create and edit cells copy the widths worked out for the browse cells, so all three
    // views line up.
    for (int n = 1; n <= kFieldCount; ++n) {
        Create_L_cell[size_t(n)]->setFixedWidth(widths[size_t(n)]);
        Edit_L_cell[size_t(n)]->setFixedWidth(widths[size_t(n)]);
    }
}

void TForm1::ApplyColumnWidths() {
    // Only columns that exist both in the model and within kGridColumns are touched.
    const int cols = std::min(kGridColumns, grid_model->columnCount());
    for (int c = 0; c < cols; ++c) {
        // Grid column c shows field c+1. Columns from kKeyColumn onward are always hidden, and a
        // negative stored width hides a column too. A zero width, which a switched-off field gets,
        // leaves the column shown but zero wide.
        const int w = c >= kKeyColumn ? -1 : column_widths[size_t(c)];
        if (w < 0) {
            if (!StringGrid1->isColumnHidden(c)) StringGrid1->setColumnHidden(c, true);
            continue;
        }
        // Each setter runs only when the state or width differs, so calling this again changes
        // nothing already in place.
        if (StringGrid1->isColumnHidden(c)) StringGrid1->setColumnHidden(c, false);
        if (StringGrid1->columnWidth(c) != w) StringGrid1->setColumnWidth(c, w);
    }
}

// A field caption keeps its cell's width: a name too long for the caption's
// own size is drawn smaller rather than cut at both ends.
static void setFieldCaption(QLabel* label, const QString& caption) {
    constexpr int kCaptionPixels = 19;
    label->setText(caption);
    const QMargins m = label->contentsMargins();
    // The room is the label's maximum width less its contents margins and its own margin on both
    // sides.
    const int room = label->maximumWidth() - m.left() - m.right() - 2 * label->margin();
    QFont font = label->font();
    const int size = FittingPixelSize(font, caption, room, kCaptionPixels);
    // The font is replaced only when the fitting size differs from the current one.
    if (font.pixelSize() != size) {
        font.setPixelSize(size);
        label->setFont(font);
    }
}

void TForm1::UpdateFieldCaptions() {
    for (int n = 1; n <= kFieldCount; ++n) {
        const QString name = Setup_Edit[size_t(n)]->text();
        // Every field's name goes through FieldCaption to its browse, create and edit labels. The
        // note and picture labels below take their box text unchanged.
        const QString caption = FieldCaption(name);
        for (QLabel* label : {Brow_Label[size_t(n)], Create_Label[size_t(n)], Edit_Label[size_t(n)]})
            setFieldCaption(label, caption);
        // Fields 1 and 2 also name the quick filter boxes and the quick-pick headings.
        if (n <= 2) {
            (n == 1 ? q_label_1 : q_label_2)->setText(QuickFilterCaption(name));
            (n == 1 ? combobox_sel_label_1 : combobox_sel_label_2)->setText(QuickPickHeading(name));
        }
    }
    const QString note = Setup_Memo_Edit->text();
    for (QLabel* l : {Brow_Memo_label, Create_Memo_label, Edit_Memo_label}) l->setText(note);
    const QString picture = Setup_Image_Edit->text();
    for (QLabel* l : {Brow_Image_label, Create_Image_label, Edit_Image_label}) l->setText(picture);
    UpdateMapButtons();
}

void TForm1::UpdateGridHeader() {
    QStringList captions;
    captions.reserve(31);
    // The header holds thirty field names, then the note name: 31 captions in grid column order.
    for (int n = 1; n <= kFieldCount; ++n) captions << Setup_Edit[size_t(n)]->text();
    captions << Setup_Memo_Edit->text();
    grid_model->setHeaderCaptions(captions);
}

void TForm1::HideUncheckedColumns() {
    std::array<bool, 31> on{};
    // The switches are indexed by field number, with slot 0 unused. HideUncheckedEntries works on
    // column_widths together with the note switch.
    for (int n = 1; n <= kFieldCount; ++n) on[size_t(n)] = Setup_CheckBox[size_t(n)]->isChecked();
    HideUncheckedEntries(column_widths, on, Setup_Memo_CheckBox->isChecked());
}

namespace {

// A parent's tab list as built: its child widgets in creation order.
std::vector<QWidget*> tabChildren(QWidget* parent) {
    std::vector<QWidget*> out;
    for (QObject* o : parent->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) out.push_back(w);
    return out;
}

using TabLists = std::map<QWidget*, std::vector<QWidget*>>;

// Puts `child` at `position` of its parent's tab list.
void setTabPosition(TabLists& lists, QWidget* child, int position) {
    if (!child || !child->parentWidget()) return;
    QWidget* parent = child->parentWidget();
    auto it = lists.find(parent);
    // A parent's list is built from creation order the first time one of its children moves. Later
    // moves in the same pass work on that list, so the order of setTabPosition calls decides the
    // final order.
    if (it == lists.end()) it = lists.emplace(parent, tabChildren(parent)).first;
    MoveTabPosition(it->second, child, position);
}

// The controls Tab walks through inside `parent`, in tab-list order.
void collectTabWalk(const TabLists& lists, QWidget* parent, std::vector<QWidget*>& out) {
    auto it = lists.find(parent);
    // A parent whose children were never moved keeps creation order.
    const std::vector<QWidget*> children = it != lists.end() ? it->second : tabChildren(parent);
    for (QWidget* w : children) {
        // A control that takes Tab focus ends the descent. Anything else is opened up, so a
        // frame's controls take the frame's place in the walk.
        if (w->focusPolicy() & Qt::TabFocus)
            out.push_back(w);
        else
            collectTabWalk(lists, w, out);
    }
}

}  // namespace

void TForm1::SetTabOrders() {
    TabLists lists;
    struct View {
        QFrame* panel;
        std::array<QFrame*, 11>* rows;
        std::array<QFrame*, 31>* cells;
    };
    const View views[] = {{Brow, &Brow_L, &Brow_L_cell},
                          {Create, &Create_L, &Create_L_cell},
                          {Edit, &Edit_L, &Edit_L_cell},
                          {Setup, &Setup_L, &Setup_L_cell}};
    for (const View& v : views) {
        for (int r = 1; r <= kFieldRows; ++r) {
            // On the browse view row 10 goes behind the keyword search row.
            const int position = (v.panel == Brow && r == kFieldRows) ? kFieldRows : r - 1;
            setTabPosition(lists, (*v.rows)[size_t(r)], position);
            // Cells are numbered row by row: in row 3, cell c=2 is cell 8.
            for (int c = 1; c <= 3; ++c) setTabPosition(lists, (*v.cells)[size_t(3 * (r - 1) + c)], c - 1);
        }
    }
    for (int n = 1; n <= kFieldCount; ++n) {
        // Each field's editor goes first inside its cell.
        setTabPosition(lists, Brow_Edit[size_t(n)], 0);
        setTabPosition(lists, Setup_Edit[size_t(n)], 0);
        // Fields 1 and 2 are edited in combo boxes, the quick-pick lists, not in the Create_Edit
        // and Edit_Edit arrays.
        QWidget* create = n == 1 ? Create_Edit_1 : n == 2 ? Create_Edit_2 : static_cast<QWidget*>(Create_Edit[size_t(n)]);
        QWidget* edit = n == 1 ? Edit_Edit_1 : n == 2 ? Edit_Edit_2 : static_cast<QWidget*>(Edit_Edit[size_t(n)]);
        setTabPosition(lists, create, 0);
        setTabPosition(lists, edit, 0);
    }
    // The browse memo goes at 11, after row 10 at 10. On the create and edit views, rows take 0 to
    // 9 and the memo follows at 10.
    setTabPosition(lists, Brow_Memo, 11);
    setTabPosition(lists, Create_Memo, 10);
    setTabPosition(lists, Edit_Memo, 10);

    // Tab then walks each view in that order.
    for (const View& v : views) {
        std::vector<QWidget*> walk;
        collectTabWalk(lists, v.panel, walk);
        // Consecutive controls are chained pairwise. A walk with fewer than two controls sets no
        // order.
        for (size_t i = 1; i < walk.size(); ++i) QWidget::setTabOrder(walk[i - 1], walk[i]);
    }
}

void TForm1::ApplyFieldVisibility() {
    // Until the form is activated nothing is shown or hidden.
    if (!form_activated) return;
    for (int n = 1; n <= kFieldCount; ++n) {
        const bool on = Setup_CheckBox[size_t(n)]->isChecked();
        Brow_L_cell[size_t(n)]->setVisible(on);
        Create_L_cell[size_t(n)]->setVisible(on);
        Edit_L_cell[size_t(n)]->setVisible(on);
    }
    const bool note = Setup_Memo_CheckBox->isChecked();
    for (QFrame* p : {Brow_Memo_panel, Create_Memo_panel, Edit_Memo_panel}) p->setVisible(note);
    const bool picture = Setup_Image_CheckBox->isChecked();
    for (QFrame* p : {Brow_Image_panel, Create_Image_panel, Edit_Image_panel}) p->setVisible(picture);
    // Captions and header first, then the cell widths from the switches, then the grid's column
    // widths.
    UpdateFieldCaptions();
    UpdateGridHeader();
    LayoutFieldRows();
    ApplyColumnWidths();
}

// ---- setup view -------------------------------------------------------------

void TForm1::Setup_CheckBox_nClick(int n) {
    // Switches 1 and 2 have their own handlers, and numbers outside 3 to kFieldCount are ignored.
    if (!form_activated || n < 3 || n > kFieldCount) return;
    const bool on = Setup_CheckBox[size_t(n)]->isChecked();
    Brow_L_cell[size_t(n)]->setVisible(on);
    Create_L_cell[size_t(n)]->setVisible(on);
    Edit_L_cell[size_t(n)]->setVisible(on);
    // Switched off the column is zero wide; switched on it starts afresh at 64.
    column_widths[size_t(n - 1)] = on ? 64 : 0;
    UpdateFieldCaptions();
    UpdateGridHeader();
    LayoutFieldRows();
    ApplyColumnWidths();
}

void TForm1::Setup_Memo_CheckBoxClick() {
    if (!form_activated) return;
    const bool on = Setup_Memo_CheckBox->isChecked();
    for (QFrame* p : {Brow_Memo_panel, Create_Memo_panel, Edit_Memo_panel}) p->setVisible(on);
    UpdateFieldCaptions();
    UpdateGridHeader();
    LayoutFieldRows();
    ApplyColumnWidths();
}

void TForm1::Setup_Image_CheckBoxClick() {
    if (!form_activated) return;
    const bool on = Setup_Image_CheckBox->isChecked();
    for (QFrame* p : {Brow_Image_panel, Create_Image_panel, Edit_Image_panel}) p->setVisible(on);
    UpdateFieldCaptions();
    UpdateGridHeader();
    LayoutFieldRows();
    ApplyColumnWidths();
}

void TForm1::Setup_Edit_1Change() {
    // A rename changes no visibility or width, so only the captions and the header are redone.
    UpdateFieldCaptions();
    UpdateGridHeader();
}

void TForm1::r_selectClick() {
    const bool rows = r_select->isChecked();
    StringGrid1->setSelectionBehavior(rows ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    // The current cell is selected again under the new behaviour; the record stays.
    const QModelIndex current = StringGrid1->currentIndex();
    StringGrid1->clearSelection();
    // In row mode ClearAndSelect with Rows selects the whole row; otherwise only the current cell
    // is selected.
    if (current.isValid())
        StringGrid1->selectionModel()->setCurrentIndex(
            current, QItemSelectionModel::ClearAndSelect | (rows ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate));
}

void TForm1::FillStyleNames() {
    // Filling the list neither applies a style nor changes the box's text.
    const QSignalBlocker block(style_name);
    const QString text = style_name->currentText();
    QStringList names = StyleLayer::styleNames();
    // Names are sorted case-insensitively in locale order. Names equal apart from letter case fall
    // back to plain comparison, so their order is fixed.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = QString::localeAwareCompare(a.toLower(), b.toLower());
        return c != 0 ? c < 0 : a < b;
    });
    style_name->clear();
    style_name->addItems(names);
    // When the old text is not among the names, findText gives -1 and no item is selected. The
    // edit text is then put back.
    style_name->setCurrentIndex(style_name->findText(text));
    style_name->setEditText(text);
}

void TForm1::combobox_sel_memo_1Change() {
    ApplyQuickSelectLists();
    // While is_loading is set, the lists are refilled but nothing is saved.
    if (!is_loading) SaveSettings(program_folder + QStringLiteral("setup.ini"));
}

void TForm1::ApplyQuickSelectLists() {
    const QStringList lists[2] = {TextLines(combobox_sel_memo_1->toPlainText()),
                                  TextLines(combobox_sel_memo_2->toPlainText())};
    // List 1 feeds the first quick filter box and the field 1 pickers on the create and edit
    // views. List 2 does the same for field 2.
    const std::array<QComboBox*, 3> combos[2] = {{q_combox_1, Create_Edit_1, Edit_Edit_1},
                                                 {q_combox_2, Create_Edit_2, Edit_Edit_2}};
    for (int i = 0; i < 2; ++i) {
        for (QComboBox* combo : combos[i]) {
            // New items select nothing and fire no handler; the box starts empty.
            const QSignalBlocker block(combo);
            combo->clear();
            combo->addItems(lists[i]);
            combo->setCurrentIndex(-1);
            // Editable boxes also get their edit text cleared, since clearing the items alone can
            // leave text in the edit.
            if (combo->isEditable()) combo->setEditText(QString());
        }
    }
}

}  // namespace morvane
