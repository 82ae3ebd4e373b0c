#pragma once
// The program's visual styles: a palette and a style sheet per name, applied
// to the whole application. "Windows" is the plain mode (the toolkit's own
// look, styling off); every other style is drawn by us.

#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>

class QWidget;

namespace morvane {

struct StyleColours {
    QColor window;       // window and dialog background
    QColor panel;        // panel fill (the panel element's background)
    QColor buttonFace;   // system colour for button faces
    QColor text;
    QColor base;         // edit boxes
    QColor highlight;
    QColor highlightText;
    QColor gridCell;         // grid element: normal cell fill
    QColor gridCellText;
    QColor gridSelected;     // grid element: selected cell fill
    QColor gridSelectedText;
    QColor gridFixed;        // header cells
    QColor gridFixedText;
    QColor gridLine;
};

class StyleLayer {
public:
    // Names of every style the program carries.
    static QStringList styleNames();
    // Sets a style by name; false (style unchanged) when there is no such style.
    // With reportError a message box says so.
    static bool setStyle(const QString& name, bool reportError);
    static QString activeStyle();
    // Styling is on unless the plain style "Windows" is active.
    static bool stylingEnabled();
    // Colours of the active style; invalid colours mean "the style has none".
    static StyleColours colours();
    static StyleColours coloursOf(const QString& name);

    // A text colour the window fixes for one control. The two light Windows
    // styles draw it as given; every other style draws the nearest shade of
    // its hue that reads on the control's background, worked out again at
    // every change of style.
    static void setFixedTextColour(QWidget* widget, const QColor& colour);
    // What a control's text is drawn on: the entry field of edit boxes, the
    // face of buttons and closed lists, else the nearest panel that fills its
    // own background, else the window.
    static QColor textBackground(const QWidget* widget);
    // The colour a button's text meets on its face as the style draws it.
    static QColor drawnButtonFace(const QPalette& palette);
};

}  // namespace morvane
