#pragma once
// Program start: fonts, translations, the start-up style and the windows.

#include <QString>

class QApplication;

namespace morvane {

// Points fontconfig at our aliases for the fonts the windows ask for by name.
// Must run before the application object exists.
void PrepareFonts(const QString& programFolder);
// Loads the toolkit's own Traditional Chinese texts for the standard dialogs.
void LoadTranslations(QApplication& app);
// Chooses the light or dark style from the desktop, records it in setup.ini
// section Style and applies it.
void ApplyStartupStyle(const QString& programFolder, bool dark);
// Creates the four windows in order; the main window runs its creation sequence.
void CreateWindows(const QString& programFolder);
// Everything main() does once the application object exists, up to showing
// the main window: the application's name, the lock of the program folder,
// the finishing of a restore cut short, translations, the style the
// desktop's colour scheme asks for, the windows. False, after one message,
// when another copy of the program runs from the folder: this one then has
// touched nothing there and ends.
bool StartProgram(QApplication& app, const QString& programFolder);

}  // namespace morvane
