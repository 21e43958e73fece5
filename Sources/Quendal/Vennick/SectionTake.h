#pragma once
// One section of a one-section shelf setup, ready to go into a recipe: the section, the whole
// setup, the session's current plan and this Mac's environment. Made anew on every read of
// the session, so it always follows the person's latest switches; never stored.
//
//     if (auto take = session.sectionTake(); take && take->usable()) {
//         auto fitted = take->fit(recipe.sections["audio"], now); // the section merged over that part
//     }

#include <optional>

#include "QuendalKit/SaveBar/SaveBarSection.h"
#include "QuendalKit/SharedSetup/SharedSetup.h"
#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "QuendalKit/Vennick/SharedSection.h"
#include "Support/Data.h"

namespace vennickapp {

struct SectionTake {
    quendalkit::SharedSection part;
    quendalkit::SharedSetup setup;
    quendalkit::FitPlan plan;
    quendalkit::ReceiverEnvironment environment;

    // The recipe part the section lands in ("audio" for both audio sections).
    std::string recipeKey() const;
    // The section's lines merged over `data` (the current data of its recipe part) and
    // nothing else of this Mac; the part is the result recipe's section under `recipeKey()`.
    quendalkit::SharedSetupFitResult fit(const std::optional<support::Data>& data, quendalkit::Date now) const;
    // Some line of the section would go on.
    bool usable() const;
    // The save-bar section through which the section reaches the active recipe. For the audio
    // section it covers input pin, keep-awake and equalizer only (the permission flag not).
    quendalkit::SaveBarSection saveBarSection() const;
};

} // namespace vennickapp
