#pragma once
// The About window and the picture window.

#include <QDialog>

namespace morvane {

class Tabout : public QDialog {
    Q_OBJECT
public:
    explicit Tabout(QWidget* parent = nullptr);
};

class Timage_form : public QDialog {
    Q_OBJECT
public:
    explicit Timage_form(QWidget* parent = nullptr);
};

}  // namespace morvane
