// Prints every character a font maps on labels, through the real main
// window's "列印全部", for bench/pdf_text_sweep.py to read back:
//
//     pdf_text_sweep FAMILY PER_LINE OUT.pdf
//
// Each label holds four lines of PER_LINE characters (3 x 10 labels a page,
// the labels in FAMILY). Writes OUT.pdf, and OUT.pdf.chars with the
// characters printed (UTF-8, one line a label line) and OUT.pdf.blank with
// the code points whose glyph draws nothing (hex, one a line). Control
// characters and the line and paragraph separators are left out.

#include "app/Form1.h"
#include "bench/support/ProgramFolder.h"
#include "records/core/Database.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontComboBox>
#include <QLineEdit>
#include <QPainterPath>
#include <QPushButton>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace morvane;
using namespace morvane::bench;

int main(int argc, char** argv) {
    // Uses the offscreen platform unless the caller chose one, so the sweep runs without a
    // display.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: pdf_text_sweep FAMILY PER_LINE OUT.pdf\n");
        return 2;
    }
    const QString family = QString::fromUtf8(argv[1]);
    // atoi gives 0 for text that is not a number; with std::max, that becomes 1 character a line.
    const int perLine = std::max(1, atoi(argv[2]));
    const QString out = QString::fromLocal8Bit(argv[3]);

    const QRawFont font = QRawFont::fromFont(QFont(family));
    // QRawFont may resolve to another family when the requested one is absent. The family-name
    // check rejects such a substitute.
    if (!font.isValid() || font.familyName() != family) {
        std::fprintf(stderr, "font %s is not installed\n", argv[1]);
        return 1;
    }
    QStringList lines;
    QString line;
    int inLine = 0;
    QSet<char32_t> blank;
    // Walks every code point from 1 to 0x10FFFF. It skips the surrogate range, which cannot stand
    // alone, and any point the font does not map.
    for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        if ((cp >= 0xD800 && cp < 0xE000) || !font.supportsCharacter(cp)) continue;
        if (QChar::category(cp) == QChar::Other_Control || cp == 0x2028 || cp == 0x2029) continue;
        const QString c = QString::fromUcs4(&cp, 1);
        const QList<quint32> glyphs = font.glyphIndexesForString(c);
        // A single glyph with an empty outline draws nothing, as a space does; such points are
        // recorded as blank.
        if (glyphs.size() == 1 && font.pathForGlyph(glyphs[0]).isEmpty()) blank.insert(cp);
        line += c;
        if (++inLine == perLine) {
            lines << line;
            line.clear();
            inLine = 0;
        }
    }
    if (!line.isEmpty()) lines << line;
    while (lines.size() % 4) lines << QString();
    QByteArray hidden;
    // Second pass: each line is laid out as one text line in the family. A code point is listed as
    // hidden if it is blank or if shaping gives it no glyph run.
    for (const QString& text : lines) {
        QTextLayout layout(text, QFont(family));
        layout.beginLayout();
        const QTextLine single = layout.createLine();
        layout.endLayout();
        for (int i = 0; i < text.size();) {
            // A high surrogate followed by another unit forms one code point of two UTF-16 units;
            // otherwise one unit is taken.
            const int n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            const char32_t cp = QStringView(text).mid(i, n).toUcs4().front();
            if (blank.contains(cp) || single.glyphRuns(i, n).isEmpty())
                hidden += QByteArray::number(uint(cp), 16).toUpper() + '\n';
            i += n;
        }
    }

    // A scratch program folder holding copies of the report templates, for the form to use.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/morvane-sweep-XXXXXX"));
    const QString folder = dir.path() + QLatin1Char('/');
    QDir src(QStringLiteral(MORVANE_TEMPLATE_DIR));
    for (const QString& name : src.entryList({QStringLiteral("*.fr3")}, QDir::Files))
        QFile::copy(src.filePath(name), folder + name);
    PdfDialogs seam;
    setDialogs(&seam);
    int status = 0;
    {
        TForm1 form(folder);
        form.password_edit->setText(QStringLiteral("73190"));
        // Logs in through the password box and the login handler, which opens the database in the
        // scratch folder.
        form.BitBtn8Click();
        QString sql = QStringLiteral("begin;");
        for (qsizetype i = 0; i < lines.size(); i += 4) {
            QStringList values;
            for (int k = 0; k < 4; ++k) values << u'\'' + QString(lines[i + k]).replace(u'\'', QStringLiteral("''")) + u'\'';
            sql += QStringLiteral("insert into commerce(item1,item2,item3,item4) values(%1);").arg(values.join(u','));
        }
        form.FDConnection1->execSQL(sql + QStringLiteral("commit;"));
        form.RunQuery(QStringLiteral("select * from commerce"));
        form.SpeedButton1->click();
        // Only fields 1 to 4 are checked; all 30 get names, and RefreshPrintPickers then passes
        // the changed set-up to the print pickers.
        for (int n = 1; n <= 30; ++n) {
            form.Setup_CheckBox[n]->setChecked(n <= 4);
            form.Setup_Edit[n]->setText(QStringLiteral("欄位%1").arg(n));
        }
        form.RefreshPrintPickers();
        form.utility_page_control->setCurrentWidget(form.TabSheet1);
        form.ComboBox2->setEditText(QStringLiteral("3"));
        form.ComboBox1->setEditText(QStringLiteral("10"));
        // The four label lines take the first four entries of their pickers, in order.
        for (int n = 1; n <= 4; ++n) form.Form1Design::data[n]->setCurrentIndex(n - 1);
        form.frxFontComboBox1->setCurrentFont(QFont(family));
        if (form.frxFontComboBox1->currentText() != family) {
            std::fprintf(stderr, "the labels' font box does not offer %s\n", argv[1]);
            status = 1;
        }
        // The three timers are stopped so their handlers do not run while print-all works in the
        // event loop.
        for (QTimer* t : {form.Timer1, form.Timer2, form.Timer3}) t->stop();
        // The dialog seam carries the output path for the print-all run.
        seam.pdf = out;
        form.print_all_page->click();
        // Any message shown during the print marks the run as failed, but the lists below are
        // still written.
        if (seam.messages) status = 1;
    }
    setDialogs(nullptr);
    QFile chars(out + QStringLiteral(".chars")), hiddenFile(out + QStringLiteral(".hidden"));
    // OUT.pdf.chars holds the lines joined with newlines plus a final newline; OUT.pdf.hidden
    // holds the hex code points collected above.
    if (!chars.open(QIODevice::WriteOnly) || !hiddenFile.open(QIODevice::WriteOnly)) return 1;
    chars.write(lines.join(u'\n').toUtf8() + '\n');
    hiddenFile.write(hidden);
    return status;
}
