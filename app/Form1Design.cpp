/*
 * Builds the main window's controls and stores each new widget in its matching Form1Design field,
 * passing the field's name to each control it creates. The two password panels get fixed positions
 * on the form. Everything else goes into a horizontal split: a scrolling records column (title,
 * view bar, four stacked views, grid) beside a 400-pixel printing column (tabs above a report
 * preview). Only the browse view and the first password panel start visible. BuildViewInsides and
 * BuildPrintTabs run last because they fill the view panels and the tab widget created here.
 */
#include "app/Form1Design.h"

#include "app/Form1DesignKit.h"
#include "app/RoomScrollArea.h"

#include "printing/ReportPreview.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace morvane {

using namespace design;

namespace {

// Background filling must be on, or the Window colour set below is never painted. The text colour
// is forced to black whatever the style's palette says.
void colourPanel(QWidget* w, const QColor& c) {
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    p.setColor(QPalette::WindowText, Qt::black);
    w->setPalette(p);
}

// The label, button and edit helpers give each control an absolute geometry. They are used only on
// the password panels, which have no layout to position children.
QLabel* label(QWidget* parent, const char* name, const QString& text, QRect geo) {
    auto* l = make<QLabel>(parent, name);
    l->setText(text);
    l->setGeometry(geo);
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, QRect geo) {
    auto* b = make<QPushButton>(parent, name);
    b->setText(text);
    b->setGeometry(geo);
    return b;
}

QLineEdit* edit(QWidget* parent, const char* name, QRect geo) {
    auto* e = make<QLineEdit>(parent, name);
    e->setGeometry(geo);
    return e;
}

// Title font family, combined with a pixel size and weight through pixelFont for the password
// titles, the view buttons and the window title.
const QString kTitleFont = QStringLiteral("微軟正黑體");

// Both panels are children of the form placed at (0,0) and never added to the form's layout, so
// they keep the fixed sizes set here (314×181 and 376×345). The change panel starts hidden.
void buildPasswordPanels(QWidget* form, Form1Design& d) {
    d.password_win = panel(form, "password_win");
    d.password_win->setGeometry(0, 0, 314, 181);
    colourPanel(d.password_win, QColor(191, 255, 255));
    d.Label1 = label(d.password_win, "Label1", QStringLiteral("輸入密碼"), QRect(24, 20, 160, 30));
    d.Label1->setFont(pixelFont(21, true, kTitleFont));
    d.password_edit = edit(d.password_win, "password_edit", QRect(24, 66, 266, 32));
    d.password_edit->setEchoMode(QLineEdit::Password);
    // The property takes a Unicode code point, shown once per typed character instead of the
    // default mask.
    d.password_edit->setStyleSheet(QStringLiteral("lineedit-password-character: 9733;"));  // ★
    d.password_edit->setFont(pixelFont(19, false, QStringLiteral("Segoe UI")));
    d.BitBtn8 = button(d.password_win, "BitBtn8", QStringLiteral("確 定"), QRect(60, 124, 90, 34));
    d.BitBtn10 = button(d.password_win, "BitBtn10", QStringLiteral("取 消"), QRect(170, 124, 90, 34));
    d.change = button(d.password_win, "change", QStringLiteral("變更密碼"), QRect(228, 6, 78, 24));
    setTextColour(d.change, Qt::red);

    d.psssword_change = panel(form, "psssword_change");
    d.psssword_change->setGeometry(0, 0, 376, 345);
    colourPanel(d.psssword_change, QColor(181, 255, 181));
    d.Label2 = label(d.psssword_change, "Label2", QStringLiteral("變更密碼"), QRect(24, 16, 200, 32));
    d.Label2->setFont(pixelFont(21, true, kTitleFont));
    setTextColour(d.Label2, Qt::red);
    d.Label3 = label(d.psssword_change, "Label3", QStringLiteral("原來密碼"), QRect(24, 74, 100, 28));
    d.o_password_edit = edit(d.psssword_change, "o_password_edit", QRect(130, 72, 220, 30));
    d.Label4 = label(d.psssword_change, "Label4", QStringLiteral("新的密碼"), QRect(24, 134, 100, 28));
    d.new1_password_edit = edit(d.psssword_change, "new1_password_edit", QRect(130, 132, 220, 30));
    // The "\r\n" splits the caption over two lines, which is why this label is 44 high rather than
    // 28.
    d.Label5 = label(d.psssword_change, "Label5", QStringLiteral("再輸入一次\r\n新的密碼"), QRect(24, 184, 100, 44));
    d.new2_password_edit = edit(d.psssword_change, "new2_password_edit", QRect(130, 192, 220, 30));
    d.new_change_ok_btn = button(d.psssword_change, "new_change_ok_btn", QStringLiteral("確 定"), QRect(80, 270, 90, 34));
    d.new_change_exit_btn =
        button(d.psssword_change, "new_change_exit_btn", QStringLiteral("取 消"), QRect(206, 270, 90, 34));
    d.psssword_change->hide();
}

// Must run after records_area exists, since TOP_Panel is its child. Four 75×30 buttons with three
// 25-pixel gaps fill 4×75+3×25 = 375 pixels on the left; the stretch then pushes SpeedButton1 and
// BitBtn2 to the right end.
void buildViewBar(Form1Design& d) {
    d.TOP_Panel = panel(d.records_area, "TOP_Panel");
    d.TOP_Panel->setFixedHeight(30);
    auto* bar = new QHBoxLayout(d.TOP_Panel);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    const QFont viewFont = pixelFont(24, true, kTitleFont);
    auto viewButton = [&](const char* name, const QString& text) {
        auto* b = make<QPushButton>(d.TOP_Panel, name);
        b->setText(text);
        b->setFont(viewFont);
        b->setFixedSize(75, 30);
        // Clicking a view button therefore does not pull keyboard focus out of the edit box being
        // typed in.
        b->setFocusPolicy(Qt::NoFocus);
        bar->addWidget(b);
        return b;
    };
    auto gap = [&]() {
        auto* g = new QWidget(d.TOP_Panel);
        g->setFixedWidth(25);
        bar->addWidget(g);
    };
    d.Brow_BitBtn = viewButton("Brow_BitBtn", QStringLiteral("瀏 覽"));
    gap();
    d.Create_BitBtn = viewButton("Create_BitBtn", QStringLiteral("新 建"));
    gap();
    d.Edit_BitBtn = viewButton("Edit_BitBtn", QStringLiteral("編 輯"));
    gap();
    d.Setup_BitBtn = viewButton("Setup_BitBtn", QStringLiteral("設 定"));
    bar->addStretch(1);
    d.SpeedButton1 = make<QPushButton>(d.TOP_Panel, "SpeedButton1");
    d.SpeedButton1->setText(QStringLiteral("開啟功能"));
    d.SpeedButton1->setFixedHeight(30);
    d.SpeedButton1->setCheckable(true);  // down while the printing panel is open
    d.SpeedButton1->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(d.SpeedButton1);
    d.BitBtn2 = make<QPushButton>(d.TOP_Panel, "BitBtn2");
    d.BitBtn2->setText(QStringLiteral("關於"));
    d.BitBtn2->setFixedSize(48, 30);
    d.BitBtn2->setFocusPolicy(Qt::NoFocus);
    setTextColour(d.BitBtn2, QColor(128, 0, 128));  // purple
    bar->addWidget(d.BitBtn2);
}

}  // namespace

// Sets a 12-pixel base font first so every control created afterwards inherits it unless it sets
// its own.
void BuildForm1Design(QWidget* form, Form1Design& d) {
    QFont base(QStringLiteral("Segoe UI"));
    base.setPixelSize(12);
    form->setFont(base);

    buildPasswordPanels(form, d);

    // Never added to a layout and hidden, so it holds a value without taking screen space.
    d.random_num = make<QLineEdit>(form, "random_num");
    d.random_num->hide();

    // The records column is added with stretch 1 and the printing column with a fixed width, so
    // all extra window width goes to the records.
    auto* main = new QHBoxLayout(form);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    d.project_panel = panel(form, "project_panel");
    auto* outer = new QVBoxLayout(d.project_panel);
    outer->setContentsMargins(0, 0, 0, 0);
    // Where the screen has no room for everything the record views need
    // (a small screen, the printing panel open beside them), they scroll.
    d.records_scroll = make<RoomScrollArea>(d.project_panel, "records_scroll");
    outer->addWidget(d.records_scroll);
    d.records_area = make<QWidget>(d.records_scroll, "records_area");
    auto* pv = new QVBoxLayout(d.records_area);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->setSpacing(0);
    d.title_text_logo = make<QLabel>(d.records_area, "title_text_logo");
    d.title_text_logo->setFixedHeight(35);
    d.title_text_logo->setAlignment(Qt::AlignCenter);
    d.title_text_logo->setFont(pixelFont(29, true, kTitleFont));
    d.title_text_logo->hide();
    pv->addWidget(d.title_text_logo);
    buildViewBar(d);
    pv->addWidget(d.TOP_Panel);

    // The four views share one fixed 608-pixel area. Hidden widgets take no layout space, so
    // whichever view is shown fills it; only Brow starts visible.
    d.all_panel = panel(d.records_area, "all_panel");
    d.all_panel->setFixedHeight(608);
    auto* views = new QVBoxLayout(d.all_panel);
    views->setContentsMargins(0, 0, 0, 0);
    views->setSpacing(0);
    d.Brow = panel(d.all_panel, "Brow");
    d.Create = panel(d.all_panel, "Create");
    d.Edit = panel(d.all_panel, "Edit");
    d.Setup = panel(d.all_panel, "Setup");
    for (QFrame* v : {d.Brow, d.Create, d.Edit, d.Setup}) views->addWidget(v);
    d.Create->hide();
    d.Edit->hide();
    d.Setup->hide();
    pv->addWidget(d.all_panel);

    d.StringGrid1 = make<QTableView>(d.records_area, "StringGrid1");
    d.StringGrid1->verticalHeader()->hide();
    d.StringGrid1->horizontalHeader()->setHighlightSections(false);
    // Stretch 1 gives the grid all height left after the 35-pixel title (when shown), the 30-pixel
    // bar and the 608-pixel views.
    pv->addWidget(d.StringGrid1, 1);
    // Placed once its layout is complete; records_area becomes the scroll area's content.
    d.records_scroll->setWidget(d.records_area);
    main->addWidget(d.project_panel, 1);

    d.right_fastreport = panel(form, "right_fastreport");
    d.right_fastreport->setFixedWidth(400);
    auto* rv = new QVBoxLayout(d.right_fastreport);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->setSpacing(0);
    // Fixed at 296 pixels for the tabs, leaving the preview (stretch 1) the rest of the column's
    // height.
    d.print_prg = panel(d.right_fastreport, "print_prg");
    d.print_prg->setFixedHeight(296);
    auto* tabs = new QVBoxLayout(d.print_prg);
    tabs->setContentsMargins(0, 0, 0, 0);
    d.utility_page_control = make<QTabWidget>(d.print_prg, "utility_page_control");
    tabs->addWidget(d.utility_page_control);
    rv->addWidget(d.print_prg);
    d.frxPreview1 = make<ReportPreview>(d.right_fastreport, "frxPreview1");
    rv->addWidget(d.frxPreview1, 1);
    main->addWidget(d.right_fastreport);

    // These come last because they fill Brow, Create, Edit, Setup and utility_page_control, all
    // created above.
    BuildViewInsides(d);
    BuildPrintTabs(d);
}

}  // namespace morvane
