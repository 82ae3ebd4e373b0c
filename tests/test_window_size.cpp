// The main window's size: opening and closing the printing panel (the
// placement worked out without widgets, then the window on the offscreen
// screen, normal, maximized and minimized), the closed panel's controls out of the
// focus, and the size the settings keep from one start to the next.

#include "TestSupport.h"
#include "app/Form1.h"
#include "app/RoomScrollArea.h"
#include "printing/core/PanelRoom.h"
#include "settings/core/IniFile.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <memory>
#include <tuple>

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

// The window's outer geometry with the frame the window system knows now
// (a widget's own frame geometry can lag behind a window manager's).
QRect outer(const QWidget& window) {
    const QWindow* w = window.windowHandle();
    return w ? window.geometry().marginsAdded(w->frameMargins()) : window.frameGeometry();
}

// Waits until the window system is done with the window: its state, frame
// and geometry the same for a while (a window manager answers a request in
// several steps). False when it never comes to rest.
bool settles(const QWidget& window) {
    const auto now = [&] {
        const QWindow* w = window.windowHandle();
        return std::tuple(int(window.windowState()), outer(window), w ? w->frameMargins() : QMargins());
    };
    auto last = now();
    int still = 0;
    for (int i = 0; i < 100 && still < 4; ++i) {
        QTest::qWait(50);
        const auto next = now();
        still = next == last ? still + 1 : 0;
        last = next;
    }
    return still >= 4;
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
        normal = outer(*form);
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

    // The room's account of the normal geometry, fed as window managers
    // report it: whatever width the window really took, whichever of state
    // and geometry comes first, with positions and frames that are stale
    // for a moment. Frames as openbox draws them: normal and maximized.
    void roomKeepsTheNormalGeometry() {
        const QRect area(0, 0, 1280, 1024);
        const QMargins normalFrame(1, 22, 1, 5), maximizedFrame(0, 21, 0, 0);
        const auto at = [](const QRect& outer, const QMargins& frame) {
            return WindowGeometry{outer.marginsRemoved(frame), frame};
        };
        const auto outerOf = [](const PrintPanelRoom::Placement& p) { return p.outer.frame; };
        {
            // A minimum size kept the open window wider than asked (907 on
            // an 800 screen): closing still gives back exactly what it had,
            // where it stood.
            const QRect small(0, 0, 800, 800);
            const QMargins frame(2, 2, 2, 2);
            PrintPanelRoom room;
            room.place(small, at(QRect(58, 0, 684, 800), frame), true, 0);
            room.settled(at(QRect(58, 0, 684, 800), frame));
            for (int cycle = 0; cycle < 3; ++cycle) {
                QCOMPARE(outerOf(room.place(small, at(QRect(58, 0, 684, 800), frame), true, 400)), small);
                room.settled(at(QRect(0, 0, 907, 800), frame));
                QCOMPARE(outerOf(room.place(small, at(QRect(0, 0, 907, 800), frame), true, 0)),
                         QRect(58, 0, 684, 800));
                room.settled(at(QRect(58, 0, 684, 800), frame));
            }
            QCOMPARE(room.closedSize(small, at(QRect(58, 0, 684, 800), frame)), QSize(684, 800));
        }
        {
            // Opened while maximized. Openbox tells the state first, with the
            // maximized geometry and frame still, then the frame, then a size
            // at the old position, then the position.
            PrintPanelRoom room;
            room.place(area, at(QRect(200, 100, 684, 875), normalFrame), true, 0);
            QVERIFY(!room.normal(area, at(area, maximizedFrame), 0));  // maximized geometry before the state
            room.away();
            const auto maximized = room.place(area, at(area, maximizedFrame), false, 400);
            QCOMPARE(outerOf(maximized), area);
            QCOMPARE(maximized.outer.recordsGive, 400);
            QCOMPARE(room.closedSize(area, at(area, maximizedFrame)), QSize(684, 875));
            const auto back = room.normal(area, at(area, maximizedFrame), 400);
            QVERIFY(back);
            QCOMPARE(outerOf(*back), QRect(196, 100, 1084, 875));
            QCOMPARE(back->client, QRect(197, 122, 1082, 848));
            room.settled({back->client, maximizedFrame});
            QVERIFY(!room.normal(area, at(QRect(-1, -1, 905, 875), normalFrame), 400));  // the manager's own
            QVERIFY(!room.normal(area, {back->client, normalFrame}, 400));                  // then ours
            QCOMPARE(room.closedSize(area, {back->client, normalFrame}), QSize(684, 875));
            // Closing puts it back where it stood before it made room.
            QCOMPARE(room.place(area, {back->client, normalFrame}, true, 0).client, QRect(201, 122, 682, 848));
        }
        {
            // Minimized while maximized with the panel open, restored, then
            // back to normal: nothing to fit, and the normal size stands
            // throughout.
            PrintPanelRoom room;
            room.place(area, at(QRect(200, 100, 684, 875), normalFrame), true, 0);
            const QRect open = room.place(area, at(QRect(200, 100, 684, 875), normalFrame), true, 400).client;
            room.settled({open, normalFrame});
            for (int step = 0; step < 3; ++step) {
                room.away();
                QCOMPARE(room.closedSize(area, at(area, maximizedFrame)), QSize(684, 875));
            }
            QVERIFY(!room.normal(area, {open, normalFrame}, 400));
            QCOMPARE(room.closedSize(area, {open, normalFrame}), QSize(684, 875));
            QCOMPARE(outerOf(room.place(area, {open, normalFrame}, true, 0)), QRect(200, 100, 684, 875));
        }
        {
            // A normal window as large as the area (a small screen) with
            // the panel open, the panel closed while maximized: back at
            // normal size it gives the width back.
            const QRect small(0, 0, 800, 600);
            PrintPanelRoom room;
            room.place(small, at(QRect(0, 0, 600, 600), normalFrame), true, 0);
            const auto open = room.place(small, at(QRect(0, 0, 600, 600), normalFrame), true, 400);
            QCOMPARE(outerOf(open), small);
            room.settled({open.client, normalFrame});
            room.away();
            room.place(small, at(small, maximizedFrame), false, 0);
            const auto back = room.normal(small, at(small, normalFrame), 0);
            QVERIFY(back);
            QCOMPARE(outerOf(*back), QRect(0, 0, 600, 600));
        }
        {
            // Maximized, never larger than the area, even when the normal
            // geometry was.
            PrintPanelRoom room;
            room.place(area, at(QRect(0, 0, 1400, 1100), normalFrame), true, 0);
            room.away();
            QCOMPARE(room.closedSize(area, at(area, maximizedFrame)), area.size());
        }
    }

    // The room driven as the window drives it, through a window manager
    // that behaves as openbox does: it keeps the normal geometry while the
    // window is maximized, tells the normal state first with the maximized
    // geometry still, and puts its kept geometry back after the window has
    // placed itself. Steps: P the panel's button, M maximize, m minimize,
    // N back to normal size, U the user moves the window 100 pixels left.
    void roomSequences_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("start");  // outer, at normal size, panel closed
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QRect>("end");  // outer
        const QRect small(0, 0, 800, 600), wide(0, 0, 1920, 1080);
        const QRect centred(58, 0, 684, 600), right(1200, 172, 684, 735);
        QTest::newRow("800: opened") << small << centred << "P" << small;
        QTest::newRow("800: opened and closed") << small << centred << "PP" << centred;
        QTest::newRow("800: opened maximized, back") << small << centred << "MPN" << small;
        QTest::newRow("800: opened maximized, back, closed") << small << centred << "MPNP" << centred;
        QTest::newRow("800: opened, closed maximized, back") << small << centred << "PMPN" << centred;
        QTest::newRow("800: opened and closed maximized") << small << centred << "MPPN" << centred;
        QTest::newRow("800: minimized while open") << small << centred << "PmNP" << centred;
        QTest::newRow("800: minimized while maximized") << small << centred << "MPmMNP" << centred;
        QTest::newRow("1920: opened") << wide << right << "P" << QRect(836, 172, 1084, 735);
        QTest::newRow("1920: opened and closed") << wide << right << "PP" << right;
        QTest::newRow("1920: opened maximized, back") << wide << right << "MPN" << QRect(836, 172, 1084, 735);
        QTest::newRow("1920: opened maximized, back, closed") << wide << right << "MPNP" << right;
        QTest::newRow("1920: moved while open") << wide << right << "PUP" << QRect(736, 172, 684, 735);
        QTest::newRow("1920: moved while open, closed maximized")
            << wide << right << "PUMPN" << QRect(736, 172, 684, 735);
        QTest::newRow("1920: moved before opening") << wide << right << "UPP" << QRect(1100, 172, 684, 735);
        QTest::newRow("1920: below the area's bottom, opened maximized")
            << wide << QRect(1200, 600, 684, 735) << "MPN" << QRect(836, 345, 1084, 735);
        QTest::newRow("1920: ... closed again") << wide << QRect(1200, 600, 684, 735) << "MPNP"
                                                << QRect(1200, 600, 684, 735);
    }
    void roomSequences() {
        QFETCH(QRect, area);
        QFETCH(QRect, start);
        QFETCH(QString, steps);
        QFETCH(QRect, end);
        const QMargins normalFrame(1, 22, 1, 5), maximizedFrame(0, 21, 0, 0);
        const QRect maximized = area.marginsRemoved(maximizedFrame);
        PrintPanelRoom room;
        WindowGeometry at{start.marginsRemoved(normalFrame), normalFrame};
        QRect kept;  // the window manager's normal geometry while away
        bool away = false;
        int panel = 0;
        const auto apply = [&](const std::optional<PrintPanelRoom::Placement>& to) {
            if (!to) return;
            at = {to->client, normalFrame};
            room.settled(at);
        };
        room.place(area, at, true, 0);
        room.settled(at);
        for (const QChar step : steps) {
            switch (step.toLatin1()) {
                case 'P': {
                    panel = panel ? 0 : 400;
                    const auto to = room.place(area, at, !away, panel);
                    if (!away) apply(to);
                    break;
                }
                case 'M':
                case 'm':
                    if (!away) kept = at.client;
                    away = true;
                    room.away();
                    if (step == u'M') at = {maximized, maximizedFrame};
                    break;
                case 'N':
                    // The state with the old geometry, then the kept one,
                    // size first.
                    away = false;
                    for (const QRect& told : {at.client, QRect(at.client.topLeft(), kept.size()), kept}) {
                        at = {told, normalFrame};
                        apply(room.normal(area, at, panel));
                    }
                    break;
                case 'U':
                    at.client.translate(-100, 0);
                    apply(room.normal(area, at, panel));
                    break;
            }
        }
        QCOMPARE(at.outer(), end);
        QCOMPARE(room.closedSize(area, at).width(), start.width());
    }

    // ---- the window ---------------------------------------------------------------

    // A normal window grows by the panel as far as the screen's area lets it,
    // moves onto it, and its record views give up what is still missing,
    // scrolling what no longer fits (on an 800 pixel screen the views and
    // the panel never fit side by side); closing gives everything back.
    void panelCyclesReturnToTheStartingWidth_data() {
        QTest::addColumn<int>("fromArea");  // the window's width less the area's; -1: as narrow as it goes
        QTest::newRow("as narrow as it goes") << -1;
        QTest::newRow("records give some") << 200;
        QTest::newRow("as wide as the screen") << 0;
    }
    void panelCyclesReturnToTheStartingWidth() {
        QFETCH(int, fromArea);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        Started w({fromArea < 0 ? 1 : screen.width() - fromArea, screen.height() * 2 / 3});
        auto& form = w.form;
        const QRect& area = w.area;
        const QRect& closed = w.normal;
        const int records = w.records;
        const int minimum = form->minimumSizeHint().width();
        QVERIFY(area.contains(closed));
        if (fromArea >= 0) QCOMPARE(closed.width(), area.width() - fromArea);
        const int give = std::max(0, closed.width() + 400 - area.width());
        for (int cycle = 1; cycle <= 3; ++cycle) {
            form->SpeedButton1->click();
            const QRect open = outer(*form);
            QVERIFY2(area.contains(open), qPrintable(QStringLiteral("cycle %1").arg(cycle)));
            QCOMPARE(open.width(), closed.width() + 400 - give);
            QCOMPARE(open.top(), closed.top());
            QCOMPARE(form->right_fastreport->width(), 400);
            QCOMPARE(form->project_panel->width(), records - give);
            // What the views cannot give up they scroll: the view bar keeps
            // every button, the panel's own among them.
            QVERIFY(form->records_area->width() >= form->records_area->minimumSizeHint().width());
            QVERIFY(form->records_area->rect().contains(
                form->SpeedButton1->geometry().translated(form->TOP_Panel->pos())));
            // ... and the one that closes the panel is in sight, not scrolled away.
            QWidget* viewport = form->records_scroll->viewport();
            QVERIFY(viewport->rect().contains(
                QRect(form->SpeedButton1->mapTo(viewport, QPoint()), form->SpeedButton1->size())));
            QCOMPARE(savedWidth(w.dir), closed.width());
            form->SpeedButton1->click();
            QCOMPARE(outer(*form).size(), closed.size());
            QCOMPARE(form->project_panel->width(), records);
            QCOMPARE(form->minimumSizeHint().width(), minimum);
            QCOMPARE(savedWidth(w.dir), closed.width());  // the outer width, panel closed
        }
        // Made wider by hand, it can be made narrower again.
        form->resize(form->width() + 50, form->height());
        form->resize(form->width() - 50, form->height());
        QCOMPARE(outer(*form).size(), closed.size());
        QVERIFY(w.dlg.messages.isEmpty());
    }

    // Maximized, the window keeps its size and the panel's width comes from
    // the record views; back at normal size it stands where it stood, grown
    // by the panel as it would have grown there, and closing the panel
    // gives the width back. Saved meanwhile, the size is the normal one.
    void maximizedWindowMakesRoomInside() {
        Started w({600, 500});
        auto& form = w.form;
        form->move(w.area.topLeft() + QPoint(90, 40));
        const QRect normal = outer(*form);
        form->showMaximized();
        QTRY_COMPARE(outer(*form), w.area);
        const int records = form->project_panel->width();

        form->SpeedButton1->click();
        QCOMPARE(outer(*form), w.area);
        const QRect panel(form->right_fastreport->mapToGlobal(QPoint(0, 0)), form->right_fastreport->size());
        QCOMPARE(panel.width(), 400);
        QVERIFY(w.area.contains(panel));
        QCOMPARE(form->project_panel->width(), records - 400);
        QCOMPARE(savedSize(w.dir), normal.size());

        form->showNormal();
        QVERIFY(settles(*form));
        QVERIFY(!form->isMaximized());
        const QRect open = OntoArea(w.area, PlacePrintPanel(w.area, normal, false, normal.width(), 400).frame);
        QTRY_COMPARE(outer(*form), open);
        form->Brow_BitBtnClick();  // saves
        QCOMPARE(savedSize(w.dir), normal.size());

        // Moved only to make room, it goes back where it stood.
        form->SpeedButton1->click();
        QCOMPARE(outer(*form), normal);
        QCOMPARE(form->project_panel->width(), w.records);
        QVERIFY(w.dlg.messages.isEmpty());
    }

    // Opened at normal size and closed while maximized: back at normal size
    // the window is as wide as before the panel opened.
    void panelClosedWhileMaximizedGivesTheWidthBack() {
        Started w({600, 500});
        auto& form = w.form;
        form->SpeedButton1->click();
        const QSize open = outer(*form).size();
        QVERIFY(open.width() > w.normal.width());
        form->showMaximized();
        QTRY_COMPARE(outer(*form), w.area);
        form->SpeedButton1->click();
        QCOMPARE(outer(*form), w.area);
        form->showNormal();
        QTRY_COMPARE(outer(*form).size(), w.normal.size());
        QCOMPARE(form->project_panel->width(), w.records);
        // Opened again at normal size: as wide as the first time.
        form->SpeedButton1->click();
        QCOMPARE(outer(*form).size(), open);
        QVERIFY(w.area.contains(outer(*form)));
        QVERIFY(w.dlg.messages.isEmpty());
    }

    // Minimized and restored, maximized or not, with the panel open: the
    // window comes back where and as large as it was, and closing the panel
    // still gives back exactly what opening it took, where it stood.
    void minimizedWindowComesBackAsItWas() {
        Started w({600, 500});
        auto& form = w.form;
        form->SpeedButton1->click();
        const QRect open = outer(*form);
        // Each state as the window manager gives it, before the next.
        const auto show = [&](Qt::WindowState state) {
            form->setWindowState(state);
            return settles(*form) && form->windowState() == state;
        };
        QVERIFY(show(Qt::WindowMinimized));
        QVERIFY(show(Qt::WindowNoState));
        QCOMPARE(outer(*form), open);
        QVERIFY(show(Qt::WindowMaximized));
        QCOMPARE(outer(*form), w.area);
        QVERIFY(show(Qt::WindowMinimized));
        QCOMPARE(savedSize(w.dir), w.normal.size());
        QVERIFY(show(Qt::WindowMaximized));
        QCOMPARE(outer(*form), w.area);
        QVERIFY(show(Qt::WindowNoState));
        QCOMPARE(outer(*form), open);
        form->SpeedButton1->click();
        QCOMPARE(outer(*form), w.normal);
        QCOMPARE(form->project_panel->width(), w.records);
        QVERIFY(w.dlg.messages.isEmpty());
    }

    // Any order of maximizing, minimizing, going back to normal size,
    // opening and closing the panel and moving by hand, from a window the
    // user put near the area's right edge: after every step the frame stays
    // on the area, with the panel closed the window has its size, and where
    // opening the panel moved it only to make room, closing puts it back (a
    // move by hand meanwhile stands). Steps: M maximize, N normal size,
    // m minimize, P the panel's button, U a move by hand.
    void anyOrderKeepsTheFrameOnTheArea_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("wholeArea");  // the window starts as large as the area
        QTest::newRow("opened maximized, back to normal") << QStringLiteral("MPN") << false;
        QTest::newRow("opened maximized, closed at normal size") << QStringLiteral("MPNP") << false;
        QTest::newRow("opened, closed maximized") << QStringLiteral("PMPN") << false;
        QTest::newRow("opened and closed maximized") << QStringLiteral("MPPN") << false;
        QTest::newRow("opened, maximized, back, closed") << QStringLiteral("PMNP") << false;
        QTest::newRow("opened, minimized, restored, closed") << QStringLiteral("PmNP") << false;
        QTest::newRow("opened maximized, minimized, restored") << QStringLiteral("MPmMNP") << false;
        QTest::newRow("minimized while maximized with the panel open") << QStringLiteral("PMmMNPMPN") << false;
        QTest::newRow("moved by hand while open") << QStringLiteral("PUP") << false;
        QTest::newRow("moved by hand while open, then maximized") << QStringLiteral("PUMPN") << false;
        QTest::newRow("moved by hand, then opened maximized") << QStringLiteral("UMPNP") << false;
        QTest::newRow("cycles") << QStringLiteral("PPMPNPMPPNPMmNP") << false;
        QTest::newRow("as large as the area, opened maximized") << QStringLiteral("MPNPMPN") << true;
        QTest::newRow("as large as the area, opened") << QStringLiteral("PMNPMPPN") << true;
    }
    void anyOrderKeepsTheFrameOnTheArea() {
        QFETCH(QString, steps);
        QFETCH(bool, wholeArea);
        Started w(wholeArea ? QGuiApplication::primaryScreen()->availableGeometry().size() : QSize(684, 600));
        auto& form = w.form;
        const QRect& area = w.area;
        const QSize closed = w.normal.size();
        const int openWidth = std::min(closed.width() + 400, area.width());
        // The user puts the window near the right edge first.
        if (!wholeArea) form->move(form->pos() + QPoint(area.right() - 20 - w.normal.right(), 0));
        QVERIFY(settles(*form));
        QPoint home = outer(*form).topLeft();
        bool open = false;
        QString done;
        for (const QChar step : steps) {
            // The user moves a window at normal size only, and clicks on
            // one in sight.
            if ((step == u'U' && (form->isMaximized() || form->isMinimized())) || (step == u'P' && form->isMinimized()))
                continue;
            done += step;
            switch (step.toLatin1()) {
                case 'M': form->showMaximized(); break;
                case 'N': form->showNormal(); break;
                case 'm': form->showMinimized(); break;
                case 'P':
                    form->SpeedButton1->click();
                    open = !open;
                    break;
                case 'U': {
                    // Along the area, as far as it has room.
                    const QRect now = outer(*form);
                    const int by = now.left() - 30 >= area.left() ? -30 : now.right() + 30 <= area.right() ? 30 : 0;
                    if (by == 0) continue;
                    form->move(form->pos() + QPoint(by, 0));
                    break;
                }
            }
            QVERIFY2(settles(*form), qPrintable(done));
            const QRect now = outer(*form);
            if (step == u'U') home = now.topLeft();
            const QString where = done + QStringLiteral(": ") + QStringLiteral("%1,%2 %3x%4")
                                                                     .arg(now.x())
                                                                     .arg(now.y())
                                                                     .arg(now.width())
                                                                     .arg(now.height());
            if (form->isMinimized()) continue;
            // What the window's contents are laid out for is what the window has.
            QVERIFY2(form->geometry() == form->windowHandle()->geometry(), qPrintable(where));
            if (form->isMaximized()) {
                QVERIFY2(now == area, qPrintable(where));
                continue;
            }
            QVERIFY2(area.contains(now), qPrintable(where));
            QVERIFY2(now.size() == QSize(open ? openWidth : closed.width(), closed.height()), qPrintable(where));
            if (!open) QVERIFY2(now.topLeft() == home, qPrintable(where));
        }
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
            const QSize area = form->screen()->availableGeometry().size();
            form->resize(area.width() - 40, area.height() - 80);
            form->Brow_BitBtnClick();  // saves
            first = savedSize(dir);
            QCOMPARE(first, outer(*form).size());
        }
        for (int start = 2; start <= 3; ++start) {
            auto form = startAndLogIn(dir.path());
            QCOMPARE(outer(*form).size(), first);
            QCOMPARE(savedSize(dir), first);  // the save at login
            form->Setup_BitBtnClick();
            QCOMPARE(savedSize(dir), first);
        }
        QVERIFY(dlg.messages.isEmpty());
    }

    // Saved while maximized, with the panel open or not, the size is the one
    // the window has at normal size with the panel closed, and the next
    // start opens at it.
    void savedWhileMaximizedIsTheNormalSize() {
        for (bool panelOpen : {false, true}) {
            Started w({620, 520});
            w.form->showMaximized();
            QTRY_COMPARE(outer(*w.form), w.area);
            if (panelOpen) w.form->SpeedButton1->click();
            w.form->Setup_BitBtnClick();  // saves
            QCOMPARE(savedSize(w.dir), w.normal.size());
            w.form.reset();
            auto again = startAndLogIn(w.dir.path());
            QVERIFY(!again->isMaximized());
            QCOMPARE(outer(*again).size(), w.normal.size());
        }
    }

    // Logged in from a maximized (or full-screen) password panel: the
    // records come at the remembered size, centred, and the frame stays on
    // the area through what follows.
    void loginFromMaximizedPanel() {
        const QSize size = Started({684, 600}).normal.size();  // as a login at normal size gives it
        for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
            ScriptedDialogs dlg;
            ProgramFolder dir;
            writeSize(dir, {684, 600});
            TForm1 form(dir.path());
            form.terminateProgram = [] {};
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            QVERIFY(settles(form));
            form.setWindowState(state);
            QVERIFY(settles(form));
            form.password_edit->setText(QStringLiteral("73190"));
            form.BitBtn8Click();
            QVERIFY(settles(form));
            const QRect area = form.screen()->availableGeometry();
            QVERIFY(!(form.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)));
            QCOMPARE(outer(form).size(), size);
            QVERIFY(area.contains(outer(form)));
            form.showMaximized();
            QVERIFY(settles(form));
            form.SpeedButton1->click();
            form.showNormal();
            QVERIFY(settles(form));
            QVERIFY(area.contains(outer(form)));
            form.SpeedButton1->click();
            QVERIFY(settles(form));
            QCOMPARE(outer(form).size(), size);
            QVERIFY(area.contains(outer(form)));
            QVERIFY(dlg.messages.isEmpty());
        }
    }

    void sizeLargerThanTheScreenIsFitted() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        writeSize(dir, {5000, 4000});
        auto form = startAndLogIn(dir.path());
        const QRect area = form->screen()->availableGeometry();
        QVERIFY(area.contains(outer(*form)));
        QCOMPARE(savedSize(dir), outer(*form).size());  // the login saves the fitted size
    }
};

// The offscreen platform's screen made as large as MORVANE_TEST_SCREEN says
// (WIDTHxHEIGHT), by default a small laptop's, 1280 × 800, where the window
// with the panel open fits; ctest runs it again on an 800 × 600 screen,
// where it does not.
int main(int argc, char** argv) {
    QTemporaryDir config;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        const QList<QByteArray> asked = qgetenv("MORVANE_TEST_SCREEN").split('x');
        const QByteArray width = asked.size() == 2 ? asked[0] : "1280";
        const QByteArray height = asked.size() == 2 ? asked[1] : "800";
        const QString file = config.filePath(QStringLiteral("screen.json"));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) ||
            f.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": )" + width +
                    R"(, "height": )" + height + "}]}") < 0)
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
