// The main window's password panels: the login and the password change.
// The password is kept only as a one-way hash (app/core/Password.h).

#include "app/Dialogs.h"
#include "app/Form1.h"
#include "app/core/Password.h"

#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace morvane {

namespace {

// Hands the keys typed in a box to a handler, which may consume them.
class KeyPressWatcher : public QObject {
public:
    KeyPressWatcher(QObject* parent, std::function<bool(int)> onKey) : QObject(parent), onKey_(std::move(onKey)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && onKey_(static_cast<QKeyEvent*>(e)->key())) return true;
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<bool(int)> onKey_;
};

}  // namespace

void TForm1::wirePassword() {
    terminateProgram = [] { QCoreApplication::exit(0); };
    const auto click = [this](QPushButton* b, void (TForm1::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { guarded([&] { (this->*handler)(); }); });
    };
    click(BitBtn8, &TForm1::BitBtn8Click);
    click(BitBtn10, &TForm1::BitBtn10Click);
    click(change, &TForm1::changeClick);
    click(new_change_ok_btn, &TForm1::new_change_ok_btnClick);
    click(new_change_exit_btn, &TForm1::new_change_exit_btnClick);
    password_edit->installEventFilter(new KeyPressWatcher(this, [this](int key) {
        bool consumed = false;
        guarded([&] { consumed = password_editKeyPress(key); });
        return consumed;
    }));
}

bool TForm1::LoginPanelShowing() const { return !password_win->isHidden() && project_panel->isHidden(); }
bool TForm1::RecordsShowing() const { return !project_panel->isHidden(); }

void TForm1::CentreOnScreen() {
    QScreen* s = screen();
    if (!s) return;
    // Placed by the part inside the frame: the frame the toolkit would
    // place by may still be the maximized window's.
    const WindowGeometry at = PanelRoomGeometry();
    QRect frame = at.outer();
    frame.moveCenter(s->availableGeometry().center());
    if (isVisible())
        setGeometry(frame.marginsRemoved(at.margins));
    else
        move(frame.topLeft());
}

void TForm1::BitBtn8Click() {
    if (password_edit->text().isEmpty()) {
        ShowMessage(QStringLiteral("密碼不可以空白"));
        return;
    }
    // Without the settings the stored password is unknown: nobody gets in,
    // and nothing can be saved over the file that could not be read.
    if (!settings_loaded) {
        ShowMessage(QStringLiteral("無法讀取設定檔 setup.ini，不能登入。請檢查這個檔案，再重新啟動程式。"));
        password_edit->clear();
        password_edit->setFocus();
        return;
    }
    if (!VerifyPassword(password_edit->text(), stored_password)) {
        ShowMessage(QStringLiteral("密碼錯誤"));
        password_edit->clear();
        password_edit->setFocus();
        return;
    }
    // The window is rebuilt without painting the steps in between.
    setUpdatesEnabled(false);
    password_win->hide();
    // The records start at the remembered size, also when the login panel
    // was maximized (or full screen).
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) showNormal();
    // The remembered size is the outer size, frame included, as the settings
    // save it; a size larger than the screen is fitted to the screen. The
    // frame is the normal one, as seen before.
    QSize outer(form1_width, form1_height);
    if (const QScreen* s = screen()) outer = outer.boundedTo(s->availableGeometry().size());
    form1_width = outer.width();
    form1_height = outer.height();
    const QMargins frame = PanelRoomGeometry().margins;
    resize(outer - QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
    // The printing panel starts closed.
    print_panel_room.reset();
    SetPrintPanelWidth(0);
    // A save that fails (a folder that cannot be written) is reported once;
    // the records panel still shows.
    guarded([this] { Brow_BitBtnClick(); });
    project_panel->show();
    right_fastreport->show();
    // Centred only once the size is final: the records panel may need more
    // room than the remembered size gives.
    if (layout()) layout()->activate();
    CentreOnScreen();
    // The panel's room starts from where the window now stands.
    print_panel_room.reset();
    SetPrintPanelWidth(0);
    setUpdatesEnabled(true);
}

void TForm1::BitBtn10Click() { terminateProgram(); }

bool TForm1::password_editKeyPress(int key) {
    if (!LoginPanelShowing()) return false;
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            BitBtn8Click();
            return true;
        case Qt::Key_Escape:
            terminateProgram();
            return true;
        default:
            return false;
    }
}

void TForm1::changeClick() {
    password_win->hide();
    psssword_change->show();
    psssword_change->raise();
    resize(psssword_change->size());
    CentreOnScreen();
    o_password_edit->setFocus();
}

void TForm1::new_change_ok_btnClick() {
    const QString old = o_password_edit->text();
    const QString new1 = new1_password_edit->text();
    const QString new2 = new2_password_edit->text();
    if (old.isEmpty() || new1.isEmpty() || new2.isEmpty()) {
        ShowMessage(QStringLiteral("輸入的資料不完整"));
        return;
    }
    if (!VerifyPassword(old, stored_password)) {
        ShowMessage(QStringLiteral("原來的密碼輸入錯誤"));
        return;
    }
    if (new1 != new2) {
        ShowMessage(QStringLiteral("新的密碼二次輸入不一樣!"));
        return;
    }
    stored_password = HashPassword(new1);
    ShowLoginPanel();
}

void TForm1::new_change_exit_btnClick() { ShowLoginPanel(); }

void TForm1::ShowLoginPanel() {
    password_win->show();
    password_edit->clear();
    resize(password_win->size());
    CentreOnScreen();
    psssword_change->hide();
    o_password_edit->clear();
    new1_password_edit->clear();
    new2_password_edit->clear();
    if (password_edit->isVisible()) password_edit->setFocus();
}

}  // namespace morvane
