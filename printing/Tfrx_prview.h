#pragma once
// The report preview window "報表預覽": the page of the printing panel in a
// large window with four zoom steps. While it is open the report shows its
// prepared pages in this window's own preview; when it closes the report goes
// back to the panel's preview and is shown there again.
//
// Use: one instance for the whole run. The opener sets `preview_report` and
// `main_preview` (or calls showFor) and runs the window modally. Esc or the
// close button closes it.

#include <QDialog>

class QRadioButton;
class QFrame;

namespace morvane {

class Report;
class ReportPreview;

class Tfrx_prview : public QDialog {
    Q_OBJECT
public:
    explicit Tfrx_prview(QWidget* parent = nullptr);
    ~Tfrx_prview() override;

    // Set by the opener before the window is shown.
    Report* preview_report = nullptr;        // the report to show (the main window's frxReport1)
    ReportPreview* main_preview = nullptr;   // the preview to give it back to (the panel's frxPreview1)

    // Controls (object names as the members).
    QFrame* Panel1 = nullptr;                // top bar, 27 high
    QFrame* Panel2 = nullptr;                // spacer in front of the zoom buttons, 185 wide
    QRadioButton* X1 = nullptr;              // "1X"
    QRadioButton* X1_5 = nullptr;            // "1.5X"
    QRadioButton* X2 = nullptr;              // "2X"
    QRadioButton* X3 = nullptr;              // "3X"
    ReportPreview* frxPreview1 = nullptr;    // this window's own preview

    // Sets the two members and runs the window modally; returns when it closes.
    int showFor(Report* report, ReportPreview* mainPreview);

    // Handlers.
    void FormActivate();       // top edge 0, 835 wide, screen height less 50; report -> own preview
    void FormClose();          // clear own preview; report -> main_preview; show the report there
    void FormKeyPress(int key);  // 27 (Esc) closes the window
    void X1Click();            // zoom of the first selected button: 1, 1.5, 2 or 3

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

public slots:
    void done(int result) override;

private:
    bool attached_ = false;  // the report shows here (between FormActivate and FormClose)
};

}  // namespace morvane
