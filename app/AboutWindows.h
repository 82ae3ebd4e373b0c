#pragma once
// The About window and the picture window. Both live for the whole run and
// are shown modally, then hidden again. Both close on Esc, whichever of
// their controls has the focus.

#include <QDialog>

class QLabel;

namespace morvane {

class PictureBox;

class Tabout : public QDialog {
    Q_OBJECT
public:
    explicit Tabout(QWidget* parent = nullptr);
    ~Tabout() override;

    QLabel* Label1 = nullptr;  // the product title

    // At every activation the window's outer height becomes 410.
    void FormActivate();
    // Esc closes the window; true when the key was used.
    bool FormKeyPress(int key);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
};

class Timage_form : public QDialog {
    Q_OBJECT
public:
    explicit Timage_form(QWidget* parent = nullptr);
    ~Timage_form() override;

    // Where the window appears when it is shown.
    enum class Position { MainWindowCenter, ScreenCenter };
    Position position = Position::MainWindowCenter;

    PictureBox* Image1 = nullptr;  // the picture, scaled to fit and centred

    bool FormKeyPress(int key);

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
};

}  // namespace morvane
