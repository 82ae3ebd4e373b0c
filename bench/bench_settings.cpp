// The settings file at a size that still fits in a backup archive: a
// setup.ini of 100,000 sections (each with one key) besides section SETUP.
//
//   settings_100000_sections_read_seconds: IniFile reading the file;
//   settings_100000_sections_write_seconds: writing it back whole;
//   startup_100000_section_settings_seconds: the program's start with that
//     file, as app/main.cpp starts it (style record, all windows, the
//     password panel shown), in a folder without a database.

#include "app/Dialogs.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "app/Startup.h"
#include "bench/support/Measure.h"
#include "settings/core/IniFile.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace morvane;
using namespace morvane::bench;

namespace {

class CountingDialogs : public WidgetDialogs {
public:
    void showMessage(const QString& text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
    bool question(const QString&, const QString&) override { return false; }
};

bool writeSettings(const QString& path) {
    QByteArray text("\xEF\xBB\xBF");
    for (int i = 0; i < 100000; ++i) text += "[s" + QByteArray::number(i) + "]\r\nk=" + QByteArray::number(i) + "\r\n";
    text += "[SETUP]\r\ndatabase_name_Text=data\r\nSetup_Edit_1_Text=姓名\r\n";
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const QString ini = folder + QStringLiteral("setup.ini");
    if (!writeSettings(ini)) return 1;

    std::unique_ptr<IniFile> read;
    printMetric(QStringLiteral("settings_100000_sections_read_seconds"),
                medianSeconds(3, [&] { read = std::make_unique<IniFile>(ini); }), QStringLiteral("s"));
    printMetric(QStringLiteral("settings_100000_sections_write_seconds"),
                medianSeconds(3, [&] { read->UpdateFile(); }), QStringLiteral("s"));

    CountingDialogs dialogs;
    setDialogs(&dialogs);
    const double start = wallSeconds([&] {
        ApplyStartupStyle(folder, false);
        CreateWindows(folder);
        Form1->show();
        QCoreApplication::processEvents();
    });
    printMetric(QStringLiteral("startup_100000_section_settings_seconds"), start, QStringLiteral("s"));
    delete Form1;
    setDialogs(nullptr);
    return 0;
}
