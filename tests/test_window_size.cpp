// The main window's size: opening and closing the printing panel (the
// placement worked out without widgets, then the window on the offscreen
// screen, normal and maximized), the closed panel's controls out of the
// focus, and the size the settings keep from one start to the next.

#include "TestSupport.h"
#include "app/Form1.h"
#include "printing/core/PanelRoom.h"
#include "settings/core/IniFile.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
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

// The width the settings keep: the window's outer width with the panel closed.
int savedWidth(const ProgramFolder& dir) { return savedSize(dir).width(); }

// Moves the focus on as Tab does where no control keeps the key for itself.
struct FocusWalk : QWidget {
    static bool next(QWidget* window) {
        auto step = &FocusWalk::focusNextPrevChild;
        return (window->*step)(true);
    }
};

// Every control the focus reaches by Tab, once round the window.
QList<QWidget*> tabRound(QWidget* window) {
    QList<QWidget*> seen;
    for (int i = 0; i < 2000; ++i) {
        FocusWalk::next(window);
        QWidget* w = QApplication::focusWidget();
        if (!w || seen.contains(w)) break;
        seen << w;
    }
    return seen;
}

void writeSize(const ProgramFolder& dir, QSize size) {
    IniFile ini(dir.file(QStringLiteral("setup.ini")));
    ini.WriteInteger(QStringLiteral("SETUP"), QStringLiteral("Form1_Width"), size.width());
    ini.WriteInteger(QStringLiteral("SETUP"), QStringLiteral("Form1_Height"), size.height());
    ini.UpdateFile();
}

// A window logged in at `size`: the screen's area, and the window's frame
// and record-view width as it starts.
struct Started {
    ScriptedDialogs dlg;
    ProgramFolder dir;
    std::unique_ptr<TForm1> form;
    QRect area;
    QRect normal;
    int records = 0;
    explicit Started(QSize size) {
        writeSize(dir, size);
        form = startAndLogIn(dir.path());
        area = form->screen()->availableGeometry();
        normal = form->frameGeometry();
        records = form->project_panel->width();
    }
};

}  // namespace

class WindowSizeTest : public QObject {
    Q_OBJECT
private slots:
    // ---- the placement, without widgets ----------------------------------------------

    void placement_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<int>("closedWidth");
        QTest::addColumn<int>("panel");
        QTest::addColumn<QRect>("placed");
        QTest::addColumn<int>("give");
        const QRect wide(0, 0, 1920, 1040);
        const QRect small(0, 0, 1280, 770);
        QTest::newRow("grows in place") << wide << QRect(100, 50, 700, 800) << false << 700 << 400
                                        << QRect(100, 50, 1100, 800) << 0;
        QTest::newRow("moves back onto the screen")
            << wide << QRect(1000, 50, 700, 800) << false << 700 << 400 << QRect(820, 50, 1100, 800) << 0;
        QTest::newRow("exactly the screen's width")
            << wide << QRect(900, 0, 1520, 1000) << false << 1520 << 400 << QRect(0, 0, 1920, 1000) << 0;
        QTest::newRow("too wide: the records give the rest")
            << small << QRect(200, 10, 1000, 760) << false << 1000 << 400 << QRect(0, 10, 1280, 760) << 120;
        QTest::newRow("as wide as the screen: the records give all")
            << small << QRect(0, 0, 1280, 770) << false << 1280 << 400 << QRect(0, 0, 1280, 770) << 400;
        QTest::newRow("wider than the screen already")
            << small << QRect(-50, 0, 1400, 770) << false << 1400 << 400 << QRect(0, 0, 1280, 770) << 520;
        QTest::newRow("area beside a dock, off its left edge")
            << QRect(64, 0, 1856, 1080) << QRect(0, 0, 700, 900) << false << 700 << 400
            << QRect(64, 0, 1100, 900) << 0;
        QTest::newRow("second screen") << QRect(1920, 0, 1280, 1024) << QRect(2500, 100, 600, 700) << false << 600
                                       << 400 << QRect(2200, 100, 1000, 700) << 0;
        QTest::newRow("maximized keeps its place") << wide << wide << true << 1920 << 400 << wide << 400;
        QTest::newRow("closing") << wide << QRect(820, 50, 1100, 800) << false << 700 << 0
                                 << QRect(820, 50, 700, 800) << 0;
        QTest::newRow("closing off the screen stays") << wide << QRect(1500, 50, 1100, 800) << false << 700 << 0
                                                      << QRect(1500, 50, 700, 800) << 0;
        QTest::newRow("closing maximized") << wide << wide << true << 1920 << 0 << wide << 0;
    }
    void placement() {
        QFETCH(QRect, area);
        QFETCH(QRect, frame);
        QFETCH(bool, maximized);
        QFETCH(int, closedWidth);
        QFETCH(int, panel);
        QFETCH(QRect, placed);
        QFETCH(int, give);
        const PanelPlacement to = PlacePrintPanel(area, frame, maximized, closedWidth, panel);
        QCOMPARE(to.frame, placed);
        QCOMPARE(to.recordsGive, give);
    }

    // Opened and closed at one size or across a maximize: the window ends
    // where it started, and the width kept is always the closed one.
    void roomAcrossMaximize() {
        const QRect area(0, 0, 1280, 770);
        const QRect normal(300, 20, 1000, 700);
        {
            PrintPanelRoom room;
            const PanelPlacement open = room.place(area, normal, false, 400);
            QCOMPARE(open.frame, QRect(0, 20, 1280, 700));
            QCOMPARE(room.closedWidth(open.frame.width(), false), 1000);
            QVERIFY(!room.restored(area, open.frame, 400));
            QCOMPARE(room.place(area, open.frame, false, 0).frame, QRect(0, 20, 1000, 700));
            QCOMPARE(room.closedWidth(1000, false), 1000);
        }
        {
            // Opened while maximized: back at normal size the window takes the panel.
            PrintPanelRoom room;
            room.maximizing(1000);
            QCOMPARE(room.place(area, area, true, 400).frame, area);
            QCOMPARE(room.closedWidth(1280, true), 1280);
            const auto back = room.restored(area, normal, 400);
            QVERIFY(back);
            QCOMPARE(back->frame, QRect(0, 20, 1280, 700));
            QCOMPARE(back->recordsGive, 120);
            QVERIFY(!room.restored(area, back->frame, 400));
            QCOMPARE(room.closedWidth(1280, false), 1000);
        }
        {
            // The window manager widened the restored window to the minimum
            // the open panel needs: the width from before the maximize counts.
            const QRect wide(0, 0, 1920, 1040);
            PrintPanelRoom room;
            room.maximizing(684);
            room.place(wide, wide, true, 400);
            const auto back = room.restored(wide, QRect(618, 102, 905, 875), 400);
            QVERIFY(back);
            QCOMPARE(back->frame, QRect(618, 102, 1084, 875));
            QCOMPARE(room.closedWidth(1084, false), 684);
        }
        {
            // Opened at normal size, closed while maximized: back at normal
            // size the window gives the panel's width back.
            PrintPanelRoom room;
            const QRect open = room.place(area, normal, false, 400).frame;
            room.maximizing(open.width());
            room.place(area, area, true, 0);
            const auto back = room.restored(area, open, 0);
            QVERIFY(back);
            QCOMPARE(back->frame, QRect(0, 20, 1000, 700));
            QVERIFY(!room.restored(area, back->frame, 0));
        }
    }

    // ---- the window ---------------------------------------------------------------

    // A normal window grows by the panel as far as the screen's area lets it
    // (the test's screen is 1280 wide), moves onto it, and its record views
    // give up what is still missing; closing gives everything back.
    void panelCyclesReturnToTheStartingWidth_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("room on the screen") << 700;
        QTest::newRow("records give some") << 1100;
        QTest::newRow("as wide as the screen") << 1280;
    }
    void panelCyclesReturnToTheStartingWidth() {
        QFETCH(int, width);
        Started w({width, 560});
        auto& form = w.form;
        const QRect& area = w.area;
        const QRect& closed = w.normal;
        const int records = w.records;
        const int minimum = form->minimumSizeHint().width();
        QCOMPARE(closed.width(), width);
        const int give = std::max(0, width + 400 - area.width());
        for (int cycle = 1; cycle <= 3; ++cycle) {
            form->SpeedButton1->click();
            const QRect open = form->frameGeometry();
            QVERIFY(area.contains(open));
            QCOMPARE(open.width(), width + 400 - give);
            QCOMPARE(open.top(), closed.top());
            QCOMPARE(form->right_fastreport->width(), 400);
            QCOMPARE(form->project_panel->width(), records - give);
            QCOMPARE(savedWidth(w.dir), closed.width());
            form->SpeedButton1->click();
            QCOMPARE(form->frameGeometry().size(), closed.size());
            QCOMPARE(form->project_panel->width(), records);
            QCOMPARE(form->minimumSizeHint().width(), minimum);
            QCOMPARE(savedWidth(w.dir), closed.width());  // the outer width, panel closed
        }
        // Made wider by hand, it can be made narrower again.
        form->resize(form->width() + 250, form->height());
        form->resize(form->width() - 250, form->height());
        QCOMPARE(form->frameGeometry().size(), closed.size());
        QVERIFY(w.dlg.messages.isEmpty());
    }

    // Maximized, the window keeps its size and the panel's width comes from
    // the record views; back at normal size it fits the screen, and closing
    // the panel gives the width back.
    void maximizedWindowMakesRoomInside() {
        Started w({600, 500});
        auto& form = w.form;
        form->showMaximized();
        QTRY_COMPARE(form->frameGeometry(), w.area);
        const int records = form->project_panel->width();

        form->SpeedButton1->click();
        QCOMPARE(form->frameGeometry(), w.area);
        const QRect panel(form->right_fastreport->mapToGlobal(QPoint(0, 0)), form->right_fastreport->size());
        QCOMPARE(panel.width(), 400);
        QVERIFY(w.area.contains(panel));
        QCOMPARE(form->project_panel->width(), records - 400);
        QCOMPARE(savedWidth(w.dir), w.area.width());  // closing the panel leaves the window this wide

        form->showNormal();
        QTRY_VERIFY(!form->isMaximized() && form->frameGeometry() != w.area);
        QVERIFY(w.area.contains(form->frameGeometry()));
        QCOMPARE(form->frameGeometry().width(), std::min(w.normal.width() + 400, w.area.width()));
        QCOMPARE(form->frameGeometry().height(), w.normal.height());
        form->Brow_BitBtnClick();  // saves
        QCOMPARE(savedWidth(w.dir), w.normal.width());

        form->SpeedButton1->click();
        QCOMPARE(form->frameGeometry().size(), w.normal.size());
        QCOMPARE(form->project_panel->width(), w.records);
        QVERIFY(w.dlg.messages.isEmpty());
    }

    // Opened at normal size and closed while maximized: back at normal size
    // the window is as wide as before the panel opened.
    void panelClosedWhileMaximizedGivesTheWidthBack() {
        Started w({600, 500});
        auto& form = w.form;
        form->SpeedButton1->click();
        const QSize open = form->frameGeometry().size();
        QVERIFY(open.width() > w.normal.width());
        form->showMaximized();
        QTRY_COMPARE(form->frameGeometry(), w.area);
        form->SpeedButton1->click();
        QCOMPARE(form->frameGeometry(), w.area);
        form->showNormal();
        QTRY_COMPARE(form->frameGeometry().size(), w.normal.size());
        QCOMPARE(form->project_panel->width(), w.records);
        // Opened again at normal size: as wide as the first time.
        form->SpeedButton1->click();
        QCOMPARE(form->frameGeometry().size(), open);
        QVERIFY(w.area.contains(form->frameGeometry()));
        QVERIFY(w.dlg.messages.isEmpty());
    }

    // The closed panel's controls take no focus, by Tab or from code; open,
    // Tab reaches them, and closing hands the focus back to the records.
    void closedPanelTakesNoFocus() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        auto form = startAndLogIn(dir.path());
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        const auto inPanel = [&](QWidget* w) { return w && form->right_fastreport->isAncestorOf(w); };
        const auto panelStops = [&](const QList<QWidget*>& round) {
            QStringList names;
            for (QWidget* w : round)
                if (inPanel(w)) names << w->objectName();
            return names;
        };
        QList<QWidget*> round = tabRound(form.get());
        QVERIFY(round.size() > 10);
        QCOMPARE(panelStops(round), QStringList());
        form->serach_name->setFocus();
        form->ComboBox2->setFocus();
        QCOMPARE(QApplication::focusWidget(), form->serach_name);

        form->SpeedButton1->click();
        round = tabRound(form.get());
        QVERIFY(panelStops(round).contains(QStringLiteral("ComboBox2")));
        form->ComboBox2->setFocus();
        QCOMPARE(QApplication::focusWidget(), form->ComboBox2);

        form->SpeedButton1->click();
        QVERIFY(QApplication::focusWidget());
        QVERIFY(!inPanel(QApplication::focusWidget()));
        QCOMPARE(panelStops(tabRound(form.get())), QStringList());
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

// The offscreen platform's screen made as wide as a small laptop's,
// 1280 × 800, so that the window with the panel open fits it.
int main(int argc, char** argv) {
    QTemporaryDir config;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        const QString file = config.filePath(QStringLiteral("screen.json"));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) ||
            f.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1280, "height": 800}]})") < 0)
            return 1;
        f.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + file.toLocal8Bit());
    }
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    WindowSizeTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_window_size.moc"
