#pragma once
// Calls from the printing panel into other areas of the main window whose
// handlers may not be part of this build yet (the envelope tabs). Each call compiles to nothing while the
// window lacks the handler and to the plain call once it has it.

#include <QString>

namespace morvane::printing_calls {

template <class Form>
void SetupPortraitTemplate(Form& f) {
    if constexpr (requires { f.SetupPortraitTemplate(); }) f.SetupPortraitTemplate();
}

template <class Form>
void SetupLandscapeTemplate(Form& f) {
    if constexpr (requires { f.SetupLandscapeTemplate(); }) f.SetupLandscapeTemplate();
}

template <class Form>
void BuildPortraitEnvelope(Form& f) {
    if constexpr (requires { f.BuildPortraitEnvelope(); }) f.BuildPortraitEnvelope();
}

template <class Form>
void BuildLandscapeEnvelope(Form& f) {
    if constexpr (requires { f.BuildLandscapeEnvelope(); }) f.BuildLandscapeEnvelope();
}

}  // namespace morvane::printing_calls
