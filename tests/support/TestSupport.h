#pragma once
// Test helpers: dialogs that answer from a script and remember what they were
// shown, and a temporary program folder per test.

#include "app/Dialogs.h"

#include <QLineEdit>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <deque>
#include <functional>
#include <thread>

namespace morvane {

class ScriptedDialogs : public DialogSeam {
public:
    ScriptedDialogs() { setDialogs(this); }
    ~ScriptedDialogs() override { setDialogs(nullptr); }

    QStringList messages;              // texts of the plain message boxes
    QStringList questions;             // "caption|text" of the questions asked
    std::deque<bool> answers;          // answers to the next questions (Yes when empty)
    std::deque<QString> fileNames;     // answers to the next file dialogs (cancel when empty)
    QString printToPdf;                // print dialogs accept and print to this PDF (empty: cancel)
    int printDialogs = 0;
    std::function<void()> onPrintDialog;  // runs while a print dialog is up
    std::function<void()> onFileDialog;   // runs while a file dialog is up
    QStringList modalWindows;          // objectNames of the windows shown modally
    QStringList fileDialogs;           // "title|dir|filter" of the file dialogs shown
    QStringList openedUrls;            // web addresses handed to the desktop
    bool browserOpens = true;          // what handing one over answers (false: no browser)

    void showMessage(const QString& text) override { messages << text; }
    bool question(const QString& text, const QString& caption) override;
    QString openFileName(const QString& title, const QString& dir, const QString& filter) override {
        fileDialogs << title + QLatin1Char('|') + dir + QLatin1Char('|') + filter;
        if (onFileDialog) onFileDialog();
        return nextFile();
    }
    QString saveFileName(const QString& title, const QString& dir, const QString& filter, const QString&) override {
        fileDialogs << title + QLatin1Char('|') + dir + QLatin1Char('|') + filter;
        if (onFileDialog) onFileDialog();
        return nextFile();
    }
    bool printDialog(QPrinter& printer) override;
    int execModal(QDialog& dialog) override;
    bool openUrl(const QString& url) override {
        openedUrls << url;
        return browserOpens;
    }

private:
    QString nextFile();
};

// A fresh, empty program folder (with a trailing "/") removed at the end.
class ProgramFolder {
public:
    ProgramFolder();
    QString path() const { return dir_.path() + QLatin1Char('/'); }
    QString file(const QString& name) const { return path() + name; }

private:
    QTemporaryDir dir_;
};

// What `qpdf --check` says of a PDF when it finds it damaged; empty when the file is sound.
QString PdfDamage(const QString& path);
// The text of each page of a PDF as `pdftotext -raw` reads it (one item per
// page); a single "<pdftotext failed>" when it cannot be read.
QStringList PdfPageTexts(const QString& path);
// The words of a PDF (all pages) with their boxes in points from the top
// left of their page, as `pdftotext -bbox` reads them.
struct PdfWord {
    QString text;
    QRectF box;
};
QList<PdfWord> PdfWords(const QString& path);
// Texts that a printed PDF must give back as they were printed: digits and
// letters inside Latin words (drawn with glyphs of their own in a Latin run),
// full-width forms, digits among ideographs, punctuation of both kinds,
// characters beyond the BMP, enclosed letters, and look-alikes that share a
// glyph in the CJK fonts (both of a pair on one line).
QStringList PrintedTextSamples();
// Lines that hold text set right to left or direction marks, as pasted and
// imported data bring them: Hebrew and Arabic among Latin words, digits and
// ideographs, U+200F and U+202A to U+202E. Each line begins left to right
// (its first letter sets the direction of the paragraph), so its Latin,
// digits and ideographs are drawn in their order.
QStringList RightToLeftSamples();
// What the text `back` read from a PDF lacks of `samples`: empty when it
// holds each sample's Latin letters, digits and ideographs in order (blanks
// aside) and each of its right-to-left letters as itself or a presentation
// form, and no control character; else the first sample it fails and why.
QString RightToLeftTextMissing(const QStringList& samples, const QString& back);
// The size of each page of a PDF in millimetres, as pdfinfo reports it.
QList<QSizeF> PdfPageSizesMm(const QString& path);

// A record's tag for the printing tests: "R" and its number (three digits)
// with the digits written as the letters A to J ("RAAB" is record 1), so that
// no page number or other figure on a page reads as a tag, and a tag set
// vertically stays one run of ASCII letters.
QString RecordTag(int n);

// Puts something that is no regular file at path, as a settings file could
// be: "fifo", "folder", "device link" (a link to a null device: one of our
// own beside path where the system allows, else /dev/null) or "fifo link".
// Returns the FIFO a reader could wait on, if any.
QString MakeSpecialFile(const QString& path, const QString& kind);
// Whether path is still what MakeSpecialFile made for kind.
bool IsSpecialFile(const QString& path, const QString& kind);

// Keeps a test that waits for ever on reading a FIFO from hanging: after
// `seconds` it opens the FIFO for writing and closes it again, which ends a
// read waiting there with the end of the file, and remembers that it had to.
class FifoWatchdog {
public:
    explicit FifoWatchdog(const QString& fifo, int seconds = 10);
    ~FifoWatchdog();
    bool fired() const { return fired_; }

private:
    std::atomic<bool> stop_{false}, fired_{false};
    std::thread thread_;
};

// Copies the report templates into a program folder.
void CopyTemplates(const QString& programFolder);

// A one-line box left as the user leaves it (its exit handler runs), after
// text was put in it, or Enter pressed in it after the text.
void leaveBox(QLineEdit* box);
void typeAndLeave(QLineEdit* box, const QString& text);
void typeAndEnter(QLineEdit* box, const QString& text);

}  // namespace morvane
