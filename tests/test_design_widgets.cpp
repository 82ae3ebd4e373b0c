// The colour table and the small widgets of the main window: colour box,
// picture box and record navigator.

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "app/ColorBox.h"
#include "app/PictureBox.h"
#include "records/DbNavigator.h"
#include "settings/core/ColourTable.h"

using namespace morvane;

class DesignWidgetsTest : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs an identifier with the RGB it must resolve to; the last row, CLRED, resolves
    // to the same red as clRed, so matching ignores letter case.
    void colourIdentifiersResolve_data() {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("black") << "clBlack" << QColor(0, 0, 0);
        QTest::newRow("maroon") << "clMaroon" << QColor(128, 0, 0);
        QTest::newRow("navy") << "clNavy" << QColor(0, 0, 128);
        QTest::newRow("silver") << "clSilver" << QColor(192, 192, 192);
        QTest::newRow("fuchsia") << "clFuchsia" << QColor(255, 0, 255);
        QTest::newRow("money green") << "clMoneyGreen" << QColor(192, 220, 192);
        QTest::newRow("sky blue") << "clSkyBlue" << QColor(166, 202, 240);
        QTest::newRow("cream") << "clCream" << QColor(255, 251, 240);
        QTest::newRow("med gray") << "clMedGray" << QColor(160, 160, 164);
        QTest::newRow("window") << "clWindow" << QColor(255, 255, 255);
        QTest::newRow("letter case ignored") << "CLRED" << QColor(255, 0, 0);
    }
    // Runs once per row above; QVERIFY returns from the function when it fails, so the optional is
    // only dereferenced when it holds a colour.
    void colourIdentifiersResolve() {
        QFETCH(QString, identifier);
        QFETCH(QColor, colour);
        const auto c = colourFromIdentifier(identifier);
        QVERIFY(c.has_value());
        QCOMPARE(*c, colour);
    }

    void colourTableShape() {
        const QStringList all = colourIdentifiers();
        // The groups add up to 16 + 4 + 30 = 50, two fewer than the full list, so two identifiers
        // belong to none of the three groups.
        QCOMPARE(all.size(), 52);
        QCOMPARE(all.first(), QStringLiteral("clBlack"));
        QCOMPARE(all.last(), QStringLiteral("clDefault"));
        QCOMPARE(colourIdentifiers(ColourGroup::Standard).size(), 16);
        QCOMPARE(colourIdentifiers(ColourGroup::Extended).size(), 4);
        QCOMPARE(colourIdentifiers(ColourGroup::System).size(), 30);
        for (const QString& id : all) QVERIFY2(colourFromIdentifier(id).has_value(), qPrintable(id));
        // clNone does resolve, but to a colour with alpha 0: a fully transparent value, not an
        // empty optional.
        QCOMPARE(colourFromIdentifier(QStringLiteral("clNone"))->alpha(), 0);

        // Only table identifiers resolve: a name without the cl prefix, one with extra letters,
        // hex notation and a plain number all give no colour.
        for (const char* bad : {"", "Black", "clBlackish", "#000000", "0"})
            QVERIFY2(!colourFromIdentifier(QString::fromLatin1(bad)).has_value(), bad);
        // canonicalColourIdentifier returns the table's own spelling for input in any letter case,
        // and nothing for a name lacking the cl prefix.
        QCOMPARE(canonicalColourIdentifier(QStringLiteral("clbtnface")).value(), QStringLiteral("clBtnFace"));
        QVERIFY(!canonicalColourIdentifier(QStringLiteral("red")).has_value());

        // Every standard and extended colour finds its own name back.
        for (ColourGroup g : {ColourGroup::Standard, ColourGroup::Extended})
            for (const QString& id : colourIdentifiers(g))
                QCOMPARE(identifierFromColour(*colourFromIdentifier(id)).value(), id);
        // The reverse lookup matches exact table colours only; an RGB that is not in the table
        // gives no name.
        QVERIFY(!identifierFromColour(QColor(1, 2, 3)).has_value());
        // Only system identifiers map to a palette role; clRed, a standard colour, gives none.
        QCOMPARE(systemColourRole(QStringLiteral("clBtnFace")).value(), QPalette::Button);
        QVERIFY(!systemColourRole(QStringLiteral("clRed")).has_value());
    }

    // A new box starts with clBlack selected, together with its black colour.
    void colorBoxSelectsByIdentifier() {
        ColorBox box;
        QCOMPARE(box.count(), 50);  // standard, extended and system colours
        QCOMPARE(box.selectedName(), QStringLiteral("clBlack"));
        QCOMPARE(box.selectedColor(), QColor(0, 0, 0));
        QVERIFY(box.setSelectedName(QStringLiteral("clRed")));
        QCOMPARE(box.currentText(), QStringLiteral("clRed"));
        QCOMPARE(box.selectedColor(), QColor(255, 0, 0));
        // A lower-case name is accepted, and the selection then reports the canonical spelling.
        QVERIFY(box.setSelectedName(QStringLiteral("clbtnface")));
        QCOMPARE(box.selectedName(), QStringLiteral("clBtnFace"));
        // Names the box does not offer leave the selection alone.
        QVERIFY(!box.setSelectedName(QStringLiteral("clNone")));
        QVERIFY(!box.setSelectedName(QStringLiteral("#FF0000")));
        QCOMPARE(box.selectedName(), QStringLiteral("clBtnFace"));
        // Index -1 means no item is selected: the name is empty and the colour is an invalid
        // QColor.
        box.setCurrentIndex(-1);
        QCOMPARE(box.selectedName(), QString());
        QVERIFY(!box.selectedColor().isValid());
    }

    void pictureBoxDrawsFittedAndCentred() {
        PictureBox box;
        box.resize(100, 100);
        QVERIFY(!box.hasImage());
        QImage red(200, 100, QImage::Format_RGB32);  // 2:1, fitted to 100 x 50
        red.fill(Qt::red);
        box.setImage(red);
        QVERIFY(box.hasImage());
        // Auto-fill with a white Window colour paints the area the image leaves uncovered, so the
        // band checks below have a known colour to compare with.
        box.setAutoFillBackground(true);
        QPalette p = box.palette();
        p.setColor(QPalette::Window, Qt::white);
        box.setPalette(p);
        // Centring 50 image rows in 100 leaves red in rows 25 to 74, so rows 10 and 90 fall in the
        // empty bands, and column 2 shows that the image spans the full width.
        const QImage shot = box.grab().toImage();
        QCOMPARE(shot.pixelColor(50, 50), QColor(Qt::red));  // centre
        QCOMPARE(shot.pixelColor(2, 30), QColor(Qt::red));   // full width
        QCOMPARE(shot.pixelColor(50, 10), QColor(Qt::white));  // band above
        QCOMPARE(shot.pixelColor(50, 90), QColor(Qt::white));  // band below
        // After clear, the centre pixel shows only the background, so nothing of the old image is
        // drawn.
        box.clear();
        QVERIFY(!box.hasImage());
        QCOMPARE(box.grab().toImage().pixelColor(50, 50), QColor(Qt::white));
    }

    void pictureBoxReportsDoubleClick() {
        PictureBox box;
        box.resize(50, 50);
        QSignalSpy spy(&box, &PictureBox::doubleClicked);
        // mouseDClick aims at the widget's centre by default; only the left-button double click
        // raises the signal, and the right one leaves the count at 1.
        QTest::mouseDClick(&box, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QTest::mouseDClick(&box, Qt::RightButton);
        QCOMPARE(spy.count(), 1);
    }

    // Each button raises only its own signal: two clicks on next count 2, and first, never
    // clicked, counts 0.
    void navigatorButtonsReportTheirMove() {
        DbNavigator nav;
        QSignalSpy first(&nav, &DbNavigator::firstClicked);
        QSignalSpy prior(&nav, &DbNavigator::priorClicked);
        QSignalSpy next(&nav, &DbNavigator::nextClicked);
        QSignalSpy last(&nav, &DbNavigator::lastClicked);
        // The next button carries the object name navNext, so it can be found by name as well as
        // through its accessor.
        QCOMPARE(nav.findChild<QPushButton*>(QStringLiteral("navNext")), nav.nextButton());
        QTest::mouseClick(nav.nextButton(), Qt::LeftButton);
        QTest::mouseClick(nav.nextButton(), Qt::LeftButton);
        QTest::mouseClick(nav.lastButton(), Qt::LeftButton);
        QTest::mouseClick(nav.priorButton(), Qt::LeftButton);
        QCOMPARE(next.count(), 2);
        QCOMPARE(last.count(), 1);
        QCOMPARE(prior.count(), 1);
        QCOMPARE(first.count(), 0);

        // With the first argument true and the second false, first and prior are disabled while
        // next and last stay enabled; with both true, next and last are disabled as well.
        nav.setPosition(true, false);
        QVERIFY(!nav.firstButton()->isEnabled() && !nav.priorButton()->isEnabled());
        QVERIFY(nav.nextButton()->isEnabled() && nav.lastButton()->isEnabled());
        nav.setPosition(true, true);
        QVERIFY(!nav.nextButton()->isEnabled() && !nav.lastButton()->isEnabled());
    }
};

QTEST_MAIN(DesignWidgetsTest)
#include "test_design_widgets.moc"
