#pragma once
// The audio page: the header with the share button, the per-app mixer, the output equalizer
// with its live status line, the system effects (output dynamics and the output plugin rack)
// while the equalizer is on, the microphone input choice while the microphone feature is off,
// and keep-speakers-awake. The page keeps nothing: each control writes a changed copy of the
// audio model's settings (the bands write the model's equalizer profile).

#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Seams/SectionControlsSeam.h"
#include "QuendalKit/FeatureStore.h"
#include "ViewKit/View.h"
#include "ViewKit/Views.h"

#include <optional>
#include <string>

namespace audioapp {

class AudioPanel final : public viewkit::View {
  public:
    AudioPanel();

    viewkit::Environment<AudioModel> m{this};
    viewkit::Environment<quendalkit::FeatureStore> features{this};
    viewkit::EnvironmentValue<seams::SectionControlsBuilder> sectionControls;
    viewkit::EnvironmentValue<seams::ShareButtonBuilder> shareSection;

    viewkit::Element body() const override;

    viewkit::Element eqSection() const;
    viewkit::Element eqStatus() const;
    viewkit::Element keepAliveSection() const;

    static inline const std::string openRecordingSettingsTitle = "Open System Audio Recording settings";

    // The status line of the output engine: what it says and in which colour.
    enum class Tone { secondary, good, warn, bad };
    struct StatusLine {
        std::string text;
        Tone tone = Tone::secondary;
        bool offersSettings = false; // followed by the link to the recording settings
        bool operator==(const StatusLine&) const = default;
    };
    static std::optional<StatusLine> statusLine(const OutputEngine::State& state, bool eqEnabled);

    // What a page of a feature that is switched off says instead of an engine status that would
    // never come: the sentence and a button that switches the feature on.
    static viewkit::Element featureOffNote(quendalkit::FeatureStore& features, quendalkit::Feature feature);
    // "Audio is switched off on the Features page." / "Microphone is switched off on the Features page."
    static std::string featureOffText(quendalkit::Feature feature);
    // "Switch Audio On" / "Switch Microphone On"
    static std::string switchOnTitle(quendalkit::Feature feature);

  private:
    viewkit::Element microphoneInputSection() const;
    viewkit::Element outputPluginRack() const;
    viewkit::Element systemEffects() const;
    viewkit::Element levelMeter() const;
};

// The colour a status tone is drawn in.
viewkit::Color toneColor(AudioPanel::Tone tone);

} // namespace audioapp
