#include "app/Startup.h"

#include "app/AboutWindows.h"
#include "app/Dialogs.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "app/StyleLayer.h"
#include "app/core/ProgramLock.h"
#include "app/core/Theme.h"
#include "exchange/core/RestoreRecord.h"
#include "printing/Tfrx_prview.h"
#include "settings/core/IniFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace morvane {

void PrepareFonts(const QString& programFolder) {
    const QString conf = programFolder + QStringLiteral("fonts.conf");
    if (QFile::exists(conf) && qEnvironmentVariableIsEmpty("FONTCONFIG_FILE"))
        qputenv("FONTCONFIG_FILE", QFile::encodeName(conf));
}

void LoadTranslations(QApplication& app) {
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* name : {"qtbase_zh_TW", "qt_zh_TW"}) {
        auto* t = new QTranslator(&app);
        if (t->load(QString::fromLatin1(name), dir))
            app.installTranslator(t);
        else
            delete t;
    }
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan));
}

namespace {

QString startupStyleName(bool dark) { return dark ? QStringLiteral("Windows10 Dark") : QStringLiteral("Windows10"); }

}  // namespace

void ApplyStartupStyle(const QString& programFolder, bool dark) {
    const QString name = startupStyleName(dark);
    try {
        IniFile ini(programFolder + QStringLiteral("setup.ini"));
        ini.WriteString(QStringLiteral("Style"), QStringLiteral("style_name"), name);
        ini.UpdateFile();
    } catch (const IniError&) {
        // The program still starts; the main window reports the file.
    }
    StyleLayer::setStyle(name, true);
}

void CreateWindows(const QString& programFolder) {
    new TForm1(programFolder);  // sets Form1
    about = new Tabout(Form1);
    image_form = new Timage_form(Form1);
    frx_prview = new Tfrx_prview(Form1);
}

namespace {

// A start that must not go on says why in one message, in the program's
// language and the desktop's style, having read nothing of the folder.
bool RefuseStart(QApplication& app, const QString& why) {
    LoadTranslations(app);
    StyleLayer::setStyle(startupStyleName(IsAppsDarkTheme()), true);
    ShowMessage(why);
    return false;
}

}  // namespace

bool StartProgram(QApplication& app, const QString& programFolder) {
    app.setApplicationName(QStringLiteral("Morvane"));
    // One copy per folder, before anything reads or writes the files of the
    // folder: a second one would sweep away the temporary files of a restore
    // the first one is making, and write over its settings.
    const QString refused = programLockRefusal(lockProgramFolder(programFolder), programFolder);
    if (!refused.isEmpty()) return RefuseStart(app, refused);
    // A restore cut short is finished before anything reads or writes the
    // files of the folder; the message waits for the translations and the
    // style. One that cannot be finished now (another program uses one of
    // its databases) leaves the folder half restored: nothing of it is
    // opened, and the next start finishes it.
    bool unfinished = false;
    const QString restored = finishInterruptedRestores(programFolder, &unfinished);
    if (unfinished) return RefuseStart(app, restored);
    LoadTranslations(app);
    ApplyStartupStyle(programFolder, IsAppsDarkTheme());
    if (!restored.isEmpty()) ShowMessage(restored);
    CreateWindows(programFolder);
    return true;
}

}  // namespace morvane
