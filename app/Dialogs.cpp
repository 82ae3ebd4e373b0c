#include "app/Dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QUrl>

namespace morvane {

namespace {
WidgetDialogs realDialogs;
DialogSeam* current = &realDialogs;

QWidget* activeParent() { return QApplication::activeWindow(); }
}  // namespace

DialogSeam& dialogs() { return *current; }
void setDialogs(DialogSeam* seam) { current = seam ? seam : &realDialogs; }

void WidgetDialogs::showMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok, activeParent());
    box.exec();
}

bool WidgetDialogs::question(const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No, activeParent());
    box.setDefaultButton(QMessageBox::Yes);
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

void WidgetDialogs::openUrl(const QString& url) { QDesktopServices::openUrl(QUrl::fromEncoded(url.toUtf8())); }

void ShowException(const std::exception& e) { dialogs().showMessage(QString::fromUtf8(e.what())); }
void ShowUnknownException() { dialogs().showMessage(QString()); }

}  // namespace morvane
