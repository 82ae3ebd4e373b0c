// The three tabs of the printing panel: label sheet, portrait envelope and
// landscape envelope, with the initial values of their boxes.

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/ColorBox.h"
#include "app/Form1Design.h"
#include "app/Form1DesignKit.h"

namespace morvane {

using namespace design;

namespace {

// The font name every font box on the three tabs starts on.
const QString kDefaultFont = QStringLiteral("新細明體");

QLineEdit* edit(QWidget* parent, const QString& name, const QString& text = QString(),
                Qt::Alignment align = Qt::AlignLeft) {
    // Vertical centring is always added to the given horizontal alignment; with none given the
    // text sits left.
    auto* e = make<QLineEdit>(parent, name);
    e->setText(text);
    e->setAlignment(align | Qt::AlignVCenter);
    return e;
}

// A one-line number box, narrow.
QLineEdit* numberBox(QWidget* parent, const QString& name, const QString& text, Qt::Alignment align = Qt::AlignLeft) {
    QLineEdit* e = edit(parent, name, text, align);
    // The fixed width of 44 is also what the landscape tab's note row reserves, plus the row
    // spacing of 3, so that row lines up with the rows ending in a number box.
    e->setFixedWidth(44);
    return e;
}

QLabel* namedLabel(QWidget* parent, const QString& name, const QString& text) {
    auto* l = make<QLabel>(parent, name);
    l->setText(text);
    return l;
}

// A drop-down list that accepts only its items.
QComboBox* choiceList(QWidget* parent, const QString& name) {
    auto* c = make<QComboBox>(parent, name);
    // Not editable, so only an existing item can be chosen.
    c->setEditable(false);
    return c;
}

QComboBox* fieldPicker(QWidget* parent, const QString& name) {
    QComboBox* c = choiceList(parent, name);
    c->setMinimumWidth(90);
    // Sized to six characters plus icon room rather than to its longest item, with a floor of 90
    // pixels, so long column names do not widen the row.
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(6);
    return c;
}

QFontComboBox* fontBox(QWidget* parent, const QString& name) {
    auto* f = make<QFontComboBox>(parent, name);
    // Editable so the font name shows as text; NoInsert keeps typed names out of the item list.
    f->setEditable(true);
    f->setInsertPolicy(QComboBox::NoInsert);
    f->setCurrentText(kDefaultFont);
    f->setEditText(kDefaultFont);
    f->setMinimumWidth(120);
    return f;
}

ColorBox* colourBox(QWidget* parent, const QString& name) {
    auto* c = make<ColorBox>(parent, name);
    // The envelope settings read this colour back through selectedColor.
    c->setSelectedName(QStringLiteral("clBlack"));
    c->setMinimumWidth(110);
    return c;
}

QCheckBox* checkBox(QWidget* parent, const QString& name, const QString& text, bool checked) {
    auto* c = make<QCheckBox>(parent, name);
    c->setText(text);
    c->setChecked(checked);
    return c;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& text) {
    auto* b = make<QPushButton>(parent, name);
    b->setText(text);
    return b;
}

QLabel* countLabel(QWidget* parent, const QString& name) {
    // Starts empty and right-aligned; each print row gives it the width left over.
    QLabel* l = namedLabel(parent, name, QString());
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QWidget* newTab(Form1Design& d, const QString& name, const QString& title) {
    // Tabs are added in call order, so the order of the build calls fixes each tab's index.
    auto* page = make<QWidget>(d.utility_page_control, name);
    d.utility_page_control->addTab(page, title);
    return page;
}

QVBoxLayout* tabColumn(QWidget* page) {
    // The same margins of 6 and 4 pixels and 3 pixels between rows on all three tabs.
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(6, 4, 6, 4);
    v->setSpacing(3);
    return v;
}

QHBoxLayout* line(QVBoxLayout* column) {
    // Rows are appended to the column in call order, so each tab's rows run top to bottom in the
    // order its builder asks for them.
    auto* h = new QHBoxLayout();
    h->setSpacing(3);
    column->addLayout(h);
    return h;
}

// The size template row of an envelope tab: list, width and height in mm.
void sizeRow(QWidget* page, QVBoxLayout* column, const char* prefix, QComboBox** list, QLineEdit** width,
             QLineEdit** height, const QStringList& sizes) {
    // The prefix names the row's widgets: "p" gives p_letter_select, p_letter_width and
    // p_letter_height, "l" the same names starting with l_.
    const QString p = QString::fromLatin1(prefix);
    QHBoxLayout* h = line(column);
    h->addWidget(caption(page, QStringLiteral("版型選擇")));
    *list = choiceList(page, p + QStringLiteral("_letter_select"));
    (*list)->addItems(sizes);
    (*list)->setCurrentIndex(0);
    // The list starts on its first item and takes the row's spare width; both size boxes start
    // with empty text.
    h->addWidget(*list, 1);
    h->addWidget(caption(page, QStringLiteral("寬")));
    *width = numberBox(page, p + QStringLiteral("_letter_width"), QString());
    h->addWidget(*width);
    h->addWidget(caption(page, QStringLiteral("mm")));
    h->addWidget(caption(page, QStringLiteral("高")));
    *height = numberBox(page, p + QStringLiteral("_letter_height"), QString());
    h->addWidget(*height);
    h->addWidget(caption(page, QStringLiteral("mm")));
}

void fontRow(QWidget* page, QVBoxLayout* column, const char* prefix, ColorBox** colour, QFontComboBox** font) {
    // Named like the size row: the prefix gives p_letter_color and p_letter_font_name or their l_
    // forms; the font box takes the spare width.
    const QString p = QString::fromLatin1(prefix);
    QHBoxLayout* h = line(column);
    h->addWidget(caption(page, QStringLiteral("顏色")));
    *colour = colourBox(page, p + QStringLiteral("_letter_color"));
    h->addWidget(*colour);
    h->addSpacing(8);
    h->addWidget(caption(page, QStringLiteral("字型")));
    *font = fontBox(page, p + QStringLiteral("_letter_font_name"));
    h->addWidget(*font, 1);
}

// One addressee line: caption, text before, picker, text after.
void pickerRow(QWidget* page, QHBoxLayout* h, const QString& title, const QString& stem, QLineEdit** beforeBox,
               QComboBox** picker, QLineEdit** afterBox) {
    // The fixed caption width of 64 matches the sender captions, so a tab's text boxes start in
    // one column; the widgets are named stem, stem_before and stem_after, e.g. p_to_name_before.
    auto* c = caption(page, title);
    c->setFixedWidth(64);
    h->addWidget(c);
    *beforeBox = edit(page, stem + QStringLiteral("_before"));
    (*beforeBox)->setMinimumWidth(40);
    // Stretch factors 1, 2 and 1 give the picker twice the spare width of either text box.
    h->addWidget(*beforeBox, 1);
    *picker = fieldPicker(page, stem);
    h->addWidget(*picker, 2);
    *afterBox = edit(page, stem + QStringLiteral("_after"));
    (*afterBox)->setMinimumWidth(40);
    h->addWidget(*afterBox, 1);
}

void buildLabelsTab(Form1Design& d) {
    // The page is kept in TabSheet1 as well as filled in here.
    QWidget* page = d.TabSheet1 = newTab(d, QStringLiteral("TabSheet1"), QStringLiteral("標籤"));
    QVBoxLayout* column = tabColumn(page);

    QHBoxLayout* grid = line(column);
    d.Label14 = namedLabel(page, QStringLiteral("Label14"), QStringLiteral("欄位(X)"));
    grid->addWidget(d.Label14);
    d.ComboBox2 = make<QComboBox>(page, QStringLiteral("ComboBox2"));
    d.ComboBox2->setEditable(true);
    d.ComboBox2->setInsertPolicy(QComboBox::NoInsert);
    for (int i = 1; i <= 6; ++i) d.ComboBox2->addItem(QString::number(i));
    // Index -1 and an empty edit text leave the box blank at the start, though its items run from
    // 1 to 6; NoInsert keeps typed numbers out of the list.
    d.ComboBox2->setCurrentIndex(-1);
    d.ComboBox2->setEditText(QString());
    d.ComboBox2->setFixedWidth(56);
    grid->addWidget(d.ComboBox2);
    grid->addSpacing(10);
    d.Label15 = namedLabel(page, QStringLiteral("Label15"), QStringLiteral("行數(Y)"));
    grid->addWidget(d.Label15);
    d.ComboBox1 = make<QComboBox>(page, QStringLiteral("ComboBox1"));
    d.ComboBox1->setEditable(true);
    d.ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    for (int i = 1; i <= 15; ++i) d.ComboBox1->addItem(QString::number(i));
    // Likewise blank at the start, with items from 1 to 15.
    d.ComboBox1->setCurrentIndex(-1);
    d.ComboBox1->setEditText(QString());
    d.ComboBox1->setFixedWidth(56);
    grid->addWidget(d.ComboBox1);
    grid->addStretch(1);
    // Grid lines start switched on.
    d.have_grid = checkBox(page, QStringLiteral("have_grid"), QStringLiteral("格線"), true);
    grid->addWidget(d.have_grid);

    // Four field rows stored at indexes 1 to 4 of the design's arrays; index 0 is not set here.
    for (int n = 1; n <= 4; ++n) {
        QHBoxLayout* h = line(column);
        d.label[n] = namedLabel(page, nameN("label_", n), QStringLiteral("(%1)").arg(n));
        d.label[n]->setFixedWidth(22);
        h->addWidget(d.label[n]);
        // Right-aligned, so the text before sits against the picker.
        d.before[n] = edit(page, nameN("before_", n), QString(), Qt::AlignRight);
        h->addWidget(d.before[n], 1);
        h->addWidget(caption(page, QStringLiteral("+")));
        d.data[n] = fieldPicker(page, nameN("data_", n));
        // Up to 36 items show before the list scrolls.
        d.data[n]->setMaxVisibleItems(36);
        h->addWidget(d.data[n], 2);
        h->addWidget(caption(page, QStringLiteral("+")));
        d.after[n] = edit(page, nameN("after_", n));
        h->addWidget(d.after[n], 1);
    }

    QHBoxLayout* font = line(column);
    d.Label16 = namedLabel(page, QStringLiteral("Label16"), QStringLiteral("顏色"));
    font->addWidget(d.Label16);
    d.ColorBox1 = colourBox(page, QStringLiteral("ColorBox1"));
    font->addWidget(d.ColorBox1);
    d.Label17 = namedLabel(page, QStringLiteral("Label17"), QStringLiteral("字型"));
    font->addWidget(d.Label17);
    d.frxFontComboBox1 = fontBox(page, QStringLiteral("frxFontComboBox1"));
    font->addWidget(d.frxFontComboBox1, 1);
    // The label text size starts at 10, centred.
    d.font_size = numberBox(page, QStringLiteral("font_size"), QStringLiteral("10"), Qt::AlignHCenter);
    font->addWidget(d.font_size);
    d.is_font_bold = checkBox(page, QStringLiteral("is_font_bold"), QStringLiteral("粗體"), false);
    font->addWidget(d.is_font_bold);

    QHBoxLayout* margins = line(column);
    // Each call adds a caption and a centred box starting at 5 to the margins row, storing both
    // through the given pointers.
    auto marginBox = [&](QLabel** lbl, const char* lname, const QString& text, QLineEdit** box, const char* bname) {
        *lbl = namedLabel(page, QString::fromLatin1(lname), text);
        margins->addWidget(*lbl);
        *box = numberBox(page, QString::fromLatin1(bname), QStringLiteral("5"), Qt::AlignHCenter);
        margins->addWidget(*box);
    };
    // The four margins are laid out top, left, bottom, right.
    marginBox(&d.page_top_label, "page_top_label", QStringLiteral("上邊界"), &d.page_top_num, "page_top_num");
    marginBox(&d.page_left_label, "page_left_label", QStringLiteral("左邊界"), &d.page_left_num, "page_left_num");
    marginBox(&d.page_bottom_label, "page_bottom_label", QStringLiteral("下邊界"), &d.page_bottom_num,
              "page_bottom_num");
    marginBox(&d.page_right_label, "page_right_label", QStringLiteral("右邊界"), &d.page_right_num,
              "page_right_num");
    // The stretch holds the margin boxes at the left.
    margins->addStretch(1);

    QHBoxLayout* gaps = line(column);
    d.cell_gap_x_label = namedLabel(page, QStringLiteral("cell_gap_x_label"), QStringLiteral("格內文字左右間隙"));
    gaps->addWidget(d.cell_gap_x_label);
    // Both text gaps start at 5.
    d.cell_gap_x = numberBox(page, QStringLiteral("cell_gap_x"), QStringLiteral("5"), Qt::AlignHCenter);
    gaps->addWidget(d.cell_gap_x);
    gaps->addSpacing(8);
    d.cell_gap_y_label = namedLabel(page, QStringLiteral("cell_gap_y_label"), QStringLiteral("格內文字上下間隙"));
    gaps->addWidget(d.cell_gap_y_label);
    d.cell_gap_y = numberBox(page, QStringLiteral("cell_gap_y"), QStringLiteral("5"), Qt::AlignHCenter);
    gaps->addWidget(d.cell_gap_y);
    gaps->addStretch(1);

    QHBoxLayout* print = line(column);
    d.print_one_page = button(page, QStringLiteral("print_one_page"), QStringLiteral("列印一頁"));
    print->addWidget(d.print_one_page);
    d.print_all_page = button(page, QStringLiteral("print_all_page"), QStringLiteral("列印全部"));
    print->addWidget(d.print_all_page);
    d.Label18 = countLabel(page, QStringLiteral("Label18"));
    print->addWidget(d.Label18, 1);
    // The stretch keeps the rows at the top of the tab.
    column->addStretch(1);

    // Column names parallel to the pickers' items; never shown, and placed
    // mostly left of the tab's edge.
    d.data_items = choiceList(page, QStringLiteral("data_items"));
    // It is in no layout, so its geometry is set by hand: 81 of its 100 pixels lie left of the
    // tab's edge and 19 inside.
    d.data_items->setGeometry(-81, 0, 100, 22);
    d.data_items->hide();
}

void buildPortraitTab(Form1Design& d) {
    QWidget* page = d.TabSheet2 = newTab(d, QStringLiteral("TabSheet2"), QStringLiteral("直式信封"));
    QVBoxLayout* column = tabColumn(page);
    // Five templates, the first being the custom entry; the size boxes start empty whatever is
    // selected here.
    sizeRow(page, column, "p", &d.p_letter_select, &d.p_letter_width, &d.p_letter_height,
            {QStringLiteral("可以自訂寬x長"), QStringLiteral("102×220mm"), QStringLiteral("125×176mm"),
             QStringLiteral("120×230mm"), QStringLiteral("168×224mm")});
    fontRow(page, column, "p", &d.p_letter_color, &d.p_letter_font_name);

    QHBoxLayout* from1 = line(column);
    auto* c1 = caption(page, QStringLiteral("寄件人姓名"));
    c1->setFixedWidth(64);
    from1->addWidget(c1);
    d.p_from_name = edit(page, QStringLiteral("p_from_name"));
    from1->addWidget(d.p_from_name, 1);
    // Initial sizes differ per box: 14 for the sender, 16 for the addressee name, 18 for the
    // address.
    d.p_from_font_size = numberBox(page, QStringLiteral("p_from_font_size"), QStringLiteral("14"));
    from1->addWidget(d.p_from_font_size);
    d.p_from_bold = checkBox(page, QStringLiteral("p_from_bold"), QStringLiteral("粗體"), false);
    from1->addWidget(d.p_from_bold);

    QHBoxLayout* from2 = line(column);
    auto* c2 = caption(page, QStringLiteral("寄件人地址"));
    c2->setFixedWidth(64);
    from2->addWidget(c2);
    d.p_from_address = edit(page, QStringLiteral("p_from_address"));
    from2->addWidget(d.p_from_address, 1);

    QHBoxLayout* to1 = line(column);
    pickerRow(page, to1, QStringLiteral("收件人姓名"), QStringLiteral("p_to_name"), &d.p_to_name_before, &d.p_to_name,
              &d.p_to_name_after);
    // The name's font-size box follows the picker row's after box on the same row.
    d.p_to_font_size_name = numberBox(page, QStringLiteral("p_to_font_size_name"), QStringLiteral("16"));
    to1->addWidget(d.p_to_font_size_name);

    QHBoxLayout* to2 = line(column);
    pickerRow(page, to2, QStringLiteral("收件人地址"), QStringLiteral("p_to_address"), &d.p_to_address_before,
              &d.p_to_address, &d.p_to_address_after);
    d.p_to_font_size_address = numberBox(page, QStringLiteral("p_to_font_size_address"), QStringLiteral("18"));
    to2->addWidget(d.p_to_font_size_address);

    QHBoxLayout* to3 = line(column);
    // The addressee bold box has a row of its own, pushed right by the stretch.
    to3->addStretch(1);
    d.p_to_bold = checkBox(page, QStringLiteral("p_to_bold"), QStringLiteral("粗體"), false);
    to3->addWidget(d.p_to_bold);

    QHBoxLayout* print = line(column);
    d.p_letter_one_print = button(page, QStringLiteral("p_letter_one_print"), QStringLiteral("列印一頁"));
    print->addWidget(d.p_letter_one_print);
    d.p_letter_all_print = button(page, QStringLiteral("p_letter_all_print"), QStringLiteral("列印全部"));
    print->addWidget(d.p_letter_all_print);
    d.Label35 = countLabel(page, QStringLiteral("Label35"));
    print->addWidget(d.Label35, 1);
    column->addStretch(1);
}

void buildLandscapeTab(Form1Design& d) {
    QWidget* page = d.TabSheet3 = newTab(d, QStringLiteral("TabSheet3"), QStringLiteral("橫式信封"));
    QVBoxLayout* column = tabColumn(page);
    // Six landscape templates, again starting with the custom entry.
    sizeRow(page, column, "l", &d.l_letter_select, &d.l_letter_width, &d.l_letter_height,
            {QStringLiteral("可以自訂寬x長"), QStringLiteral("220×100mm"), QStringLiteral("225×110mm"),
             QStringLiteral("230×115mm"), QStringLiteral("230×160mm"), QStringLiteral("235×105mm")});
    fontRow(page, column, "l", &d.l_letter_color, &d.l_letter_font_name);

    QHBoxLayout* from = line(column);
    auto* c = caption(page, QStringLiteral("寄件人資料"));
    c->setFixedWidth(64);
    // Top-aligned because the text box beside it is taller than one line.
    c->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    from->addWidget(c);
    d.l_from_name = make<QPlainTextEdit>(page, QStringLiteral("l_from_name"));
    // No wrapping, so each typed line of the sender block stays one line on screen; the settings
    // read the block whole.
    d.l_from_name->setLineWrapMode(QPlainTextEdit::NoWrap);
    d.l_from_name->setFixedHeight(58);
    from->addWidget(d.l_from_name, 1);
    // Font size and bold are stacked beside the block; the stretch holds them at its top.
    auto* fromSide = new QVBoxLayout();
    fromSide->setSpacing(3);
    d.l_from_font_size = numberBox(page, QStringLiteral("l_from_font_size"), QStringLiteral("16"));
    fromSide->addWidget(d.l_from_font_size);
    d.l_from_bold = checkBox(page, QStringLiteral("l_from_bold"), QStringLiteral("粗體"), false);
    fromSide->addWidget(d.l_from_bold);
    fromSide->addStretch(1);
    from->addLayout(fromSide);

    QHBoxLayout* to1 = line(column);
    pickerRow(page, to1, QStringLiteral("收件人地址"), QStringLiteral("l_to_address"), &d.l_to_address_before,
              &d.l_to_address, &d.l_to_address_after);
    // This box gives the font size of all three addressee lines.
    d.l_to_font_size_address = numberBox(page, QStringLiteral("l_to_font_size_address"), QStringLiteral("16"));
    to1->addWidget(d.l_to_font_size_address);

    QHBoxLayout* to2 = line(column);
    pickerRow(page, to2, QStringLiteral("收件人姓名"), QStringLiteral("l_to_name"), &d.l_to_name_before, &d.l_to_name,
              &d.l_to_name_after);
    // The addressee bold box sits at the end of the name row.
    d.l_to_bold = checkBox(page, QStringLiteral("l_to_bold"), QStringLiteral("粗體"), false);
    to2->addWidget(d.l_to_bold);

    QHBoxLayout* to3 = line(column);
    pickerRow(page, to3, QStringLiteral("其他"), QStringLiteral("l_to_note"), &d.l_to_note_before, &d.l_to_note,
              &d.l_to_note_after);
    // 44 + 3 is a number box's fixed width plus the row spacing, leaving that room empty so this
    // row's text boxes line up with those above.
    to3->addSpacing(44 + 3);

    d.Label55 = namedLabel(page, QStringLiteral("Label55"), QStringLiteral("橫式信封請逆時針轉90度放進列表機"));
    // The feeding note is shown in red.
    setTextColour(d.Label55, Qt::red);
    column->addWidget(d.Label55);

    QHBoxLayout* print = line(column);
    d.l_letter_one_print = button(page, QStringLiteral("l_letter_one_print"), QStringLiteral("列印一頁"));
    print->addWidget(d.l_letter_one_print);
    d.l_letter_all_print = button(page, QStringLiteral("l_letter_all_print"), QStringLiteral("列印全部"));
    print->addWidget(d.l_letter_all_print);
    d.Label50 = countLabel(page, QStringLiteral("Label50"));
    print->addWidget(d.Label50, 1);
    column->addStretch(1);
}

}  // namespace

void BuildPrintTabs(Form1Design& d) {
    // The build order gives the labels, portrait and landscape tabs indexes 0, 1 and 2; the labels
    // tab is selected.
    buildLabelsTab(d);
    buildPortraitTab(d);
    buildLandscapeTab(d);
    d.utility_page_control->setCurrentIndex(0);

    d.print_progress_row = make<QFrame>(d.right_fastreport, QStringLiteral("print_progress_row"));
    auto* progress = new QHBoxLayout(d.print_progress_row);
    progress->setContentsMargins(4, 2, 4, 2);
    d.print_progress = make<QProgressBar>(d.print_progress_row, QStringLiteral("print_progress"));
    // %v and %m show the current value and the maximum, e.g. 3 / 12.
    d.print_progress->setFormat(QStringLiteral("列印中 %v / %m"));
    progress->addWidget(d.print_progress, 1);
    d.print_cancel = button(d.print_progress_row, QStringLiteral("print_cancel"), QStringLiteral("取消列印"));
    progress->addWidget(d.print_cancel);
    // The row goes second in the report side's layout, which must be a QVBoxLayout since the cast
    // is not checked.
    static_cast<QVBoxLayout*>(d.right_fastreport->layout())->insertWidget(1, d.print_progress_row);
    d.print_progress_row->hide();

    // The nine field pickers: four from the labels tab and five from the envelope tabs; filled
    // last because the tab builders set these pointers.
    d.field_pickers = {d.data[1],      d.data[2],   d.data[3],      d.data[4],  d.p_to_name,
                       d.p_to_address, d.l_to_name, d.l_to_address, d.l_to_note};
}

}  // namespace morvane
