#include "app/AboutWindows.h"

namespace morvane {

Tabout::Tabout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("about"));
    setWindowTitle(QStringLiteral("關於"));
    resize(572, 372);
}

Timage_form::Timage_form(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("image_form"));
    setWindowTitle(QStringLiteral("圖形預灠"));
    resize(678, 703);
}

}  // namespace morvane
