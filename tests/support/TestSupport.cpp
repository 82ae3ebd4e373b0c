#include "TestSupport.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPrinter>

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

void CopyTemplates(const QString& programFolder) {
    QDir src(QStringLiteral(MORVANE_TEMPLATE_DIR));
    for (const QString& name : src.entryList({QStringLiteral("*.fr3")}, QDir::Files))
        QFile::copy(src.filePath(name), programFolder + name);
}

}  // namespace morvane
