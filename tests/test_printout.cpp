// What reaches the paper: text that shrinks to fit its cell or block, PDFs
// that give back the text that was printed, and the browse printout (read
// back with pdftotext and pdftoppm).

#include "TestSupport.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "app/core/Password.h"
#include "printing/ReportPreview.h"
#include "printing/core/PanelPicture.h"
#include "printing/core/PdfText.h"
#include "printing/core/Report.h"
#include "records/core/Database.h"

#include <QAction>
#include <QLabel>
#include <QApplication>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QtTest>

#include <functional>
#include <memory>

using namespace morvane;

namespace {

QByteArray run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return QByteArrayLiteral("<failed>");
    return p.readAllStandardOutput();
}

QString pdfText(const QString& path) {
    return QString::fromUtf8(run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path, QStringLiteral("-")}));
}

using Word = PdfWord;

QList<Word> pdfWords(const QString& path) { return PdfWords(path); }

QString joined(const QList<Word>& words) {
    QString s;
    for (const Word& w : words) s += w.text;
    return s;
}

int pdfPageCount(const QString& path) {
    static const QRegularExpression re(QStringLiteral("Pages:\\s+(\\d+)"));
    const auto m = re.match(QString::fromUtf8(run(QStringLiteral("pdfinfo"), {path})));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The first page drawn at `dpi`.
QImage pdfImage(const QString& path, int dpi) {
    const QString stem = path + QStringLiteral(".page");
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                                     QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                     QStringLiteral("-singlefile"), QStringLiteral("-png"), path, stem});
    return QImage(stem + QStringLiteral(".png"));
}

// Every page drawn at `dpi`.
QList<QImage> pdfImages(const QString& path, int dpi) {
    QTemporaryDir dir;
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), path,
                                     dir.filePath(QStringLiteral("page"))});
    QList<QImage> pages;
    for (const QString& name : QDir(dir.path()).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name))
        pages << QImage(dir.filePath(name));
    return pages;
}

// The bounding box of everything that is not white.
QRect inkBounds(const QImage& img) {
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 250) box |= QRect(x, y, 1, 1);
    return box;
}

constexpr double kPointsPerMm = 72 / 25.4;

// One text object `T`, 30 x 20 mm at (10 mm, 10 mm), gaps of 1 mm, on a
// 100 x 100 mm page.
QByteArray textReport(const QString& text, int size, bool wrap, const QString& font = QStringLiteral("新細明體"),
                      const QString& style = QString()) {
    return QStringLiteral(R"(<MorvaneReport version="1"><Page name="P" paperWidth="100" paperHeight="100">
  <Text name="T" left="10mm" top="10mm" width="30mm" height="20mm" gapX="1mm" gapY="1mm"
        fontName="%2" fontSize="%3" %4 wordWrap="%5">%1</Text></Page></MorvaneReport>)")
        .arg(text.toHtmlEscaped(), font, QString::number(size),
             style.isEmpty() ? QString() : QStringLiteral("fontStyle=\"%1\"").arg(style),
             wrap ? QStringLiteral("true") : QStringLiteral("false"))
        .toUtf8();
}

QString printText(const QTemporaryDir& dir, const QByteArray& report, const QString& name) {
    Report r;
    r.loadFromData(report);
    r.prepareReport();
    const QString pdf = dir.filePath(name);
    r.printToPdf(pdf);
    return pdf;
}

// Dialogs that print to PDF on an A4 page at `resolution` dots an inch, full
// page, and note whether the browse panel's two rows showed meanwhile.
struct PrintoutDialogs : ScriptedDialogs {
    int resolution = 600;
    int pageWidth = 0;  // the page's width in the printer's pixels
    std::function<void()> during;
    bool printDialog(QPrinter& printer) override {
        if (during) during();
        printer.setResolution(resolution);
        printer.setFullPage(true);
        printer.setPageSize(QPageSize(QPageSize::A4));
        pageWidth = printer.width();
        return ScriptedDialogs::printDialog(printer);
    }
};

// A logged-in main window on the screen with one record in the browse view.
struct Window {
    PrintoutDialogs dlg;
    ProgramFolder dir;
    std::unique_ptr<TForm1> form;

    Window() {
        CopyTemplates(dir.path());
        form = std::make_unique<TForm1>(dir.path());
        form->Timer1->stop();
        form->stored_password = DefaultStoredPassword();
        form->terminateProgram = [] {};
        form->show();
        form->password_edit->setText(QStringLiteral("73190"));
        form->BitBtn8->click();
        for (int n = 1; n <= 30; ++n) {
            form->Setup_CheckBox[n]->setChecked(n <= 4);
            form->Setup_Edit[n]->setText(QStringLiteral("欄位%1").arg(n));
        }
    }
    void addRecord(const QStringList& items) {
        QStringList values;
        for (const QString& v : items) values << QLatin1Char('\'') + v + QLatin1Char('\'');
        form->FDConnection1->execSQL(QStringLiteral("insert into commerce(item1,item2,item3,item4) values(%1)")
                                         .arg(values.join(QLatin1Char(','))));
        form->RunQuery(QStringLiteral("select * from commerce"));
    }
    bool rowsShown() const { return !form->quick_search_panel->isHidden() && !form->Panel11->isHidden(); }
    QString pdf(const QString& name) const { return dir.file(name); }
    // Adds a record for each of `lines` (its item1), then prints all labels,
    // `columns` by `rows` a page, each showing its item1, into `name`.
    void printLabels(const QStringList& lines, int columns, int rows, const QString& name) {
        for (const QString& line : lines) addRecord({line, QString(), QString(), QString()});
        form->ComboBox2->setEditText(QString::number(columns));
        form->ComboBox1->setEditText(QString::number(rows));
        form->RefreshPrintPickers();
        form->Form1Design::data[1]->setCurrentIndex(0);
        if (!form->SpeedButton1->isChecked()) form->SpeedButton1->click();  // the panel opens on the labels tab
        dlg.printToPdf = pdf(name);
        form->print_all_page->click();
    }
};

// A main window on the password panel (or the change panel) over a
// database holding one record whose texts must not come out anywhere.
struct LockedWindow {
    PrintoutDialogs dlg;
    ProgramFolder dir;
    std::unique_ptr<TForm1> form;
    static inline const QStringList secrets = {QStringLiteral("王秘密"), QStringLiteral("機密路一號"),
                                               QStringLiteral("0911222333")};

    explicit LockedWindow(bool changePanel) {
        CopyTemplates(dir.path());
        form = std::make_unique<TForm1>(dir.path());
        form->stored_password = DefaultStoredPassword();
        form->terminateProgram = [] {};
        form->FDConnection1->execSQL(QStringLiteral("insert into commerce(item1,item2,item3) values('%1','%2','%3')")
                                         .arg(secrets[0], secrets[1], secrets[2]));
        form->RunQuery(QStringLiteral("select * from commerce"));
        form->show();
        QApplication::setActiveWindow(form.get());
        if (changePanel) form->change->click();
        dlg.printToPdf = dir.file(QStringLiteral("leak.pdf"));
    }

    // Every text a visible widget of any window holds.
    QStringList visibleTexts() const {
        QStringList texts;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            QList<QWidget*> widgets = top->findChildren<QWidget*>();
            widgets.prepend(top);
            for (QWidget* w : widgets) {
                if (!w->isVisible()) continue;
                texts << w->windowTitle() << w->toolTip();
                if (auto* e = qobject_cast<QLineEdit*>(w)) texts << e->text();
                else if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
                else if (auto* b = qobject_cast<QAbstractButton*>(w)) texts << b->text();
                else if (auto* c = qobject_cast<QComboBox*>(w)) texts << c->currentText();
                else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) texts << m->toPlainText();
                else if (auto* v = qobject_cast<QAbstractItemView*>(w); v && v->model())
                    for (int r = 0; r < v->model()->rowCount(); ++r)
                        for (int c = 0; c < v->model()->columnCount(); ++c)
                            texts << v->model()->index(r, c).data().toString();
            }
        }
        return texts;
    }
    // What came out of the last step, empty when nothing did.
    QString leaked() const {
        QStringList out;
        if (dlg.printDialogs) out << QStringLiteral("print dialog");
        if (QFile::exists(dlg.printToPdf)) out << QStringLiteral("printout");
        if (!dlg.messages.isEmpty()) out << QStringLiteral("message ") + dlg.messages.join(u'|');
        if (!dlg.fileDialogs.isEmpty()) out << QStringLiteral("file dialog");
        if (!dlg.openedUrls.isEmpty()) out << QStringLiteral("web address");
        // The About window is the only one shown: it holds nothing of the records.
        for (const QString& name : dlg.modalWindows)
            if (name != QStringLiteral("about")) out << QStringLiteral("window ") + name;
        const QString all = visibleTexts().join(u'\n');
        for (const QString& secret : secrets)
            if (all.contains(secret)) out << QStringLiteral("shows ") + secret;
        if (form->project_panel->isVisible()) out << QStringLiteral("record views");
        return out.join(QStringLiteral(", "));
    }
};

}  // namespace

class PrintoutTest : public QObject {
    Q_OBJECT
private slots:
    // ---- text that shrinks to fit -------------------------------------------------------

    void textShrinksUntilAllOfItFits_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<QStringList>("shown");  // every one must come out inside the object
        QTest::addColumn<QString>("cut");        // must not come out at all
        QTest::addColumn<double>("scale");       // of the letters against the template's size; 0 any smaller
        const QString address = QStringLiteral("高雄市前鎮區中山二路成功大道一段二百三十四巷五十六弄七十八號九樓之一");
        QTest::newRow("fits: size kept") << QStringLiteral("王大明\nAB") << true
                                         << QStringList{QStringLiteral("王大明"), QStringLiteral("AB")} << QString()
                                         << 1.0;
        // Three lines overrun the inner box a little but not the object: drawn
        // as they are, running into the bottom gap.
        QTest::newRow("into the bottom gap: size kept")
            << QStringLiteral("甲\n乙\n丙") << true
            << QStringList{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")} << QString() << 1.0;
        QTest::newRow("wrapped address: every line")
            << QStringLiteral("甲先生\n%1\n0123456789\n乙公司").arg(address) << true
            << QStringList{QStringLiteral("甲先生"), QStringLiteral("0123456789"), QStringLiteral("乙公司")}
            << QString() << 0.0;
        QTest::newRow("long line without wrap") << QStringLiteral("台北市中正區重慶南路一段") << false
                                                << QStringList{QStringLiteral("台北市中正區重慶南路一段")}
                                                << QString() << 0.0;
        QStringList many;
        for (int i = 0; i < 30; ++i) many << QStringLiteral("第%1行").arg(QChar(u'甲' + i));
        QTest::newRow("past the smallest size: clipped")
            << many.join(QLatin1Char('\n')) << true << QStringList{many.first()} << many.last() << 4.0 / 12;
    }
    void textShrinksUntilAllOfItFits() {
        QFETCH(QString, text);
        QFETCH(bool, wrap);
        QFETCH(QStringList, shown);
        QFETCH(QString, cut);
        QFETCH(double, scale);
        QTemporaryDir dir;
        const QList<Word> reference = pdfWords(printText(dir, textReport(QStringLiteral("王"), 12, true), "ref.pdf"));
        QCOMPARE(reference.size(), 1);
        const double height12 = reference[0].box.height();

        const QList<Word> words = pdfWords(printText(dir, textReport(text, 12, wrap), "t.pdf"));
        QVERIFY(!words.isEmpty());
        const QString all = joined(words);
        for (const QString& s : shown) QVERIFY2(all.contains(s), qPrintable(s + " missing from " + all));
        if (!cut.isEmpty()) QVERIFY(!all.contains(cut));
        // Every line that shows lies whole inside the object.
        const QRectF object(10 * kPointsPerMm, 10 * kPointsPerMm, 30 * kPointsPerMm, 20 * kPointsPerMm);
        if (cut.isEmpty())
            for (const Word& w : words)
                QVERIFY2(object.adjusted(-0.5, -0.5, 0.5, 0.5).contains(w.box), qPrintable(w.text));
        const double ratio = words[0].box.height() / height12;
        if (scale > 0) QVERIFY2(qAbs(ratio - scale) < 0.03, qPrintable(QString::number(ratio)));
        else QVERIFY2(ratio < 0.97 && ratio > 4.0 / 12 - 0.03, qPrintable(QString::number(ratio)));
    }

    void anyFontSizeFitsItsObject() {
        // Sizes past the largest page are drawn at the largest size and
        // fitted like any other: all three come out alike, inside the object.
        QTemporaryDir dir;
        QList<double> heights;
        for (const char* size : {"14400", "18000", "1999999999"}) {
            const QByteArray report = textReport(QStringLiteral("王大明"), 12, true).replace(
                "fontSize=\"12\"", QByteArray("fontSize=\"") + size + '"');
            const QList<Word> words = pdfWords(printText(dir, report, QString::fromLatin1(size) + ".pdf"));
            QCOMPARE(joined(words), QStringLiteral("王大明"));
            const QRectF object(10 * kPointsPerMm, 10 * kPointsPerMm, 30 * kPointsPerMm, 20 * kPointsPerMm);
            QVERIFY2(object.adjusted(-0.5, -0.5, 0.5, 0.5).contains(words[0].box), size);
            heights << words[0].box.height();
        }
        QVERIFY(heights[0] > 10);  // far above 4 pt: the largest that fits
        QCOMPARE(heights[1], heights[0]);
        QCOMPARE(heights[2], heights[0]);
    }

    // ---- text maps of printed PDFs ------------------------------------------------------

    void printedPdfGivesBackTheTextPrinted_data() {
        QTest::addColumn<QString>("font");
        QTest::addColumn<QString>("style");
        QTest::newRow("ming") << QStringLiteral("新細明體") << QString();
        QTest::newRow("hei bold") << QStringLiteral("微軟正黑體") << QStringLiteral("bold");
        // A TrueType font of composite glyphs, the CJK characters from a fallback font.
        QTest::newRow("dejavu") << QStringLiteral("DejaVu Sans") << QString();
    }
    void printedPdfGivesBackTheTextPrinted() {
        QFETCH(QString, font);
        QFETCH(QString, style);
        QTemporaryDir dir;
        const QString text = QStringLiteral("先生/小姐\n高雄市大道\n0123456789\n長山母月\nCafé Ñandú Å");
        const QString pdf = printText(dir, textReport(text, 8, true, font, style), "t.pdf");
        const QString back = pdfText(pdf);
        for (const QString& line : text.split(QLatin1Char('\n')))
            QVERIFY2(back.contains(line), qPrintable(line + " not in " + back));
        QCOMPARE(pdfPageCount(pdf), 1);
    }

    // Each sample on a line of its own, in each of the fonts the templates use:
    // every character comes back.
    void printedPdfGivesBackEveryCharacter_data() { printedPdfGivesBackTheTextPrinted_data(); }
    void printedPdfGivesBackEveryCharacter() {
        QFETCH(QString, font);
        QFETCH(QString, style);
        QTemporaryDir dir;
        const QStringList samples = PrintedTextSamples();
        const QByteArray report = textReport(samples.join(u'\n'), 8, false, font, style)
                                      .replace("width=\"30mm\" height=\"20mm\"", "width=\"80mm\" height=\"80mm\"");
        const QString pdf = printText(dir, report, "t.pdf");
        const QStringList back = pdfText(pdf).split(u'\n');
        for (const QString& sample : samples) QVERIFY2(back.contains(sample), qPrintable(sample + " not in " + back.join(u'|')));
        QCOMPARE(PdfDamage(pdf), QString());
    }

    // What each glyph of a line stands for: a ligature's characters go to it,
    // a soft hyphen inside a line draws nothing (and moves what follows),
    // glyphs repeat, a mark draws a glyph of its own, characters beyond the BMP.
    void glyphTextsFollowTheLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("glyphs");
        QTest::newRow("ligature, substituted digits") << QStringLiteral("fi Room 12B-3")
                                                      << QStringLiteral("fi| |R|o|o|m| |1|2|B|-|3");
        QTest::newRow("soft hyphen") << QStringLiteral("\u00AC\u00AD\u00AE\u00AF") << QStringLiteral("\u00AC|\u00AE|\u00AF");
        QTest::newRow("ligatures in a row") << QStringLiteral("fifi oo") << QStringLiteral("fi|fi| |o|o");
        QTest::newRow("marks, beyond the BMP") << QStringLiteral("\u00E4 a\u0310 王\U0002003E")
                                               << QStringLiteral("\u00E4| |a|\u0310| |王|\U0002003E");
        // Text set right to left: its runs hold their glyphs in the order of
        // their characters, drawn from the right; a direction mark draws an
        // empty glyph, a ligature takes both its characters.
        QTest::newRow("right-to-left mark") << QStringLiteral("約翰\u2027史密斯\u200F")
                                            << QStringLiteral("約|翰|\u2027|史|密|斯|\u200F");
        QTest::newRow("Hebrew") << QStringLiteral("Room 12B-3 \u05E9\u05DC\u05D5\u05DD 王")
                                << QStringLiteral("R|o|o|m| |1|2|B|-|3| |\u05E9|\u05DC|\u05D5|\u05DD| |王");
        QTest::newRow("Arabic, digits between") << QStringLiteral("王 \u0645\u0631\u062D\u0628\u0627 12 \u0644\u0627")
                                                << QStringLiteral("王| |\u0644\u0627| |1|2| |\u0645|\u0631|\u062D|\u0628|\u0627");
        QTest::newRow("override") << QStringLiteral("\u202Eabc\u202C 12")
                                  << QStringLiteral("\u202E|1|2| |\u202C|a|b|c");
    }
    void glyphTextsFollowTheLine() {
        QFETCH(QString, text);
        QFETCH(QString, glyphs);
        QFont font(QStringLiteral("Noto Serif CJK TC"));
        font.setPointSize(12);
        QTextLayout layout(text, font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(10000);
        layout.endLayout();
        QStringList got;
        for (const QStringList& run : lineGlyphTexts(layout, line, line.glyphRuns()))
            for (const QString& text : run) got << (text.isNull() ? QStringLiteral("?") : text);  // not known
        QCOMPARE(got.join(u'|'), glyphs);
    }

    // Glyphs whose characters the record does not know keep the names Qt
    // gave them; a glyph known is named by its characters.
    void glyphsNotKnownKeepQtsNames() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.pdf"));
        const QString mended = dir.filePath(QStringLiteral("mended.pdf"));
        {
            QPdfWriter writer(path);
            DrawnText drawn(&writer);
            QPainter painter(&writer);
            QFont font(QStringLiteral("Noto Serif CJK TC"));
            font.setPointSize(12);
            QTextLayout layout(QStringLiteral("王大明 ABC \u2027\u2022 台北"), font, &writer);
            layout.beginLayout();
            layout.createLine().setLineWidth(100000);
            layout.endLayout();
            layout.draw(&painter, QPointF(100, 100));
            // Only the second glyph known: 大, which Qt names by the radical ⼤.
            const QList<QGlyphRun> runs = layout.lineAt(0).glyphRuns();
            for (qsizetype r = 0; r < runs.size(); ++r) {
                QStringList texts(runs[r].glyphIndexes().size());
                if (r == 0) texts[1] = QStringLiteral("大");
                drawn.add(runs[r], texts);
            }
            painter.end();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray original = file.readAll();
            const QByteArray update = drawn.pdfUpdate(original);
            QVERIFY(!update.isEmpty());
            QFile out(mended);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(original + update);
        }
        QCOMPARE(pdfText(path).trimmed(), QStringLiteral("王\u2F24明 ABC \u2022\u2022 台北"));  // Qt's own
        QCOMPARE(pdfText(mended).trimmed(), QStringLiteral("王大明 ABC \u2022\u2022 台北"));
        QCOMPARE(PdfDamage(mended), QString());
    }

    // A PDF cut short or with bytes changed anywhere: nothing breaks, and a
    // map that does not agree with the glyphs drawn is left as it is.
    void damagedPdfIsLeftAlone() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.pdf"));
        Report r;
        r.loadFromData(textReport(QStringLiteral("Room 12B-3 \u2027\u2022"), 8, false));
        r.prepareReport();
        QPdfWriter writer(path);
        const DrawnText drawn(&writer);
        QCOMPARE(r.print(writer), PrintOutcome::Printed);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray original = file.readAll();  // as Qt wrote it
        QFile mended(dir.filePath(QStringLiteral("mended.pdf")));
        QVERIFY(mended.open(QIODevice::WriteOnly));
        mended.write(original + drawn.pdfUpdate(original));
        mended.close();
        QCOMPARE(pdfText(mended.fileName()).trimmed(), QStringLiteral("Room 12B-3 \u2027\u2022"));
        QCOMPARE(PdfDamage(mended.fileName()), QString());
        for (qsizetype cut = 0; cut < original.size(); cut += 97) drawn.pdfUpdate(original.left(cut));
        for (qsizetype at = 0; at < original.size(); at += 13) {
            QByteArray changed = original;
            changed[at] = char(changed[at] ^ 0x5A);
            drawn.pdfUpdate(changed);
        }
        // Qt's map naming a glyph by a character the font does not draw with it.
        QByteArray other = original;
        const qsizetype map = other.indexOf("[<0052>");  // R, the first glyph
        QVERIFY(map > 0);
        other.replace(map + 2, 4, "0041");
        QVERIFY(drawn.pdfUpdate(other).isEmpty());
    }

    void printedLabelGivesBackItsLines() {
        Window w;
        w.addRecord({QStringLiteral("王大明先生/小姐"),
                     QStringLiteral("高雄市前鎮區中山二路成功大道一段二百三十四巷五十六弄七十八號九樓"),
                     QStringLiteral("07-1234567 #890"), QStringLiteral("大道貿易股份有限公司")});
        w.form->ComboBox2->setEditText(QStringLiteral("3"));
        w.form->ComboBox1->setEditText(QStringLiteral("10"));
        w.form->RefreshPrintPickers();
        for (int n = 1; n <= 4; ++n) w.form->Form1Design::data[n]->setCurrentIndex(n - 1);
        w.form->SpeedButton1->click();  // the panel opens on the labels tab and builds its page
        // The page shown, and all pages (a job of its own kind).
        for (QPushButton* print : {w.form->print_one_page, w.form->print_all_page}) {
            w.dlg.printToPdf = w.pdf(print->objectName() + QStringLiteral(".pdf"));
            print->click();
            const QString back = pdfText(w.dlg.printToPdf).remove(QLatin1Char('\n'));
            for (const char* s : {"王大明先生/小姐", "高雄市前鎮區", "成功大道", "07-1234567 #890", "大道貿易股份有限公司"})
                QVERIFY2(back.contains(QString::fromUtf8(s)), qPrintable(QString::fromUtf8(s) + " not in " + back));
        }
    }

    // Each sample on a label of its own, one label a row: every line reads back
    // as it was printed.
    void printedLabelsGiveBackEveryCharacter() {
        Window w;
        const QStringList samples = PrintedTextSamples();
        w.printLabels(samples, 1, int(samples.size()), QStringLiteral("labels.pdf"));
        const QStringList back = pdfText(w.dlg.printToPdf).split(u'\n');
        for (const QString& sample : samples)
            QVERIFY2(back.contains(sample), qPrintable(sample + " not in " + back.join(u'|')));
        QCOMPARE(PdfDamage(w.dlg.printToPdf), QString());
    }

    // Lines that hold text set right to left or direction marks, one label a
    // row, read back whole.
    void printedLabelsGiveBackRightToLeftLines() {
        Window w;
        const QStringList samples = RightToLeftSamples();
        w.printLabels(samples, 1, int(samples.size()), QStringLiteral("labels.pdf"));
        QCOMPARE(RightToLeftTextMissing(samples, pdfText(w.dlg.printToPdf)), QString());
        QCOMPARE(PdfDamage(w.dlg.printToPdf), QString());
    }

    // The text given to a PDF changes nothing that is drawn: the pages of a
    // job printed with the record and without it show the same pixels.
    void pdfTextChangesNoPixel() {
        Window w;
        w.printLabels(PrintedTextSamples() + RightToLeftSamples(), 2, 10, QStringLiteral("with.pdf"));
        DrawnText::setEnabled(false);
        w.printLabels({}, 2, 10, QStringLiteral("without.pdf"));  // the same records
        DrawnText::setEnabled(true);
        const QList<QImage> pages[2] = {pdfImages(w.pdf(QStringLiteral("without.pdf")), 150),
                                        pdfImages(w.pdf(QStringLiteral("with.pdf")), 150)};
        QVERIFY(pdfText(w.pdf(QStringLiteral("with.pdf"))) != pdfText(w.pdf(QStringLiteral("without.pdf"))));
        QCOMPARE(pages[true].size(), 2);
        QCOMPARE(pages[false].size(), pages[true].size());
        for (qsizetype p = 0; p < pages[true].size(); ++p) {
            QVERIFY(!pages[true][p].isNull());
            QVERIFY2(pages[true][p] == pages[false][p], qPrintable(QStringLiteral("page %1 differs").arg(p + 1)));
        }
    }

    // The browse printout draws the panel's own widgets: its texts read back too.
    void browsePrintoutGivesBackEveryCharacter() {
        Window w;
        const QStringList samples = PrintedTextSamples();
        w.addRecord(samples.mid(0, 4));
        // The memo shows eight lines: the rest of the samples in turns.
        for (qsizetype from = 4; from < samples.size(); from += 8) {
            w.form->Brow_Memo->setPlainText(samples.mid(from, 8).join(u'\n'));
            w.dlg.printToPdf = w.pdf(QStringLiteral("brow%1.pdf").arg(from));
            w.form->Action6->trigger();
            const QString back = pdfText(w.dlg.printToPdf);
            for (const QString& sample : samples.mid(0, 4) + samples.mid(from, 8))
                QVERIFY2(back.contains(sample), qPrintable(sample + " not in " + back));
            QCOMPARE(PdfDamage(w.dlg.printToPdf), QString());
        }
    }

    void browsePrintoutGivesBackRightToLeftLines() {
        Window w;
        const QStringList samples = RightToLeftSamples();
        w.addRecord(samples.mid(0, 4));
        w.form->Brow_Memo->setPlainText(samples.mid(4).join(u'\n'));
        w.dlg.printToPdf = w.pdf(QStringLiteral("brow.pdf"));
        w.form->Action6->trigger();
        QCOMPARE(RightToLeftTextMissing(samples, pdfText(w.dlg.printToPdf)), QString());
        QCOMPARE(PdfDamage(w.dlg.printToPdf), QString());
    }

    // ---- nothing of the records before the login ------------------------------------

    void nothingOfTheRecordsBeforeTheLogin_data() {
        QTest::addColumn<bool>("changePanel");
        QTest::newRow("password panel") << false;
        QTest::newRow("change panel") << true;
    }
    void nothingOfTheRecordsBeforeTheLogin() {
        QFETCH(bool, changePanel);
        LockedWindow w(changePanel);
        QVERIFY(w.leaked().isEmpty());
        // Every command of the window: its shortcuts pressed where the focus
        // is, then every action triggered, the popup menus, the preview
        // window and the print buttons of the three tabs.
        struct Step {
            QString name;
            std::function<void()> run;
        };
        std::vector<Step> steps;
        const QList<QAction*> actions = w.form->findChildren<QAction*>();
        QVERIFY(actions.contains(w.form->Action6) && actions.contains(w.form->m1));
        for (QAction* a : actions)
            for (const QKeySequence& key : a->shortcuts())
                steps.push_back({key.toString(), [&w, key] {
                                     QWidget* target = QApplication::focusWidget();
                                     QTest::keySequence(target ? target : w.form.get(), key);
                                 }});
        for (QAction* a : actions)
            steps.push_back({QStringLiteral("action ") + a->objectName() + u' ' + a->text(), [a] { a->trigger(); }});
        steps.push_back({QStringLiteral("browse popup"),
                         [&w] { emit w.form->Brow_Edit[1]->customContextMenuRequested(QPoint(2, 2)); }});
        steps.push_back({QStringLiteral("preview window"), [&w] { emit w.form->frxPreview1->doubleClicked(); }});
        for (QPushButton* b : {w.form->print_one_page, w.form->print_all_page, w.form->p_letter_one_print,
                               w.form->p_letter_all_print, w.form->l_letter_one_print, w.form->l_letter_all_print})
            steps.push_back({b->objectName(), [b] { b->click(); }});
        for (const Step& step : steps) {
            step.run();
            for (QWidget* popup = QApplication::activePopupWidget(); popup; popup = QApplication::activePopupWidget())
                popup->close();
            const QString leaked = w.leaked();
            QVERIFY2(leaked.isEmpty(), qPrintable(step.name + QStringLiteral(": ") + leaked));
            w.dlg.modalWindows.clear();
        }
    }

    // ---- browse printout ----------------------------------------------------------------

    void pictureRectangle_data() {
        QTest::addColumn<QSize>("panel");
        QTest::addColumn<int>("pageWidth");
        QTest::addColumn<QRect>("rect");
        QTest::newRow("590 x 608 on 4960") << QSize(590, 608) << 4960 << QRect(QPoint(20, 20), QPoint(4939, 4843));
        QTest::newRow("scale 1") << QSize(590, 608) << 1000 << QRect(20, 20, 960, 568);
        QTest::newRow("wider than the page") << QSize(1000, 500) << 800 << QRect(20, 20, 760, 380);
        QTest::newRow("no panel") << QSize(0, 608) << 4960 << QRect();
        QTest::newRow("no page") << QSize(590, 608) << 40 << QRect();
    }
    void pictureRectangle() {
        QFETCH(QSize, panel);
        QFETCH(int, pageWidth);
        QFETCH(QRect, rect);
        QCOMPARE(panelPictureRect(panel, pageWidth), rect);
    }

    void browsePrintoutShowsTheBrowsePanel_data() {
        QTest::addColumn<int>("view");  // 1 browse, 2 create, 4 setup
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("Ctrl+P in the browse view") << 1 << false;
        QTest::newRow("Ctrl+P in the create view") << 2 << false;
        QTest::newRow("Ctrl+P in the setup view") << 4 << false;
        QTest::newRow("popup menu") << 1 << true;
    }
    void browsePrintoutShowsTheBrowsePanel() {
        QFETCH(int, view);
        QFETCH(bool, fromMenu);
        Window w;
        w.addRecord({QStringLiteral("王小明"), QStringLiteral("台北市"), QStringLiteral("0912345678"), QString()});
        w.form->Brow_Memo->setPlainText(QStringLiteral("備註文字"));
        if (view == 2) w.form->Create_BitBtn->click();
        if (view == 4) w.form->Setup_BitBtn->click();
        const int viewHeight = w.form->all_panel->height();
        const int panelWidth = w.form->all_panel->width();
        bool rowsShownInDialog = false;
        w.dlg.during = [&] { rowsShownInDialog = w.rowsShown(); };
        w.dlg.printToPdf = w.pdf(QStringLiteral("brow.pdf"));
        if (fromMenu) w.form->m1->trigger();
        else w.form->Action6->trigger();

        QCOMPARE(w.dlg.printDialogs, 1);
        QCOMPARE(rowsShownInDialog, !fromMenu);
        QVERIFY(w.dlg.messages.isEmpty());
        QCOMPARE(pdfPageCount(w.dlg.printToPdf), 1);
        // The panel's own text, printed as text; the two rows are left out.
        const QString back = pdfText(w.dlg.printToPdf);
        for (const char* s : {"王小明", "台北市", "0912345678", "備註文字", "欄位1"})
            QVERIFY2(back.contains(QString::fromUtf8(s)), qPrintable(QString::fromUtf8(s) + " not in " + back));
        QVERIFY(!back.contains(QStringLiteral("關鍵字")));
        QVERIFY(!back.contains(QStringLiteral("匯出")));
        // The panel fills its rectangle on the page, about 4960 pixels wide.
        QVERIFY(qAbs(w.dlg.pageWidth - 4960) < 5);
        const QRect expected = panelPictureRect(QSize(panelWidth, 608), w.dlg.pageWidth);
        const QRect ink = inkBounds(pdfImage(w.dlg.printToPdf, 60));
        const QRect scaled(expected.topLeft() / 10, expected.size() / 10);
        QVERIFY2(qAbs(ink.left() - scaled.left()) <= 1 && qAbs(ink.top() - scaled.top()) <= 1 &&
                     qAbs(ink.right() - scaled.right()) <= 2 && qAbs(ink.bottom() - scaled.bottom()) <= 2,
                 qPrintable(QStringLiteral("ink %1,%2 %3x%4").arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())));
        // The window is as it was.
        QVERIFY(w.rowsShown());
        QCOMPARE(w.form->view_mode, view);
        QCOMPARE(w.form->Brow->isHidden(), view != 1);
        QCOMPARE(w.form->all_panel->height(), viewHeight);
    }

    void browsePrintoutGivesTheFocusBack_data() {
        QTest::addColumn<int>("view");  // 1 browse, 2 create, 3 edit
        QTest::addColumn<QString>("box");
        QTest::newRow("browse view, search box") << 1 << "serach_name";
        QTest::newRow("create view") << 2 << "Create_Edit_3";
        QTest::newRow("edit view") << 3 << "Edit_Edit_4";
    }
    void browsePrintoutGivesTheFocusBack() {
        QFETCH(int, view);
        QFETCH(QString, box);
        Window w;
        w.addRecord({QStringLiteral("王小明"), QStringLiteral("台北市"), QStringLiteral("0912345678"), QString()});
        QApplication::setActiveWindow(w.form.get());
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        if (view == 2) w.form->Create_BitBtn->click();
        if (view == 3) w.form->Edit_BitBtn->click();
        auto* edit = w.form->findChild<QLineEdit*>(box);
        QVERIFY(edit);
        edit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        w.dlg.printToPdf = w.pdf(QStringLiteral("focus.pdf"));
        QTest::keySequence(edit, QKeySequence(Qt::CTRL | Qt::Key_P));
        QCOMPARE(w.dlg.printDialogs, 1);
        QCOMPARE(QApplication::focusWidget(), edit);
        // The next keys go where they went before.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
        QVERIFY(edit->text().endsWith(u'7'));
        QVERIFY(w.dlg.messages.isEmpty());
    }

    void panelWiderThanThePageKeepsItsShape() {
        Window w;
        w.addRecord({QStringLiteral("王小明"), QString(), QString(), QString()});
        w.dlg.resolution = 40;  // an A4 page 330 pixels wide
        w.dlg.printToPdf = w.pdf(QStringLiteral("wide.pdf"));
        w.form->Action6->trigger();
        QVERIFY(pdfText(w.dlg.printToPdf).contains(QStringLiteral("王小明")));
        const QRect ink = inkBounds(pdfImage(w.dlg.printToPdf, 40));
        QVERIFY2(qAbs(ink.left() - 20) <= 1 && qAbs(ink.right() - 309) <= 2, qPrintable(QString::number(ink.right())));
        const double shape = double(w.form->Brow->width()) / 608;
        QVERIFY2(qAbs(double(ink.width()) / ink.height() - shape) < 0.03, qPrintable(QString::number(ink.height())));
    }

    void cancelledDialogPrintsNothing() {
        Window w;
        w.form->Action6->trigger();
        w.form->m1->trigger();
        QCOMPARE(w.dlg.printDialogs, 2);
        QVERIFY(w.rowsShown());
        QVERIFY(w.dlg.messages.isEmpty());
    }

    void popupMenuOnThePanelAndItsControls() {
        Window w;
        QCOMPARE(w.form->m1->text(), QStringLiteral("列印瀏覽資料"));
        QCOMPARE(w.form->N1->text(), QStringLiteral("放棄"));
        QCOMPARE(w.form->PopupMenu1->actions(), (QList<QAction*>{w.form->m1, w.form->N1}));
        for (QWidget* c : {static_cast<QWidget*>(w.form->Brow), static_cast<QWidget*>(w.form->Brow_Edit[1]),
                           static_cast<QWidget*>(w.form->Brow_Memo)})
            QCOMPARE(c->contextMenuPolicy(), Qt::CustomContextMenu);
        emit w.form->Brow_Edit[1]->customContextMenuRequested(QPoint(2, 2));
        QTRY_VERIFY(w.form->PopupMenu1->isVisible());
        w.form->PopupMenu1->close();
        w.form->N1->trigger();  // cancel: nothing happens
        QCOMPARE(w.dlg.printDialogs, 0);
    }
};

QTEST_MAIN(PrintoutTest)
#include "test_printout.moc"
