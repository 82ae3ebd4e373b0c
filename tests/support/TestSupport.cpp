/*
 * Implements the test helpers of TestSupport.h. The scripted dialogs record each request, then
 * answer from the front of their queues, falling back to Yes or to a cancel when a queue is empty.
 * The PDF helpers run qpdf, pdftotext or pdfinfo, wait up to 60 seconds and parse standard output,
 * giving an empty result or a failure text when the tool fails. The special-file helpers build and
 * check their objects with POSIX calls on the encoded path. The watchdog's thread shares stop_ and
 * fired_ with its owner, and its destructor must run to stop and join that thread.
 */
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

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace morvane {

// The question is recorded before it is answered, so questions still lists it when the answer
// queue is empty.
bool ScriptedDialogs::question(const QString& text, const QString& caption) {
    questions << caption + QLatin1Char('|') + text;
    if (answers.empty()) return true;
    const bool a = answers.front();
    answers.pop_front();
    return a;
}

// The hook runs before the printer is touched, so it sees the dialog as shown even when the dialog
// then cancels.
bool ScriptedDialogs::printDialog(QPrinter& printer) {
    ++printDialogs;
    if (onPrintDialog) onPrintDialog();
    if (printToPdf.isEmpty()) return false;
    // Redirecting the caller's printer makes its later print calls write the PDF named in
    // printToPdf.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(printToPdf);
    return true;
}

// No dialog is shown; the caller carries on as if the user had pressed OK.
int ScriptedDialogs::execModal(QDialog& dialog) {
    modalWindows << dialog.objectName();
    return QDialog::Accepted;
}

// An empty string is what a cancelled file dialog gives, so an empty queue reads as Cancel.
QString ScriptedDialogs::nextFile() {
    if (fileNames.empty()) return {};
    const QString f = fileNames.front();
    fileNames.pop_front();
    return f;
}

// The folder and everything the test left in it are deleted when the ProgramFolder is destroyed.
ProgramFolder::ProgramFolder() { dir_.setAutoRemove(true); }

QString PdfDamage(const QString& path) {
    QProcess p;
    // qpdf's messages on standard error end up in the returned text as well.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    // A hang counts as damage, so a test never passes on a check that did not finish.
    if (!p.waitForFinished(60000)) return QStringLiteral("qpdf --check did not finish");
    return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAllStandardOutput());
}

QStringList PdfPageTexts(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path, QStringLiteral("-")});
    // A single marker item makes a comparison of page texts fail instead of seeing zero pages.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {QStringLiteral("<pdftotext failed>")};
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    // pdftotext ends each page with a form feed, so splitting "a\fb\f" gives "a", "b" and a blank
    // piece, which is dropped here.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    return pages;
}

QList<PdfWord> PdfWords(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    QList<PdfWord> words;
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return words;
    // Captures 1 to 4 are xMin, yMin, xMax and yMax, and capture 5 is the word's text.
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

QStringList RightToLeftSamples() {
    return {QStringLiteral("約翰\u2027史密斯\u200F"), QStringLiteral("Room 12B-3 \u05E9\u05DC\u05D5\u05DD"),
            QStringLiteral("王 \u0645\u0631\u062D\u0628\u0627 12 \u0644\u0627"),
            QStringLiteral("\u202BRoom 12B-3\u202C 王"), QStringLiteral("\u202A\u05E9\u05DC\u05D5\u05DD Flat 3B\u202C"),
            QStringLiteral("No.5 \u202E\u05D3\u05D5\u05D3\u202C 台北市12樓"),
            QStringLiteral("\u202D王\U0002000B明\u202C \u0633\u0644\u0627\u0645"),
            QStringLiteral("Room 12B-3\u200F 台北市(02)2345-6789 #8")};
}

QString RightToLeftTextMissing(const QStringList& samples, const QString& back) {
    // Direction marks and embeddings count with the right-to-left letters, so they are left out of
    // the in-order comparison.
    const auto rightToLeft = [](QChar c) {
        return c.direction() == QChar::DirR || c.direction() == QChar::DirAL || c.category() == QChar::Other_Format;
    };
    const QString read = back.normalized(QString::NormalizationForm_KC);  // presentation forms as their letters
    QString readInOrder;
    for (QChar c : read) {
        // Tab and line breaks are spaces and pass; any other control character fails the whole
        // text at once.
        if (c.category() == QChar::Other_Control && !c.isSpace())
            return QStringLiteral("a control character U+%1 in: %2").arg(c.unicode(), 4, 16, QLatin1Char('0')).arg(back);
        // Blanks and right-to-left characters are dropped, so for "Room 12B-3 שלום" the
        // left-to-right text "Room12B-3" must appear unbroken.
        if (!c.isSpace() && !rightToLeft(c)) readInOrder += c;
    }
    for (const QString& sample : samples) {
        QString inOrder;
        for (QChar c : sample)
            if (!c.isSpace() && !rightToLeft(c)) inOrder += c;
        if (!readInOrder.contains(inOrder)) return sample + QStringLiteral(": no ") + inOrder + QStringLiteral(" in: ") + back;
        // Right-to-left letters are only required to be present, since extraction may reorder
        // them; format characters may vanish entirely.
        for (QChar c : sample)
            if (rightToLeft(c) && c.category() != QChar::Other_Format && !read.contains(c))
                return sample + QStringLiteral(": no ") + c + QStringLiteral(" in: ") + back;
    }
    return {};
}

QList<QSizeF> PdfPageSizesMm(const QString& path) {
    QProcess p;
    // Asking for pages 1 to 100000 makes pdfinfo print a size line for every page, not only the
    // first.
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

// qFatal ends the test run on any failure. Only the FIFO kinds return a path, because only a FIFO
// can keep a reader waiting.
QString MakeSpecialFile(const QString& path, const QString& kind) {
    const QByteArray name = QFile::encodeName(path);
    const QByteArray beside = name + ".target";
    if (kind == QLatin1String("fifo")) {
        if (::mkfifo(name.constData(), 0600) != 0) qFatal("mkfifo failed");
        return path;
    }
    if (kind == QLatin1String("folder")) {
        if (!QDir().mkpath(path)) qFatal("mkdir failed");
        return {};
    }
    if (kind == QLatin1String("fifo link")) {
        // The FIFO lies beside the link as path plus ".target", and the link at path points to it.
        if (::mkfifo(beside.constData(), 0600) != 0 || ::symlink(beside.constData(), name.constData()) != 0)
            qFatal("fifo link failed");
        return QFile::decodeName(beside);
    }
    if (kind == QLatin1String("device link")) {
        // Creating a device node usually needs privileges; when mknod fails, the link points to
        // /dev/null instead.
        const char* device = ::mknod(beside.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? beside.constData() : "/dev/null";
        if (::symlink(device, name.constData()) != 0) qFatal("device link failed");
        return {};
    }
    qFatal("unknown kind");
}

bool IsSpecialFile(const QString& path, const QString& kind) {
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("fifo")) return ::lstat(name.constData(), &st) == 0 && S_ISFIFO(st.st_mode);
    if (kind == QLatin1String("folder")) return ::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    // lstat first proves path is still the link itself; stat then follows it to learn the target's
    // type. Any kind but "fifo link" expects a character device.
    if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode) || ::stat(name.constData(), &st) != 0) return false;
    return kind == QLatin1String("fifo link") ? S_ISFIFO(st.st_mode) : S_ISCHR(st.st_mode);
}

FifoWatchdog::FifoWatchdog(const QString& fifo, int seconds) {
    // With no FIFO no thread starts, and the destructor finds nothing to join.
    if (fifo.isEmpty()) return;
    thread_ = std::thread([this, name = QFile::encodeName(fifo), seconds] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // Sleeping in 20 ms steps lets the destructor stop the thread long before the deadline.
        while (!stop_ && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A reader waiting in the open or in a read gets the end of the file.
        while (!stop_) {
            // With O_NONBLOCK, opening for writing fails at once while no reader is waiting, so
            // the loop keeps polling. It keeps going until stop_ is set, which also releases
            // readers that arrive later.
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                fired_ = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

FifoWatchdog::~FifoWatchdog() {
    // stop_ must be set before the join, or the thread's second loop would never end.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

// programFolder needs its trailing "/", as ProgramFolder::path gives it. QFile::copy leaves
// existing files alone, and its results are ignored.
void CopyTemplates(const QString& programFolder) {
    QDir src(QStringLiteral(MORVANE_TEMPLATE_DIR));
    for (const QString& name : src.entryList({QStringLiteral("*.fr3")}, QDir::Files))
        QFile::copy(src.filePath(name), programFolder + name);
}

// 27 becomes "027" and then "RACH". Above 999 the tag gets more than three letters.
QString RecordTag(int n) {
    QString tag = QStringLiteral("R");
    for (QChar d : QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'))) tag += QChar('A' + d.digitValue());
    return tag;
}

void leaveBox(QLineEdit* box) {
    // The focus-out event is sent straight to the box without moving focus, so the exit handler
    // runs even in a window that is not active.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(box, &out);
}

void typeAndLeave(QLineEdit* box, const QString& text) {
    box->setText(text);
    leaveBox(box);
}

void typeAndEnter(QLineEdit* box, const QString& text) {
    box->setText(text);
    // The Return key goes through the box's own key handling, as a pressed key would.
    QTest::keyClick(box, Qt::Key_Return);
}

}  // namespace morvane
