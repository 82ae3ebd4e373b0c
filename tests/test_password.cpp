// The password: its one-way stored form, the login panel and the change panel.
// Every hash made or checked costs a noticeable fraction of a second, so the
// cases below make as few as they can.

#include "TestSupport.h"
#include "app/Form1.h"
#include "app/StyleLayer.h"
#include "app/core/Password.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <sodium.h>

using namespace morvane;

namespace {

// A main window on the login panel with the default password stored, as the
// settings give it when setup.ini holds no password yet.
struct LoginWindow {
    // Members are built in the order declared, so dlg and dir exist before form is constructed
    // from dir.path(), and form is destroyed before them.
    ScriptedDialogs dlg;
    ProgramFolder dir;
    TForm1 form{dir.path()};
    // Counts calls to form.terminateProgram, which the constructor points at this counter, so a
    // case can check how often the window asked to end: zero after a login, one after Esc or
    // cancel.
    int terminations = 0;

    LoginWindow() {
        // DefaultStoredPassword() is a hash of 73190, as defaultPasswordIsExact confirms; the
        // width and height are the remembered size that loginWithDefaultPassword expects back,
        // bounded to the screen.
        form.stored_password = DefaultStoredPassword();
        form.form1_width = 684;
        form.form1_height = 875;
        form.terminateProgram = [this] { ++terminations; };
    }
    // Types into the login box and clicks BitBtn8; a refusal puts one message in dlg.messages, and
    // a success moves the window to its records panel.
    void login(const QString& password) {
        form.password_edit->setText(password);
        form.BitBtn8->click();
    }
    // Opens the change panel with the change button, fills the old password and the new one twice,
    // then confirms with new_change_ok_btn.
    void change(const QString& old, const QString& new1, const QString& new2) {
        form.change->click();
        form.o_password_edit->setText(old);
        form.new1_password_edit->setText(new1);
        form.new2_password_edit->setText(new2);
        form.new_change_ok_btn->click();
    }
    // True only while the login panel shows and both the records panel and the change panel are
    // hidden; checked after a refusal or a finished change to show the window went nowhere else.
    bool onLoginPanel() const {
        return !form.password_win->isHidden() && form.project_panel->isHidden() && form.psssword_change->isHidden();
    }
};

}  // namespace

class PasswordTest : public QObject {
    Q_OBJECT
private slots:
    // Two hashes of one password must differ yet both verify, and neither may hold the password as
    // text or as the hex of its UTF-8 bytes in either letter case; the password's first character
    // alone must fail.
    void storedFormIsOneWayAndSalted() {
        const QString password = QStringLiteral("新密");
        const QString a = HashPassword(password);
        const QString b = HashPassword(password);
        QVERIFY(a.startsWith(QStringLiteral("$argon2id$")));
        QVERIFY(a != b);  // a fresh salt every time
        QVERIFY(!a.contains(password));
        QVERIFY(!a.contains(QString::fromLatin1(password.toUtf8().toHex()), Qt::CaseInsensitive));
        QVERIFY(VerifyPassword(password, a));
        QVERIFY(VerifyPassword(password, b));
        QVERIFY(!VerifyPassword(QStringLiteral("新"), a));
    }

    void defaultPasswordIsExact() {
        QVERIFY(VerifyPassword(QStringLiteral("73190"), DefaultStoredPassword()));
        // The trailing blank is not trimmed, so 73190 followed by a space is a different password.
        QVERIFY(!VerifyPassword(QStringLiteral("73190 "), DefaultStoredPassword()));
    }

    // Stored values that match nothing: empty, the plain password, a value in an older form, a
    // hash cut short, a hash with one extra character and a hash naming another algorithm.
    void unusableStoredValuesLetNothingIn_data() {
        QTest::addColumn<QString>("stored");
        const QString good = DefaultStoredPassword();
        QTest::newRow("empty") << QString();
        QTest::newRow("the password itself") << QStringLiteral("73190");
        QTest::newRow("old scrambled hex") << QStringLiteral("0703000D0E");
        // Drops the last ten characters, so the prefix and cost survive but the hash part is
        // short.
        QTest::newRow("truncated hash") << good.left(good.size() - 10);
        QTest::newRow("hash with trailing text") << good + QStringLiteral("x");
        // Copies good before replace, which changes its string in place; only the algorithm name
        // differs from a valid hash.
        QTest::newRow("other algorithm") << QString(good).replace(QStringLiteral("argon2id"), QStringLiteral("argon2x"));
    }
    // Neither the default password nor an empty one may pass against any of these rows.
    void unusableStoredValuesLetNothingIn() {
        QFETCH(QString, stored);
        QVERIFY(!VerifyPassword(QStringLiteral("73190"), stored));
        QVERIFY(!VerifyPassword(QString(), stored));
    }

    // A stored hash of the right password that asks for more work than our
    // own is refused unchecked; one that asks for less is still checked.
    void storedHashCostAboveOursIsRefused_data() {
        QTest::addColumn<qulonglong>("passes");
        QTest::addColumn<qulonglong>("memoryKiB");
        QTest::addColumn<bool>("accepted");
        // 2 passes and 65536 KiB is the cost this row names as ours; the last row goes one KiB
        // over with a single pass, so memory alone is enough to refuse.
        QTest::newRow("our own cost") << qulonglong(2) << qulonglong(65536) << true;
        QTest::newRow("cheaper") << qulonglong(1) << qulonglong(8192) << true;
        QTest::newRow("more passes") << qulonglong(3) << qulonglong(65536) << false;
        QTest::newRow("more memory") << qulonglong(1) << qulonglong(65537) << false;
    }
    void storedHashCostAboveOursIsRefused() {
        QFETCH(qulonglong, passes);
        QFETCH(qulonglong, memoryKiB);
        QFETCH(bool, accepted);
        // libsodium must be initialised before crypto_pwhash_str; sodium_init returns 0 on first
        // use, 1 when already set up and a negative value on failure.
        QVERIFY(sodium_init() >= 0);
        char out[crypto_pwhash_STRBYTES];
        // Hashes the five bytes of 73190 with the row's passes as the ops limit and the memory in
        // bytes: 65536 KiB times 1024 is 67108864 bytes. Zero means success.
        QCOMPARE(crypto_pwhash_str(out, "73190", 5, passes, memoryKiB * 1024), 0);
        const QString stored = QString::fromLatin1(out);
        // The encoded string carries the memory in KiB and the passes, for example m=65536,t=2,
        // for the first row, so the hash asks for exactly the row's cost.
        QVERIFY(stored.contains(QStringLiteral("m=%1,t=%2,").arg(memoryKiB).arg(passes)));
        QCOMPARE(VerifyPassword(QStringLiteral("73190"), stored), accepted);
    }

    // A correct login must raise no message, trade the login panel for the records panel with the
    // report panel present at zero width, set view_mode to 1 and not end the program.
    void loginWithDefaultPassword() {
        LoginWindow w;
        w.form.show();
        w.login(QStringLiteral("73190"));
        QVERIFY(w.dlg.messages.isEmpty());
        QVERIFY(w.form.password_win->isHidden());
        QVERIFY(!w.form.project_panel->isHidden());
        QVERIFY(!w.form.right_fastreport->isHidden());
        QCOMPARE(w.form.right_fastreport->width(), 0);
        // The remembered size, fitted to the screen.
        QCOMPARE(w.form.frameGeometry().size(), QSize(684, 875).boundedTo(w.form.screen()->availableGeometry().size()));
        QCOMPARE(w.form.view_mode, 1);
        QVERIFY(!w.form.Brow->isHidden());
        QVERIFY(w.form.updatesEnabled());
        QCOMPARE(w.terminations, 0);
    }

    void passwordBoxHasTheFocusAtStart() {
        LoginWindow w;
        w.form.show();
        // Every typed character shows as a star, whichever style is active.
        for (const char* style : {"Windows10 Dark", "Windows"}) {
            StyleLayer::setStyle(QString::fromLatin1(style), false);
            // Polishing applies the newly set style before the echo mode and password character
            // are read.
            w.form.password_edit->ensurePolished();
            QCOMPARE(w.form.password_edit->echoMode(), QLineEdit::Password);
            QCOMPARE(w.form.password_edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                              w.form.password_edit),
                     0x2605);
        }
        // QApplication::focusWidget belongs to the active window, so the window is made active and
        // waited on before the login box is expected to hold the focus.
        QApplication::setActiveWindow(&w.form);
        QVERIFY(QTest::qWaitForWindowActive(&w.form));
        QCOMPARE(QApplication::focusWidget(), w.form.password_edit);
    }

    void windowIsCentredOnceItHasItsFinalSize() {
        // A remembered size below what the records panel needs: the window
        // grows, and is centred at the size it ends up with.
        LoginWindow w;
        // 600 by 400 is below what the records panel needs; after the login the window must be
        // taller than 400 and its frame centre must still equal the screen's available centre.
        w.form.form1_width = 600;
        w.form.form1_height = 400;
        w.form.show();
        w.login(QStringLiteral("73190"));
        QVERIFY(w.form.height() > 400);
        QCOMPARE(w.form.frameGeometry().center(), w.form.screen()->availableGeometry().center());
    }

    void refusedPasswords_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("boxAfter");
        // Both rows expect the login box emptied after the refusal; an empty box and a trailing
        // blank give different messages.
        QTest::newRow("empty") << QString() << QStringLiteral("密碼不可以空白") << QString();
        QTest::newRow("trailing blank") << QStringLiteral("73190 ") << QStringLiteral("密碼錯誤") << QString();
    }
    // A refused login shows exactly one message, stays on the login panel with view_mode still 0
    // and leaves stored_password untouched.
    void refusedPasswords() {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, boxAfter);
        LoginWindow w;
        w.login(typed);
        QCOMPARE(w.dlg.messages, QStringList{message});
        QCOMPARE(w.form.password_edit->text(), boxAfter);
        QVERIFY(w.onLoginPanel());
        QCOMPARE(w.form.view_mode, 0);
        QCOMPARE(w.form.stored_password, DefaultStoredPassword());
    }

    void unusableStoredValueRefusesLoginAndChange() {
        LoginWindow w;
        // An old-form value: the login gets the wrong-password message and the change the
        // wrong-old-password message, in that order, and the value is not replaced.
        w.form.stored_password = QStringLiteral("0703000D0E");
        w.login(QStringLiteral("73190"));
        w.change(QStringLiteral("73190"), QStringLiteral("1"), QStringLiteral("1"));
        QCOMPARE(w.dlg.messages, (QStringList{QStringLiteral("密碼錯誤"), QStringLiteral("原來的密碼輸入錯誤")}));
        QCOMPARE(w.form.stored_password, QStringLiteral("0703000D0E"));
        QVERIFY(w.form.project_panel->isHidden());
    }

    void enterAndEscOnlyOnTheLoginPanel() {
        LoginWindow w;
        w.form.show();
        QTest::keyClick(w.form.password_edit, Qt::Key_Return);  // empty box: refused, not ended
        QCOMPARE(w.dlg.messages, QStringList{QStringLiteral("密碼不可以空白")});
        // keyClicks types one character at a time, so the box holds all five afterwards.
        QTest::keyClicks(w.form.password_edit, QStringLiteral("73190"));
        QCOMPARE(w.form.password_edit->text(), QStringLiteral("73190"));
        // Key_Enter is the keypad key; like Return it logs in, and no second message appears.
        QTest::keyClick(w.form.password_edit, Qt::Key_Enter);
        QVERIFY(!w.form.project_panel->isHidden());
        QCOMPARE(w.dlg.messages.size(), 1);
        // From the record views the keys reach the box unchanged.
        QTest::keyClick(w.form.password_edit, Qt::Key_Escape);
        QTest::keyClick(w.form.password_edit, Qt::Key_Return);
        QCOMPARE(w.terminations, 0);
        QCOMPARE(w.dlg.messages.size(), 1);
    }

    void escAndCancelEndAtOnceWithoutSaving() {
        // The same checks run twice, once pressing Esc in the login box and once clicking
        // BitBtn10, each on a fresh window and folder.
        for (bool esc : {true, false}) {
            LoginWindow w;
            // setup.ini must already exist in the new program folder; its bytes are kept to show
            // that ending writes nothing to it.
            QFile ini(w.dir.file(QStringLiteral("setup.ini")));
            QVERIFY(ini.open(QIODevice::ReadOnly));
            const QByteArray before = ini.readAll();
            ini.close();
            if (esc)
                QTest::keyClick(w.form.password_edit, Qt::Key_Escape);
            else
                w.form.BitBtn10->click();
            QCOMPARE(w.terminations, 1);
            QVERIFY(w.dlg.questions.isEmpty());
            QVERIFY(w.dlg.messages.isEmpty());
            // Reopened to read the file as it is after ending; the QFile closes when it leaves
            // scope at the end of each pass.
            QVERIFY(ini.open(QIODevice::ReadOnly));
            QCOMPARE(ini.readAll(), before);
        }
    }

    void changeRefusalsKeepTheBoxes_data() {
        QTest::addColumn<QString>("old");
        QTest::addColumn<QString>("new1");
        QTest::addColumn<QString>("new2");
        QTest::addColumn<QString>("message");
        const QString incomplete = QStringLiteral("輸入的資料不完整");
        // One row per refusal: each empty box gives the incomplete-data message, a wrong old
        // password its own message, and new passwords differing only in letter case a mismatch, so
        // the comparison is case-sensitive.
        QTest::newRow("old empty") << QString() << QStringLiteral("ab") << QStringLiteral("ab") << incomplete;
        QTest::newRow("new1 empty") << QStringLiteral("73190") << QString() << QStringLiteral("ab") << incomplete;
        QTest::newRow("new2 empty") << QStringLiteral("73190") << QStringLiteral("ab") << QString() << incomplete;
        QTest::newRow("wrong old") << QStringLiteral("73191") << QStringLiteral("ab") << QStringLiteral("ab") << QStringLiteral("原來的密碼輸入錯誤");
        QTest::newRow("new differ") << QStringLiteral("73190") << QStringLiteral("ab") << QStringLiteral("aB") << QStringLiteral("新的密碼二次輸入不一樣!");
    }
    // After any refusal the three boxes keep their text, the change panel stays shown over a
    // hidden login panel, one message appears and the stored hash is unchanged.
    void changeRefusalsKeepTheBoxes() {
        QFETCH(QString, old);
        QFETCH(QString, new1);
        QFETCH(QString, new2);
        QFETCH(QString, message);
        LoginWindow w;
        w.change(old, new1, new2);
        QCOMPARE(w.dlg.messages, QStringList{message});
        QCOMPARE(w.form.o_password_edit->text(), old);
        QCOMPARE(w.form.new1_password_edit->text(), new1);
        QCOMPARE(w.form.new2_password_edit->text(), new2);
        QVERIFY(!w.form.psssword_change->isHidden());
        QVERIFY(w.form.password_win->isHidden());
        QCOMPARE(w.form.stored_password, DefaultStoredPassword());
    }

    void changeThenCancelKeepsTheOldPassword() {
        LoginWindow w;
        w.form.change->click();
        // The change panel sets the window to 376 by 345; leaving it restores 314 by 181 for the
        // login panel.
        QCOMPARE(w.form.size(), QSize(376, 345));
        w.form.o_password_edit->setText(QStringLiteral("73190"));
        w.form.new1_password_edit->setText(QStringLiteral("9999"));
        w.form.new2_password_edit->setText(QStringLiteral("9999"));
        // Text left in the login box must be gone after leaving the change panel, as must all
        // three change boxes, with the old hash kept and no message.
        w.form.password_edit->setText(QStringLiteral("left over"));
        w.form.new_change_exit_btn->click();
        QVERIFY(w.onLoginPanel());
        QCOMPARE(w.form.size(), QSize(314, 181));
        QVERIFY(w.form.password_edit->text().isEmpty());
        QVERIFY(w.form.o_password_edit->text().isEmpty());
        QVERIFY(w.form.new1_password_edit->text().isEmpty());
        QVERIFY(w.form.new2_password_edit->text().isEmpty());
        QCOMPARE(w.form.stored_password, DefaultStoredPassword());
        QVERIFY(w.dlg.messages.isEmpty());
    }

    void changeThenLoginWithChinesePassword() {
        LoginWindow w;
        const QString password = QStringLiteral("新密");
        // A successful change returns to the login panel with its boxes cleared and stores a fresh
        // argon2id hash of the new password, holding neither the password nor its hex.
        w.change(QStringLiteral("73190"), password, password);
        QVERIFY(w.dlg.messages.isEmpty());
        QVERIFY(w.onLoginPanel());
        QVERIFY(w.form.o_password_edit->text().isEmpty());
        const QString stored = w.form.stored_password;
        QVERIFY(stored.startsWith(QStringLiteral("$argon2id$")));
        QVERIFY(!stored.contains(password));
        QVERIFY(!stored.contains(QString::fromLatin1(password.toUtf8().toHex()), Qt::CaseInsensitive));
        QVERIFY(VerifyPassword(password, stored));

        // Afterwards the default password is refused with one message, the new one logs in without
        // another, and logging in leaves the stored hash as it was.
        w.login(QStringLiteral("73190"));
        QCOMPARE(w.dlg.messages, QStringList{QStringLiteral("密碼錯誤")});
        w.login(password);
        QCOMPARE(w.dlg.messages.size(), 1);
        QVERIFY(!w.form.project_panel->isHidden());
        QCOMPARE(w.form.stored_password, stored);
    }
};

// QTEST_MAIN provides main(), which builds the application object the widgets need and runs each
// private slot as a case, the _data slots supplying rows.
QTEST_MAIN(PasswordTest)
#include "test_password.moc"
