// The main window's views, shortcuts and exit.

#include "app/AboutWindows.h"
#include "app/Dialogs.h"
#include "app/Form1.h"
#include "app/StyleLayer.h"
#include "app/Globals.h"
#include "app/PictureBox.h"
#include "records/core/Database.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

namespace morvane {

namespace {

// Heights of the view area for browse, create, edit and setup.
constexpr int kBrowseHeight = 608;
constexpr int kCreateHeight = 570;
constexpr int kEditHeight = 570;
constexpr int kSetupHeight = 595;

// Runs a callback on every double click inside a widget (the grid's viewport).
class DoubleClickWatcher : public QObject {
public:
    DoubleClickWatcher(QObject* parent, std::function<void()> onDoubleClick)
        : QObject(parent), onDoubleClick_(std::move(onDoubleClick)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonDblClick) onDoubleClick_();
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void()> onDoubleClick_;
};

void setCaptionColour(QPushButton* button, const QColor& colour) { StyleLayer::setFixedTextColour(button, colour); }

// The window's own About window when the program made none (a window built
// on its own, as in tests).
Tabout* aboutWindow(QWidget* owner) {
    if (about) return about;
    auto* own = owner->findChild<Tabout*>(QStringLiteral("about"), Qt::FindDirectChildrenOnly);
    return own ? own : new Tabout(owner);
}

}  // namespace

void TForm1::wireViews() {
    const auto click = [this](QPushButton* b, void (TForm1::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { guarded([&] { (this->*handler)(); }); });
    };
    click(Brow_BitBtn, &TForm1::Brow_BitBtnClick);
    click(Create_BitBtn, &TForm1::Create_BitBtnClick);
    click(Edit_BitBtn, &TForm1::Edit_BitBtnClick);
    click(Setup_BitBtn, &TForm1::Setup_BitBtnClick);
    click(BitBtn2, &TForm1::BitBtn2Click);

    const auto action = [this](const char* name, const QString& text, const QKeySequence& key,
                               void (TForm1::*handler)()) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, [this, handler] { guarded([&] { (this->*handler)(); }); });
        addAction(a);
        return a;
    };
    Action1 = action("Action1", QStringLiteral("F1"), QKeySequence(Qt::Key_F1), &TForm1::Action1Execute);
    Action2 = action("Action2", QStringLiteral("F2"), QKeySequence(Qt::Key_F2), &TForm1::Action2Execute);
    Action3 = action("Action3", QStringLiteral("F3"), QKeySequence(Qt::Key_F3), &TForm1::Action3Execute);
    Action4 = action("Action4", QStringLiteral("F4"), QKeySequence(Qt::Key_F4), &TForm1::Action4Execute);
    Action5 = action("Action5", QStringLiteral("F12"), QKeySequence(Qt::Key_F12), &TForm1::Action5Execute);
    Action6 = action("Action6", QStringLiteral("Print brow_form"), QKeySequence(Qt::CTRL | Qt::Key_P),
                     &TForm1::Action6Execute);

    // The field cells take a third of the records panel each time the window
    // is resized; their widths must not become the window's minimum, or the
    // window could grow (opening the printing panel, the user's resize) but
    // never shrink again.
    all_panel->setSizePolicy(QSizePolicy::Ignored, all_panel->sizePolicy().verticalPolicy());

    StringGrid1->viewport()->installEventFilter(
        new DoubleClickWatcher(this, [this] { guarded([this] { StringGrid1DblClick(); }); }));
}

// ---- the four views ------------------------------------------------------------

namespace {

struct ViewSwitch {
    int mode;
    int height;
};

}  // namespace

static void switchView(TForm1& f, ViewSwitch v) {
    f.view_mode = v.mode;
    QFrame* const views[] = {f.Brow, f.Create, f.Edit, f.Setup};
    for (int i = 0; i < 4; ++i) views[i]->setVisible(i + 1 == v.mode);
    f.all_panel->setFixedHeight(v.height);
    QPushButton* const buttons[] = {f.Brow_BitBtn, f.Create_BitBtn, f.Edit_BitBtn, f.Setup_BitBtn};
    for (int i = 0; i < 4; ++i) setCaptionColour(buttons[i], i + 1 == v.mode ? QColor(Qt::red) : QColor(Qt::black));
}

void TForm1::Brow_BitBtnClick() {
    switchView(*this, {1, kBrowseHeight});
    UpdateMapButtons();
    if (!is_loading) SaveSettings(program_folder + QStringLiteral("setup.ini"));
    if (!project_panel->isHidden()) serach_name->setFocus();
}

void TForm1::Create_BitBtnClick() { switchView(*this, {2, kCreateHeight}); }

void TForm1::Edit_BitBtnClick() {
    switchView(*this, {3, kEditHeight});
    FillEditFromBrowse();
}

void TForm1::Setup_BitBtnClick() {
    switchView(*this, {4, kSetupHeight});
    if (!is_loading) SaveSettings(program_folder + QStringLiteral("setup.ini"));
}

void TForm1::Action1Execute() { Brow_BitBtnClick(); }
void TForm1::Action2Execute() { Create_BitBtnClick(); }
void TForm1::Action3Execute() { Edit_BitBtnClick(); }
void TForm1::Action4Execute() { Setup_BitBtnClick(); }
void TForm1::StringGrid1DblClick() { Brow_BitBtnClick(); }

void TForm1::Action5Execute() { dialogs().execModal(*aboutWindow(this)); }
void TForm1::BitBtn2Click() { Action5Execute(); }

void TForm1::Action6Execute() { PrintBrowsePanel(); }

void TForm1::FillEditFromBrowse() {
    for (int n = 1; n <= 30; ++n) {
        const QString text = Brow_Edit[n]->text();
        if (n == 1)
            Edit_Edit_1->setEditText(text);
        else if (n == 2)
            Edit_Edit_2->setEditText(text);
        else
            Edit_Edit[n]->setText(text);
    }
    RememberEditRecord();
    Edit_Memo->setPlainText(Brow_Memo->toPlainText());
    if (Brow_Image->hasImage())
        Edit_Image->setPicture(Brow_Image->picture());
    else
        Edit_Image->clear();
}

// ---- size and close --------------------------------------------------------------

void TForm1::FormResize() {
    const int w = project_panel->width() / 3;
    // Setup, browse, create, edit; row by row, cell by cell. Only the largest
    // width is fixed: the cells may still shrink with the window, which can
    // then always be made smaller again.
    for (const auto* cells : {&Setup_L_cell, &Brow_L_cell, &Create_L_cell, &Edit_L_cell})
        for (int n = 1; n <= 30; ++n) {
            QFrame* cell = (*cells)[n];
            cell->setMinimumWidth(0);
            cell->setMaximumWidth(w);
        }
    LayoutFieldRows();
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    guarded([this] {
        PrintPanelWindowChanged();
        FormResize();
    });
}

void TForm1::FormClose(QCloseEvent* event) {
    // From the login or change panel the program ends without a question.
    if (project_panel->isHidden()) {
        event->accept();
        return;
    }
    if (!AskYesNo(QStringLiteral("確定要離開程式嗎?"), QStringLiteral("離開程式"))) {
        event->ignore();
        return;
    }
    // A failure of the save or of the backup keeps the program running.
    event->ignore();
    guarded([&] {
        // A running import stops at its next row before anything is saved.
        StopImport();
        SaveSettings(program_folder + QStringLiteral("setup.ini"));
        if (auto_backup->isChecked()) {
            const QString sql = FDQuery->sqlText();
            try {
                AutoBackup();
            } catch (const std::exception& e) {
                // Said, and the records are back: the user makes room (or
                // switches the backup off) and closes again, which tries again.
                ShowMessage(QString::fromUtf8(e.what()));
                GuardedConnect();
                open_database = database_name->text();
                RunQuery(sql);
                return;
            }
        }
        event->accept();
    });
}

void TForm1::closeEvent(QCloseEvent* event) { FormClose(event); }

}  // namespace morvane
