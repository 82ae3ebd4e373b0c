// Every text the main window shows reads in every style: the contrast of
// each visible label, box and button against what it is drawn on, on the
// login panel, in the four views and with the printing panel open; and a
// style change leaves no control with the colours of the style before.

#include "TestSupport.h"
#include "app/Form1.h"
#include "app/StyleLayer.h"
#include "app/core/Password.h"
#include "app/core/Theme.h"
#include "records/core/Database.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace morvane;

namespace {

// The text a control shows; empty when it shows none.
QString shownText(QWidget* w) {
    // Password-style entry fields count as showing no text because their characters are masked,
    // and an editable combo box counts as empty too; only a fixed combo box reports its current
    // item.
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->echoMode() == QLineEdit::Normal ? e->text() : QString();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->toPlainText();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->isEditable() ? QString() : c->currentText();
    return {};
}

// What the text is drawn on: the control's own fill for entry fields and
// buttons, else the nearest panel that fills itself, else the window.
QColor drawnBackground(QWidget* w) {
    // The order of the checks matters: a control drawn with the Base or Button role paints its own
    // fill, so its own colour is used before any parent panel is looked at.
    const QPalette::ColorRole role = w->backgroundRole();
    if (role == QPalette::Base) return w->palette().color(role);
    // Button faces are taken from StyleLayer::drawnButtonFace rather than straight from the
    // palette's Button colour.
    if (role == QPalette::Button) return StyleLayer::drawnButtonFace(w->palette());
    // A QPlainTextEdit draws its text on its viewport, so the viewport's Base colour is the
    // background that counts.
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->viewport()->palette().color(QPalette::Base);
    // The walk starts at w itself and stops below the window, so a control that fills its own
    // background is its own panel.
    for (QWidget* p = w; p && !p->isWindow(); p = p->parentWidget())
        if (p->autoFillBackground()) return p->palette().color(p->backgroundRole());
    return w->window()->palette().color(QPalette::Window);
}

QColor drawnText(QWidget* w) {
    // Matches the viewport Base taken in drawnBackground, so text and fill of a QPlainTextEdit
    // come from the same pair of roles.
    if (qobject_cast<QPlainTextEdit*>(w)) return w->palette().color(QPalette::Text);
    return w->palette().color(w->foregroundRole());
}

// Only these two style names exempt controls marked morvaneFixedTextColour from measurement in
// unreadable.
bool keepsPartColours(const QString& style) {
    return style == QLatin1String("Windows") || style == QLatin1String("Windows10");
}

// The texts of `root` that do not read, one line each.
QStringList unreadable(QWidget* root, const QString& style) {
    QStringList out;
    // findChildren searches every descendant, so controls nested in panels and pages are checked
    // as well.
    QList<QWidget*> all = root->findChildren<QWidget*>();
    for (QWidget* w : all) {
        // Hidden or disabled controls are skipped, so a view that is not shown contributes no
        // faults.
        if (!w->isVisible() || !w->isEnabled()) continue;
        const QString text = shownText(w).trimmed();
        if (text.isEmpty()) continue;
        // A control without an object name is named by up to the first 12 characters of its text
        // in quotes.
        const QString name = w->objectName().isEmpty() ? QStringLiteral("\"%1\"").arg(text.left(12)) : w->objectName();
        // A colour taken from a style sheet is reported, but measuring goes on, so the same
        // control can also yield a ratio line.
        if (w->styleSheet().contains(QLatin1String("color"))) out << name + QStringLiteral(": colour from a style sheet");
        if (keepsPartColours(style) && w->property("morvaneFixedTextColour").isValid()) continue;
        const QColor fg = drawnText(w);
        const QColor bg = drawnBackground(w);
        const double ratio = ContrastRatio(fg, bg);
        // Bold text of at least 18 pixels needs only 3.0, any other text 4.5; a bold 20 px label
        // at ratio 3.5 passes, while the same label at 12 px fails.
        const double needed = w->font().bold() && QFontInfo(w->font()).pixelSize() >= 18 ? 3.0 : 4.5;
        if (ratio < needed)
            out << QStringLiteral("%1: %2 on %3 = %4 < %5")
                       .arg(name, fg.name(), bg.name(), QString::number(ratio, 'f', 2), QString::number(needed));
    }
    return out;
}

// Controls whose fill still differs from the style's after a change of style,
// outside the panels that carry colours of their own.
QStringList staleColours(QWidget* root) {
    QStringList out;
    // Every control's colours are compared with the application palette, which is read once per
    // call.
    const QPalette app = QApplication::palette();
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || !w->isEnabled()) continue;
        bool ownPanel = false;
        // ownPanel becomes true when w or any ancestor below the window fills its own background;
        // such controls may keep their own colours and are skipped.
        for (QWidget* p = w; p && !p->isWindow(); p = p->parentWidget()) ownPanel = ownPanel || p->autoFillBackground();
        if (ownPanel) continue;
        // Each fill role must equal the application palette's; the role is printed as its enum
        // number.
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
            if (w->palette().color(role) != app.color(role))
                out << QStringLiteral("%1: role %2 is %3, the style's %4")
                           .arg(w->objectName(), QString::number(int(role)), w->palette().color(role).name(),
                                app.color(role).name());
        // The foreground is compared in every style unless the control carries
        // morvaneFixedTextColour, whereas unreadable exempts such controls only in the two Windows
        // styles.
        if (!w->property("morvaneFixedTextColour").isValid() &&
            w->palette().color(w->foregroundRole()) != app.color(w->foregroundRole()))
            out << QStringLiteral("%1: text %2, the style's %3")
                       .arg(w->objectName(), w->palette().color(w->foregroundRole()).name(),
                            app.color(w->foregroundRole()).name());
    }
    return out;
}

}  // namespace

class ContrastTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function, so a style chosen in one test does not carry into the next.
    void cleanup() { StyleLayer::setStyle(QStringLiteral("Windows"), false); }

    void contrastRatios_data() {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        // 21 is the largest possible ratio and 1, for identical colours, the smallest.
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("same colour") << QColor(120, 30, 200) << QColor(120, 30, 200) << 1.0;
        // Pure red reaches just under 4.0 against white, between the 3.0 and 4.5 thresholds used
        // in unreadable.
        QTest::newRow("red on white") << QColor(Qt::red) << QColor(Qt::white) << 3.998;
        // Grey 118 on white just clears 4.5, so it marks the lower edge for normal text.
        QTest::newRow("grey 118 on white") << QColor(118, 118, 118) << QColor(Qt::white) << 4.54;
    }
    void contrastRatios() {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        // Both argument orders must give the same value within 0.01, so the ratio never depends on
        // which colour is the text.
        QVERIFY(qAbs(ContrastRatio(a, b) - ratio) < 0.01);
        QVERIFY(qAbs(ContrastRatio(b, a) - ratio) < 0.01);
    }

    void readableShadeKeepsTheHue_data() {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QColor>("background");
        QTest::newRow("blue on dark") << QColor(Qt::blue) << QColor(25, 25, 25);
        QTest::newRow("navy on dark") << QColor(0, 0, 128) << QColor(43, 43, 43);
        QTest::newRow("purple on ink") << QColor(128, 0, 128) << QColor(22, 26, 40);
        QTest::newRow("red on light") << QColor(Qt::red) << QColor(226, 235, 245);
        QTest::newRow("black on dark") << QColor(Qt::black) << QColor(44, 46, 50);
    }
    void readableShadeKeepsTheHue() {
        QFETCH(QColor, colour);
        QFETCH(QColor, background);
        const QColor shade = ReadableShade(colour, background, 4.5);
        QVERIFY(ContrastRatio(shade, background) >= 4.5);
        // A grey has no hue (hslHue gives -1), so for it the test demands that the shade stays
        // grey instead of comparing hues.
        if (colour.hslSaturation() > 0) {
            QVERIFY(qAbs(shade.hslHue() - colour.hslHue()) <= 2);
        } else {
            QCOMPARE(shade.hslSaturation(), 0);
        }
        // Lighter on a dark background, darker on a light one.
        const bool dark = RelativeLuminance(background) < 0.2;
        QVERIFY(dark ? shade.lightness() > colour.lightness() : shade.lightness() < colour.lightness());
        // A colour that already reads stays as it is.
        QCOMPARE(ReadableShade(shade, background, 4.5), shade);
    }

    void everyTextReadsInEveryStyle() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        TForm1 form(dir.path());
        // The replaced callable does nothing, so any call of it while the form is open has no
        // effect on the test run.
        form.terminateProgram = [] {};
        // One record is inserted so the views opened later have data to show.
        form.FDConnection1->execSQL(QStringLiteral(
            "insert into commerce (item1, item2, item3, note, random) values ('甲', '乙', '丙', '備註', '1')"));
        form.RunQuery(QStringLiteral("select * from commerce"));
        form.resize(1100, 900);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QStringList styles = StyleLayer::styleNames();
        // The test expects exactly nine styles; a change in that count fails here before any
        // contrast is measured.
        QCOMPARE(styles.size(), 9);
        // The first style appears twice, so the last round checks that leaving a dark style
        // restores its colours.
        styles << styles.first();  // and back to the plain style after a dark one
        const auto chooseStyle = [&](const QString& name) {
            // The style is changed through the form's combo box, the same path a user takes.
            form.style_name->setCurrentIndex(form.style_name->findText(name));
            // A failing QCOMPARE inside the lambda only returns from the lambda, so the loop goes
            // on to the next style.
            QCOMPARE(StyleLayer::activeStyle(), name);
        };
        QStringList faults;
        for (const QString& style : styles) {
            chooseStyle(style);
            // The login panel is checked in every style before logging in.
            for (const QString& f : unreadable(&form, style)) faults << style + QStringLiteral(" login: ") + f;
        }
        // Logging in with this password must show the project panel, which the next check
        // requires.
        form.password_edit->setText(QStringLiteral("73190"));
        form.BitBtn8->click();
        QVERIFY(!form.project_panel->isHidden());
        QPushButton* const views[] = {form.Brow_BitBtn, form.Create_BitBtn, form.Edit_BitBtn, form.Setup_BitBtn};
        for (const QString& style : styles) {
            chooseStyle(style);
            for (QPushButton* view : views) {
                view->click();
                for (const QString& f : unreadable(&form, style))
                    faults << style + QLatin1Char(' ') + view->objectName() + QStringLiteral(": ") + f;
            }
            // The printing panel is checked after all four views in this style, then SpeedButton1
            // is clicked again before the next style.
            form.SpeedButton1->click();
            for (const QString& f : unreadable(&form, style)) faults << style + QStringLiteral(" printing: ") + f;
            // Stale colours are looked for once per style, after every view and the printing panel
            // have been shown.
            for (const QString& f : staleColours(&form)) faults << style + QStringLiteral(" stale: ") + f;
            form.SpeedButton1->click();
        }
        // The first style's faults appear twice because it is in the list twice; removeDuplicates
        // keeps one copy.
        faults.removeDuplicates();
        for (const QString& f : faults) qWarning().noquote() << f;
        // All faults are gathered before this single check, so one run lists every unreadable text
        // at once.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(ContrastTest)
#include "test_contrast.moc"
