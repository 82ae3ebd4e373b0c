#pragma once
// Whether the desktop asks applications for a dark look, and how well a text
// colour reads on its background.

#include <QColor>
#include <QString>

namespace morvane {

struct ThemeSources {
    QString colorScheme;      // org.gnome.desktop.interface color-scheme, e.g. 'prefer-dark'
    QString gtkThemeEnv;      // $GTK_THEME
    QString gtkSettingsFile;  // ~/.config/gtk-3.0/settings.ini
};

// Reads the sources of this desktop (gsettings, $GTK_THEME, GTK's settings file).
ThemeSources desktopThemeSources();
// Dark only when a source says so; every failure gives the light look.
bool IsAppsDarkTheme(const ThemeSources& sources);
bool IsAppsDarkTheme();

// Contrast of text against its background, as the web's accessibility
// guidelines measure it: relative luminance, and the ratio 1 to 21 between
// two colours (alpha is ignored).
double RelativeLuminance(const QColor& colour);
double ContrastRatio(const QColor& a, const QColor& b);
// The colour to draw a fixed text colour in on `background`: the colour
// itself when it reaches `minRatio`, else the nearest shade of its hue that
// does, lighter on a dark background and darker on a light one.
QColor ReadableShade(const QColor& colour, const QColor& background, double minRatio);

}  // namespace morvane
