#pragma once
// Whether the desktop asks applications for a dark look.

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

}  // namespace morvane
