#pragma once
// Small helpers shared by the files that build the main window's controls.

#include "app/StyleLayer.h"

#include <QBoxLayout>
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <QWidget>

namespace morvane::design {

// A new control of type W under `parent`, carrying `name` as objectName
// (no name for helper containers that the program never refers to).
template <class W>
W* make(QWidget* parent, const QString& name = QString()) {
    auto* w = new W(parent);
    if (!name.isEmpty()) w->setObjectName(name);
    return w;
}

inline QFrame* panel(QWidget* parent, const QString& name = QString()) {
    auto* f = make<QFrame>(parent, name);
    f->setFrameShape(QFrame::NoFrame);
    return f;
}

inline QFont pixelFont(int pixels, bool bold, const QString& family = QString()) {
    QFont f;
    if (!family.isEmpty()) f.setFamily(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Font with the family the widget inherits, at a new pixel size and weight.
inline void setPixelFont(QWidget* w, int pixels, bool bold) {
    QFont f = w->font();
    f.setPixelSize(pixels);
    f.setBold(bold);
    w->setFont(f);
}

// Text colour of a label, edit, button or check box; a style whose
// background it would not read on draws a lighter or darker shade of it.
inline void setTextColour(QWidget* w, const QColor& c) { StyleLayer::setFixedTextColour(w, c); }

template <class L>
L* zeroMargins(L* layout) {
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// "prefix" followed by a number: the names of controls that repeat.
inline QString nameN(const char* prefix, int n) { return QString::fromLatin1(prefix) + QString::number(n); }

// A plain caption the program never changes.
inline QLabel* caption(QWidget* parent, const QString& text) {
    auto* l = new QLabel(text, parent);
    return l;
}

}  // namespace morvane::design
