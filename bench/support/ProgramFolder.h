// Running the real program in a benchmark: a program folder with the report
// templates and a generated database, and a dialog seam whose print dialogs
// print to one PDF file (messages are counted and echoed on stderr,
// questions answered Yes).
#pragma once

#include "app/Dialogs.h"
#include "bench/support/Generator.h"

#include <QDir>
#include <QFile>
#include <QPrinter>

#include <cstdio>

namespace morvane::bench {

// Copies the templates and the cached database of `records` records (as
// data.db) into `folder` (with a trailing "/").
inline bool prepareProgramFolder(const QString& folder, int records) {
    QDir src(QStringLiteral(MORVANE_TEMPLATE_DIR));
    for (const QString& name : src.entryList({QStringLiteral("*.fr3")}, QDir::Files))
        if (!QFile::copy(src.filePath(name), folder + name)) return false;
    return copyBenchDatabase(records, folder + QStringLiteral("data.db"));
}

class PdfDialogs : public DialogSeam {
public:
    QString pdf;
    int messages = 0;
    void showMessage(const QString& text) override {
        ++messages;
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    bool question(const QString&, const QString&) override { return true; }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&, const QString&) override { return {}; }
    bool printDialog(QPrinter& printer) override {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    }
    int execModal(QDialog&) override { return 0; }
};

}  // namespace morvane::bench
