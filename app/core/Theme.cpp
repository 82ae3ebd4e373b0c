#include "app/core/Theme.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace morvane {

ThemeSources desktopThemeSources() {
    ThemeSources s;
    s.gtkThemeEnv = qEnvironmentVariable("GTK_THEME");
    s.gtkSettingsFile = QDir::homePath() + QStringLiteral("/.config/gtk-3.0/settings.ini");
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (!gsettings.isEmpty()) {
        QProcess p;
        p.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                            QStringLiteral("color-scheme")});
        if (p.waitForFinished(1500) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            s.colorScheme = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        else
            p.kill();
    }
    return s;
}

bool IsAppsDarkTheme(const ThemeSources& s) {
    if (s.colorScheme.contains(QLatin1String("prefer-dark"))) return true;
    if (s.colorScheme.contains(QLatin1String("prefer-light"))) return false;
    const QString env = s.gtkThemeEnv.section(QLatin1Char(':'), 0, 0);
    if (env.endsWith(QLatin1String("-dark"), Qt::CaseInsensitive)) return true;
    if (!env.isEmpty()) return false;
    QFile f(s.gtkSettingsFile);
    if (!s.gtkSettingsFile.isEmpty() && f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& raw : f.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
            const QString value = line.section(QLatin1Char('='), 1).trimmed();
            if (key == QLatin1String("gtk-application-prefer-dark-theme") &&
                (value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0))
                return true;
            if (key == QLatin1String("gtk-theme-name") && value.endsWith(QLatin1String("-dark"), Qt::CaseInsensitive))
                return true;
        }
    }
    return false;
}

bool IsAppsDarkTheme() { return IsAppsDarkTheme(desktopThemeSources()); }

}  // namespace morvane
