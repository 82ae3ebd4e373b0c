#include "TestSupport.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>

namespace morvane {

bool ScriptedDialogs::question(const QString& text, const QString& caption) {
    questions << caption + QLatin1Char('|') + text;
    if (answers.empty()) return true;
    const bool a = answers.front();
    answers.pop_front();
    return a;
}

bool ScriptedDialogs::printDialog(QPrinter& printer) {
    ++printDialogs;
    if (onPrintDialog) onPrintDialog();
    if (printToPdf.isEmpty()) return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(printToPdf);
    return true;
}

int ScriptedDialogs::execModal(QDialog& dialog) {
    modalWindows << dialog.objectName();
    return QDialog::Accepted;
}

QString ScriptedDialogs::nextFile() {
    if (fileNames.empty()) return {};
    const QString f = fileNames.front();
    fileNames.pop_front();
    return f;
}

ProgramFolder::ProgramFolder() { dir_.setAutoRemove(true); }

QString PdfDamage(const QString& path) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    if (!p.waitForFinished(60000)) return QStringLiteral("qpdf --check did not finish");
    return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAllStandardOutput());
}

QStringList PdfPageTexts(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {QStringLiteral("<pdftotext failed>")};
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    return pages;
}

QList<PdfWord> PdfWords(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    QList<PdfWord> words;
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return words;
    static const QRegularExpression re(
        QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    const QString xml = QString::fromUtf8(p.readAllStandardOutput());
    for (const auto& m : re.globalMatch(xml))
        words.append({m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                            QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    return words;
}

QStringList PrintedTextSamples() {
    return {QStringLiteral("Room 12B-3"), QStringLiteral("NW1 6XE"), QStringLiteral("Flat 3B"),
            QStringLiteral("ＡＢＣ１２３"), QStringLiteral("2F-1"), QStringLiteral("No.5"),
            QStringLiteral("台北市12樓"), QStringLiteral("(02)2345-6789 #8"), QStringLiteral("A&B, C.D; E/F: 7%!?"),
            QStringLiteral("「台北」、（新北）。"), QStringLiteral("王\U0002000B明"),
            // Look-alikes that share one glyph in the CJK fonts, each pair on one line.
            QStringLiteral("約翰\u2027史密斯"), QStringLiteral("\u2027\u2022"), QStringLiteral("\uFF5E\u301C"),
            QStringLiteral("\uFF0F\u2215"), QStringLiteral("\u3008\u3009\u2329\u232A"), QStringLiteral("\u2013\u2012"),
            // Names beyond the BMP (𠘨 and 𤣩 share their glyphs with radicals), enclosed letters.
            QStringLiteral("王\U0002003E\U00020158"), QStringLiteral("\U00020628\U000248E9\U00029FD7"),
            QStringLiteral("\U0001F154\U0001F155\U0001F15B\U0001F156\U0001F15E")};
}

QList<QSizeF> PdfPageSizesMm(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                        QStringLiteral("100000"), path});
    QList<QSizeF> sizes;
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return sizes;
    static const QRegularExpression re(QStringLiteral("Page +\\d+ size: *([0-9.]+) x ([0-9.]+) pts"));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    for (const auto& m : re.globalMatch(out))
        sizes << QSizeF(m.captured(1).toDouble() * 25.4 / 72, m.captured(2).toDouble() * 25.4 / 72);
    return sizes;
}

void CopyTemplates(const QString& programFolder) {
    QDir src(QStringLiteral(MORVANE_TEMPLATE_DIR));
    for (const QString& name : src.entryList({QStringLiteral("*.fr3")}, QDir::Files))
        QFile::copy(src.filePath(name), programFolder + name);
}

QString RecordTag(int n) {
    QString tag = QStringLiteral("R");
    for (QChar d : QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'))) tag += QChar('A' + d.digitValue());
    return tag;
}

void leaveBox(QLineEdit* box) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(box, &out);
}

void typeAndLeave(QLineEdit* box, const QString& text) {
    box->setText(text);
    leaveBox(box);
}

void typeAndEnter(QLineEdit* box, const QString& text) {
    box->setText(text);
    QTest::keyClick(box, Qt::Key_Return);
}

}  // namespace morvane
