#pragma once
// Calls into areas of the main window that are built separately: each call
// compiles to nothing until the method exists on TForm1, and then runs it.

#include <QString>

namespace morvane {

// UpdateMapButtons(): shows the map button of every address field.
template <class Form>
void UpdateMapButtonsIfPresent(Form& form) {
    if constexpr (requires { form.UpdateMapButtons(); }) form.UpdateMapButtons();
}

}  // namespace morvane
