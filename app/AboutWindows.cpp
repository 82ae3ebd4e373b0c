/*
 * Builds two dialogs, a fixed-size About box with a title label and a wrapped text, and a
 * resizable picture window around one PictureBox. Each dialog is the event filter of itself and of
 * every child it has once built, so an Esc press closes it whichever control has the focus, and
 * the press goes no further. The About box sets its height again at each activation from the frame
 * the window system reports. The picture window centres itself on each show it asks for. Each
 * destructor clears its global pointer only while that pointer names this dialog.
 */
#include "app/AboutWindows.h"

#include "app/Globals.h"
#include "app/PictureBox.h"

#include <QEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace morvane {

namespace {

QFont pixelFont(int pixels, bool bold) {
    QFont f(QStringLiteral("微軟正黑體"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Keys reach the window before its controls.
void previewKeys(QWidget* window, QObject* filter) {
    window->installEventFilter(filter);
    // Only the children that exist at this call get the filter; a control added later passes Esc
    // on as usual.
    for (QWidget* child : window->findChildren<QWidget*>()) child->installEventFilter(filter);
}

bool isEscape(QEvent* e) {
    // The cast relies on the KeyPress check before it.
    return e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape;
}

}  // namespace

// ---- About -----------------------------------------------------------------

Tabout::Tabout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("about"));
    setWindowTitle(QStringLiteral("關於"));
    // A fixed dialog border: no resizing, no minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(pixelFont(16, true));
    setFixedSize(572, 372);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 12);
    Label1 = new QLabel(QStringLiteral("Morvane"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFixedHeight(40);
    Label1->setFont(pixelFont(27, true));
    layout->addWidget(Label1);

    auto* text = new QLabel(this);
    text->setObjectName(QStringLiteral("about_text"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setText(QStringLiteral("卡片資料管理・標籤與信封列印\n\n64x v1.0"));
    layout->addWidget(text, 1);

    previewKeys(this, this);
}

Tabout::~Tabout() {
    // The comparison keeps a pointer that already names another instance from being cleared.
    if (about == this) about = nullptr;
}

void Tabout::FormActivate() {
    // The frame as the window system knows it now: the widget's own frame
    // geometry may still be the one from before the window manager framed
    // the window. Before there is a frame, the window itself is 410 high.
    QMargins frame;
    if (const QWindow* w = windowHandle()) frame = w->frameMargins();
    // Negative margins count as zero. For example, a top of 30 and a bottom of 8 give 38, and the
    // height becomes 372; the max below keeps a frame taller than 410 at height 0.
    const int extent = std::max(0, frame.top()) + std::max(0, frame.bottom());
    setFixedHeight(std::max(0, 410 - extent));
}

bool Tabout::FormKeyPress(int key) {
    if (key != Qt::Key_Escape) return false;
    close();
    return true;
}

bool Tabout::event(QEvent* e) {
    // The height is set before the base class handles the activation.
    if (e->type() == QEvent::WindowActivate) FormActivate();
    return QDialog::event(e);
}

bool Tabout::eventFilter(QObject* watched, QEvent* e) {
    // Returning true keeps the Esc press from the focused control; every other event goes on to
    // the base filter.
    if (isEscape(e) && FormKeyPress(Qt::Key_Escape)) return true;
    return QDialog::eventFilter(watched, e);
}

// ---- picture window ----------------------------------------------------------

Timage_form::Timage_form(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("image_form"));
    setWindowTitle(QStringLiteral("圖形預灠"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    resize(678, 703);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Image1 = new PictureBox(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    layout->addWidget(Image1);
    previewKeys(this, this);
}

Timage_form::~Timage_form() {
    if (image_form == this) image_form = nullptr;
}

bool Timage_form::FormKeyPress(int key) {
    if (key != Qt::Key_Escape) return false;
    close();
    return true;
}

bool Timage_form::eventFilter(QObject* watched, QEvent* e) {
    if (isEscape(e) && FormKeyPress(Qt::Key_Escape)) return true;
    return QDialog::eventFilter(watched, e);
}

void Timage_form::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A show the window system starts, such as a restore from minimised, keeps the window where it
    // was.
    if (e->spontaneous()) return;
    // Centred on the main window the first time, on the screen later.
    QRect area;
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    // The screen is used for ScreenCenter, for a window without a parent, or while the owner is
    // hidden.
    if (position == Position::MainWindowCenter && owner && owner->isVisible())
        area = owner->frameGeometry();
    else if (QScreen* s = screen())
        area = s->availableGeometry();
    // With no owner geometry and no screen, the window stays where it is.
    if (area.isEmpty()) return;
    QRect frame = frameGeometry();
    // The outer frame is centred, title bar included, so the move takes its top-left corner.
    frame.moveCenter(area.center());
    move(frame.topLeft());
}

}  // namespace morvane
