/*
 * A modal preview dialog with a fixed top bar of four zoom radio buttons above its own
 * ReportPreview. showFor stores the report and the preview to return it to, then runs the dialog.
 * Every show and every window activation runs FormActivate, which sizes the window and hands the
 * report to the dialog's own preview. done runs FormClose, which hands the report back to
 * main_preview and shows it there. attached_ is the state these share: it makes the handover
 * happen once per opening and be undone once.
 */
#include "printing/Tfrx_prview.h"

#include "printing/ReportPreview.h"
#include "printing/core/Report.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace morvane {

namespace {
const QColor kLightGrey(0xE7, 0xE7, 0xE7);  // 15198183
}

Tfrx_prview::Tfrx_prview(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frx_prview"));
    setWindowTitle(QStringLiteral("報表預覽"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kLightGrey);
    setPalette(pal);
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(27);
    auto* bar = new QHBoxLayout(Panel1);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(8);
    Panel2 = new QFrame(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedWidth(185);
    bar->addWidget(Panel2);

    QFont bold = font();
    bold.setBold(true);
    // All four buttons share the X1Click slot, which reads which button is checked rather than
    // which one was clicked.
    auto makeButton = [&](QRadioButton*& button, const char* name, const char* caption) {
        button = new QRadioButton(QString::fromUtf8(caption), Panel1);
        button->setObjectName(QString::fromUtf8(name));
        button->setFont(bold);
        bar->addWidget(button);
        connect(button, &QRadioButton::clicked, this, &Tfrx_prview::X1Click);
    };
    makeButton(X1, "X1", "1X");
    makeButton(X1_5, "X1_5", "1.5X");
    makeButton(X2, "X2", "2X");
    makeButton(X3, "X3", "3X");
    bar->addStretch(1);
    // Matches the initial zoom of 1.0 given to the preview below.
    X1->setChecked(true);
    outer->addWidget(Panel1);

    frxPreview1 = new ReportPreview(this);
    frxPreview1->setObjectName(QStringLiteral("frxPreview1"));
    frxPreview1->setBackgroundColor(kLightGrey);
    frxPreview1->setZoom(1.0);
    outer->addWidget(frxPreview1, 1);

    // Only a starting size; FormActivate fixes the size when the window is shown.
    resize(762, 801);
}

// The own preview unhooks itself from the report when it goes.
Tfrx_prview::~Tfrx_prview() = default;

int Tfrx_prview::showFor(Report* report, ReportPreview* mainPreview) {
    preview_report = report;
    main_preview = mainPreview;
    return exec();
}

void Tfrx_prview::FormActivate() {
    const QScreen* s = screen();
    // Falls back to a 1024 by 768 area when the window has no screen.
    const QRect geo = s ? s->geometry() : QRect(0, 0, 1024, 768);
    const int w = 835;
    // A 1080-high screen gives 1030; a height is never below 200.
    const int h = std::max(200, geo.height() - 50);
    setFixedSize(w, h);
    // Centred across, top edge on the screen's top: 1920 wide gives a left of (1920 - 835) / 2 =
    // 542.
    move(geo.left() + (geo.width() - w) / 2, geo.top());
    // Activation repeats each time the window regains focus, so the guard keeps the pages from
    // being reloaded every time.
    if (preview_report && !attached_) {
        preview_report->setPreview(frxPreview1);
        frxPreview1->showPreparedPages(preview_report->preparedPages());
        attached_ = true;
    }
}

void Tfrx_prview::FormClose() {
    // The own preview is emptied on every close, even when the report was never attached.
    frxPreview1->clear();
    if (!attached_) return;
    // Cleared before the null check, so the next opening attaches again.
    attached_ = false;
    if (!preview_report) return;
    preview_report->setPreview(main_preview);
    preview_report->showReport();
}

void Tfrx_prview::FormKeyPress(int key) {
    // close() on the visible dialog ends in done, where the report is handed back.
    if (key == 27) close();
}

void Tfrx_prview::X1Click() {
    // The first checked button wins; with none checked the zoom stays as it is.
    if (X1->isChecked()) frxPreview1->setZoom(1.0);
    else if (X1_5->isChecked()) frxPreview1->setZoom(1.5);
    else if (X2->isChecked()) frxPreview1->setZoom(2.0);
    else if (X3->isChecked()) frxPreview1->setZoom(3.0);
}

void Tfrx_prview::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

bool Tfrx_prview::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) FormActivate();
    return QDialog::event(event);
}

void Tfrx_prview::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Esc goes through close and is not passed to QDialog's own Esc handling.
        FormKeyPress(27);
        return;
    }
    QDialog::keyPressEvent(event);
}

void Tfrx_prview::done(int result) {
    // Accept, reject and close all end here; the guard skips the handback when nothing was
    // attached.
    if (attached_) FormClose();
    QDialog::done(result);
}

}  // namespace morvane
