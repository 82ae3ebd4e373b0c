/*
 * Keeps the program's colour styles: a fixed table of named palettes plus the plain style
 * "Windows", which brings back the palette the application had before any style was set. setStyle
 * switches every widget to Fusion, installs the palette, then recomputes the text colour of each
 * widget marked through setFixedTextColour, shading it for contrast against its drawn background.
 * The active name is state shared by activeStyle, stylingEnabled and colours.
 */
#include "app/StyleLayer.h"

#include "app/Dialogs.h"
#include "app/core/Theme.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <map>

namespace morvane {

namespace {

// Twelve colours per style; applyPalette maps them onto palette roles and coloursOf onto
// StyleColours fields, so a new field needs both updated.
struct StyleDef {
    QColor window, panel, text, base, highlight, highlightText, button, grid, gridText, fixed, fixedText, line;
};

// Built once on first use; std::map keeps the names in sorted key order, which is the order
// styleNames lists them after "Windows". Lookups are case sensitive.
const std::map<QString, StyleDef>& styles() {
    static const std::map<QString, StyleDef> defs = {
        {QStringLiteral("Windows10"),
         {QColor(240, 240, 240), QColor(240, 240, 240), QColor(0, 0, 0), QColor(255, 255, 255),
          QColor(0, 120, 215), QColor(255, 255, 255), QColor(225, 225, 225), QColor(255, 255, 255),
          QColor(0, 0, 0), QColor(240, 240, 240), QColor(0, 0, 0), QColor(204, 204, 204)}},
        {QStringLiteral("Windows10 Dark"),
         {QColor(32, 32, 32), QColor(43, 43, 43), QColor(240, 240, 240), QColor(25, 25, 25),
          QColor(0, 120, 215), QColor(255, 255, 255), QColor(51, 51, 51), QColor(25, 25, 25),
          QColor(230, 230, 230), QColor(43, 43, 43), QColor(240, 240, 240), QColor(70, 70, 70)}},
        {QStringLiteral("Harbour Blue"),
         {QColor(226, 235, 245), QColor(214, 226, 240), QColor(16, 32, 56), QColor(250, 252, 255),
          QColor(38, 96, 168), QColor(255, 255, 255), QColor(200, 216, 236), QColor(250, 252, 255),
          QColor(16, 32, 56), QColor(200, 216, 236), QColor(16, 32, 56), QColor(170, 190, 215)}},
        {QStringLiteral("Jade Paper"),
         {QColor(232, 242, 234), QColor(220, 236, 224), QColor(20, 48, 30), QColor(252, 255, 252),
          QColor(46, 125, 80), QColor(255, 255, 255), QColor(204, 228, 210), QColor(252, 255, 252),
          QColor(20, 48, 30), QColor(204, 228, 210), QColor(20, 48, 30), QColor(170, 200, 178)}},
        {QStringLiteral("Sandstone"),
         {QColor(244, 236, 222), QColor(236, 225, 205), QColor(60, 44, 24), QColor(255, 251, 244),
          QColor(176, 112, 48), QColor(255, 255, 255), QColor(228, 214, 190), QColor(255, 251, 244),
          QColor(60, 44, 24), QColor(228, 214, 190), QColor(60, 44, 24), QColor(205, 188, 160)}},
        {QStringLiteral("Graphite"),
         {QColor(58, 60, 64), QColor(68, 70, 75), QColor(232, 232, 232), QColor(44, 46, 50),
          QColor(230, 140, 40), QColor(20, 20, 20), QColor(62, 64, 69), QColor(44, 46, 50),
          QColor(232, 232, 232), QColor(68, 70, 75), QColor(240, 240, 240), QColor(90, 92, 98)}},
        {QStringLiteral("Midnight Ink"),
         {QColor(22, 26, 40), QColor(30, 36, 54), QColor(220, 226, 240), QColor(16, 19, 30),
          QColor(96, 120, 220), QColor(255, 255, 255), QColor(40, 48, 70), QColor(16, 19, 30),
          QColor(220, 226, 240), QColor(30, 36, 54), QColor(220, 226, 240), QColor(50, 58, 84)}},
        {QStringLiteral("Plum Blossom"),
         {QColor(246, 234, 242), QColor(238, 222, 234), QColor(60, 20, 48), QColor(255, 250, 253),
          QColor(160, 60, 128), QColor(255, 255, 255), QColor(232, 210, 226), QColor(255, 250, 253),
          QColor(60, 20, 48), QColor(232, 210, 226), QColor(60, 20, 48), QColor(210, 180, 200)}},
    };
    return defs;
}

// The active style's name; it starts as the plain style, so stylingEnabled is false until setStyle
// picks another.
QString active = QStringLiteral("Windows");
// The application's palette as it stood at the first setStyle call made with an application
// object, kept so the plain style can restore it.
QPalette* plainPalette = nullptr;

// Starts from a default palette, so roles not set here keep their defaults; AlternateBase takes
// the panel colour and placeholder text the line colour.
void applyPalette(const StyleDef& d) {
    QPalette p;
    p.setColor(QPalette::Window, d.window);
    p.setColor(QPalette::WindowText, d.text);
    p.setColor(QPalette::Base, d.base);
    p.setColor(QPalette::AlternateBase, d.panel);
    p.setColor(QPalette::Text, d.text);
    p.setColor(QPalette::Button, d.button);
    p.setColor(QPalette::ButtonText, d.text);
    p.setColor(QPalette::Highlight, d.highlight);
    p.setColor(QPalette::HighlightedText, d.highlightText);
    p.setColor(QPalette::ToolTipBase, d.base);
    p.setColor(QPalette::ToolTipText, d.text);
    p.setColor(QPalette::PlaceholderText, d.line);
    // Disabled text is the normal text at alpha 110 out of 255, so it fades toward whatever lies
    // beneath it.
    QColor disabled = d.text;
    disabled.setAlpha(110);
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    QApplication::setPalette(p);
}

// Widgets given a fixed text colour carry it under this dynamic property, which is how
// refreshFixedTextColours finds them after a style change.
constexpr char kFixedTextProperty[] = "morvaneFixedTextColour";

// The two light Windows styles draw the fixed colours as the window gives them.
bool keepsFixedColours() {
    return active.compare(QLatin1String("Windows"), Qt::CaseInsensitive) == 0 || active == QLatin1String("Windows10");
}

void applyFixedTextColour(QWidget* w, const QColor& colour) {
    QColor shown = colour;
    // The contrast asked of normal text, for large text too: the view
    // buttons' captions read clearly, not just enough.
    if (!keepsFixedColours()) shown = ReadableShade(colour, StyleLayer::textBackground(w), 4.5);
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, shown);
    p.setColor(QPalette::Text, shown);
    p.setColor(QPalette::ButtonText, shown);
    w->setPalette(p);
}

// Visits every widget of the application; a widget coloured with setPalette directly, without the
// property, keeps its old colour across a style change.
void refreshFixedTextColours() {
    for (QWidget* w : QApplication::allWidgets()) {
        const QVariant colour = w->property(kFixedTextProperty);
        if (colour.isValid()) applyFixedTextColour(w, colour.value<QColor>());
    }
}

}  // namespace

// Stores the requested colour, not the shaded one, so each later style change works the shade out
// again from the original.
void StyleLayer::setFixedTextColour(QWidget* widget, const QColor& colour) {
    widget->setProperty(kFixedTextProperty, colour);
    applyFixedTextColour(widget, colour);
}

// Checks in order: combo boxes (base when editable, drawn button face otherwise), line edits,
// scroll areas and spin boxes (base), any widget painted in the button role, then the nearest
// widget up the parent chain, the window excluded, that fills its own background; failing all, the
// window's Window colour.
QColor StyleLayer::textBackground(const QWidget* w) {
    if (auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->isEditable() ? combo->palette().color(QPalette::Base) : drawnButtonFace(combo->palette());
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractScrollArea*>(w) ||
        qobject_cast<const QAbstractSpinBox*>(w))
        return w->palette().color(QPalette::Base);
    if (w->backgroundRole() == QPalette::Button) return drawnButtonFace(w->palette());
    for (const QWidget* p = w; p && !p->isWindow(); p = p->parentWidget())
        if (p->autoFillBackground()) return p->palette().color(p->backgroundRole());
    return w->window()->palette().color(QPalette::Window);
}

QColor StyleLayer::drawnButtonFace(const QPalette& palette) {
    const QColor button = palette.color(QPalette::Button);
    // Fusion fills a button with a gradient of a lighter, less saturated
    // shade of the palette's button colour, lightest at the top and under the
    // mouse. Dark text meets the palette colour at worst, light text the
    // top of the gradient.
    if (RelativeLuminance(button) >= 0.18) return button;
    // The lightening grows as the button darkens, never under one percent: for the dark style's
    // button 51,51,51, qGray is 51 and (180 − 51) / 6 is 21, so lighter(121), then saturation cut
    // to three quarters and lighter(124).
    QColor face = button.lighter(100 + qMax(1, (180 - qGray(button.rgb())) / 6));
    face.setHsv(face.hue(), int(face.saturation() * 0.75), face.value());
    return face.lighter(124);
}

QStringList StyleLayer::styleNames() {
    QStringList names{QStringLiteral("Windows")};
    for (const auto& [name, def] : styles()) names << name;
    return names;
}

bool StyleLayer::setStyle(const QString& name, bool reportError) {
    // The plain name matches in any letter case; every other name must match a table key exactly,
    // or nothing changes and false is returned.
    const bool plain = name.compare(QLatin1String("Windows"), Qt::CaseInsensitive) == 0;
    auto it = styles().find(name);
    if (!plain && it == styles().end()) {
        if (reportError) ShowMessage(QStringLiteral("找不到樣式 %1").arg(name));
        return false;
    }
    if (qApp) {
        // Captured before the first palette replacement, so the plain style can bring it back
        // later.
        if (!plainPalette) plainPalette = new QPalette(QApplication::palette());
        // Fusion is used for every style, the plain one included; only the palette differs.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        if (plain)
            QApplication::setPalette(*plainPalette);
        else
            applyPalette(it->second);
    }
    // The name is recorded even without an application object, so colours and stylingEnabled
    // follow it even when no palette could be applied.
    active = plain ? QStringLiteral("Windows") : it->first;
    if (qApp) {
        // The controls take the new palette from posted events; deliver them
        // now, so the fixed colours are worked out on the new backgrounds.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
        refreshFixedTextColours();
    }
    return true;
}

QString StyleLayer::activeStyle() { return active; }

bool StyleLayer::stylingEnabled() { return active.compare(QLatin1String("Windows"), Qt::CaseInsensitive) != 0; }

StyleColours StyleLayer::coloursOf(const QString& name) {
    StyleColours c;
    auto it = styles().find(name);
    if (it == styles().end()) {
        // An unknown name, the plain one included, reports the saved plain palette, or the current
        // or a default palette when none was saved; panel and grid fields stay as StyleColours
        // leaves them.
        const QPalette p = plainPalette ? *plainPalette : (qApp ? QApplication::palette() : QPalette());
        c.window = p.color(QPalette::Window);
        c.buttonFace = p.color(QPalette::Button);
        c.text = p.color(QPalette::WindowText);
        c.base = p.color(QPalette::Base);
        c.highlight = p.color(QPalette::Highlight);
        c.highlightText = p.color(QPalette::HighlightedText);
        return c;  // the plain style has no element colours
    }
    const StyleDef& d = it->second;
    c.window = d.window;
    c.panel = d.panel;
    c.buttonFace = d.button;
    c.text = d.text;
    c.base = d.base;
    c.highlight = d.highlight;
    c.highlightText = d.highlightText;
    c.gridCell = d.grid;
    c.gridCellText = d.gridText;
    c.gridSelected = d.highlight;
    c.gridSelectedText = d.highlightText;
    c.gridFixed = d.fixed;
    c.gridFixedText = d.fixedText;
    c.gridLine = d.line;
    return c;
}

StyleColours StyleLayer::colours() { return coloursOf(active); }

}  // namespace morvane
