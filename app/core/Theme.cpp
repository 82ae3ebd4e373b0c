/*
 * Answers two questions for the app: whether the desktop asks for a dark look, and which text
 * shade stays readable on a given background. desktopThemeSources gathers three hints: the
 * gsettings color scheme, $GTK_THEME and the path of GTK's settings.ini. IsAppsDarkTheme then
 * checks them in a fixed order, and the first hint that decides wins. The luminance and contrast
 * functions feed ReadableShade. It keeps a colour's hue and saturation and walks only its
 * lightness.
 */
#include "app/core/Theme.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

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
        // After a 1.5 s wait, a timeout or a failed run kills the process and leaves colorScheme
        // empty, so the later sources decide.
        if (p.waitForFinished(1500) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            s.colorScheme = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        else
            p.kill();
    }
    return s;
}

bool IsAppsDarkTheme(const ThemeSources& s) {
    // A scheme such as 'default' matches neither test and falls through to $GTK_THEME.
    if (s.colorScheme.contains(QLatin1String("prefer-dark"))) return true;
    if (s.colorScheme.contains(QLatin1String("prefer-light"))) return false;
    // Only the part before ':' counts, so "Adwaita:dark" gives "Adwaita". Any non-empty theme name
    // not ending in -dark settles on light without reading the file.
    const QString env = s.gtkThemeEnv.section(QLatin1Char(':'), 0, 0);
    if (env.endsWith(QLatin1String("-dark"), Qt::CaseInsensitive)) return true;
    if (!env.isEmpty()) return false;
    QFile f(s.gtkSettingsFile);
    if (!s.gtkSettingsFile.isEmpty() && f.open(QIODevice::ReadOnly)) {
        // The first dark key found wins. Lines without '=' give an empty value, and a "0" setting
        // does not stop later keys from matching.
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

double RelativeLuminance(const QColor& colour) {
    // Linearises one sRGB channel. For example, 0.5 gives ((0.5 + 0.055) / 1.055)^2.4 ≈ 0.214.
    auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor c = colour.toRgb();
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    // The 0.05 offset keeps black on black finite: white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableShade(const QColor& colour, const QColor& background, double minRatio) {
    if (ContrastRatio(colour, background) >= minRatio) return colour;
    // The step direction is whichever of white or black contrasts more with the background.
    const bool lighter = ContrastRatio(Qt::white, background) >= ContrastRatio(Qt::black, background);
    const QColor hsl = colour.toHsl();
    // hslHue is -1 for greys. Clamping it to 0 is harmless there, since their saturation is 0.
    const int hue = std::max(hsl.hslHue(), 0);
    const int saturation = hsl.hslSaturation();
    // Step the lightness away from the background until the text reads.
    for (int l = hsl.lightness(); l >= 0 && l <= 255; l += lighter ? 1 : -1) {
        const QColor shade = QColor::fromHsl(hue, saturation, l, colour.alpha()).toRgb();
        if (ContrastRatio(shade, background) >= minRatio) return shade;
    }
    // Reached only when no lightness from 0 to 255 meets minRatio.
    return lighter ? QColor(Qt::white) : QColor(Qt::black);
}

}  // namespace morvane
