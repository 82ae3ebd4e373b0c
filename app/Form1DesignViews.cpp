// The insides of the four view panels: ten rows of three field cells each,
// the note and picture band, and the controls of each view.

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ColorBox.h"
#include "app/Form1Design.h"
#include "app/Form1DesignKit.h"
#include "app/PictureBox.h"
#include "records/DbNavigator.h"

namespace morvane {

using namespace design;

namespace {

// Ten rows of three cells give fields 1 to 30, matching every `n <= 30` loop below; the row and
// cell arrays are sized 11 and 31 because they are indexed from 1, so slot 0 is never written
// here.
constexpr int kRows = 10;
// Every row gets this fixed height, so the ten rows take 330 pixels of the view column before any
// band placed under them.
constexpr int kRowHeight = 33;
// The caption is the same width in every cell, so the value boxes start at the same offset in each
// cell whatever the caption text.
constexpr int kCaptionWidth = 70;
constexpr int kMapButtonWidth = 25;

// Only the map buttons use this family; every other control keeps the family it inherits, because
// setPixelFont changes only size and weight.
const QString kUiFont = QStringLiteral("微軟正黑體");
// Navy is used for the record counter and purple for the no-picture text.
const QColor kNavy(0, 0, 128);
const QColor kPurple(128, 0, 128);

// Row r holds fields 3r-2, 3r-1, 3r; field n sits in cell ((n-1) mod 3)+1.
QString cellName(const char* view, int n) {
    // Worked example: n = 7 gives row 6/3+1 = 3 and cell 6%3+1 = 1, so with view "Brow" the name
    // is "Brow_L_3_1"; n = 30 gives row 10, cell 3.
    const int row = (n - 1) / 3 + 1;
    const int cell = (n - 1) % 3 + 1;
    // The chained arg calls fill %1, %2 and %3 in order: the view prefix, the row, then the cell.
    return QStringLiteral("%1_L_%2_%3").arg(QLatin1String(view)).arg(row).arg(cell);
}

// Pointers to the caller's arrays, which buildRows fills from index 1 upward.
struct FieldRows {
    std::array<QFrame*, 11>* rows;
    std::array<QFrame*, 31>* cells;
};

// Ten rows of three cells stacked from the top of `view`. On the browse and
// setup views the cells lie from the left; on the create and edit views cell 3
// is held against the right edge. Cells share the row equally until the field
// layout gives them fixed widths.
void buildRows(QWidget* view, QVBoxLayout* column, const char* prefix, bool thirdAtRight, FieldRows out) {
    // Rows are added to `column` in order 1 to 10, so row 1 sits at the top and anything the
    // caller adds to the column afterwards lands below row 10.
    for (int r = 1; r <= kRows; ++r) {
        QFrame* row = panel(view, QStringLiteral("%1_L_%2").arg(QLatin1String(prefix)).arg(r));
        // A fixed height keeps rows from growing with the view; spare height goes to the stretch
        // each builder adds at the end of its column.
        row->setFixedHeight(kRowHeight);
        auto* h = zeroMargins(new QHBoxLayout(row));
        for (int c = 1; c <= 3; ++c) {
            // This inverts cellName: r = 3 and c = 1 give n = 7, which cellName maps back to row
            // 3, cell 1.
            const int n = 3 * (r - 1) + c;
            QFrame* cell = panel(row, cellName(prefix, n));
            cell->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            // The zero-factor stretch sits between cell 2 and cell 3, so width the cells do not
            // take opens up before cell 3 and keeps it against the right edge.
            if (c == 3 && thirdAtRight) h->addStretch(0);
            h->addWidget(cell, 1);
            (*out.cells)[n] = cell;
        }
        // Without thirdAtRight the stretch follows cell 3 instead, so leftover width gathers at
        // the right and the cells stay packed from the left.
        if (!thirdAtRight) h->addStretch(0);
        (*out.rows)[r] = row;
        column->addWidget(row);
    }
}

// Each field cell gets a 1-pixel side margin, a 2-pixel top and bottom margin, and 2 pixels
// between its caption, value box and any button.
QHBoxLayout* cellLayout(QFrame* cell) {
    auto* h = new QHBoxLayout(cell);
    h->setContentsMargins(1, 2, 1, 2);
    h->setSpacing(2);
    return h;
}

// The caption of field n: its default name followed by an ideographic space.
QLabel* fieldCaption(QFrame* cell, const QString& name, int n, QHBoxLayout* h) {
    // The caption carries its own object name, so the program can find it by name and change its
    // text later.
    auto* l = make<QLabel>(cell, name);
    l->setText(QStringLiteral("項目%1\u3000").arg(n));
    l->setFixedWidth(kCaptionWidth);
    l->setAlignment(Qt::AlignCenter);
    // setPixelFont keeps the inherited family and changes only the size to 19 pixels and the
    // weight to bold.
    setPixelFont(l, 19, true);
    h->addWidget(l);
    return l;
}

// The frame is returned and its layout is written through `layout`; callers pass the address of a
// local pointer set to nullptr and add to it straight after, so the write here must happen before
// they use it.
QFrame* bar(QWidget* view, const QString& name, int height, QHBoxLayout** layout) {
    QFrame* f = panel(view, name);
    f->setFixedHeight(height);
    auto* h = new QHBoxLayout(f);
    h->setContentsMargins(4, 2, 4, 2);
    h->setSpacing(4);
    *layout = h;
    return f;
}

// When `into` is null the button is still created and parented, but it is placed in no layout.
QPushButton* button(QWidget* parent, const QString& name, const QString& text, QBoxLayout* into) {
    auto* b = make<QPushButton>(parent, name);
    b->setText(text);
    if (into) into->addWidget(b);
    return b;
}

// buildNoteBand fills these pointers; imageButtons is set only when buttons are asked for and
// otherwise stays null.
struct NoteBand {
    QFrame* memoPanel;
    QLabel* memoLabel;
    QPlainTextEdit* memo;
    QFrame* imagePanel;
    QLabel* imageLabel;
    PictureBox* image;
    QVBoxLayout* imageButtons;  // beside the picture, for the create and edit views
};

// The area behind a picture shows "無圖片" wherever the picture is hidden.
PictureBox* pictureArea(QWidget* parent, const QString& name, QBoxLayout* into) {
    // The label and the PictureBox share grid cell (0, 0); the picture, created after the label,
    // is stacked above it.
    auto* area = new QWidget(parent);
    auto* g = new QGridLayout(area);
    g->setContentsMargins(0, 0, 0, 0);
    auto* none = new QLabel(QStringLiteral("無圖片"), area);
    none->setAlignment(Qt::AlignCenter);
    setPixelFont(none, 12, true);
    setTextColour(none, kPurple);
    g->addWidget(none, 0, 0);
    auto* pic = make<PictureBox>(area, name);
    g->addWidget(pic, 0, 0);
    // Stretch factor 1 lets the area take all the height left under the image label.
    into->addWidget(area, 1);
    return pic;
}

// The note panel and the picture panel of the browse, create and edit views.
NoteBand buildNoteBand(QWidget* view, const char* prefix, int height, bool withButtons, QVBoxLayout* column) {
    const QString p = QString::fromLatin1(prefix);
    // Value-initialising with {} leaves imageButtons null when withButtons is false, so callers
    // can tell whether a button column exists.
    NoteBand b{};
    // The band itself is unnamed; only the panels inside it carry the prefix names.
    auto* band = panel(view);
    band->setFixedHeight(height);
    auto* h = new QHBoxLayout(band);
    h->setContentsMargins(2, 2, 2, 2);
    h->setSpacing(4);

    b.memoPanel = panel(band, p + QStringLiteral("_Memo_panel"));
    auto* mv = zeroMargins(new QVBoxLayout(b.memoPanel));
    b.memoLabel = make<QLabel>(b.memoPanel, p + QStringLiteral("_Memo_label"));
    b.memoLabel->setText(QStringLiteral("備註"));
    setPixelFont(b.memoLabel, 15, true);
    mv->addWidget(b.memoLabel);
    b.memo = make<QPlainTextEdit>(b.memoPanel, p + QStringLiteral("_Memo"));
    b.memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mv->addWidget(b.memo, 1);
    h->addWidget(b.memoPanel, 1);

    b.imagePanel = panel(band, p + QStringLiteral("_Image_panel"));
    // The wider width makes room for the button column beside the picture on the create and edit
    // views.
    b.imagePanel->setFixedWidth(withButtons ? 190 : 160);
    b.imagePanel->setFrameShape(QFrame::StyledPanel);
    // The outer row holds the picture column with stretch 1, and then the optional button column
    // at its right edge.
    auto* outer = zeroMargins(new QHBoxLayout(b.imagePanel));
    auto* iv = zeroMargins(new QVBoxLayout());
    outer->addLayout(iv, 1);
    b.imageLabel = make<QLabel>(b.imagePanel, p + QStringLiteral("_Image_label"));
    b.imageLabel->setText(QStringLiteral("圖片"));
    b.imageLabel->setAlignment(Qt::AlignCenter);
    setPixelFont(b.imageLabel, 15, true);
    iv->addWidget(b.imageLabel);
    b.image = pictureArea(b.imagePanel, p + QStringLiteral("_Image"), iv);
    if (withButtons) {
        // The button layout is created without a parent; addLayout below makes it a child of
        // `outer`.
        b.imageButtons = new QVBoxLayout();
        b.imageButtons->setContentsMargins(2, 2, 2, 2);
        b.imageButtons->setSpacing(4);
        outer->addLayout(b.imageButtons);
    }
    h->addWidget(b.imagePanel);
    // The band lands in the column directly after whatever the caller added before this call.
    column->addWidget(band);
    return b;
}

// A narrow button with one character on each of two lines.
QPushButton* twoLineButton(QWidget* parent, const QString& name, const QString& text, QBoxLayout* into) {
    auto* b = button(parent, name, text, into);
    // The text passed in holds a line break, so a fixed 28 by 52 size fits one character per line.
    b->setFixedSize(28, 52);
    return b;
}

// Zero margins and spacing let the rows and bands of a view touch its edges and one another.
QVBoxLayout* viewColumn(QFrame* view) {
    auto* v = zeroMargins(new QVBoxLayout(view));
    return v;
}

// The order of the column->addWidget calls sets the vertical order: the ten rows, the keyword
// search row, the note band, the status row, the quick filter, then a stretch.
void buildBrowse(Form1Design& d) {
    QFrame* view = d.Brow;
    auto* column = viewColumn(view);
    buildRows(view, column, "Brow", false, {&d.Brow_L, &d.Brow_L_cell});
    for (int n = 1; n <= 30; ++n) {
        // The cells were filled by buildRows just above, which must therefore run first.
        QFrame* cell = d.Brow_L_cell[n];
        auto* h = cellLayout(cell);
        d.Brow_Label[n] = fieldCaption(cell, nameN("Brow_Label_", n), n, h);
        auto* e = make<QLineEdit>(cell, nameN("Brow_Edit_", n));
        // Browse values are shown but cannot be typed into.
        e->setReadOnly(true);
        setPixelFont(e, 21, true);
        setTextColour(e, Qt::blue);
        h->addWidget(e, 1);
        d.Brow_Edit[n] = e;
        auto* map = make<QPushButton>(cell, nameN("Brow_map_", n));
        map->setText(QStringLiteral("地圖"));
        map->setFixedWidth(kMapButtonWidth);
        map->setFont(pixelFont(12, true, kUiFont));
        setTextColour(map, Qt::blue);
        // Tab focus only: the map button can be reached with the keyboard, but a mouse click does
        // not move focus to it.
        map->setFocusPolicy(Qt::TabFocus);
        // The map button starts hidden, and the value box beside it takes its width while it is
        // hidden.
        map->hide();
        h->addWidget(map);
        d.Brow_map[n] = map;
    }

    // Keyword search row, listed right after row 10.
    QHBoxLayout* qs = nullptr;
    d.quick_search_panel = bar(view, QStringLiteral("quick_search_panel"), 32, &qs);
    qs->addWidget(caption(d.quick_search_panel, QStringLiteral("關鍵字")));
    d.serach_name = make<QLineEdit>(d.quick_search_panel, QStringLiteral("serach_name"));
    qs->addWidget(d.serach_name, 1);
    d.quick_search = button(d.quick_search_panel, QStringLiteral("quick_search"), QStringLiteral("搜尋"), qs);
    d.key_clr = button(d.quick_search_panel, QStringLiteral("key_clr"), QStringLiteral("X"), qs);
    // The clear button is kept narrow because its text is a single character.
    d.key_clr->setFixedWidth(28);
    // A 16-pixel gap sets the red button apart from the search controls.
    qs->addSpacing(16);
    d.BitBtn1 = button(d.quick_search_panel, QStringLiteral("BitBtn1"), QStringLiteral("刪 除"), qs);
    setTextColour(d.BitBtn1, Qt::red);
    column->addWidget(d.quick_search_panel);

    // The browse band is 184 pixels high and has no button column, so nb.imageButtons stays null
    // here.
    NoteBand nb = buildNoteBand(view, "Brow", 184, false, column);
    d.Brow_Memo_panel = nb.memoPanel;
    d.Brow_Memo_label = nb.memoLabel;
    d.Brow_Memo = nb.memo;
    // The browse note is read-only, like the browse fields above it.
    d.Brow_Memo->setReadOnly(true);
    d.Brow_Image_panel = nb.imagePanel;
    d.Brow_Image_label = nb.imageLabel;
    d.Brow_Image = nb.image;

    // Status row: navigator, import and export, progress and the counter.
    QHBoxLayout* st = nullptr;
    d.Panel11 = bar(view, QStringLiteral("Panel11"), 30, &st);
    d.DBNavigator1 = make<DbNavigator>(d.Panel11, QStringLiteral("DBNavigator1"));
    st->addWidget(d.DBNavigator1);
    // Panel13 is an empty 8-pixel gap between the navigator and the import button.
    d.Panel13 = panel(d.Panel11, QStringLiteral("Panel13"));
    d.Panel13->setFixedWidth(8);
    st->addWidget(d.Panel13);
    d.imp_xlsx = button(d.Panel11, QStringLiteral("imp_xlsx"), QStringLiteral("匯入"), st);
    d.exp_xlsx = button(d.Panel11, QStringLiteral("exp_xlsx"), QStringLiteral("匯出"), st);
    d.Gauge1 = make<QProgressBar>(d.Panel11, QStringLiteral("Gauge1"));
    d.Gauge1->setFixedWidth(90);
    // The gauge runs from 0 to 100 and starts hidden at 0.
    d.Gauge1->setRange(0, 100);
    d.Gauge1->setValue(0);
    d.Gauge1->hide();
    st->addWidget(d.Gauge1);
    // This stretch pushes the record counter to the right end of the status row.
    st->addStretch(1);
    d.customer_count = make<QLabel>(d.Panel11, QStringLiteral("customer_count"));
    d.customer_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setPixelFont(d.customer_count, 15, false);
    setTextColour(d.customer_count, kNavy);
    st->addWidget(d.customer_count);
    column->addWidget(d.Panel11);

    // Quick filter on fields 1 and 2.
    QHBoxLayout* qf = nullptr;
    // Despite its name, q_s_combo is the bar frame that holds both filter combo boxes and the
    // clear button.
    d.q_s_combo = bar(view, QStringLiteral("q_s_combo"), 30, &qf);
    d.q_label_1 = make<QLabel>(d.q_s_combo, QStringLiteral("q_label_1"));
    d.q_label_1->setText(QStringLiteral("項目1 "));
    qf->addWidget(d.q_label_1);
    d.q_combox_1 = make<QComboBox>(d.q_s_combo, QStringLiteral("q_combox_1"));
    d.q_combox_1->setMinimumWidth(140);
    qf->addWidget(d.q_combox_1, 1);
    d.q_label_2 = make<QLabel>(d.q_s_combo, QStringLiteral("q_label_2"));
    d.q_label_2->setText(QStringLiteral("項目2 "));
    qf->addWidget(d.q_label_2);
    d.q_combox_2 = make<QComboBox>(d.q_s_combo, QStringLiteral("q_combox_2"));
    d.q_combox_2->setMinimumWidth(140);
    qf->addWidget(d.q_combox_2, 1);
    d.q_combox_clear = button(d.q_s_combo, QStringLiteral("q_combox_clear"), QStringLiteral("清 除"), qf);
    column->addWidget(d.q_s_combo);
    // The final stretch takes spare height so the fixed-height rows and bars stay packed at the
    // top of the view.
    column->addStretch(1);
}

// Create and edit share one arrangement: fields 1 and 2 are editable combo
// boxes whose items come from the quick-pick lists.
struct RecordView {
    // RecordView extends FieldRows with labels, edits and the two combo pointers; slots 1 and 2 of
    // the edits array are never written, because those fields are combo boxes.
    std::array<QFrame*, 11>* rows;
    std::array<QFrame*, 31>* cells;
    std::array<QLabel*, 31>* labels;
    std::array<QLineEdit*, 31>* edits;
    QComboBox** combo1;
    QComboBox** combo2;
};

QComboBox* fieldCombo(QFrame* cell, const QString& name) {
    auto* c = make<QComboBox>(cell, name);
    c->setEditable(true);
    // NoInsert lets the user type into the combo without the typed text being added to its list of
    // items.
    c->setInsertPolicy(QComboBox::NoInsert);
    setPixelFont(c, 17, false);
    return c;
}

NoteBand buildRecordView(QFrame* view, const char* prefix, RecordView rv, QVBoxLayout** columnOut) {
    auto* column = viewColumn(view);
    buildRows(view, column, prefix, true, {rv.rows, rv.cells});
    const QString p = QString::fromLatin1(prefix);
    for (int n = 1; n <= 30; ++n) {
        QFrame* cell = (*rv.cells)[n];
        auto* h = cellLayout(cell);
        (*rv.labels)[n] = fieldCaption(cell, p + QStringLiteral("_Label_%1").arg(n), n, h);
        const QString editName = p + QStringLiteral("_Edit_%1").arg(n);
        // Fields 1 and 2 become combo boxes and every other field a line edit; both kinds share
        // the name pattern prefix_Edit_n.
        if (n <= 2) {
            QComboBox* c = fieldCombo(cell, editName);
            h->addWidget(c, 1);
            *(n == 1 ? rv.combo1 : rv.combo2) = c;
        } else {
            auto* e = make<QLineEdit>(cell, editName);
            setPixelFont(e, 17, false);
            h->addWidget(e, 1);
            (*rv.edits)[n] = e;
        }
    }
    // The record views get a 196-pixel band with a button column, so nb.imageButtons is non-null
    // for the callers.
    NoteBand nb = buildNoteBand(view, prefix, 196, true, column);
    *columnOut = column;
    return nb;
}

// The 40-pixel bar is added and then followed by a stretch, so it must be the last thing added to
// the column; anything added later would sit below the free space.
QHBoxLayout* actionBar(QFrame* view, QVBoxLayout* column) {
    auto* f = panel(view);
    f->setFixedHeight(40);
    auto* h = new QHBoxLayout(f);
    h->setContentsMargins(8, 4, 8, 4);
    h->setSpacing(12);
    column->addWidget(f);
    column->addStretch(1);
    return h;
}

QPushButton* actionButton(QWidget* parent, const QString& name, const QString& text, QBoxLayout* into) {
    auto* b = button(parent, name, text, into);
    // A 96-pixel minimum width keeps the two action buttons of each view the same size whatever
    // their text.
    b->setMinimumWidth(96);
    setPixelFont(b, 17, true);
    return b;
}

void buildCreate(Form1Design& d) {
    QVBoxLayout* column = nullptr;
    // Each pointer names the Form1Design member that buildRecordView fills.
    NoteBand nb = buildRecordView(d.Create, "Create",
                                  {&d.Create_L, &d.Create_L_cell, &d.Create_Label, &d.Create_Edit,
                                   &d.Create_Edit_1, &d.Create_Edit_2},
                                  &column);
    d.Create_Memo_panel = nb.memoPanel;
    d.Create_Memo_label = nb.memoLabel;
    d.Create_Memo = nb.memo;
    d.Create_Image_panel = nb.imagePanel;
    d.Create_Image_label = nb.imageLabel;
    d.Create_Image = nb.image;
    // The buttons are parented to the image panel and placed in the button column, which is
    // non-null here because buildRecordView always asks for buttons.
    d.BitBtn3 = twoLineButton(d.Create_Image_panel, QStringLiteral("BitBtn3"), QStringLiteral("讀\n檔"), nb.imageButtons);
    d.BitBtn4 = twoLineButton(d.Create_Image_panel, QStringLiteral("BitBtn4"), QStringLiteral("清\n除"), nb.imageButtons);
    // This stretch keeps the two buttons at the top of the column next to the picture.
    nb.imageButtons->addStretch(1);

    QHBoxLayout* h = actionBar(d.Create, column);
    // The layout was created with actionBar's frame as its parent, so parentWidget() returns that
    // frame for parenting the buttons.
    QWidget* bar = h->parentWidget();
    // Equal stretches on both sides centre the two action buttons in the bar.
    h->addStretch(1);
    d.BitBtn7 = actionButton(bar, QStringLiteral("BitBtn7"), QStringLiteral("新 建"), h);
    d.Create_clr = actionButton(bar, QStringLiteral("Create_clr"), QStringLiteral("清 空"), h);
    h->addStretch(1);
}

// The edit view is built the same way as the create view, with its own member set and its own
// button names and texts.
void buildEdit(Form1Design& d) {
    QVBoxLayout* column = nullptr;
    NoteBand nb = buildRecordView(
        d.Edit, "Edit", {&d.Edit_L, &d.Edit_L_cell, &d.Edit_Label, &d.Edit_Edit, &d.Edit_Edit_1, &d.Edit_Edit_2},
        &column);
    d.Edit_Memo_panel = nb.memoPanel;
    d.Edit_Memo_label = nb.memoLabel;
    d.Edit_Memo = nb.memo;
    d.Edit_Image_panel = nb.imagePanel;
    d.Edit_Image_label = nb.imageLabel;
    d.Edit_Image = nb.image;
    d.BitBtn5 = twoLineButton(d.Edit_Image_panel, QStringLiteral("BitBtn5"), QStringLiteral("讀\n檔"), nb.imageButtons);
    d.BitBtn6 = twoLineButton(d.Edit_Image_panel, QStringLiteral("BitBtn6"), QStringLiteral("清\n除"), nb.imageButtons);
    nb.imageButtons->addStretch(1);

    QHBoxLayout* h = actionBar(d.Edit, column);
    QWidget* bar = h->parentWidget();
    h->addStretch(1);
    d.BitBtn9 = actionButton(bar, QStringLiteral("BitBtn9"), QStringLiteral("更 新"), h);
    d.Edit_clr = actionButton(bar, QStringLiteral("Edit_clr"), QStringLiteral("清 空"), h);
    h->addStretch(1);
}

// A heading panel: a switch and a name box side by side.
QFrame* heading(QWidget* parent, const QString& name, QCheckBox** box, const QString& boxName, QLineEdit** edit,
                const QString& editName, const QString& text) {
    // The heading is 28 pixels high, and its switch starts checked.
    QFrame* f = panel(parent, name);
    f->setFixedHeight(28);
    auto* h = new QHBoxLayout(f);
    h->setContentsMargins(2, 1, 2, 1);
    h->setSpacing(2);
    *box = make<QCheckBox>(f, boxName);
    (*box)->setChecked(true);
    h->addWidget(*box);
    *edit = make<QLineEdit>(f, editName);
    (*edit)->setText(text);
    setPixelFont(*edit, 15, true);
    h->addWidget(*edit, 1);
    return f;
}

// Each quick-pick panel is 120 pixels wide, with a 28-pixel label over a list that fills the rest
// of the height.
QFrame* quickPickPanel(QWidget* parent, const QString& name, QLabel** label, const QString& labelName,
                       const QString& labelText, QPlainTextEdit** memo, const QString& memoName) {
    QFrame* f = panel(parent, name);
    f->setFixedWidth(120);
    auto* v = zeroMargins(new QVBoxLayout(f));
    *label = make<QLabel>(f, labelName);
    (*label)->setText(labelText);
    (*label)->setAlignment(Qt::AlignCenter);
    (*label)->setFixedHeight(28);
    v->addWidget(*label);
    *memo = make<QPlainTextEdit>(f, memoName);
    (*memo)->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    (*memo)->setLineWrapMode(QPlainTextEdit::NoWrap);
    setPixelFont(*memo, 16, false);
    v->addWidget(*memo, 1);
    return f;
}

// Setup rows pair a check box with an editable caption instead of a caption label and a value box.
void buildSetup(Form1Design& d) {
    QFrame* view = d.Setup;
    auto* column = viewColumn(view);
    buildRows(view, column, "Setup", false, {&d.Setup_L, &d.Setup_L_cell});
    for (int n = 1; n <= 30; ++n) {
        QFrame* cell = d.Setup_L_cell[n];
        auto* h = cellLayout(cell);
        auto* box = make<QCheckBox>(cell, nameN("Setup_CheckBox_", n));
        box->setChecked(true);
        box->setFixedWidth(20);
        if (n <= 2) box->setEnabled(false);  // fields 1 and 2 are always on
        h->addWidget(box);
        d.Setup_CheckBox[n] = box;
        auto* e = make<QLineEdit>(cell, nameN("Setup_Edit_", n));
        // The default text matches the default caption that fieldCaption gives field n on the
        // other views.
        e->setText(QStringLiteral("項目%1").arg(n));
        setPixelFont(e, 21, true);
        setTextColour(e, Qt::black);
        h->addWidget(e, 1);
        d.Setup_Edit[n] = e;
    }

    // Note, quick-pick lists and picture: a band 167 pixels high.
    d.Setup_memo_image_panel = panel(view, QStringLiteral("Setup_memo_image_panel"));
    d.Setup_memo_image_panel->setFixedHeight(167);
    auto* band = new QHBoxLayout(d.Setup_memo_image_panel);
    band->setContentsMargins(2, 2, 2, 2);
    band->setSpacing(0);

    d.Panel21 = panel(d.Setup_memo_image_panel, QStringLiteral("Panel21"));
    // The note column is fixed at 178 pixels, so only the spacer and the stretch absorb changes in
    // width.
    d.Panel21->setFixedWidth(178);
    auto* p21 = zeroMargins(new QVBoxLayout(d.Panel21));
    d.Setup_Memo_label = heading(d.Panel21, QStringLiteral("Setup_Memo_label"), &d.Setup_Memo_CheckBox,
                                 QStringLiteral("Setup_Memo_CheckBox"), &d.Setup_Memo_Edit,
                                 QStringLiteral("Setup_Memo_Edit"), QStringLiteral("備註"));
    p21->addWidget(d.Setup_Memo_label);
    d.Setup_Memo = make<QPlainTextEdit>(d.Panel21, QStringLiteral("Setup_Memo"));
    // The setup note only previews the note column and cannot be edited here.
    d.Setup_Memo->setReadOnly(true);
    p21->addWidget(d.Setup_Memo, 1);
    band->addWidget(d.Panel21);

    d.Panel35 = quickPickPanel(d.Setup_memo_image_panel, QStringLiteral("Panel35"), &d.combobox_sel_label_1,
                               QStringLiteral("combobox_sel_label_1"), QStringLiteral("快選1"),
                               &d.combobox_sel_memo_1, QStringLiteral("combobox_sel_memo_1"));
    band->addWidget(d.Panel35);
    d.Panel16 = quickPickPanel(d.Setup_memo_image_panel, QStringLiteral("Panel16"), &d.combobox_sel_label_2,
                               QStringLiteral("combobox_sel_label_2"), QStringLiteral("快選2"),
                               &d.combobox_sel_memo_2, QStringLiteral("combobox_sel_memo_2"));
    band->addWidget(d.Panel16);

    d.Panel34 = panel(d.Setup_memo_image_panel, QStringLiteral("Panel34"));
    d.Panel34->setMaximumWidth(53);  // a spacer: gives way when the view is narrow
    // The Expanding policy lets the spacer take up to 53 pixels, while the stretch after it takes
    // any width beyond that.
    d.Panel34->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    band->addWidget(d.Panel34);
    // This stretch pushes the picture panel to the right edge of the band.
    band->addStretch(1);

    d.Panel23 = panel(d.Setup_memo_image_panel, QStringLiteral("Panel23"));
    d.Panel23->setFixedWidth(132);
    d.Panel23->setFrameShape(QFrame::StyledPanel);
    auto* p23 = zeroMargins(new QVBoxLayout(d.Panel23));
    d.Panel24 = heading(d.Panel23, QStringLiteral("Panel24"), &d.Setup_Image_CheckBox,
                        QStringLiteral("Setup_Image_CheckBox"), &d.Setup_Image_Edit,
                        QStringLiteral("Setup_Image_Edit"), QStringLiteral("圖片"));
    p23->addWidget(d.Panel24);
    // Image1 gets the same no-picture backing as the record views' pictures.
    d.Image1 = pictureArea(d.Panel23, QStringLiteral("Image1"), p23);
    band->addWidget(d.Panel23);
    column->addWidget(d.Setup_memo_image_panel);

    // Settings and maintenance.
    d.Panel30 = panel(view, QStringLiteral("Panel30"));
    // The settings block is fixed at 98 pixels: three rows of controls, a stretch, and the thin
    // progress bar at the bottom.
    d.Panel30->setFixedHeight(98);
    auto* p30 = new QVBoxLayout(d.Panel30);
    p30->setContentsMargins(6, 3, 6, 0);
    p30->setSpacing(3);

    auto* options = new QHBoxLayout();
    options->setSpacing(4);
    // The check box has no text of its own; the label after it carries the caption, and setBuddy
    // links the two.
    d.master_mode = make<QCheckBox>(d.Panel30, QStringLiteral("master_mode"));
    options->addWidget(d.master_mode);
    d.Label7 = make<QLabel>(d.Panel30, QStringLiteral("Label7"));
    d.Label7->setText(QStringLiteral("專 家 模 式"));
    d.Label7->setBuddy(d.master_mode);
    options->addWidget(d.Label7);
    options->addSpacing(16);
    d.auto_backup = make<QCheckBox>(d.Panel30, QStringLiteral("auto_backup"));
    options->addWidget(d.auto_backup);
    d.Label6 = make<QLabel>(d.Panel30, QStringLiteral("Label6"));
    d.Label6->setText(QStringLiteral("自 動 備 份"));
    d.Label6->setBuddy(d.auto_backup);
    options->addWidget(d.Label6);
    options->addSpacing(16);
    // Unlike the two options before it, r_select carries its caption as its own text.
    d.r_select = make<QCheckBox>(d.Panel30, QStringLiteral("r_select"));
    d.r_select->setText(QStringLiteral("列(Row)選擇"));
    options->addWidget(d.r_select);
    options->addStretch(1);
    p30->addLayout(options);

    auto* looks = new QHBoxLayout();
    looks->setSpacing(4);
    d.title_select = make<QCheckBox>(d.Panel30, QStringLiteral("title_select"));
    d.title_select->setText(QStringLiteral("程 式 標 題"));
    looks->addWidget(d.title_select);
    d.title_text = make<QLineEdit>(d.Panel30, QStringLiteral("title_text"));
    looks->addWidget(d.title_text, 1);
    looks->addSpacing(12);
    looks->addWidget(caption(d.Panel30, QStringLiteral("Windows 主題")));
    d.style_name = make<QComboBox>(d.Panel30, QStringLiteral("style_name"));
    d.style_name->setEditable(true);
    // Typed text can pick an existing item but is never added to the list, and up to 20 items show
    // at once when the list is open.
    d.style_name->setInsertPolicy(QComboBox::NoInsert);  // typed text picks, never adds
    d.style_name->setMaxVisibleItems(20);
    d.style_name->setMinimumWidth(150);
    looks->addWidget(d.style_name);
    p30->addLayout(looks);

    auto* upkeep = new QHBoxLayout();
    upkeep->setSpacing(4);
    // The five maintenance buttons sit at the left, and the stretch after them pushes the database
    // name group to the right.
    d.rstroe_setup = button(d.Panel30, QStringLiteral("rstroe_setup"), QStringLiteral("清除設定"), upkeep);
    d.clear_database = button(d.Panel30, QStringLiteral("clear_database"), QStringLiteral("清空資料"), upkeep);
    d.database_vacuum = button(d.Panel30, QStringLiteral("database_vacuum"), QStringLiteral("資料重整"), upkeep);
    d.BitBtn11 = button(d.Panel30, QStringLiteral("BitBtn11"), QStringLiteral("手動備份"), upkeep);
    d.BitBtn12 = button(d.Panel30, QStringLiteral("BitBtn12"), QStringLiteral("還原備份"), upkeep);
    upkeep->addStretch(1);
    upkeep->addWidget(caption(d.Panel30, QStringLiteral("資料庫")));
    d.database_name = make<QLineEdit>(d.Panel30, QStringLiteral("database_name"));
    d.database_name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The name box starts as "data" and is followed by a fixed ".db" caption, so the box holds
    // only the part before the extension.
    d.database_name->setText(QStringLiteral("data"));
    d.database_name->setFixedWidth(90);
    upkeep->addWidget(d.database_name);
    upkeep->addWidget(caption(d.Panel30, QStringLiteral(".db")));
    p30->addLayout(upkeep);
    p30->addStretch(1);

    // The 3-pixel bar has no text, starts hidden at 0 of 100, and sits below the stretch at the
    // very bottom of the block.
    d.ProgressBar1 = make<QProgressBar>(d.Panel30, QStringLiteral("ProgressBar1"));
    d.ProgressBar1->setFixedHeight(3);
    d.ProgressBar1->setTextVisible(false);
    d.ProgressBar1->setRange(0, 100);
    d.ProgressBar1->setValue(0);
    d.ProgressBar1->hide();
    p30->addWidget(d.ProgressBar1);
    column->addWidget(d.Panel30);
    column->addStretch(1);
}

}  // namespace

// Each builder reads only its own view frame from d (Brow, Create, Edit or Setup), which is not
// created here, and fills only its own members, so none of the four calls depends on another's
// results.
void BuildViewInsides(Form1Design& d) {
    buildBrowse(d);
    buildCreate(d);
    buildEdit(d);
    buildSetup(d);
}

}  // namespace morvane
