// Login and password change across program starts: what reaches setup.ini.

#include "TestSupport.h"
#include "app/Form1.h"
#include "settings/core/IniFile.h"

#include <QLineEdit>
#include <QtTest>

using namespace morvane;

namespace {
QString storedCuckoo(const ProgramFolder& dir) {
    return IniFile(dir.file(QStringLiteral("setup.ini"))).ReadString(QStringLiteral("SETUP"), QStringLiteral("cuckoo"), {});
}
// Puts the password in the box and calls the login button's handler directly, so no window has to
// be shown.
void login(TForm1& form, const QString& password) {
    form.password_edit->setText(password);
    form.BitBtn8Click();
}
}  // namespace

class LoginSettingsTest : public QObject {
    Q_OBJECT
private slots:
    // Each braced block builds a TForm1 on the same folder and destroys it before the next one, so
    // each block stands for one program start and only the files in the folder carry state from
    // one start to the next.
    void changedPasswordLastsFromTheNextLogin() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        {
            TForm1 form(dir.path());
            // A no-op here lets any call that would end the program return without stopping the
            // test.
            form.terminateProgram = [] {};
            login(form, QStringLiteral("73190"));
            QVERIFY(dlg.messages.isEmpty());
            QVERIFY(!form.project_panel->isHidden());
            // The login saved the settings, with the password only as a hash.
            QVERIFY(storedCuckoo(dir).startsWith(QStringLiteral("$argon2id$")));
        }
        {
            TForm1 form(dir.path());
            form.terminateProgram = [] {};
            form.changeClick();
            form.o_password_edit->setText(QStringLiteral("73190"));
            form.new1_password_edit->setText(QStringLiteral("新密碼"));
            form.new2_password_edit->setText(QStringLiteral("新密碼"));
            form.new_change_ok_btnClick();
            QVERIFY(dlg.messages.isEmpty());
            // The new password works at once in the same run, before any restart.
            login(form, QStringLiteral("新密碼"));
            QVERIFY(!form.project_panel->isHidden());
            // The file must not hold the new password as plain text.
            QVERIFY(!storedCuckoo(dir).contains(QStringLiteral("新密碼")));
        }
        {
            TForm1 form(dir.path());
            form.terminateProgram = [] {};
            login(form, QStringLiteral("73190"));
            // In the third start the old password gets exactly one message, and the next call
            // shows the panel stays usable.
            QCOMPARE(dlg.messages, QStringList{QStringLiteral("密碼錯誤")});
            login(form, QStringLiteral("新密碼"));
            QVERIFY(!form.project_panel->isHidden());
        }
    }

    void changeThenCancelKeepsOldPasswordInTheFile() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        {
            TForm1 form(dir.path());
            bool ended = false;
            form.terminateProgram = [&] { ended = true; };
            form.changeClick();
            form.o_password_edit->setText(QStringLiteral("73190"));
            form.new1_password_edit->setText(QStringLiteral("abc"));
            form.new2_password_edit->setText(QStringLiteral("abc"));
            form.new_change_ok_btnClick();
            // This call reaches terminateProgram, as the flag shows. The start that follows still
            // accepts the old password, so the change confirmed just before did not last.
            form.BitBtn10Click();
            QVERIFY(ended);
        }
        TForm1 form(dir.path());
        form.terminateProgram = [] {};
        login(form, QStringLiteral("73190"));
        QVERIFY(dlg.messages.isEmpty());
        QVERIFY(!form.project_panel->isHidden());
    }
};

QTEST_MAIN(LoginSettingsTest)
#include "test_login_settings.moc"
