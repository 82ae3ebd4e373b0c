#pragma once
// The portrait and landscape envelope tabs of the printing panel: their
// state (the change flags of the nine number boxes) and their work, which
// the main window's handlers forward to. The page itself is laid out by the
// widget-free code in printing/core/Envelope.h.

#include "printing/NumberBoxes.h"
#include "printing/core/Envelope.h"

namespace morvane {

class TForm1;

class Envelopes {
public:
    explicit Envelopes(TForm1& form) : f_(form) {}

    // The number boxes were edited since their last check.
    bool p_letter_width_changed = false;
    bool p_letter_height_changed = false;
    bool p_from_font_size_changed = false;
    bool p_to_font_size_name_changed = false;
    bool p_to_font_size_address_changed = false;
    bool l_letter_width_changed = false;
    bool l_letter_height_changed = false;
    bool l_from_font_size_changed = false;
    bool l_to_font_size_address_changed = false;

    // Connects the controls of both tabs to the window's handlers.
    void wire();

    // Loads the template when both size boxes hold whole numbers, else the
    // placeholder; switches the tab's controls and restarts its timer.
    void setupPortrait();
    void setupLandscape();
    // A size template picked: the size boxes take its texts.
    void portraitSelectChange();
    void landscapeSelectChange();
    // The page for the work query's current record, shown in the preview.
    void buildPortrait();
    void buildLandscape();
    // One envelope page per record of the browse result, from the first
    // record, as one print job behind one print dialog.
    void printAllPortrait();
    void printAllLandscape();

    // The tabs' controls as the builds read them.
    PortraitEnvelopeSettings portraitSettings() const;
    LandscapeEnvelopeSettings landscapeSettings() const;

    // The number boxes with their reset texts and follow-ups.
    NumberBox p_letter_width();
    NumberBox p_letter_height();
    NumberBox p_from_font_size();
    NumberBox p_to_font_size_name();
    NumberBox p_to_font_size_address();
    NumberBox l_letter_width();
    NumberBox l_letter_height();
    NumberBox l_from_font_size();
    NumberBox l_to_font_size_address();

private:
    void printAll(const std::function<void()>& buildPage, const std::function<void()>& restartTimer);
    TForm1& f_;
};

}  // namespace morvane
