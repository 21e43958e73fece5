#pragma once
// The choice of the microphone the system should always use as its input, and what the input
// pinner is doing about it: the pin switch, the preferred input (an unplugged one stays
// listed as "(not connected)") and a status line from the pinner's reports.

#include "Quendal/Audio/AudioModel.h"
#include "ViewKit/Color.h"
#include "ViewKit/Environment.h"
#include "ViewKit/View.h"

#include <functional>
#include <string>

namespace audioapp {

// Where the recipe pages' section controls go: given the save-bar section id, the menu of
// that section (Empty when unset). The id also names the shared section: "audio.mic" offers
// the microphone section for sharing; "audio.inputPin" and the other audio ids offer none.
// The same key serves the clipboard page ("clipboard").
using SectionControlsBuilder = std::function<viewkit::Element(std::string sectionID)>;
extern const viewkit::EnvironmentKey<SectionControlsBuilder>& sectionControlsKey;
// The section controls for `sectionID`, or nothing when no builder is set.
viewkit::Element sectionControls(const SectionControlsBuilder& builder, const std::string& sectionID);

class MicrophoneInputSection final : public viewkit::View {
  public:
    MicrophoneInputSection() = default;

    viewkit::Environment<AudioModel> m{this};
    viewkit::EnvironmentValue<SectionControlsBuilder> controls{this, sectionControlsKey};

    viewkit::Element body() const override;

  private:
    std::string micStatus() const;
    viewkit::Color micStatusColor() const;
};

} // namespace audioapp
