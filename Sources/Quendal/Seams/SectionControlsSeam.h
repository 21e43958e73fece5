#pragma once
// Where feature pages place the recipe pages' per-section controls and the share button. The
// shell puts the two builders, made over the recipe pages, in the environment; a page without
// them (a test, a host that has no recipe pages) shows nothing in their place.

#include "ViewKit/Environment.h"
#include "ViewKit/Views.h"

#include <functional>
#include <string>

namespace seams {

// Builds the section controls of one save-bar section ("audio.eq", "clipboard", ...).
using SectionControlsBuilder = std::function<viewkit::Element(std::string sectionID)>;
// Builds the share button of one shareable section ("audio", "microphone", ...).
using ShareButtonBuilder = std::function<viewkit::Element(std::string section)>;

inline const viewkit::EnvironmentKey<SectionControlsBuilder> sectionControlsKey{"recipes.sectionControls",
                                                                                SectionControlsBuilder{}};
inline const viewkit::EnvironmentKey<ShareButtonBuilder> shareButtonKey{"recipes.shareButton", ShareButtonBuilder{}};

// What the builder gives for the id, or nothing when no builder is set.
inline viewkit::Element sectionControls(const SectionControlsBuilder& build, std::string sectionID) {
    return build ? build(std::move(sectionID)) : viewkit::Empty();
}
inline viewkit::Element shareSectionButton(const ShareButtonBuilder& build, std::string section) {
    return build ? build(std::move(section)) : viewkit::Empty();
}

} // namespace seams
