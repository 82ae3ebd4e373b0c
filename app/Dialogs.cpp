#include "app/Dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QUrl>

#include <new>

namespace morvane {

namespace {
WidgetDialogs realDialogs;
DialogSeam* current = &realDialogs;

QWidget* activeParent() { return QApplication::activeWindow(); }

// A box with a short text is narrower than its caption needs, and the window
// manager then cuts the caption to a letter or two: keep the box at least as
// wide as the caption with room for the frame's buttons.
void fitCaption(QMessageBox& box, const QString& caption) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const int width = QFontMetrics(titleFont).horizontalAdvance(caption) + 160;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                  grid->columnCount());
}
}  // namespace

DialogSeam& dialogs() { return *current; }
void setDialogs(DialogSeam* seam) { current = seam ? seam : &realDialogs; }

void WidgetDialogs::showMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok, activeParent());
    fitCaption(box, box.windowTitle());
    box.exec();
}

bool WidgetDialogs::question(const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No, activeParent());
    box.setDefaultButton(QMessageBox::Yes);
    fitCaption(box, caption);
    return box.exec() == QMessageBox::Yes;
}

QString WidgetDialogs::openFileName(const QString& title, const QString& dir, const QString& filter) {
    return QFileDialog::getOpenFileName(activeParent(), title, dir, filter);
}

QString WidgetDialogs::saveFileName(const QString& title, const QString& dir, const QString& filter,
                                    const QString& defaultSuffix) {
    QFileDialog dlg(activeParent(), title, dir, filter);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(defaultSuffix);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().first();
}

bool WidgetDialogs::printDialog(QPrinter& printer) {
    QPrintDialog dlg(&printer, activeParent());
    return dlg.exec() == QDialog::Accepted;
}

int WidgetDialogs::execModal(QDialog& dialog) { return dialog.exec(); }

bool WidgetDialogs::openUrl(const QString& url) { return QDesktopServices::openUrl(QUrl::fromEncoded(url.toUtf8())); }

void ShowException(const std::exception& e) {
    // The library's bare name for running out of memory is no message.
    if (dynamic_cast<const std::bad_alloc*>(&e)) {
        dialogs().showMessage(QStringLiteral("記憶體不足，這項操作沒有完成。"));
        return;
    }
    dialogs().showMessage(QString::fromUtf8(e.what()));
}
void ShowUnknownException() { dialogs().showMessage(QString()); }

}  // namespace morvane
