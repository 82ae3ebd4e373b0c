// The main window's size: opening and closing the printing panel, and the
// size the settings keep from one start to the next.

#include "TestSupport.h"
#include "app/Form1.h"
#include "settings/core/IniFile.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <memory>

using namespace morvane;

namespace {

std::unique_ptr<TForm1> startAndLogIn(const QString& folder) {
    auto form = std::make_unique<TForm1>(folder);
    form->terminateProgram = [] {};
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) return form;
    form->password_edit->setText(QStringLiteral("73190"));
    form->BitBtn8Click();
    return form;
}

QSize savedSize(const ProgramFolder& dir) {
    IniFile ini(dir.file(QStringLiteral("setup.ini")));
    return {ini.ReadInteger(QStringLiteral("SETUP"), QStringLiteral("Form1_Width"), -1),
            ini.ReadInteger(QStringLiteral("SETUP"), QStringLiteral("Form1_Height"), -1)};
}

void writeSize(const ProgramFolder& dir, QSize size) {
    IniFile ini(dir.file(QStringLiteral("setup.ini")));
    ini.WriteInteger(QStringLiteral("SETUP"), QStringLiteral("Form1_Width"), size.width());
    ini.WriteInteger(QStringLiteral("SETUP"), QStringLiteral("Form1_Height"), size.height());
    ini.UpdateFile();
}

}  // namespace

class WindowSizeTest : public QObject {
    Q_OBJECT
private slots:
    void panelCyclesReturnToTheStartingWidth() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        writeSize(dir, {700, 760});
        auto form = startAndLogIn(dir.path());
        QVERIFY(!form->project_panel->isHidden());
        const int width = form->width();
        const int minimum = form->minimumSizeHint().width();
        for (int cycle = 1; cycle <= 3; ++cycle) {
            form->SpeedButton1->click();
            QCOMPARE(form->width(), width + 400);
            QCOMPARE(savedSize(dir).width(), form->frameGeometry().width() - 400);
            form->SpeedButton1->click();
            QCOMPARE(form->width(), width);
            QCOMPARE(form->minimumSizeHint().width(), minimum);
            QCOMPARE(savedSize(dir).width(), form->frameGeometry().width());  // the outer width, panel closed
        }
        // Made wider by hand, it can be made narrower again.
        form->resize(width + 250, form->height());
        form->resize(width, form->height());
        QCOMPARE(form->width(), width);
        QVERIFY(dlg.messages.isEmpty());
    }

    void savedSizeIsTheSizeRestored() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        QSize first;
        {
            auto form = startAndLogIn(dir.path());
            form->resize(760, 720);
            form->Brow_BitBtnClick();  // saves
            first = savedSize(dir);
            QCOMPARE(first, form->frameGeometry().size());
        }
        for (int start = 2; start <= 3; ++start) {
            auto form = startAndLogIn(dir.path());
            QCOMPARE(form->frameGeometry().size(), first);
            QCOMPARE(savedSize(dir), first);  // the save at login
            form->Setup_BitBtnClick();
            QCOMPARE(savedSize(dir), first);
        }
        QVERIFY(dlg.messages.isEmpty());
    }

    void sizeLargerThanTheScreenIsFitted() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        writeSize(dir, {5000, 4000});
        auto form = startAndLogIn(dir.path());
        const QRect area = form->screen()->availableGeometry();
        QVERIFY(area.contains(form->frameGeometry()));
        QCOMPARE(savedSize(dir), form->frameGeometry().size());  // the login saves the fitted size
    }
};

QTEST_MAIN(WindowSizeTest)
#include "test_window_size.moc"
