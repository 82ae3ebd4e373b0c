#pragma once
// The main window's controls, as built from its design. Every control carries
// its name as objectName, so tests find it with findChild. Controls that repeat
// per field (1 to 30) are also kept in arrays indexed by the field number.

#include <array>

class QWidget;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QComboBox;
class QCheckBox;
class QPushButton;
class QToolButton;
class QTableView;
class QTabWidget;
class QProgressBar;
class QFontComboBox;
class QSpinBox;

namespace morvane {

class PictureBox;
class ColorBox;
class DbNavigator;
class ReportPreview;
class RoomScrollArea;

struct Form1Design {
    // ---- frame -----------------------------------------------------------
    QFrame* password_win = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* password_edit = nullptr;
    QPushButton* BitBtn8 = nullptr;
    QPushButton* BitBtn10 = nullptr;
    QPushButton* change = nullptr;

    QFrame* psssword_change = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* o_password_edit = nullptr;
    QLineEdit* new1_password_edit = nullptr;
    QLineEdit* new2_password_edit = nullptr;
    QPushButton* new_change_ok_btn = nullptr;
    QPushButton* new_change_exit_btn = nullptr;

    QLineEdit* random_num = nullptr;

    QFrame* project_panel = nullptr;
    RoomScrollArea* records_scroll = nullptr;  // fills project_panel; scrolls what does not fit
    QWidget* records_area = nullptr;           // inside it: title, view bar, views and grid
    QLabel* title_text_logo = nullptr;
    QFrame* TOP_Panel = nullptr;
    QPushButton* Brow_BitBtn = nullptr;
    QPushButton* Create_BitBtn = nullptr;
    QPushButton* Edit_BitBtn = nullptr;
    QPushButton* Setup_BitBtn = nullptr;
    QPushButton* SpeedButton1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QFrame* all_panel = nullptr;
    QFrame* Brow = nullptr;
    QFrame* Create = nullptr;
    QFrame* Edit = nullptr;
    QFrame* Setup = nullptr;
    QTableView* StringGrid1 = nullptr;

    QFrame* right_fastreport = nullptr;
    QTabWidget* utility_page_control = nullptr;
    ReportPreview* frxPreview1 = nullptr;

    QFrame* print_prg = nullptr;        // top of the printing panel, holds the tabs

    // ---- view insides (field rows, browse, create, edit, setup) ------------
    // Arrays: rows by row number 1..10 (`X_L[r]` = "X_L_r"), cells and the
    // controls inside them by field number 1..30 (`X_L_cell[n]` = the cell
    // "X_L_r_c" of field n, `X_Edit[n]` = "X_Edit_n"); index 0 is unused.

    // browse view
    std::array<QFrame*, 11> Brow_L{};
    std::array<QFrame*, 31> Brow_L_cell{};
    std::array<QLabel*, 31> Brow_Label{};
    std::array<QLineEdit*, 31> Brow_Edit{};      // read-only value boxes
    std::array<QPushButton*, 31> Brow_map{};     // "地圖", hidden in the design
    QFrame* quick_search_panel = nullptr;
    QLineEdit* serach_name = nullptr;
    QPushButton* quick_search = nullptr;
    QPushButton* key_clr = nullptr;
    QPushButton* BitBtn1 = nullptr;              // delete the current record
    QFrame* Brow_Memo_panel = nullptr;
    QLabel* Brow_Memo_label = nullptr;
    QPlainTextEdit* Brow_Memo = nullptr;
    QFrame* Brow_Image_panel = nullptr;          // caption "無圖片" shows where the picture is hidden
    QLabel* Brow_Image_label = nullptr;
    PictureBox* Brow_Image = nullptr;
    QFrame* Panel11 = nullptr;                   // status row
    DbNavigator* DBNavigator1 = nullptr;
    QFrame* Panel13 = nullptr;                   // plain panel of the browse view, the colour sample
    QProgressBar* Gauge1 = nullptr;              // import progress, hidden
    QPushButton* imp_xlsx = nullptr;
    QPushButton* exp_xlsx = nullptr;
    QLabel* customer_count = nullptr;
    QFrame* q_s_combo = nullptr;                 // quick filter row
    QLabel* q_label_1 = nullptr;
    QComboBox* q_combox_1 = nullptr;
    QLabel* q_label_2 = nullptr;
    QComboBox* q_combox_2 = nullptr;
    QPushButton* q_combox_clear = nullptr;

    // create view; fields 1 and 2 are editable combo boxes, so Create_Edit[1]
    // and Create_Edit[2] stay null and Create_Edit_1 / Create_Edit_2 hold them
    std::array<QFrame*, 11> Create_L{};
    std::array<QFrame*, 31> Create_L_cell{};
    std::array<QLabel*, 31> Create_Label{};
    std::array<QLineEdit*, 31> Create_Edit{};
    QComboBox* Create_Edit_1 = nullptr;
    QComboBox* Create_Edit_2 = nullptr;
    QFrame* Create_Memo_panel = nullptr;
    QLabel* Create_Memo_label = nullptr;
    QPlainTextEdit* Create_Memo = nullptr;
    QFrame* Create_Image_panel = nullptr;
    QLabel* Create_Image_label = nullptr;
    PictureBox* Create_Image = nullptr;
    QPushButton* BitBtn3 = nullptr;              // read a picture file
    QPushButton* BitBtn4 = nullptr;              // clear the picture
    QPushButton* BitBtn7 = nullptr;              // "新 建"
    QPushButton* Create_clr = nullptr;

    // edit view, arranged like the create view
    std::array<QFrame*, 11> Edit_L{};
    std::array<QFrame*, 31> Edit_L_cell{};
    std::array<QLabel*, 31> Edit_Label{};
    std::array<QLineEdit*, 31> Edit_Edit{};
    QComboBox* Edit_Edit_1 = nullptr;
    QComboBox* Edit_Edit_2 = nullptr;
    QFrame* Edit_Memo_panel = nullptr;
    QLabel* Edit_Memo_label = nullptr;
    QPlainTextEdit* Edit_Memo = nullptr;
    QFrame* Edit_Image_panel = nullptr;
    QLabel* Edit_Image_label = nullptr;
    PictureBox* Edit_Image = nullptr;
    QPushButton* BitBtn5 = nullptr;
    QPushButton* BitBtn6 = nullptr;
    QPushButton* BitBtn9 = nullptr;              // "更 新"
    QPushButton* Edit_clr = nullptr;

    // setup view
    std::array<QFrame*, 11> Setup_L{};
    std::array<QFrame*, 31> Setup_L_cell{};
    std::array<QCheckBox*, 31> Setup_CheckBox{};
    std::array<QLineEdit*, 31> Setup_Edit{};
    QFrame* Setup_memo_image_panel = nullptr;
    QFrame* Panel21 = nullptr;
    QFrame* Setup_Memo_label = nullptr;          // heading panel of the note
    QCheckBox* Setup_Memo_CheckBox = nullptr;
    QLineEdit* Setup_Memo_Edit = nullptr;
    QPlainTextEdit* Setup_Memo = nullptr;
    QFrame* Panel35 = nullptr;
    QLabel* combobox_sel_label_1 = nullptr;
    QPlainTextEdit* combobox_sel_memo_1 = nullptr;
    QFrame* Panel16 = nullptr;
    QLabel* combobox_sel_label_2 = nullptr;
    QPlainTextEdit* combobox_sel_memo_2 = nullptr;
    QFrame* Panel34 = nullptr;
    QFrame* Panel23 = nullptr;
    QFrame* Panel24 = nullptr;                   // heading panel of the picture
    QCheckBox* Setup_Image_CheckBox = nullptr;
    QLineEdit* Setup_Image_Edit = nullptr;
    PictureBox* Image1 = nullptr;
    QFrame* Panel30 = nullptr;                   // settings and maintenance
    QCheckBox* master_mode = nullptr;
    QLabel* Label7 = nullptr;
    QCheckBox* auto_backup = nullptr;
    QLabel* Label6 = nullptr;
    QCheckBox* r_select = nullptr;               // whole-row selection in the grid
    QCheckBox* title_select = nullptr;
    QLineEdit* title_text = nullptr;
    QComboBox* style_name = nullptr;
    QPushButton* rstroe_setup = nullptr;
    QPushButton* clear_database = nullptr;
    QPushButton* database_vacuum = nullptr;
    QPushButton* BitBtn11 = nullptr;             // manual backup
    QPushButton* BitBtn12 = nullptr;             // restore a backup
    QLineEdit* database_name = nullptr;
    QProgressBar* ProgressBar1 = nullptr;        // archive progress, hidden

    // ---- printing tabs ------------------------------------------------------
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;

    // labels tab; label[n], before[n], data[n], after[n] are "label_n",
    // "before_n", "data_n", "after_n" for the label lines n = 1..4
    QLabel* Label14 = nullptr;
    QComboBox* ComboBox2 = nullptr;              // columns
    QLabel* Label15 = nullptr;
    QComboBox* ComboBox1 = nullptr;              // rows
    std::array<QLabel*, 5> label{};
    std::array<QLineEdit*, 5> before{};
    std::array<QComboBox*, 5> data{};
    std::array<QLineEdit*, 5> after{};
    QLabel* Label16 = nullptr;
    ColorBox* ColorBox1 = nullptr;
    QLabel* Label17 = nullptr;
    QFontComboBox* frxFontComboBox1 = nullptr;
    QLineEdit* font_size = nullptr;
    QCheckBox* is_font_bold = nullptr;
    QLabel* page_top_label = nullptr;
    QLineEdit* page_top_num = nullptr;
    QLabel* page_left_label = nullptr;
    QLineEdit* page_left_num = nullptr;
    QLabel* page_bottom_label = nullptr;
    QLineEdit* page_bottom_num = nullptr;
    QLabel* page_right_label = nullptr;
    QLineEdit* page_right_num = nullptr;
    QLabel* cell_gap_x_label = nullptr;
    QLineEdit* cell_gap_x = nullptr;
    QLabel* cell_gap_y_label = nullptr;
    QLineEdit* cell_gap_y = nullptr;
    QCheckBox* have_grid = nullptr;
    QPushButton* print_one_page = nullptr;
    QPushButton* print_all_page = nullptr;
    QLabel* Label18 = nullptr;                   // record and page count
    QComboBox* data_items = nullptr;             // column names parallel to the pickers, hidden

    // portrait envelope tab
    QComboBox* p_letter_select = nullptr;
    QLineEdit* p_letter_width = nullptr;
    QLineEdit* p_letter_height = nullptr;
    ColorBox* p_letter_color = nullptr;
    QFontComboBox* p_letter_font_name = nullptr;
    QLineEdit* p_from_name = nullptr;
    QLineEdit* p_from_font_size = nullptr;
    QLineEdit* p_from_address = nullptr;
    QCheckBox* p_from_bold = nullptr;
    QLineEdit* p_to_name_before = nullptr;
    QComboBox* p_to_name = nullptr;
    QLineEdit* p_to_name_after = nullptr;
    QLineEdit* p_to_font_size_name = nullptr;
    QLineEdit* p_to_address_before = nullptr;
    QComboBox* p_to_address = nullptr;
    QLineEdit* p_to_address_after = nullptr;
    QLineEdit* p_to_font_size_address = nullptr;
    QCheckBox* p_to_bold = nullptr;
    QPushButton* p_letter_one_print = nullptr;
    QPushButton* p_letter_all_print = nullptr;
    QLabel* Label35 = nullptr;                   // record count

    // landscape envelope tab
    QComboBox* l_letter_select = nullptr;
    QLineEdit* l_letter_width = nullptr;
    QLineEdit* l_letter_height = nullptr;
    ColorBox* l_letter_color = nullptr;
    QFontComboBox* l_letter_font_name = nullptr;
    QPlainTextEdit* l_from_name = nullptr;       // sender block, no word wrap
    QLineEdit* l_from_font_size = nullptr;
    QCheckBox* l_from_bold = nullptr;
    QLineEdit* l_to_address_before = nullptr;
    QComboBox* l_to_address = nullptr;
    QLineEdit* l_to_address_after = nullptr;
    QLineEdit* l_to_name_before = nullptr;
    QComboBox* l_to_name = nullptr;
    QLineEdit* l_to_name_after = nullptr;
    QLineEdit* l_to_note_before = nullptr;
    QComboBox* l_to_note = nullptr;
    QLineEdit* l_to_note_after = nullptr;
    QLineEdit* l_to_font_size_address = nullptr;
    QCheckBox* l_to_bold = nullptr;
    QPushButton* l_letter_one_print = nullptr;
    QPushButton* l_letter_all_print = nullptr;
    QLabel* Label50 = nullptr;                   // record count
    QLabel* Label55 = nullptr;                   // printer-feeding hint

    // The progress of a long print (print-all) and its cancel button, between
    // the tabs and the preview; shown only while such a print runs.
    QFrame* print_progress_row = nullptr;
    QProgressBar* print_progress = nullptr;
    QPushButton* print_cancel = nullptr;

    // The nine field pickers, in the order data_1 .. data_4, p_to_name,
    // p_to_address, l_to_name, l_to_address, l_to_note (0-based).
    std::array<QComboBox*, 9> field_pickers{};
};

// Builds every control of the main window inside `form`.
void BuildForm1Design(QWidget* form, Form1Design& d);

}  // namespace morvane

namespace morvane {
// Pieces of the design built in their own files.
void BuildViewInsides(Form1Design& d);  // app/Form1DesignViews.cpp
void BuildPrintTabs(Form1Design& d);    // printing/Form1DesignPrint.cpp
}
