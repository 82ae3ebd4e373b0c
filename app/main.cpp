/*
 * Starts the program. Fonts are prepared before QApplication exists. If StartProgram declines, it
 * exits with 0. Otherwise Form1 is shown centred on its screen's free area, the event loop runs,
 * and Form1 is deleted. Any exception is reported, and the exit code is 0.
 */
#include "app/Dialogs.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "app/Startup.h"

#include <QApplication>
#include <QFileInfo>
#include <QScreen>

using namespace morvane;

int main(int argc, char** argv) {
    // Taken from argv[0] because applicationDirPath needs a QApplication.
    QString folder = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + QLatin1Char('/');
    PrepareFonts(folder);
    QApplication app(argc, argv);
    folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    try {
        if (!StartProgram(app, folder)) return 0;
        Form1->show();
        if (QScreen* screen = Form1->screen()) {
            QRect frame = Form1->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            Form1->move(frame.topLeft());
        }
        const int rc = app.exec();
        delete Form1;
        return rc;
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowUnknownException();
    }
    return 0;
}
