// The four views, the window's shortcuts, the field cell widths and the exit
// question.

#include "TestSupport.h"
#include "app/Form1.h"
#include "app/PictureBox.h"
#include "app/core/Password.h"
#include "settings/core/IniFile.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using namespace morvane;

namespace {

// Each test builds its own Window. Members are constructed in declaration order, so dir exists
// before form is given its path, and the scripted dialogs exist before either.
struct Window {
    ScriptedDialogs dlg;
    ProgramFolder dir;
    TForm1 form{dir.path()};

    Window() {
        form.stored_password = DefaultStoredPassword();
        form.form1_width = 684;
        form.form1_height = 875;
        // Any call to terminateProgram during these tests fails the running test at once.
        form.terminateProgram = [] { QFAIL("the program must not end here"); };
    }
    // QVERIFY in a void helper only returns from the helper, so a failure here still lets the
    // caller's test go on to report further mismatches.
    void showActive() {
        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
    }
    // Logs in with the password edit and BitBtn8, then checks that the records panel came into
    // view.
    void login() {
        form.password_edit->setText(QStringLiteral("73190"));
        form.BitBtn8->click();
        QVERIFY(!form.project_panel->isHidden());
    }
    // The shown view, its height and the buttons' caption colours, as one text.
    QString viewState() const {
        // Yields text such as "2 -V-- 570 #000000 #ff0000 #000000 #000000": the mode, which of
        // Brow/Create/Edit/Setup is shown, the all_panel height, then the four buttons' text
        // colours in the same order.
        QString s = QString::number(form.view_mode) + QLatin1Char(' ');
        for (QFrame* v : {form.Brow, form.Create, form.Edit, form.Setup}) s += v->isHidden() ? u'-' : u'V';
        s += QLatin1Char(' ') + QString::number(form.all_panel->height());
        for (QPushButton* b : {form.Brow_BitBtn, form.Create_BitBtn, form.Edit_BitBtn, form.Setup_BitBtn})
            s += QLatin1Char(' ') + b->palette().color(QPalette::ButtonText).name();
        return s;
    }
};

// An unreadable or missing file gives an empty array, so two reads of a missing file still compare
// equal.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString kRed = QStringLiteral("#ff0000");
const QString kBlack = QStringLiteral("#000000");

// Builds the text viewState gives when the mode'th button alone is red; expectedState(4, "---V",
// 595) is "4 ---V 595 #000000 #000000 #000000 #ff0000".
QString expectedState(int mode, const char* shown, int height) {
    QString s = QStringLiteral("%1 %2 %3").arg(mode).arg(QLatin1String(shown)).arg(height);
    for (int i = 1; i <= 4; ++i) s += QLatin1Char(' ') + (i == mode ? kRed : kBlack);
    return s;
}

}  // namespace

class ViewsTest : public QObject {
    Q_OBJECT
private slots:
    // Create and Edit share the 570 height, Setup has 595 and Browse 608.
    void viewButtonsSwitch_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("state");
        QTest::newRow("create") << QStringLiteral("Create_BitBtn") << expectedState(2, "-V--", 570);
        QTest::newRow("edit") << QStringLiteral("Edit_BitBtn") << expectedState(3, "--V-", 570);
        QTest::newRow("setup") << QStringLiteral("Setup_BitBtn") << expectedState(4, "---V", 595);
        QTest::newRow("browse") << QStringLiteral("Brow_BitBtn") << expectedState(1, "V---", 608);
    }
    void viewButtonsSwitch() {
        QFETCH(QString, button);
        QFETCH(QString, state);
        Window w;
        // Start from another view, so every switch changes something.
        (button == QStringLiteral("Setup_BitBtn") ? w.form.Create_BitBtn : w.form.Setup_BitBtn)->click();
        // The button column holds object names, so a name missing from the form would make
        // findChild return null here.
        w.form.findChild<QPushButton*>(button)->click();
        QCOMPARE(w.viewState(), state);
        QVERIFY(w.dlg.messages.isEmpty());
    }

    // The focus stays in the password edit throughout, so F1 to F4 and F12 must act as window
    // shortcuts without logging in.
    void shortcutsWorkWhileTheLoginPanelShows() {
        Window w;
        w.showActive();
        w.form.password_edit->setFocus();
        const std::pair<Qt::Key, QString> steps[] = {
            {Qt::Key_F2, expectedState(2, "-V--", 570)},
            {Qt::Key_F3, expectedState(3, "--V-", 570)},
            {Qt::Key_F4, expectedState(4, "---V", 595)},
            {Qt::Key_F1, expectedState(1, "V---", 608)},
        };
        for (const auto& [key, state] : steps) {
            QTest::keyClick(w.form.password_edit, key);
            QCOMPARE(w.viewState(), state);
        }
        QVERIFY(w.dlg.modalWindows.isEmpty());
        QTest::keyClick(w.form.password_edit, Qt::Key_F12);
        QCOMPARE(w.dlg.modalWindows, QStringList{QStringLiteral("about")});
        // Nothing of the records came into view.
        QVERIFY(w.form.project_panel->isHidden());
        QVERIFY(!w.form.password_win->isHidden());
        // The window keeps its login size, another sign that the records never appeared.
        QCOMPARE(w.form.size(), QSize(314, 181));
        QVERIFY(w.dlg.messages.isEmpty());
        // The About button opens the same window.
        w.form.BitBtn2->click();
        // A second entry means the button opened the about window again, not some other modal
        // window.
        QCOMPARE(w.dlg.modalWindows.size(), 2);
    }

    // The print action has to belong to the form with a window-wide context, so Ctrl+P works
    // whichever control holds the focus.
    void printShortcutBelongsToTheWindow() {
        Window w;
        auto* print = w.form.findChild<QAction*>(QStringLiteral("Action6"));
        QVERIFY(print);
        QCOMPARE(print->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
        QCOMPARE(print->shortcutContext(), Qt::WindowShortcut);
        QVERIFY(w.form.actions().contains(print));
    }

    // Switching to Edit copies the browse record into the edit fields and drops text typed there.
    // Create's fields survive the round trip.
    void editViewReloadsCreateViewKeeps() {
        Window w;
        w.form.Brow_Edit[1]->setText(QStringLiteral("王小明"));
        w.form.Brow_Edit[2]->setText(QStringLiteral("台北"));
        w.form.Brow_Edit[30]->setText(QStringLiteral("最後"));
        w.form.Brow_Memo->setPlainText(QStringLiteral("第一行\n第二行"));
        // QImage compares by pixels, so the edit picture must hold an equal 8 × 6 green image.
        QImage photo(8, 6, QImage::Format_RGB32);
        photo.fill(Qt::green);
        w.form.Brow_Image->setImage(photo);

        w.form.Create_BitBtn->click();
        w.form.Create_Edit[5]->setText(QStringLiteral("typed"));
        w.form.Edit_Edit[5]->setText(QStringLiteral("discarded"));
        w.form.Edit_BitBtn->click();
        QCOMPARE(w.form.Edit_Edit_1->currentText(), QStringLiteral("王小明"));
        QCOMPARE(w.form.Edit_Edit_2->currentText(), QStringLiteral("台北"));
        QCOMPARE(w.form.Edit_Edit[5]->text(), QString());
        QCOMPARE(w.form.Edit_Edit[30]->text(), QStringLiteral("最後"));
        QCOMPARE(w.form.Edit_Memo->toPlainText(), QStringLiteral("第一行\n第二行"));
        QCOMPARE(w.form.Edit_Image->image(), photo);
        w.form.Create_BitBtn->click();
        QCOMPARE(w.form.Create_Edit[5]->text(), QStringLiteral("typed"));

        // A record without a photo empties the edit picture.
        w.form.Brow_Image->clear();
        w.form.Edit_BitBtn->click();
        QVERIFY(!w.form.Edit_Image->hasImage());
    }

    // Setup is clicked again after login so the grid is in view. mouseDClick without a position
    // hits the centre of the viewport.
    void gridDoubleClickShowsBrowse() {
        Window w;
        w.showActive();
        w.form.Setup_BitBtn->click();
        w.login();
        w.form.Setup_BitBtn->click();
        QTest::mouseDClick(w.form.StringGrid1->viewport(), Qt::LeftButton);
        QCOMPARE(w.viewState(), expectedState(1, "V---", 608));
        QVERIFY(w.form.serach_name->hasFocus());
    }

    // 590 / 3 is 196.67, so every label cell 1 to 30 in all four views is capped at 196.
    // QTRY_COMPARE waits for the layout to apply the resize.
    void cellsTakeAThirdOfTheRecordPanel() {
        Window w;
        w.showActive();
        w.login();
        w.form.resize(590, 875);
        QTRY_COMPARE(w.form.project_panel->width(), 590);
        for (const auto* cells : {&w.form.Setup_L_cell, &w.form.Brow_L_cell, &w.form.Create_L_cell,
                                  &w.form.Edit_L_cell})
            for (int n = 1; n <= 30; ++n) QCOMPARE((*cells)[n]->maximumWidth(), 196);
        QTRY_COMPARE(w.form.Brow_L_cell[29]->width(), 196);
    }

    // Before login, closing succeeds without the exit question.
    void closeFromTheLoginPanelAsksNothing() {
        Window w;
        w.showActive();
        QVERIFY(w.form.close());
        QVERIFY(w.dlg.questions.isEmpty());
    }

    // A No keeps the window, its view and setup.ini byte for byte; a Yes closes and writes the
    // settings.
    void exitQuestion() {
        Window w;
        w.showActive();
        w.login();
        w.form.Create_BitBtn->click();
        w.form.auto_backup->setChecked(true);
        const QString state = w.viewState();
        const QString ini = w.dir.file(QStringLiteral("setup.ini"));
        // The ini bytes taken before the refused close prove later that nothing was written.
        const QByteArray saved = readAll(ini);
        // The scripted reply to the exit question is No.
        w.dlg.answers = {false};
        QVERIFY(!w.form.close());
        QCOMPARE(w.dlg.questions, QStringList{QStringLiteral("離開程式|確定要離開程式嗎?")});
        QVERIFY(w.form.isVisible());
        QCOMPARE(w.viewState(), state);
        QCOMPARE(readAll(ini), saved);
        QVERIFY(w.dlg.messages.isEmpty());

        // Yes saves the settings, with automatic backup ticked too, and ends.
        w.dlg.answers = {true};
        QVERIFY(w.form.close());
        QCOMPARE(w.dlg.questions.size(), 2);
        QVERIFY(!w.form.isVisible());
        QVERIFY(w.dlg.messages.isEmpty());
        // The default false makes the check fail if the key was never written.
        QVERIFY(IniFile(ini).ReadBool(QStringLiteral("SETUP"), QStringLiteral("auto_backup_Checked"), false));
    }
};

// Creates the application and runs every private slot of ViewsTest, data rows included.
QTEST_MAIN(ViewsTest)
#include "test_views.moc"
