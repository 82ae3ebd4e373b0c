// The portrait and landscape envelope tabs: vertical text, size templates
// and their page sizes, the number boxes, the builds (placement, fonts,
// picked fields, NULL fields), printing one page and all pages (read back
// with pdftotext and pdfinfo), cancelling a long print, and how the
// landscape blocks come out on an envelope fed turned.

#include "TestSupport.h"
#include "app/ColorBox.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "printing/Envelopes.h"
#include "printing/ReportPreview.h"
#include "printing/core/Envelope.h"
#include "printing/core/Report.h"
#include "printing/core/ReportRender.h"
#include "records/core/Database.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QFontComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QTimer>
#include <QTabWidget>
#include <QSignalBlocker>
#include <QtTest>

#include <memory>

using namespace morvane;

namespace {

// A record's tag: "R" and its number with the digits as the letters A to J,
// so that the tag stays one ASCII run when set vertically.
QString rec(int n) {
    QString tag = QStringLiteral("R");
    // Pads n to at least three digits and maps each digit d to 'A' + d: rec(2) is "002", giving
    // RAAC, and rec(12) gives RABC; from 1000 upward the tag has four letters, since the width is
    // only a minimum.
    for (QChar d : QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'))) tag += QChar('A' + d.digitValue());
    return tag;
}

// Ends every line, the last one included, with CRLF, the form VerticalText returns; an empty entry
// becomes a bare CRLF and an empty list gives an empty string.
QString crlfLines(const QStringList& lines) {
    QString out;
    for (const QString& l : lines) out += l + QStringLiteral("\r\n");
    return out;
}

// A main window with the templates and `count` records (item1 the tag,
// item2 an address, item3 a name); fields 1 to 4 are switched on, so the
// pickers hold 欄位1 .. 欄位4 and the empty item at position 4.
struct Fixture {
    // Holds the PDF target and the print-dialog hook the tests set, and counts the print dialogs
    // and collects the messages the form raises.
    ScriptedDialogs dlg;
    ProgramFolder dir;
    // Declared after dir, so it is destroyed before the folder it was built on; it is held by
    // pointer so it can be built only once the templates sit in that folder.
    std::unique_ptr<TForm1> form;

    explicit Fixture(int count = 0) {
        CopyTemplates(dir.path());
        form = std::make_unique<TForm1>(dir.path());
        // Logged in, with the printing panel open: previews are built only there.
        form->password_edit->setText(QStringLiteral("73190"));
        form->BitBtn8Click();
        form->SpeedButton1->setChecked(true);
        form->SetPrintPanelWidth(400);
        // Fields 1 to 4 are switched on and all 30 get a name, 欄位1 to 欄位30, before the pickers are
        // refreshed below.
        for (int n = 1; n <= 30; ++n) {
            form->Setup_CheckBox[n]->setChecked(n <= 4);
            form->Setup_Edit[n]->setText(QStringLiteral("欄位%1").arg(n));
        }
        // All inserts run in one transaction; with count 0 the script is only begin and commit, so
        // the table has no records. Record i gets tag rec(i), the same address and the name 王
        // followed by i.
        QString sql = QStringLiteral("begin;");
        for (int i = 1; i <= count; ++i)
            sql += QStringLiteral("insert into commerce(item1,item2,item3) values('%1','A棟 12-3號','王%2');")
                       .arg(rec(i))
                       .arg(i);
        sql += QStringLiteral("commit;");
        form->FDConnection1->execSQL(sql);
        // The query runs again after the inserts so that it sees the new rows, and the pickers are
        // refreshed only after the field names are set.
        form->RunQuery(QStringLiteral("select * from commerce"));
        form->RefreshPrintPickers();
        // Nothing rebuilds on its own afterwards: tests call rebuild themselves, so a timer found
        // active later was started by something the test did.
        stopTimers();
    }
    void stopTimers() {
        // The tests treat an active Timer2 as a pending portrait rebuild and an active Timer3 as a
        // pending landscape rebuild.
        for (QTimer* t : {form->Timer1, form->Timer2, form->Timer3}) t->stop();
    }

    // The tab set up on a size template (index into its list).
    void portrait(int size = 1) {
        // Index 0 is the custom-size item and the templates start at 1; the change handler is
        // called directly once the index is set.
        form->p_letter_select->setCurrentIndex(size);
        form->p_letter_selectChange();
    }
    void landscape(int size = 1) {
        form->l_letter_select->setCurrentIndex(size);
        form->l_letter_selectChange();
    }
    // The rebuild the idle handler runs once a tab's timer has run out.
    void rebuild(bool& flag) {
        // Stops the timers so that the idle handler does the only rebuild. The tab is chosen by
        // which flag was passed: portrait_dirty gives TabSheet2, landscape_dirty gives TabSheet3,
        // and any other flag, such as labels_dirty, gives TabSheet1. The flag is then raised and
        // OnIdle is run.
        stopTimers();
        {
            // The tab whose page is built is the one in sight.
            const QSignalBlocker block(form->utility_page_control);
            // The blocker mutes the tab control's signals only inside this scope, so switching
            // tabs runs no handler of its own; it is released before OnIdle runs.
            form->utility_page_control->setCurrentWidget(&flag == &portrait_dirty ? form->TabSheet2
                                                         : &flag == &landscape_dirty ? form->TabSheet3
                                                                                     : form->TabSheet1);
        }
        flag = true;
        form->OnIdle();
    }
    // Report objects are looked up by name in the loaded report; page() always returns the object
    // named Page1.
    ReportPage* page() const { return form->frxReport1->findObjectAs<ReportPage>(QStringLiteral("Page1")); }
    ReportText* text(const char* name) const {
        return form->frxReport1->findObjectAs<ReportText>(QString::fromLatin1(name));
    }
    QString pdf(const QString& name) const { return dir.file(name); }
    // Prints all envelopes of one kind, one a sample as the addressee's
    // address, the sender's block (landscape) or address (portrait) holding
    // `sender`: the text of each page.
    QStringList printSamples(bool wide, const QStringList& samples, const QStringList& sender) {
        // Each sample becomes a record of its own under tag rec(1); single quotes are doubled for
        // the SQL literal, working on a copy because sample is const, so it's is stored through
        // it''s.
        for (const QString& sample : samples)
            form->FDConnection1->execSQL(QStringLiteral("insert into commerce(item1,item2) values('%1','%2')")
                                             .arg(rec(1), QString(sample).replace(u'\'', QStringLiteral("''"))));
        // The query runs again so that the new records are part of the print.
        form->RunQuery(QStringLiteral("select * from commerce"));
        // Both kinds pick index 1, 欄位2 (the address), as the addressee's address. The landscape
        // sender block takes the lines joined by line breaks, and the portrait sender address
        // takes them as one line joined by blanks.
        if (wide) {
            landscape(1);
            form->l_to_address->setCurrentIndex(1);
            form->l_from_name->setPlainText(sender.join(u'\n'));
        } else {
            portrait(1);
            form->p_to_address->setCurrentIndex(1);
            form->p_from_address->setText(sender.join(u' '));
        }
        // The timers are stopped after the edits, so no rebuild is pending when print all is
        // clicked.
        stopTimers();
        dlg.printToPdf = pdf(QStringLiteral("all.pdf"));
        (wide ? form->l_letter_all_print : form->p_letter_all_print)->click();
        // One text per page of the printed PDF.
        return PdfPageTexts(dlg.printToPdf);
    }
};

// The loaded report file tells placeholder from template: about.fr3 is the placeholder and
// Morvane.fr3 the envelope template.
bool loadedPlaceholder(const Fixture& f) { return f.form->frxReport1->fileName().endsWith(QStringLiteral("about.fr3")); }
bool loadedTemplate(const Fixture& f) { return f.form->frxReport1->fileName().endsWith(QStringLiteral("Morvane.fr3")); }

}  // namespace

class EnvelopesTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init before every test function, so a dirty flag left raised by one test never
    // reaches the next.
    void init() { labels_dirty = portrait_dirty = landscape_dirty = false; }

    // ---- vertical text ---------------------------------------------------------------------

    void verticalText_data() {
        // The rows pin down these rules: each non-ASCII character gets its own line, an ASCII run
        // such as 12-3 stays on one line, and each blank or tab becomes an empty line of its own,
        // so two blanks give two empty lines.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("A棟 12-3號") << QStringLiteral("A棟 12-3號")
                                   << QStringList{"A", "棟", "", "12-3", "號"};
        QTest::newRow("ABC Co.") << QStringLiteral("ABC Co.") << QStringList{"ABC", "", "Co."};
        QTest::newRow("Chinese name") << QStringLiteral("王小明") << QStringList{"王", "小", "明"};
        QTest::newRow("two blanks and a tab") << QStringLiteral("a  b\tc")
                                              << QStringList{"a", "", "", "b", "", "c"};
        // The line break sits inside an ASCII run and is kept there, rather than becoming a line
        // of its own.
        QTest::newRow("line break inside a run") << QStringLiteral("ab\ncd") << QStringList{"ab\ncd"};
        QTest::newRow("full-width and accented") << QStringLiteral("１é2") << QStringList{"１", "é", "2"};
        // U+2000B is two UTF-16 units; they stay together on one line.
        QTest::newRow("outside the BMP") << QStringLiteral("王\U0002000B3")
                                         << QStringList{"王", QStringLiteral("\U0002000B"), "3"};
        // Empty text gives no lines, which crlfLines turns into an empty string.
        QTest::newRow("empty") << QString() << QStringList{};
    }
    void verticalText() {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(VerticalText(text), crlfLines(lines));
    }

    // ---- size templates, page sizes --------------------------------------------------------

    void sizeTemplatesGiveTheirPage_data() {
        // Each row names a template by its index in the tab's list, gives the width and height its
        // boxes must show, and gives the PDF page size expected in millimetres.
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QSizeF>("pageMm");
        QTest::newRow("102×220mm") << false << 1 << "102" << "220" << QSizeF(102, 220);
        QTest::newRow("125×176mm") << false << 2 << "125" << "176" << QSizeF(125, 176);
        QTest::newRow("120×230mm") << false << 3 << "120" << "230" << QSizeF(120, 230);
        QTest::newRow("168×224mm") << false << 4 << "168" << "224" << QSizeF(168, 224);
        // The landscape page stands upright: the envelope's height across.
        QTest::newRow("220×100mm") << true << 1 << "220" << "100" << QSizeF(100, 220);
        QTest::newRow("225×110mm") << true << 2 << "225" << "110" << QSizeF(110, 225);
        QTest::newRow("230×115mm") << true << 3 << "230" << "115" << QSizeF(115, 230);
        QTest::newRow("230×160mm") << true << 4 << "230" << "160" << QSizeF(160, 230);
        QTest::newRow("235×105mm") << true << 5 << "235" << "105" << QSizeF(105, 235);
    }
    void sizeTemplatesGiveTheirPage() {
        QFETCH(bool, landscape);
        QFETCH(int, index);
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QSizeF, pageMm);
        // One record, so printing one page yields exactly one page to measure.
        Fixture f(1);
        QComboBox* list = landscape ? f.form->l_letter_select : f.form->p_letter_select;
        QCOMPARE(list->itemText(index), QStringLiteral("%1×%2mm").arg(width, height));
        // Picking a template fills both size boxes, loads the envelope template and starts the
        // tab's timer: Timer3 for landscape, Timer2 for portrait.
        landscape ? f.landscape(index) : f.portrait(index);
        QCOMPARE((landscape ? f.form->l_letter_width : f.form->p_letter_width)->text(), width);
        QCOMPARE((landscape ? f.form->l_letter_height : f.form->p_letter_height)->text(), height);
        QVERIFY(loadedTemplate(f));
        QVERIFY((landscape ? f.form->Timer3 : f.form->Timer2)->isActive());
        f.rebuild(landscape ? landscape_dirty : portrait_dirty);

        f.dlg.printToPdf = f.pdf(QStringLiteral("one.pdf"));
        (landscape ? f.form->l_letter_one_print : f.form->p_letter_one_print)->click();
        QCOMPARE(f.dlg.printDialogs, 1);
        QVERIFY(landscape ? landscape_dirty : portrait_dirty);  // the preview is built once more
        // The PDF size is checked to within half a millimetre, and the failure message shows the
        // size actually printed.
        const QList<QSizeF> sizes = PdfPageSizesMm(f.dlg.printToPdf);
        QCOMPARE(sizes.size(), 1);
        QVERIFY2(qAbs(sizes[0].width() - pageMm.width()) < 0.5 && qAbs(sizes[0].height() - pageMm.height()) < 0.5,
                 qPrintable(QStringLiteral("%1 x %2 mm").arg(sizes[0].width()).arg(sizes[0].height())));
    }

    void customSizeItemEmptiesBoxesAndShowsPlaceholder_data() {
        QTest::addColumn<bool>("landscape");
        QTest::newRow("portrait") << false;
        QTest::newRow("landscape") << true;
    }
    void customSizeItemEmptiesBoxesAndShowsPlaceholder() {
        QFETCH(bool, landscape);
        // Template 2 is selected first, so the move to index 0 is a real change away from a
        // template.
        Fixture f;
        landscape ? f.landscape(2) : f.portrait(2);
        landscape ? f.landscape(0) : f.portrait(0);
        QVERIFY((landscape ? f.form->l_letter_width : f.form->p_letter_width)->text().isEmpty());
        QVERIFY((landscape ? f.form->l_letter_height : f.form->p_letter_height)->text().isEmpty());
        // The custom item empties both boxes and loads the placeholder, which allows printing one
        // page but not all pages.
        QVERIFY(loadedPlaceholder(f));
        QVERIFY(!(landscape ? f.form->l_letter_all_print : f.form->p_letter_all_print)->isEnabled());
        QVERIFY((landscape ? f.form->l_letter_one_print : f.form->p_letter_one_print)->isEnabled());
    }

    // ---- number boxes ----------------------------------------------------------------------

    void numberBoxes_data() {
        // Each row gives the box's object name, the text typed, whether Enter or leaving the box
        // commits it, and the text the box must show afterwards.
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enter");
        QTest::addColumn<QString>("shown");
        // Text that is no number resets a landscape size box to 102 (width) or 220 (height), a
        // landscape font box to 16 and a portrait font box to 10, while a portrait size box is
        // emptied; an empty font box resets the same way.
        QTest::newRow("landscape width abc") << "l_letter_width" << "abc" << false << "102";
        QTest::newRow("landscape height abc") << "l_letter_height" << "abc" << true << "220";
        QTest::newRow("landscape font abc") << "l_from_font_size" << "abc" << false << "16";
        QTest::newRow("landscape address font abc") << "l_to_font_size_address" << "x" << true << "16";
        QTest::newRow("portrait width abc") << "p_letter_width" << "abc" << false << "";
        QTest::newRow("portrait font abc") << "p_from_font_size" << "abc" << false << "10";
        QTest::newRow("portrait name font") << "p_to_font_size_name" << "" << true << "10";
        // A positive fraction is a number, so it stays in the box as typed.
        QTest::newRow("portrait address font 14.9") << "p_to_font_size_address" << "14.9" << false << "14.9";
        // A size of 0 or less makes no envelope: it is no size at all.
        QTest::newRow("portrait width 0") << "p_letter_width" << "0" << true << "";
        QTest::newRow("portrait height -176") << "p_letter_height" << "-176" << false << "";
        QTest::newRow("landscape width -102") << "l_letter_width" << "-102" << false << "102";
        QTest::newRow("landscape height 0") << "l_letter_height" << "0" << true << "220";
        // 0.5 is above zero, so unlike 0 it stays.
        QTest::newRow("landscape height 0.5 stays") << "l_letter_height" << "0.5" << true << "0.5";
    }
    void numberBoxes() {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(bool, enter);
        QFETCH(QString, shown);
        Fixture f;
        f.portrait(1);
        f.landscape(1);
        // Both tabs are set up and their timers stopped, so a timer found active after the commit
        // was started by the commit itself.
        f.stopTimers();
        auto* edit = f.form->findChild<QLineEdit*>(box);
        QVERIFY(edit);
        enter ? typeAndEnter(edit, typed) : typeAndLeave(edit, typed);
        QCOMPARE(edit->text(), shown);
        QVERIFY((box.startsWith(u'l') ? f.form->Timer3 : f.form->Timer2)->isActive());  // the follow-up ran
        Envelopes& e = *f.form->envelopes;
        // Maps each box's object name to the Envelopes flag that marks that box as edited; every
        // row's box has an entry here.
        const QHash<QString, bool*> flags = {
            {"l_letter_width", &e.l_letter_width_changed},     {"l_letter_height", &e.l_letter_height_changed},
            {"l_from_font_size", &e.l_from_font_size_changed}, {"l_to_font_size_address", &e.l_to_font_size_address_changed},
            {"p_letter_width", &e.p_letter_width_changed},     {"p_letter_height", &e.p_letter_height_changed},
            {"p_from_font_size", &e.p_from_font_size_changed},
            {"p_to_font_size_name", &e.p_to_font_size_name_changed},
            {"p_to_font_size_address", &e.p_to_font_size_address_changed}};
        // After the commit the flag is down again: the check has taken up the edit.
        QVERIFY(!*flags.value(box));
    }

    void sizeOfZeroOrLessShowsThePlaceholder() {
        // As a size box holds it after a settings load, never checked by its box.
        Fixture f(1);
        f.portrait(1);
        for (const char* width : {"0", "-102"}) {
            f.form->p_letter_width->setText(QString::fromLatin1(width));
            // Setting the text directly skips the box's own check, so the template setup itself
            // must refuse 0 and -102 and show the placeholder.
            f.form->SetupPortraitTemplate();
            QVERIFY(loadedPlaceholder(f));
            QVERIFY(!f.form->p_letter_all_print->isEnabled());
            // Template 1 is selected again before the next pass, so each width is tried starting
            // from a loaded template.
            f.portrait(1);
        }
        f.form->l_letter_width->setText(QStringLiteral("220"));
        f.form->l_letter_height->setText(QStringLiteral("0"));
        f.form->SetupLandscapeTemplate();
        QVERIFY(loadedPlaceholder(f));
        // Only values above zero count as sizes: 0 gives no value, while 0.5 does.
        QCOMPARE(EnvelopeSizeValue(QStringLiteral("0")), std::nullopt);
        QCOMPARE(EnvelopeSizeValue(QStringLiteral("0.5")), std::optional<double>(0.5));
    }

    void landscapeSizeResetGivesAWidePage() {
        Fixture f(1);
        f.landscape(1);
        // Both boxes reset from abc, to 102 and 220.
        typeAndLeave(f.form->l_letter_width, QStringLiteral("abc"));
        typeAndLeave(f.form->l_letter_height, QStringLiteral("abc"));
        QCOMPARE(f.form->l_letter_width->text(), QStringLiteral("102"));
        QCOMPARE(f.form->l_letter_height->text(), QStringLiteral("220"));
        QVERIFY(loadedTemplate(f));  // whole numbers: the template, not the placeholder
        QVERIFY(f.form->l_letter_all_print->isEnabled());
        f.rebuild(landscape_dirty);
        // The landscape page swaps the boxes: it is as wide as the height box says, 220, and as
        // high as the width box says, 102. This matches the template rows, where 220 x 100 gives a
        // 100 x 220 page.
        QCOMPARE(f.page()->paperWidth(), 220.0);
        QCOMPARE(f.page()->paperHeight(), 102.0);
    }

    void portraitFractionalWidthShowsPlaceholder() {
        Fixture f(1);
        f.portrait(1);
        QVERIFY(f.form->p_letter_all_print->isEnabled());
        // 102.5 is a valid number, so the box keeps it, but a fractional portrait width loads the
        // placeholder and moves the template list to the custom item.
        typeAndEnter(f.form->p_letter_width, QStringLiteral("102.5"));
        QCOMPARE(f.form->p_letter_width->text(), QStringLiteral("102.5"));  // a number: it stays
        QVERIFY(loadedPlaceholder(f));
        QCOMPARE(f.form->p_letter_select->currentIndex(), 0);
        // On the placeholder, the controls that style the envelope or print all pages are
        // disabled, while the size controls, the address font size and print one page stay
        // enabled.
        for (QWidget* w : std::initializer_list<QWidget*>{f.form->p_letter_color, f.form->p_from_name,
                                                          f.form->p_to_name, f.form->p_to_font_size_name,
                                                          f.form->p_to_bold, f.form->p_letter_all_print})
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        for (QWidget* w : std::initializer_list<QWidget*>{f.form->p_letter_select, f.form->p_letter_width,
                                                          f.form->p_to_font_size_address, f.form->p_letter_one_print})
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    }

    void numberBoxLeftWithoutEditDoesNothing() {
        Fixture f;
        f.portrait(1);
        // The change mark is cleared and the timers stopped first, so leaving the box sees no edit
        // and starts nothing.
        f.form->envelopes->p_from_font_size_changed = false;
        f.stopTimers();
        leaveBox(f.form->p_from_font_size);
        QVERIFY(!f.form->Timer2->isActive());
        QTest::keyClick(f.form->p_letter_width, Qt::Key_Return);  // Enter always checks: the template again
        QVERIFY(f.form->Timer2->isActive());
    }

    // ---- the portrait build ----------------------------------------------------------------

    void portraitBuildFillsPlacesAndHides() {
        // Two records with the second selected, so the texts must come from record 2, whose tag is
        // RAAC.
        Fixture f(2);
        f.portrait(1);
        f.form->FDQuery->setRecNo(2);
        f.form->p_from_name->setText(QStringLiteral("ABC Co."));
        f.form->p_from_address->setText(QStringLiteral("A棟 12-3號"));
        f.form->p_from_font_size->setText(QStringLiteral("14.9"));
        f.form->p_from_bold->setChecked(true);
        f.form->p_to_name_before->setText(QStringLiteral("("));
        f.form->p_to_name->setCurrentIndex(0);  // 欄位1: the tag
        f.form->p_to_name_after->setText(QStringLiteral(")"));
        f.form->p_to_address->setCurrentIndex(1);  // 欄位2: the address
        f.form->p_to_font_size_address->setText(QStringLiteral("abc"));  // typed, not yet left: kept as it is
        f.form->p_letter_font_name->setCurrentText(QStringLiteral("微軟正黑體"));
        QVERIFY(f.form->p_letter_color->setSelectedName(QStringLiteral("clRed")));
        // The template's own address size is read before the build, so the check below shows that
        // the unchecked abc leaves it in place.
        const double templateAddressSize = f.text("Portrait_to_address")->fontSize();
        f.rebuild(portrait_dirty);

        // The label counts the records, one page each: 2 here.
        QCOMPARE(f.form->Label35->text(), QStringLiteral("筆數(頁數)：2"));
        ReportText* fromName = f.text("Portrait_from_name");
        QCOMPARE(fromName->text(), crlfLines({"ABC", "", "Co."}));
        // A size of 14.9 is taken down to the whole number 14.
        QCOMPARE(fromName->fontSize(), 14.0);
        QCOMPARE(fromName->fontStyle(), FontStyle(FontStyleFlag::Bold));
        QCOMPARE(f.text("Portrait_from_address")->text(), crlfLines({"A", "棟", "", "12-3", "號"}));
        // The brackets and the tag are all ASCII, so the name forms a single vertical line:
        // (RAAC).
        QCOMPARE(f.text("Portrait_to_name")->text(), crlfLines({"(" + rec(2) + ")"}));
        ReportText* toAddress = f.text("Portrait_to_address");
        QCOMPARE(toAddress->text(), crlfLines({"A", "棟", "", "12-3", "號"}));
        QCOMPARE(toAddress->fontSize(), templateAddressSize);
        // p_from_bold makes the sender blocks bold; with p_to_bold left unset, the addressee's
        // address has no style flags.
        QCOMPARE(toAddress->fontStyle(), FontStyle());
        for (const char* name : {"Portrait_from_name", "Portrait_from_address", "Portrait_to_name",
                                 "Portrait_to_address"}) {
            QVERIFY(f.text(name)->visible());
            QCOMPARE(f.text(name)->fontName(), QStringLiteral("微軟正黑體"));
            QCOMPARE(f.text(name)->fontColor(), QColor(Qt::red));
            // Every portrait block takes the chosen font and red text, with no fill colour.
            QVERIFY(!f.text(name)->fillColor().isValid());
        }
        // The portrait build hides the table and both landscape blocks.
        QVERIFY(!f.form->frxReport1->findObject(QStringLiteral("TableObject1"))->visible());
        QVERIFY(!f.text("Landscape_from_address")->visible() && !f.text("Landscape_to_address")->visible());

        // Placement on the 102 x 220 mm page: W = 385, H = 831 report units.
        const double W = std::trunc(102 * kUnitsPerMm), H = std::trunc(220 * kUnitsPerMm);
        QCOMPARE(W, 385.0);
        ReportText* toName = f.text("Portrait_to_name");
        // The name is centred on x = 192 (385 / 2 taken down) and on y = 415 (831 / 2 taken down),
        // then raised by 18 mm.
        QCOMPARE(toName->left(), 192 - toName->width() * 0.5);
        QCOMPARE(toName->top(), 415 - toName->height() * 0.5 - 18 * kUnitsPerMm);
        // The addressee's address sits flush with the right edge, 25 mm from the top.
        QCOMPARE(toAddress->left(), W - toAddress->width());
        QCOMPARE(toAddress->top(), 25 * kUnitsPerMm);
        // The sender's name and address stand on the left, 5 mm and 18 mm in, with their lower
        // edges 20 mm and 35 mm above the bottom.
        QCOMPARE(fromName->left(), 5 * kUnitsPerMm);
        QCOMPARE(fromName->top(), H - fromName->height() - 20 * kUnitsPerMm);
        ReportText* fromAddress = f.text("Portrait_from_address");
        QCOMPARE(fromAddress->left(), 18 * kUnitsPerMm);
        QCOMPARE(fromAddress->top(), H - fromAddress->height() - 35 * kUnitsPerMm);
        // The preview holds a single page, the selected record's.
        QCOMPARE(f.form->frxPreview1->pageCount(), 1);
    }

    // A picker on its empty item, and a NULL in the picked field, give the
    // fixed texts alone; neither stops the build.
    void emptyPickerAndNullFieldGiveFixedTextsAlone_data() {
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<bool>("nullField");
        QTest::newRow("portrait, empty item") << false << false;
        QTest::newRow("portrait, NULL field") << false << true;
        QTest::newRow("landscape, empty item") << true << false;
        QTest::newRow("landscape, NULL field") << true << true;
    }
    void emptyPickerAndNullFieldGiveFixedTextsAlone() {
        QFETCH(bool, landscape);
        QFETCH(bool, nullField);
        // The fixture adds no records; the single row inserted here has a NULL address.
        Fixture f;
        f.form->FDConnection1->execSQL(QStringLiteral("insert into commerce(item1,item2) values('x',NULL)"));
        f.form->RunQuery(QStringLiteral("select * from commerce"));
        const int pick = nullField ? 1 : 4;  // 欄位2 (NULL here) or the empty item
        if (landscape) {
            f.landscape(1);
            f.form->l_to_name_before->setText(QStringLiteral("王"));
            f.form->l_to_name->setCurrentIndex(pick);
            f.form->l_to_name_after->setText(QStringLiteral("收"));
            f.form->l_to_address->setCurrentIndex(4);
            f.form->l_to_note->setCurrentIndex(4);
            f.rebuild(landscape_dirty);
            // Landscape lines are joined by a plain line break: the empty address line, then 王 and
            // 收 with nothing between them, then the empty note line.
            QCOMPARE(f.text("Landscape_to_address")->text(), QStringLiteral("\n王收\n"));
        } else {
            f.portrait(1);
            f.form->p_to_name_before->setText(QStringLiteral("王"));
            f.form->p_to_name->setCurrentIndex(pick);
            f.form->p_to_name_after->setText(QStringLiteral("收"));
            f.rebuild(portrait_dirty);
            // On the portrait envelope, 王 and 收 each get a line of their own, and the field adds
            // nothing.
            QCOMPARE(f.text("Portrait_to_name")->text(), crlfLines({"王", "收"}));
        }
        // No message was shown, so neither the empty item nor the NULL field raised a dialog.
        QVERIFY(f.dlg.messages.isEmpty());
        QCOMPARE(f.form->frxPreview1->pageCount(), 1);
    }

    // ---- the landscape build ---------------------------------------------------------------

    void landscapeBuildFillsAndPlaces() {
        Fixture f(3);
        f.landscape(1);  // 220 x 100: the page is 100 mm across and 220 mm down
        // Record 3 is selected: tag RAAD, name 王3.
        f.form->FDQuery->setRecNo(3);
        f.form->l_from_name->setPlainText(QStringLiteral("台北市 A棟\nABC Co."));
        f.form->l_from_font_size->setText(QStringLiteral("12.7"));
        f.form->l_to_address_before->setText(QStringLiteral("地址："));
        f.form->l_to_address->setCurrentIndex(1);
        f.form->l_to_name->setCurrentIndex(2);
        f.form->l_to_name_after->setText(QStringLiteral(" 先生"));
        f.form->l_to_note->setCurrentIndex(4);
        f.form->l_to_bold->setChecked(true);
        f.rebuild(landscape_dirty);

        QCOMPARE(f.form->Label50->text(), QStringLiteral("筆數(頁數)：3"));
        QCOMPARE(f.page()->paperWidth(), 100.0);
        QCOMPARE(f.page()->paperHeight(), 220.0);
        ReportText* from = f.text("Landscape_from_address");
        QCOMPARE(from->text(), QStringLiteral("台北市 A棟\nABC Co."));  // as typed, not vertical
        // 12.7 is taken down to 12, as 14.9 was taken down to 14 on the portrait tab.
        QCOMPARE(from->fontSize(), 12.0);
        QCOMPARE(from->left(), 10 * kUnitsPerMm);
        const double H = std::trunc(220 * kUnitsPerMm);  // 831
        // The sender block stands 10 mm in from the left, and its lower edge is 10 mm above the
        // bottom.
        QCOMPARE(from->top(), H - from->height() - 10 * kUnitsPerMm);
        ReportText* to = f.text("Landscape_to_address");
        // The first line is the prefix plus 欄位2, the second line is 欄位3 with its suffix, and the
        // note picker's empty item leaves the third line empty.
        QCOMPARE(to->text(), QStringLiteral("地址：A棟 12-3號\n王3 先生\n"));
        QCOMPARE(to->fontStyle(), FontStyle(FontStyleFlag::Bold));
        QCOMPARE(to->left(), 188.0);  // M = 377 / 2
        // The block's lower edge is 415 units (831 / 2 taken down) above the bottom, so it ends at
        // the page's vertical middle.
        QCOMPARE(to->top(), H - to->height() - 415);
        QVERIFY(from->visible() && to->visible());
        // The landscape build hides all portrait blocks and the table.
        for (const char* name : {"Portrait_from_name", "Portrait_from_address", "Portrait_to_name",
                                 "Portrait_to_address"})
            QVERIFY(!f.text(name)->visible());
        QVERIFY(!f.form->frxReport1->findObject(QStringLiteral("TableObject1"))->visible());
    }

    // Fed turned a quarter counter-clockwise, as the tab's hint says, the
    // printed sheet reads as an envelope once turned back: the sender in
    // the upper left corner, the addressee right of the middle and below it.
    void landscapeBlocksComeOutRightWhenFed() {
        Fixture f(1);
        f.landscape(1);
        f.form->l_from_name->setPlainText(QStringLiteral("寄件人姓名\n台北市"));
        f.form->l_to_address->setCurrentIndex(1);
        f.form->l_to_name->setCurrentIndex(2);
        f.rebuild(landscape_dirty);
        // The first prepared page is drawn onto a white sheet at one pixel per report unit, both
        // sides rounded.
        const PreparedPage& page = *f.form->frxReport1->preparedPages().front();
        QImage sheet(qRound(page.widthUnits()), qRound(page.heightUnits()), QImage::Format_RGB32);
        sheet.fill(Qt::white);
        {
            QPainter p(&sheet);
            renderPreparedPage(p, page, QRectF(sheet.rect()));
        }
        // Turn the sheet back clockwise: it now lies as the envelope is read.
        const QImage envelope = sheet.transformed(QTransform().rotate(90));
        // The turned sheet must be wider than it is high, the way an envelope is read.
        QCOMPARE(envelope.width() > envelope.height(), true);
        // Counts dark pixels (gray below 128) in the rectangle; right() and bottom() are
        // inclusive, hence the <= bounds.
        auto ink = [&](const QRect& area) {
            int n = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) n += qGray(envelope.pixel(x, y)) < 128;
            return n;
        };
        // The quarters use integer halves, so with an odd size the last column or row falls in no
        // quarter.
        const int w = envelope.width(), h = envelope.height();
        // More than 50 dark pixels mark a quarter as holding text; the two empty quarters must
        // have none at all.
        QVERIFY(ink(QRect(0, 0, w / 2, h / 2)) > 50);           // sender: upper left
        QVERIFY(ink(QRect(w / 2, h / 2, w / 2, h / 2)) > 50);   // addressee: lower right
        QCOMPARE(ink(QRect(w / 2, 0, w / 2, h / 2)), 0);        // stamp corner stays clear
        QCOMPARE(ink(QRect(0, h / 2, w / 2, h / 2)), 0);
        // The sender's lines run left to right: its ink is wider than high.
        QRect senderInk;
        // Builds the bounding box of every dark pixel in the upper left quarter by uniting
        // one-pixel rectangles; uniting with the initial null rectangle gives just the first
        // pixel's rectangle.
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x)
                if (qGray(envelope.pixel(x, y)) < 128) senderInk |= QRect(x, y, 1, 1);
        // Lines running left to right make the box more than one and a half times as wide as it is
        // high; the failure message gives the measured size.
        QVERIFY2(senderInk.width() > senderInk.height() * 1.5,
                 qPrintable(QStringLiteral("%1 x %2").arg(senderInk.width()).arg(senderInk.height())));
    }

    // ---- text on the page ------------------------------------------------------------------

    void longAddressStaysOnThePage_data() {
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<int>("index");  // size template; 0 typed
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        // Rows are generated for each template index; the typed rows use the custom item with
        // whole-number sizes, so the template is loaded.
        for (int i = 1; i <= 4; ++i) QTest::addRow("portrait %d", i) << false << i << QString() << QString();
        QTest::newRow("portrait typed 90 x 120") << false << 0 << "90" << "120";
        for (int i = 1; i <= 5; ++i) QTest::addRow("landscape %d", i) << true << i << QString() << QString();
        QTest::newRow("landscape typed 162 x 114") << true << 0 << "162" << "114";
    }
    void longAddressStaysOnThePage() {
        QFETCH(bool, landscape);
        QFETCH(int, index);
        QFETCH(QString, width);
        QFETCH(QString, height);
        Fixture f(1);
        // Twenty characters: twenty lines set vertically on the portrait
        // envelope, a line that wraps in the landscape address block.
        const QString address = QStringLiteral("高雄市前鎮區中山二路成功巷四五號六樓之一");
        // Twenty UTF-16 units, all in the BMP, so twenty characters.
        QCOMPARE(address.size(), 20);
        // The fixture holds one record, so the update changes only its address.
        f.form->FDConnection1->execSQL(QStringLiteral("update commerce set item2 = '%1'").arg(address));
        f.form->RunQuery(QStringLiteral("select * from commerce"));
        if (index > 0) {
            landscape ? f.landscape(index) : f.portrait(index);
        } else {
            // The custom item is selected first, then both sizes are committed with Enter.
            landscape ? f.landscape(0) : f.portrait(0);
            typeAndEnter(landscape ? f.form->l_letter_width : f.form->p_letter_width, width);
            typeAndEnter(landscape ? f.form->l_letter_height : f.form->p_letter_height, height);
            QVERIFY(loadedTemplate(f));
        }
        (landscape ? f.form->l_to_address : f.form->p_to_address)->setCurrentIndex(1);
        f.rebuild(landscape ? landscape_dirty : portrait_dirty);
        f.dlg.printToPdf = f.pdf(QStringLiteral("edge.pdf"));
        (landscape ? f.form->l_letter_one_print : f.form->p_letter_one_print)->click();

        const QList<QSizeF> sizes = PdfPageSizesMm(f.dlg.printToPdf);
        QCOMPARE(sizes.size(), 1);
        // The page size in points, at 72 per inch of 25.4 mm: a 102 mm side is about 289 pt.
        const QRectF sheet(QPointF(0, 0), sizes[0] * 72 / 25.4);
        const QList<PdfWord> words = PdfWords(f.dlg.printToPdf);
        QString all;
        for (const PdfWord& w : words) {
            // Every word's box must lie on the sheet, with half a point of slack.
            QVERIFY2(sheet.adjusted(-0.5, -0.5, 0.5, 0.5).contains(w.box),
                     qPrintable(w.text + QStringLiteral(" off the page")));
            all += w.text;
        }
        // Every character must be printed somewhere. Only the portrait page must also show the
        // whole address in order, since there each character is a line of its own, while the
        // landscape block may break it across lines.
        for (const QChar c : address) QVERIFY2(all.contains(c), qPrintable(QString(c) + " not in " + all));
        if (!landscape) QVERIFY2(all.contains(address), qPrintable(all));
    }

    void latinNameIsOneLinePerWord() {
        Fixture f(1);
        f.form->FDConnection1->execSQL(QStringLiteral("update commerce set item3 = 'John Smith'"));
        f.form->RunQuery(QStringLiteral("select * from commerce"));
        f.portrait(1);
        f.form->p_to_name->setCurrentIndex(2);
        f.rebuild(portrait_dirty);
        // The blank between the two Latin words becomes an empty line, so each word stands on a
        // line of its own.
        QCOMPARE(f.text("Portrait_to_name")->text(), crlfLines({"John", "", "Smith"}));
        f.dlg.printToPdf = f.pdf(QStringLiteral("name.pdf"));
        f.form->p_letter_one_print->click();
        const QStringList pages = PdfPageTexts(f.dlg.printToPdf);
        QCOMPARE(pages.size(), 1);
        QStringList latin;
        // Only lines holding a Latin letter are kept, trimmed, and they must be exactly the two
        // words, in order.
        for (const QString& line : pages[0].split(QLatin1Char('\n')))
            if (line.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) latin << line.trimmed();
        QCOMPARE(latin, (QStringList{"John", "Smith"}));
    }

    // ---- a print that fails ----------------------------------------------------------------

    void printThatCannotStartSaysSoOnce_data() {
        // Seven ways to start a print: the two print_ buttons, the portrait and landscape buttons,
        // and Action6, which is an action rather than a push button.
        QTest::addColumn<QString>("button");
        for (const char* b : {"print_one_page", "print_all_page", "p_letter_one_print", "p_letter_all_print",
                              "l_letter_one_print", "l_letter_all_print", "Action6"})
            QTest::newRow(b) << QString::fromLatin1(b);
    }
    void printThatCannotStartSaysSoOnce() {
        QFETCH(QString, button);
        Fixture f(3);
        // print_one_page and print_all_page also start with p, so they run the portrait setup as
        // well before their own setup.
        if (button.startsWith(u'p')) f.portrait(1);
        if (button.startsWith(u'l')) f.landscape(1);
        // The print_ buttons get values in both combo boxes and a labels rebuild first.
        if (button.startsWith(QStringLiteral("print_"))) {
            f.form->ComboBox2->setEditText(QStringLiteral("3"));
            f.form->ComboBox1->setEditText(QStringLiteral("10"));
            f.rebuild(labels_dirty);
        }
        f.stopTimers();
        // A PDF in a folder that does not exist.
        f.dlg.printToPdf = f.pdf(QStringLiteral("missing/out.pdf"));
        // Action6 is not found as a push button, so its action is triggered instead.
        if (auto* b = f.form->findChild<QPushButton*>(button)) b->click();
        else f.form->Action6->trigger();
        QCOMPARE(f.dlg.printDialogs, 1);
        // The print dialog is shown once and a single message follows; no file is written and the
        // progress row stays hidden.
        QCOMPARE(f.dlg.messages, QStringList{QStringLiteral("無法開始列印")});
        QVERIFY(!QFile::exists(f.dlg.printToPdf));
        QVERIFY(f.form->print_progress_row->isHidden());
    }

    // ---- printing all ----------------------------------------------------------------------

    void printAllGivesOnePagePerRecord_data() {
        // Also serves as the data of the two sample tests below, which use the same landscape
        // column.
        QTest::addColumn<bool>("landscape");
        QTest::newRow("portrait") << false;
        QTest::newRow("landscape") << true;
    }
    void printAllGivesOnePagePerRecord() {
        QFETCH(bool, landscape);
        Fixture f(3);
        if (landscape) {
            f.landscape(1);
            // Picker index 0 is 欄位1, the tag, so each page names its own record.
            f.form->l_to_address->setCurrentIndex(0);
        } else {
            f.portrait(1);
            f.form->p_to_name->setCurrentIndex(0);
        }
        f.form->FDQuery->setRecNo(2);  // print-all starts at the first record regardless
        f.stopTimers();
        // An edit just before the click: the tab's rebuild is pending.
        (landscape ? f.form->Timer3 : f.form->Timer2)->start();
        f.dlg.printToPdf = f.pdf(QStringLiteral("all.pdf"));
        f.dlg.onPrintDialog = [&] {
            // The print dialog is answered as usual: no progress shows and no input is held yet.
            QVERIFY(f.form->print_progress_row->isHidden());
            // The dialog's own event loop runs the idle handler: no preview
            // rebuild may move the work query or replace the page under the print.
            QEventLoop loop;
            QTimer::singleShot(700, &loop, &QEventLoop::quit);
            loop.exec();
        };
        (landscape ? f.form->l_letter_all_print : f.form->p_letter_all_print)->click();
        QCOMPARE(f.dlg.printDialogs, 1);
        QVERIFY(f.dlg.messages.isEmpty());
        const QStringList pages = PdfPageTexts(f.dlg.printToPdf);
        QCOMPARE(pages.size(), 3);
        static const QRegularExpression space(QStringLiteral("\\s"));
        // Page p must hold the tag of record p + 1 and neither of the others; RAAB, RAAC and RAAD
        // do not contain one another.
        for (int p = 0; p < 3; ++p) {
            const QString text = QString(pages[p]).remove(space);  // a narrow block may wrap the tag
            QVERIFY2(text.contains(rec(p + 1)), qPrintable(pages[p]));
            for (int other = 1; other <= 3; ++other)
                if (other != p + 1) QVERIFY(!text.contains(rec(other)));
        }
        const QList<QSizeF> sizes = PdfPageSizesMm(f.dlg.printToPdf);
        QCOMPARE(sizes.size(), 3);
        // The last page has the template's width: 100 mm across for landscape, 102 mm for
        // portrait.
        QVERIFY(qAbs(sizes[2].width() - (landscape ? 100 : 102)) < 0.5);
        QVERIFY((landscape ? f.form->Timer3 : f.form->Timer2)->isActive());  // back to the selected record
        QVERIFY(f.form->print_progress_row->isHidden());
    }

    // Each sample as an addressee's address, and as the sender's, on an
    // envelope of either kind reads back as it was printed: digits and
    // letters inside Latin words included.
    void printedEnvelopesGiveBackEveryCharacter_data() { printAllGivesOnePagePerRecord_data(); }
    void printedEnvelopesGiveBackEveryCharacter() {
        QFETCH(bool, landscape);
        Fixture f;
        const QStringList samples = PrintedTextSamples();
        // The sender's block of the landscape envelope holds the last ten (and
        // all of them would not fit), the portrait's sender address the first.
        const auto sender = [&](bool wide) { return wide ? samples.mid(samples.size() - 10) : samples.mid(0, 1); };
        // The fixture has no records, so the print holds one page per sample, in the order the
        // samples were inserted.
        const QStringList pages = f.printSamples(landscape, samples, sender(landscape));
        QCOMPARE(pages.size(), samples.size());
        QCOMPARE(PdfDamage(f.dlg.printToPdf), QString());
        // Narrow blocks break lines at blanks (and the portrait envelope sets
        // one character or ASCII run a line): blanks are left out of the comparison.
        static const QRegularExpression space(QStringLiteral("\\s"));
        for (qsizetype p = 0; p < pages.size(); ++p) {
            const QString page = QString(pages[p]).remove(space);
            for (const QString& sample : samples) {
                // Each sample must appear as often as the sender block holds it, plus once on its
                // own page: a sample that is both sender and addressee on page p counts twice.
                const qsizetype times = sender(landscape).count(sample) + (sample == samples[p] ? 1 : 0);
                QVERIFY2(page.count(QString(sample).remove(space)) == times, qPrintable(sample + " in " + pages[p]));
            }
        }
    }

    // Lines that hold text set right to left or direction marks, as the
    // addressee's address (one a page) and the sender's, read back whole.
    void printedEnvelopesGiveBackRightToLeftLines_data() { printAllGivesOnePagePerRecord_data(); }
    void printedEnvelopesGiveBackRightToLeftLines() {
        QFETCH(bool, landscape);
        Fixture f;
        const QStringList samples = RightToLeftSamples();
        // Landscape uses every sample as the sender block; portrait uses only the first one as the
        // sender address.
        const QStringList pages = f.printSamples(landscape, samples, landscape ? samples : samples.mid(0, 1));
        QCOMPARE(pages.size(), samples.size());
        QCOMPARE(PdfDamage(f.dlg.printToPdf), QString());
        // Every landscape page must hold every sample, since all of them appear in the sender
        // block; a portrait page must hold only its own sample and the first one.
        for (qsizetype p = 0; p < pages.size(); ++p)
            QCOMPARE(RightToLeftTextMissing(landscape ? samples : QStringList{samples[p], samples[0]}, pages[p]), QString());
    }

    void printAllCancelledPrintsNothing_data() {
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<bool>("duringPrint");
        QTest::newRow("portrait, dialog cancelled") << false << false;
        QTest::newRow("landscape, dialog cancelled") << true << false;
        QTest::newRow("portrait, cancelled while printing") << false << true;
        QTest::newRow("landscape, cancelled while printing") << true << true;
    }
    void printAllCancelledPrintsNothing() {
        QFETCH(bool, landscape);
        QFETCH(bool, duringPrint);
        Fixture f(5);
        landscape ? f.landscape(1) : f.portrait(1);
        const QString out = f.pdf(QStringLiteral("none.pdf"));
        f.dlg.printToPdf = duringPrint ? out : QString();
        int shown = 0;
        // The user clicks the cancel button as soon as the progress shows.
        connect(f.form->print_progress, &QProgressBar::valueChanged, f.form.get(), [&](int v) {
            // Values below 1 are skipped, so only real progress clicks cancel; shown counts how
            // often that happened.
            if (v < 1) return;
            ++shown;
            QVERIFY(!f.form->print_progress_row->isHidden());
            f.form->print_cancel->click();
        });
        (landscape ? f.form->l_letter_all_print : f.form->p_letter_all_print)->click();
        QCOMPARE(f.dlg.printDialogs, 1);
        // Progress shows only in the rows that cancel while printing.
        QCOMPARE(shown > 0, duringPrint);
        // A cancelled print leaves no PDF, hides the progress row and shows no message.
        QVERIFY(!QFile::exists(out));
        QVERIFY(f.form->print_progress_row->isHidden());
        QVERIFY(f.dlg.messages.isEmpty());
    }

    void printAllWithoutRecordsAsksNothing() {
        Fixture f;
        f.portrait(1);
        f.dlg.printToPdf = f.pdf(QStringLiteral("none.pdf"));
        // With no records, print all opens no dialog and writes no file.
        f.form->p_letter_all_print->click();
        QCOMPARE(f.dlg.printDialogs, 0);
        QVERIFY(!QFile::exists(f.dlg.printToPdf));
    }
};

QTEST_MAIN(EnvelopesTest)
#include "test_envelopes.moc"
