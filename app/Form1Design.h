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
    QWidget* frxPreview1 = nullptr;     // the report preview control

    // ---- view insides (field rows, browse, create, edit, setup) ------------
    QFrame* Panel13 = nullptr;           // plain panel of the browse view, the colour sample
    QLineEdit* database_name = nullptr;  // setup view: database name
    QCheckBox* r_select = nullptr;       // setup view: whole-row selection in the grid
    QCheckBox* title_select = nullptr;
    QLineEdit* title_text = nullptr;
    QComboBox* style_name = nullptr;
};

// Builds every control of the main window inside `form`.
void BuildForm1Design(QWidget* form, Form1Design& d);

}  // namespace morvane

namespace morvane {
// Parts of the design built in their own files.
void BuildViewInsides(Form1Design& d);
}
