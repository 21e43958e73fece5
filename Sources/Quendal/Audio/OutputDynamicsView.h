#pragma once
// The system output's compressor and limiter: two switches, each with its slider lines while
// on, writing the audio settings' output dynamics through the model.

#include "AudioCore/ControlRange.h"
#include "Quendal/Audio/AudioModel.h"
#include "ViewKit/View.h"
#include "ViewKit/Views.h"

#include <string>

namespace audioapp {

class OutputDynamicsView final : public viewkit::View {
  public:
    viewkit::Environment<AudioModel> m{this};

    viewkit::Element body() const override;

    // A slider line's value text: whole values without decimals, others with one, then the unit.
    static std::string valueText(double value, const std::string& unit);

    static inline const std::string note =
        "Applied to everything you play, after the equalizer and plugins. Stereo-linked, so the picture does not shift.";

  private:
    // The binding to the settings' output dynamics; a write assigns the whole settings.
    viewkit::Binding<audiocore::OutputDynamicsSettings> d() const;
    viewkit::Element row(std::string label, viewkit::Binding<double> value, double lower, double upper,
                         std::string unit) const;
    // A level's line over its control's range, showing the level as the engine plays it.
    viewkit::Element row(std::string label, viewkit::Binding<double> value, audiocore::ControlRange range,
                         std::string unit) const;
    viewkit::Element line(std::string label, viewkit::Binding<double> value, double lower, double upper,
                          std::string shown) const;
};

} // namespace audioapp
