/*
 * Reads the two envelope tabs' controls into settings values and hands them, with the work query's
 * current record, to the page builders that fill the form's report; the preview is then refreshed
 * and the report shown. Printing every record reruns the browse query into the work query and
 * builds one page per record inside a streamed print job. Each size or font-size box is described
 * as a NumberBox that points at one of this class's change flags and names the form method to run
 * after an edit. Setting a tab up chooses between the template file and the placeholder from the
 * size boxes' text.
 */
#include "printing/Envelopes.h"

#include "app/ColorBox.h"
#include "app/Form1.h"
#include "printing/ReportPreview.h"
#include "printing/core/LabelSheet.h"
#include "printing/core/Report.h"
#include "records/core/Database.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace morvane {

namespace {

// The column a field picker stands for: empty for its empty item and for no selection.
QString pickedColumn(const TForm1& f, const QComboBox* picker) {
    // The shown items map by index onto the column names in the hidden data_items list, so the
    // index picks the column, not the shown text: a picker on its fourth item yields data_items'
    // fourth item. An empty shown text or index -1 yields an empty column.
    if (picker->currentText().isEmpty() || picker->currentIndex() < 0) return {};
    return f.data_items->itemText(picker->currentIndex());
}

// The three parts keep their on-screen order: the text before, the column, the text after.
PickedLine pickedLine(const TForm1& f, const QLineEdit* before, const QComboBox* picker, const QLineEdit* after) {
    return {before->text(), pickedColumn(f, picker), after->text()};
}

std::optional<double> sizeBoxValue(const QLineEdit* box) { return EnvelopeSizeValue(box->text()); }

// Sets an envelope tab up: the template when both size boxes hold whole
// numbers of at least 1 (and the file is there), else the placeholder with
// the tab's controls disabled and the size list back on its first item.
void setupEnvelopeTab(TForm1& f, QLineEdit* width, QLineEdit* height, QComboBox* sizes,
                      std::initializer_list<QWidget*> switched, void (TForm1::*restartTimer)()) {
    // With valid size text but no template file, nothing is loaded and the controls keep whatever
    // enabled state they had, yet the timer below is still restarted.
    if (IsEnvelopeSizeText(width->text(), height->text())) {
        // The folder text is joined with no separator between, so it must already end with one.
        const QString path = f.program_folder + QStringLiteral("Morvane.fr3");
        if (QFile::exists(path)) {
            f.frxPreview1->setZoom(0.45);
            f.frxReport1->loadFromFile(path);
            for (QWidget* w : switched) w->setEnabled(true);
        }
    } else {
        for (QWidget* w : switched) w->setEnabled(false);
        if (sizes->count() > 0) {
            // The blocker keeps the list's index-changed signal from reaching its handlers while
            // it returns to its first item, so the reset does not start a size-template pick of
            // its own.
            const QSignalBlocker block(sizes);
            sizes->setCurrentIndex(0);
        }
        f.LoadAboutReport();
    }
    (f.*restartTimer)();
}

// A size template picked: the width box first, then the height box.
void takeSizeTemplate(QLineEdit* width, QLineEdit* height, const EnvelopeSizeTexts& texts) {
    // Only the texts change here; each caller runs the tab's set-up once, after both are in place.
    width->setText(texts.width);
    height->setText(texts.height);
}

}  // namespace

// ---- reading the tabs ---------------------------------------------------------------

PortraitEnvelopeSettings Envelopes::portraitSettings() const {
    // Every field is read from the portrait tab's widgets at call time, so the result reflects the
    // controls as they stand now.
    PortraitEnvelopeSettings s;
    s.widthMm = sizeBoxValue(f_.p_letter_width);
    s.heightMm = sizeBoxValue(f_.p_letter_height);
    s.font = {f_.p_letter_color->selectedColor(), f_.p_letter_font_name->currentText()};
    s.fromName = f_.p_from_name->text();
    s.fromAddress = f_.p_from_address->text();
    s.fromFontSize = FontSizeBoxValue(f_.p_from_font_size->text());
    s.fromBold = f_.p_from_bold->isChecked();
    s.toName = pickedLine(f_, f_.p_to_name_before, f_.p_to_name, f_.p_to_name_after);
    s.toAddress = pickedLine(f_, f_.p_to_address_before, f_.p_to_address, f_.p_to_address_after);
    s.toNameFontSize = FontSizeBoxValue(f_.p_to_font_size_name->text());
    s.toAddressFontSize = FontSizeBoxValue(f_.p_to_font_size_address->text());
    s.toBold = f_.p_to_bold->isChecked();
    return s;
}

// Unlike the portrait tab, the sender is one multi-line block, and the addressee has a third line
// from the note picker.
LandscapeEnvelopeSettings Envelopes::landscapeSettings() const {
    LandscapeEnvelopeSettings s;
    s.widthMm = sizeBoxValue(f_.l_letter_width);
    s.heightMm = sizeBoxValue(f_.l_letter_height);
    s.font = {f_.l_letter_color->selectedColor(), f_.l_letter_font_name->currentText()};
    s.fromBlock = f_.l_from_name->toPlainText();
    s.fromFontSize = FontSizeBoxValue(f_.l_from_font_size->text());
    s.fromBold = f_.l_from_bold->isChecked();
    s.toAddress = pickedLine(f_, f_.l_to_address_before, f_.l_to_address, f_.l_to_address_after);
    s.toName = pickedLine(f_, f_.l_to_name_before, f_.l_to_name, f_.l_to_name_after);
    s.toNote = pickedLine(f_, f_.l_to_note_before, f_.l_to_note, f_.l_to_note_after);
    // The landscape tab has a single addressee font size, read from the address row's box and used
    // for all three lines.
    s.toFontSize = FontSizeBoxValue(f_.l_to_font_size_address->text());
    s.toBold = f_.l_to_bold->isChecked();
    return s;
}

// ---- the number boxes ---------------------------------------------------------------

NumberBox Envelopes::p_letter_width() {
    // Each box is given with its change flag, its reset text and the form method to run after an
    // edit; only the four size boxes add true as a last field, and their follow-up reruns the
    // tab's set-up rather than only restarting the timer.
    return {f_.p_letter_width, &p_letter_width_changed, QString(), [this] { f_.SetupPortraitTemplate(); }, true};
}
NumberBox Envelopes::p_letter_height() {
    return {f_.p_letter_height, &p_letter_height_changed, QString(), [this] { f_.SetupPortraitTemplate(); }, true};
}
NumberBox Envelopes::p_from_font_size() {
    // The font-size boxes only restart the tab's timer after an edit.
    return {f_.p_from_font_size, &p_from_font_size_changed, QStringLiteral("10"), [this] { f_.ResetPortraitTimer(); }};
}
NumberBox Envelopes::p_to_font_size_name() {
    return {f_.p_to_font_size_name, &p_to_font_size_name_changed, QStringLiteral("10"),
            [this] { f_.ResetPortraitTimer(); }};
}
NumberBox Envelopes::p_to_font_size_address() {
    return {f_.p_to_font_size_address, &p_to_font_size_address_changed, QStringLiteral("10"),
            [this] { f_.ResetPortraitTimer(); }};
}
NumberBox Envelopes::l_letter_width() {
    // The landscape size boxes reset to 102 and 220, while the portrait ones reset to empty text.
    return {f_.l_letter_width, &l_letter_width_changed, QStringLiteral("102"), [this] { f_.SetupLandscapeTemplate(); },
            true};
}
NumberBox Envelopes::l_letter_height() {
    return {f_.l_letter_height, &l_letter_height_changed, QStringLiteral("220"),
            [this] { f_.SetupLandscapeTemplate(); }, true};
}
NumberBox Envelopes::l_from_font_size() {
    return {f_.l_from_font_size, &l_from_font_size_changed, QStringLiteral("16"), [this] { f_.ResetLandscapeTimer(); }};
}
NumberBox Envelopes::l_to_font_size_address() {
    return {f_.l_to_font_size_address, &l_to_font_size_address_changed, QStringLiteral("16"),
            [this] { f_.ResetLandscapeTimer(); }};
}

// ---- set-up and size templates -------------------------------------------------------

void Envelopes::setupPortrait() {
    // The listed controls are switched together: enabled when the template loads, disabled with
    // the placeholder; the member pointer picks which timer restarts.
    setupEnvelopeTab(f_, f_.p_letter_width, f_.p_letter_height, f_.p_letter_select,
                     {f_.p_letter_color, f_.p_letter_font_name, f_.p_from_name, f_.p_from_address,
                      f_.p_from_font_size, f_.p_from_bold, f_.p_to_name_before, f_.p_to_name, f_.p_to_name_after,
                      f_.p_to_address_before, f_.p_to_address, f_.p_to_address_after, f_.p_to_font_size_name,
                      f_.p_to_bold, f_.p_letter_all_print},
                     &TForm1::ResetPortraitTimer);
}

void Envelopes::setupLandscape() {
    setupEnvelopeTab(f_, f_.l_letter_width, f_.l_letter_height, f_.l_letter_select,
                     {f_.l_letter_color, f_.l_letter_font_name, f_.l_from_name, f_.l_from_font_size, f_.l_from_bold,
                      f_.l_to_name_before, f_.l_to_name, f_.l_to_name_after, f_.l_to_address_before, f_.l_to_address,
                      f_.l_to_address_after, f_.l_to_bold, f_.l_letter_all_print},
                     &TForm1::ResetLandscapeTimer);
}

void Envelopes::portraitSelectChange() {
    // The list index picks the width and height texts; both boxes are filled before the set-up
    // runs, so it judges the pair together.
    takeSizeTemplate(f_.p_letter_width, f_.p_letter_height, PortraitSizeTexts(f_.p_letter_select->currentIndex()));
    f_.SetupPortraitTemplate();
}

void Envelopes::landscapeSelectChange() {
    takeSizeTemplate(f_.l_letter_width, f_.l_letter_height, LandscapeSizeTexts(f_.l_letter_select->currentIndex()));
    f_.SetupLandscapeTemplate();
}

// ---- building and printing ------------------------------------------------------------

void Envelopes::buildPortrait() {
    // The page comes from the settings as read now and the work query's current record; the
    // preview is refreshed before the report is shown.
    BuildPortraitEnvelopePage(*f_.frxReport1, portraitSettings(), *f_.FDQueryWork);
    f_.frxPreview1->refresh();
    f_.frxReport1->showReport(true);
}

void Envelopes::buildLandscape() {
    BuildLandscapeEnvelopePage(*f_.frxReport1, landscapeSettings(), *f_.FDQueryWork);
    f_.frxPreview1->refresh();
    f_.frxReport1->showReport(true);
}

void Envelopes::printAllPortrait() {
    // The settings are read once, before the job, and every page built during it uses that same
    // copy.
    const PortraitEnvelopeSettings s = portraitSettings();
    printAll([this, &s] { BuildPortraitEnvelopePage(*f_.frxReport1, s, *f_.FDQueryWork); },
             [this] { f_.ResetPortraitTimer(); });
}

void Envelopes::printAllLandscape() {
    const LandscapeEnvelopeSettings s = landscapeSettings();
    printAll([this, &s] { BuildLandscapeEnvelopePage(*f_.frxReport1, s, *f_.FDQueryWork); },
             [this] { f_.ResetLandscapeTimer(); });
}

// Every record of the browse result from the first, one page each, built
// as it prints. The preview goes back to the selected record afterwards.
void Envelopes::printAll(const std::function<void()>& buildPage, const std::function<void()>& restartTimer) {
    // The work query is rerun with the browse query's SQL, so the job covers the same records the
    // browse shows.
    f_.RunWorkQuery(f_.FDQuery->sqlText());
    Query& work = *f_.FDQueryWork;
    Report& report = *f_.frxReport1;
    // The callback gets a zero-based page index while record numbers start at 1: page 0 moves to
    // record 1, page 4 to record 5.
    f_.PrintStreamed(work.recordCount(), [&](int i) {
        work.setRecNo(i + 1);
        buildPage();
        // Page1 is set to portrait after each build, landscape envelopes included; a report with
        // no page of that name keeps its orientation.
        if (auto* page = report.findObjectAs<ReportPage>(QStringLiteral("Page1")))
            page->setOrientation(PageOrientation::Portrait);
        report.prepareReport(true);
    });
    // The tab's timer restarts once, after the whole job has run.
    restartTimer();
}

}  // namespace morvane
