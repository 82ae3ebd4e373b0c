// The labels tab of the printing panel: the row and column boxes, the number
// boxes, building the labels page from the work query and printing all pages.

#include "app/Form1.h"

#include "app/ColorBox.h"
#include "app/Dialogs.h"
#include "app/Globals.h"
#include "printing/NumberBoxes.h"
#include "printing/ReportPreview.h"
#include "printing/ReportPrinter.h"
#include "printing/core/LabelSheet.h"
#include "printing/core/Report.h"
#include "records/core/Database.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFocusEvent>
#include <QFontComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSignalBlocker>

#include <functional>

namespace morvane {

namespace {
// A number box of the labels tab: its follow-up restarts the labels timer.
NumberBox labelsNumberBox(TForm1& form, QLineEdit* box, bool* flag, const QString& resetText) {
    // The form is captured by reference, and the follow-up runs later from inside NumberBoxExit or
    // NumberBoxKeyDown. A fresh NumberBox is made on each Exit or KeyDown call, so no copy
    // outlives the call.
    return {box, flag, resetText, [&form] { form.ResetRefreshTimers(); }};
}
}  // namespace

// The seven boxes, their flags and reset texts.
#define MORVANE_NUMBER_BOX(name, resetText)                                                   \
    void TForm1::name##Change() { name##_changed = true; }                                     \
    void TForm1::name##Exit() { NumberBoxExit(labelsNumberBox(*this, name, &name##_changed, resetText)); } \
    void TForm1::name##KeyDown(int& key) {                                                     \
        NumberBoxKeyDown(labelsNumberBox(*this, name, &name##_changed, resetText), key);       \
    }

// Each line defines the Change, Exit and KeyDown members of one box. Change only raises the box's
// _changed flag, while Exit and KeyDown hand the box, its flag and the text given here to the
// shared number-box code.
MORVANE_NUMBER_BOX(font_size, QStringLiteral("10"))
MORVANE_NUMBER_BOX(page_top_num, QStringLiteral("5"))
MORVANE_NUMBER_BOX(page_left_num, QStringLiteral("5"))
MORVANE_NUMBER_BOX(page_bottom_num, QStringLiteral("5"))
MORVANE_NUMBER_BOX(page_right_num, QStringLiteral("5"))
MORVANE_NUMBER_BOX(cell_gap_x, QStringLiteral("10"))
MORVANE_NUMBER_BOX(cell_gap_y, QStringLiteral("10"))

#undef MORVANE_NUMBER_BOX

void TForm1::wireLabels() {
    auto hook = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
        connect(sender, signal, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    // editTextChanged fires on every typed character, so each keystroke in the row or column box
    // is checked and may rebuild the template.
    hook(ComboBox1, &QComboBox::editTextChanged, &TForm1::ComboBox1Change);
    hook(ComboBox2, &QComboBox::editTextChanged, &TForm1::ComboBox2Change);
    // The before, data and after arrays are used from index 1 to 4. All twelve widgets restart the
    // labels timer through have_gridClick.
    for (int n = 1; n <= 4; ++n) {
        hook(before[n], &QLineEdit::textChanged, &TForm1::have_gridClick);
        hook(Form1Design::data[n], &QComboBox::currentIndexChanged, &TForm1::have_gridClick);
        hook(after[n], &QLineEdit::textChanged, &TForm1::have_gridClick);
    }
    hook(have_grid, &QCheckBox::toggled, &TForm1::have_gridClick);
    hook(ColorBox1, &QComboBox::currentIndexChanged, &TForm1::have_gridClick);
    hook(frxFontComboBox1, &QComboBox::currentTextChanged, &TForm1::have_gridClick);
    hook(is_font_bold, &QCheckBox::toggled, &TForm1::have_gridClick);
    // Connected directly rather than through hook, but still run inside guarded.
    connect(print_all_page, &QPushButton::clicked, this, [this] { guarded([this] { PrintAllLabelPages(); }); });

    struct Handlers {
        QLineEdit* box;
        void (TForm1::*change)();
        void (TForm1::*exit)();
        void (TForm1::*keyDown)(int&);
    };
    // The same table as on the envelope tabs, written out in full instead of through a macro.
    const Handlers boxes[] = {
        {font_size, &TForm1::font_sizeChange, &TForm1::font_sizeExit, &TForm1::font_sizeKeyDown},
        {page_top_num, &TForm1::page_top_numChange, &TForm1::page_top_numExit, &TForm1::page_top_numKeyDown},
        {page_left_num, &TForm1::page_left_numChange, &TForm1::page_left_numExit, &TForm1::page_left_numKeyDown},
        {page_bottom_num, &TForm1::page_bottom_numChange, &TForm1::page_bottom_numExit,
         &TForm1::page_bottom_numKeyDown},
        {page_right_num, &TForm1::page_right_numChange, &TForm1::page_right_numExit, &TForm1::page_right_numKeyDown},
        {cell_gap_x, &TForm1::cell_gap_xChange, &TForm1::cell_gap_xExit, &TForm1::cell_gap_xKeyDown},
        {cell_gap_y, &TForm1::cell_gap_yChange, &TForm1::cell_gap_yExit, &TForm1::cell_gap_yKeyDown},
    };
    for (const Handlers& h : boxes) {
        hook(h.box, &QLineEdit::textChanged, h.change);
        new NumberBoxEvents(
            h.box, [this, exit = h.exit] { (this->*exit)(); },
            [this, keyDown = h.keyDown](int& key) { (this->*keyDown)(key); });
    }
}

// ---- the row and column boxes ---------------------------------------------------

namespace {

// Takes a typed count into `target`; anything but a whole number of at least
// 1 is refused and the box emptied (the emptying is no new edit of the user's).
void takeLabelCount(QComboBox* box, int& target) {
    // On refusal the target keeps its previous value, so the last accepted count stays in use.
    int n = 0;
    if (IsLabelCountText(box->currentText(), &n)) {
        target = n;
        return;
    }
    ShowMessage(QStringLiteral("格數設定必須是數字"));
    // Without the blocker, setEditText would emit editTextChanged again, re-entering the change
    // handler with empty text and showing the message a second time.
    const QSignalBlocker block(box);
    box->setCurrentIndex(-1);
    box->setEditText(QString());
}

}  // namespace

// ComboBox2 holds the column count and ComboBox1 the row count. SetupLabelsTemplate then checks
// both boxes' texts again, so a refused value in either one disables the tab.
void TForm1::ComboBox2Change() {
    takeLabelCount(ComboBox2, label_columns);
    SetupLabelsTemplate();
}

void TForm1::ComboBox1Change() {
    takeLabelCount(ComboBox1, label_rows);
    SetupLabelsTemplate();
}

void TForm1::have_gridClick() { ResetRefreshTimers(); }

// The row and column boxes are not in this list, so they stay usable and a bad count can still be
// corrected.
void TForm1::SetLabelControlsEnabled(bool on) {
    const auto& picks = Form1Design::data;
    QWidget* const controls[] = {have_grid,  ColorBox1,  frxFontComboBox1, font_size, is_font_bold, page_top_num,
                                 page_left_num, page_bottom_num, page_right_num, before[1], before[2], before[3],
                                 before[4], picks[1], picks[2], picks[3], picks[4], after[1], after[2], after[3],
                                 after[4], cell_gap_x, cell_gap_y, print_all_page};
    for (QWidget* w : controls) w->setEnabled(on);
}

void TForm1::SetupLabelsTemplate() {
    // If either box's text is not a count, the label controls are disabled and LoadAboutReport
    // takes the preview. Otherwise the template is loaded only if Morvane.fr3 exists; when it is
    // missing, the controls keep their earlier enabled state. Both paths restart the labels timer.
    if (!IsLabelCountText(ComboBox1->currentText()) || !IsLabelCountText(ComboBox2->currentText())) {
        SetLabelControlsEnabled(false);
        LoadAboutReport();
    } else {
        const QString path = program_folder + QStringLiteral("Morvane.fr3");
        if (QFile::exists(path)) {
            frxPreview1->setZoom(0.45);
            frxReport1->loadFromFile(path);
            SetLabelControlsEnabled(true);
        }
    }
    ResetRefreshTimers();
}

// ---- building the page -------------------------------------------------------------

namespace {

// Rows and columns come from label_rows and label_columns, the last counts takeLabelCount
// accepted, not from the boxes' current text.
LabelSheetSettings readLabelSettings(const TForm1& f) {
    LabelSheetSettings s;
    s.rows = label_rows;
    s.columns = label_columns;
    s.marginTop = NumberBoxValue(f.page_top_num->text());
    s.marginLeft = NumberBoxValue(f.page_left_num->text());
    s.marginBottom = NumberBoxValue(f.page_bottom_num->text());
    s.marginRight = NumberBoxValue(f.page_right_num->text());
    s.gapX = NumberBoxValue(f.cell_gap_x->text());
    s.gapY = NumberBoxValue(f.cell_gap_y->text());
    s.fontSize = FontSizeBoxValue(f.font_size->text());
    s.fontColor = f.ColorBox1->selectedColor();
    s.fontName = f.frxFontComboBox1->currentText();
    s.bold = f.is_font_bold->isChecked();
    s.frames = f.have_grid->isChecked();
    // The four pickers map to 0-based slots. A picker's index is read in data_items, which
    // RefreshPrintPickers fills in the same order as the captions. For example, with only items 2
    // and 5 checked, the captions are [Edit2, Edit5, ""], and picking index 1 gives item5. The
    // empty-text and negative-index tests skip the trailing blank entry and pickers with no
    // selection.
    for (int n = 1; n <= 4; ++n) {
        s.before[n - 1] = f.before[n]->text();
        s.after[n - 1] = f.after[n]->text();
        const QComboBox* picker = f.Form1Design::data[n];
        if (!picker->currentText().isEmpty() && picker->currentIndex() >= 0)
            s.pickedColumns[n - 1] = f.data_items->itemText(picker->currentIndex());
    }
    return s;
}

}  // namespace

void TForm1::BuildLabelsPage() {
    // The cells are filled only after the layout succeeds. Settings are read afresh for each step.
    if (!LayoutLabelsPage(*frxReport1, readLabelSettings(*this))) return;
    FillLabelCells();
}

void TForm1::FillLabelCells() {
    // FillLabelTable reads rows from FDQueryWork starting where label_record_count points and
    // advances that count. This is how PrintAllLabelPages continues each page from the previous
    // one.
    const LabelFill fill = FillLabelTable(*frxReport1, readLabelSettings(*this), *FDQueryWork, &label_record_count);
    if (!fill.filled) return;
    Label18->setText(LabelCountText(fill.records, fill.pages));
    // The last row's four values are kept in the label_value fields.
    label_value_1 = fill.lastValues[0];
    label_value_2 = fill.lastValues[1];
    label_value_3 = fill.lastValues[2];
    label_value_4 = fill.lastValues[3];
}

// ---- printing every page -------------------------------------------------------------

// All pages go out as one print job behind one print dialog: each page is
// built from where the page before it stopped and printed at once, so only
// the page at hand is held. A cancelled dialog prints nothing.
void TForm1::PrintAllLabelPages() {
    // The work query is re-run on the browse statement, so the print covers the current rows from
    // the first.
    label_record_count = 0;
    RunWorkQuery(FDQuery->sqlText());
    const int records = FDQueryWork->recordCount();
    // Cells per page. For example, 3 rows by 4 columns gives 12.
    const int step = label_rows * label_columns;
    // With no records or no cells, nothing is printed, but the preview is still refreshed and the
    // timer restarted.
    if (records > 0 && step > 0) {
        PrintStreamed(LabelPageCount(records, step), [this](int page) {
            if (page == 0) {  // the run starts again for every copy
                label_record_count = 0;
                FDQueryWork->first();
            }
            BuildLabelsPage();
            // The page is set to portrait before each page is prepared.
            if (auto* p = frxReport1->findObjectAs<ReportPage>(QStringLiteral("Page1")))
                p->setOrientation(PageOrientation::Portrait);
            frxReport1->prepareReport(true);
        });
        frxReport1->showReport(true);
    }
    frxPreview1->refresh();
    // PrintStreamed held the preview rebuilds. Restarting the labels timer brings the preview back
    // to the records shown.
    ResetRefreshTimers();
}

}  // namespace morvane
