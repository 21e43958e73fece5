#pragma once
// The microphone page: the virtual microphone's driver (install, remove, its load state), the
// processing switch and the engine's status, and while processing is on the source, the level
// meter, gain, high-pass, noise gate, compressor, effect plugins and equalizer of the chain.
// It also hosts the choice of the system input. Every control reads the audio model and
// writes one changed copy of the settings, or calls one model operation. While the microphone
// feature is switched off the engine status says so, with a button that switches it on.

#include "AudioCore/ControlRange.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Audio/MicrophoneInputSection.h"
#include "QuendalKit/FeatureStore.h"
#include "ViewKit/Binding.h"
#include "ViewKit/Color.h"
#include "ViewKit/Environment.h"
#include "ViewKit/View.h"

#include <string>
#include <string_view>

namespace audioapp {

class MicrophonePanel final : public viewkit::View {
  public:
    MicrophonePanel() = default;

    viewkit::Environment<AudioModel> m{this};
    viewkit::Environment<quendalkit::FeatureStore> features{this};
    viewkit::EnvironmentValue<SectionControlsBuilder> controls{this, sectionControlsKey};

    viewkit::Element body() const override;

    // One level bar's reading of a linear peak (1.0 = full scale).
    struct Level {
        double dB;       // -90 for a peak of 1e-5 or less
        double fraction; // of the bar that is filled, 0...1 over -60...0 dB
        viewkit::Color color;
        std::string text; // "–∞" at -89 dB and below, else the whole dB
        static Level of(float peak);
        static Level ofDB(double dB);
    };
    // Under the meters while no microphone chain runs (they stand at silence then).
    static constexpr std::string_view silentText = "Silent: no microphone is being processed.";
    // "%+.1f <unit>": +6.0 dB, +3.0 :1.
    static std::string sliderValueText(double value, const std::string& unit);
    // The equalizer's profile, `mic.eq`; a write stores its preamp and bands and keeps the
    // stored `enabled`, which only the "Enabled" switch changes.
    static viewkit::Binding<audiocore::EQProfile> equalizerBinding(AudioModel& model);

  private:
    viewkit::Element driverSection() const;
    viewkit::Element engineStatus() const;
    viewkit::Element processing() const;
    viewkit::Element meter() const;
    viewkit::Element gate() const;
    viewkit::Element compressor() const;
    viewkit::Element equalizer() const;
    // The bands view of the microphone's equalizer, bound to `mic.eq` (writes keep `enabled`).
    viewkit::Element micEqualizer(viewkit::Binding<audiocore::EQProfile> profile) const;
    static viewkit::Element bar(const std::string& caption, float peak);
    // A labelled slider; the audio model writes what waits once the drag ends.
    viewkit::Element slider(const std::string& caption, viewkit::Binding<double> value, double minimum, double maximum,
                            const std::string& unit) const;
    // A level's slider over its control's range, showing the level as the chain plays it (a
    // stored value beyond the range plays, and reads, as the range's end).
    viewkit::Element slider(const std::string& caption, viewkit::Binding<double> value, audiocore::ControlRange range,
                            const std::string& unit) const;
    viewkit::Element sliderLine(const std::string& caption, viewkit::Binding<double> value, double minimum,
                                double maximum, std::string shown) const;
};

} // namespace audioapp
