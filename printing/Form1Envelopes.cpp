// The portrait and landscape envelope tabs of the printing panel. The
// handlers forward to the tabs' own object (printing/Envelopes.h).

#include "app/Form1.h"

#include "app/ColorBox.h"
#include "app/Dialogs.h"
#include "app/Globals.h"
#include "printing/Envelopes.h"
#include "printing/NumberBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace morvane {

// Creates the Envelopes object before any signal is connected, since every handler below forwards
// to it and would otherwise reach an empty pointer.
void TForm1::wireEnvelopes() {
    envelopes = std::make_unique<Envelopes>(*this);
    // Connects a signal to a member handler that takes no arguments, running it inside guarded.
    // The signal's own arguments are dropped, so a handler learns the new index, text or checked
    // state only by reading the widget itself.
    auto hook = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
        connect(sender, signal, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    // Picking a size template is the user's choice only; the builds and the
    // settings load set the list without running it.
    hook(p_letter_select, &QComboBox::activated, &TForm1::p_letter_selectChange);
    hook(l_letter_select, &QComboBox::activated, &TForm1::l_letter_selectChange);

    // Every edit of the portrait text, font, color, field pickers and bold boxes goes to
    // p_letter_colorChange. That handler only restarts the portrait timer, so a burst of typing
    // ends in one rebuild once the timer has run out.
    hook(p_letter_color, &QComboBox::currentIndexChanged, &TForm1::p_letter_colorChange);
    hook(p_letter_font_name, &QComboBox::currentTextChanged, &TForm1::p_letter_colorChange);
    for (QLineEdit* e : {p_from_name, p_from_address, p_to_name_before, p_to_name_after, p_to_address_before,
                         p_to_address_after})
        hook(e, &QLineEdit::textChanged, &TForm1::p_letter_colorChange);
    for (QComboBox* picker : {p_to_name, p_to_address})
        hook(picker, &QComboBox::currentIndexChanged, &TForm1::p_letter_colorChange);
    for (QCheckBox* bold : {p_from_bold, p_to_bold}) hook(bold, &QCheckBox::toggled, &TForm1::p_letter_colorChange);

    hook(l_letter_color, &QComboBox::currentIndexChanged, &TForm1::l_letter_colorChange);
    hook(l_letter_font_name, &QComboBox::currentTextChanged, &TForm1::l_letter_colorChange);
    // The landscape sender field is a QPlainTextEdit, so its textChanged signal carries no text;
    // hook drops signal arguments anyway.
    hook(l_from_name, &QPlainTextEdit::textChanged, &TForm1::l_letter_colorChange);
    for (QLineEdit* e : {l_to_address_before, l_to_address_after, l_to_name_before, l_to_name_after,
                         l_to_note_before, l_to_note_after})
        hook(e, &QLineEdit::textChanged, &TForm1::l_letter_colorChange);
    for (QComboBox* picker : {l_to_address, l_to_name, l_to_note})
        hook(picker, &QComboBox::currentIndexChanged, &TForm1::l_letter_colorChange);
    for (QCheckBox* bold : {l_from_bold, l_to_bold}) hook(bold, &QCheckBox::toggled, &TForm1::l_letter_colorChange);

    // Each tab has its own pair of print buttons: one prints the page shown, the other hands the
    // whole run to the Envelopes object.
    hook(p_letter_one_print, &QPushButton::clicked, &TForm1::p_letter_one_printClick);
    hook(p_letter_all_print, &QPushButton::clicked, &TForm1::p_letter_all_printClick);
    hook(l_letter_one_print, &QPushButton::clicked, &TForm1::l_letter_one_printClick);
    hook(l_letter_all_print, &QPushButton::clicked, &TForm1::l_letter_all_printClick);

    // Each number box gets three member handlers. The macro pastes the box name into the member
    // names, so p_letter_width yields p_letter_widthChange, p_letter_widthExit and
    // p_letter_widthKeyDown. A box listed here therefore needs all three members, which
    // MORVANE_ENVELOPE_BOX below defines.
    struct Handlers {
        QLineEdit* box;
        void (TForm1::*change)();
        void (TForm1::*exit)();
        void (TForm1::*keyDown)(int&);
    };
#define MORVANE_BOX_HANDLERS(name) {name, &TForm1::name##Change, &TForm1::name##Exit, &TForm1::name##KeyDown}
    const Handlers boxes[] = {
        MORVANE_BOX_HANDLERS(p_letter_width),         MORVANE_BOX_HANDLERS(p_letter_height),
        MORVANE_BOX_HANDLERS(p_from_font_size),       MORVANE_BOX_HANDLERS(p_to_font_size_name),
        MORVANE_BOX_HANDLERS(p_to_font_size_address), MORVANE_BOX_HANDLERS(l_letter_width),
        MORVANE_BOX_HANDLERS(l_letter_height),        MORVANE_BOX_HANDLERS(l_from_font_size),
        MORVANE_BOX_HANDLERS(l_to_font_size_address),
    };
#undef MORVANE_BOX_HANDLERS
    for (const Handlers& h : boxes) {
        // Typing in a box only marks it as changed. Leaving the box and pressing keys reach the
        // Exit and KeyDown handlers through the NumberBoxEvents object created on that box.
        hook(h.box, &QLineEdit::textChanged, h.change);
        new NumberBoxEvents(
            h.box, [this, exit = h.exit] { (this->*exit)(); },
            [this, keyDown = h.keyDown](int& key) { (this->*keyDown)(key); });
    }
}

// ---- portrait envelope ------------------------------------------------------------------

void TForm1::SetupPortraitTemplate() { envelopes->setupPortrait(); }
void TForm1::BuildPortraitEnvelope() { envelopes->buildPortrait(); }
void TForm1::PlacePortraitObjects() { morvane::PlacePortraitObjects(*frxReport1); }
void TForm1::p_letter_selectChange() { envelopes->portraitSelectChange(); }
// ResetPortraitTimer stops the labels and landscape timers before restarting Timer2. As a result,
// only the portrait page is rebuilt after the edit.
void TForm1::p_letter_colorChange() { ResetPortraitTimer(); }

// PrintCurrentPage prepares and shows the report again. Setting the flag afterwards lets the idle
// handler rebuild the portrait preview, provided Timer2 is not running and the tab is in sight.
void TForm1::p_letter_one_printClick() {
    PrintCurrentPage(1, true);
    portrait_dirty = true;
}

void TForm1::p_letter_all_printClick() { envelopes->printAllPortrait(); }

// ---- landscape envelope -----------------------------------------------------------------

void TForm1::SetupLandscapeTemplate() { envelopes->setupLandscape(); }
void TForm1::BuildLandscapeEnvelope() { envelopes->buildLandscape(); }
void TForm1::l_letter_selectChange() { envelopes->landscapeSelectChange(); }
void TForm1::l_letter_colorChange() { ResetLandscapeTimer(); }

// Same as the portrait button: raising the flag after printing lets the idle handler rebuild the
// landscape preview.
void TForm1::l_letter_one_printClick() {
    PrintCurrentPage(1, true);
    landscape_dirty = true;
}

void TForm1::l_letter_all_printClick() { envelopes->printAllLandscape(); }

// ---- the number boxes ---------------------------------------------------------------------

#define MORVANE_ENVELOPE_BOX(name)                                                                \
    void TForm1::name##Change() { envelopes->name##_changed = true; }                            \
    void TForm1::name##Exit() { NumberBoxExit(envelopes->name()); }                               \
    void TForm1::name##KeyDown(int& key) { NumberBoxKeyDown(envelopes->name(), key); }

// Unlike the labels tab, the changed flag lives in the Envelopes object. Exit and KeyDown also
// pass NumberBoxExit and NumberBoxKeyDown whatever envelopes->name() returns for that box.
MORVANE_ENVELOPE_BOX(p_letter_width)
MORVANE_ENVELOPE_BOX(p_letter_height)
MORVANE_ENVELOPE_BOX(p_from_font_size)
MORVANE_ENVELOPE_BOX(p_to_font_size_name)
MORVANE_ENVELOPE_BOX(p_to_font_size_address)
MORVANE_ENVELOPE_BOX(l_letter_width)
MORVANE_ENVELOPE_BOX(l_letter_height)
MORVANE_ENVELOPE_BOX(l_from_font_size)
MORVANE_ENVELOPE_BOX(l_to_font_size_address)

#undef MORVANE_ENVELOPE_BOX

}  // namespace morvane
