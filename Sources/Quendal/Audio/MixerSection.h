#pragma once
// The per-app volume mixer at the top of the audio page: every app with a saved level and every
// app the output engine has heard playing, each with a volume slider, a mute button and, for
// saved levels, a menu to reset them. Levels live in the audio settings' per-app mix; the model
// hands mix-only changes to the running engine.

#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Seams/RunInfo.h"
#include "Quendal/Seams/SectionControlsSeam.h"
#include "ViewKit/View.h"
#include "ViewKit/Views.h"

#include <optional>
#include <string>
#include <vector>

namespace audioapp {

class MixerSection final : public viewkit::View {
  public:
    MixerSection();

    viewkit::Environment<AudioModel> model{this};
    viewkit::EnvironmentValue<seams::SectionControlsBuilder> sectionControls;
    // The order of names (the run's Mac's).
    viewkit::EnvironmentValue<quendalkit::RecipeWording::Locale> locale{this, seams::localeKey};

    struct Row {
        std::string id;
        std::string name;
        std::optional<MixApp> app; // the running app of that id
        bool operator==(const Row&) const = default;
    };

    viewkit::Element body() const override;

    // Saved entries and apps that have played, running ones first, then by name as a file
    // browser of `locale` lists them ("App 2" before "App 10"), then by id.
    static std::vector<Row> rows(const std::vector<MixApp>& running, const audiocore::MixSettings& mix,
                                 const quendalkit::RecipeWording::Locale& locale);
    // The volume as a whole percentage, halves away from zero.
    static int percent(double volume);

    static inline const std::string notRunningName = "An app that isn’t running";
    static inline const std::string failureNote =
        "Could not apply this app’s volume setting. Audio may play at the macOS volume.";

  private:
    viewkit::Element content() const;
    viewkit::Element channel(const Row& row) const;
    viewkit::Element icon(const Row& row) const;
    viewkit::Element message(std::string text) const;
};

} // namespace audioapp
