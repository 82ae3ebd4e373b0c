#pragma once
// The one seam for message boxes, questions, file dialogs, print dialogs and
// modal windows. The program uses the real dialogs; tests install their own
// answers and read the texts that were shown.

#include <QString>

#include <exception>
#include <functional>

class QWidget;
class QDialog;
class QPrinter;

namespace morvane {

class DialogSeam {
public:
    virtual ~DialogSeam() = default;
    // A plain notice with one OK button and the application's title as caption.
    virtual void showMessage(const QString& text) = 0;
    // A Yes/No question with its own caption and no icon; true on Yes.
    virtual bool question(const QString& text, const QString& caption) = 0;
    // File dialogs: the chosen path, or an empty text when cancelled.
    virtual QString openFileName(const QString& title, const QString& dir, const QString& filter) = 0;
    virtual QString saveFileName(const QString& title, const QString& dir, const QString& filter,
                                 const QString& defaultSuffix) = 0;
    // The print dialog on a printer; true when the user chose to print.
    virtual bool printDialog(QPrinter& printer) = 0;
    // Shows a window modally and returns when it closes.
    virtual int execModal(QDialog& dialog) = 0;
    // Hands a web address to the desktop, which opens it in the default
    // browser; false when no browser could be started for it. A seam that
    // opens nothing leaves this as it is.
    virtual bool openUrl(const QString& url) {
        (void)url;
        return true;
    }
};

// The real dialogs.
class WidgetDialogs : public DialogSeam {
public:
    void showMessage(const QString& text) override;
    bool question(const QString& text, const QString& caption) override;
    QString openFileName(const QString& title, const QString& dir, const QString& filter) override;
    QString saveFileName(const QString& title, const QString& dir, const QString& filter,
                         const QString& defaultSuffix) override;
    bool printDialog(QPrinter& printer) override;
    int execModal(QDialog& dialog) override;
    bool openUrl(const QString& url) override;
};

DialogSeam& dialogs();
// Installs another seam (tests); nullptr goes back to the real dialogs.
void setDialogs(DialogSeam* seam);

inline void ShowMessage(const QString& text) { dialogs().showMessage(text); }
inline bool AskYesNo(const QString& text, const QString& caption) { return dialogs().question(text, caption); }

// The application's exception display: the error's text in a message box.
void ShowException(const std::exception& e);
void ShowUnknownException();

// Runs a handler; an error escaping it is shown and the program goes on.
template <class F>
void guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowUnknownException();
    }
}

}  // namespace morvane
