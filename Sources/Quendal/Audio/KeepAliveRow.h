#pragma once
// One output device of the keep-speakers-awake section: its name and status, a switch for the
// quiet tone, and (expanded) the level, tone and pulse tuners. Each control writes the device's
// whole keep-alive entry into a copy of the audio settings.

#include "Quendal/Audio/AudioModel.h"
#include "ViewKit/View.h"
#include "ViewKit/Views.h"

#include <optional>
#include <string>

namespace audioapp {

class KeepAliveRow final : public viewkit::View {
  public:
    KeepAliveRow(std::string uid, std::string name, bool connected, bool bluetooth)
        : uid(std::move(uid)), name(std::move(name)), connected(connected), bluetooth(bluetooth) {}

    std::string uid;
    std::string name;
    bool connected;
    bool bluetooth;
    viewkit::Environment<AudioModel> model{this};

    viewkit::Element body() const override;
    viewkit::Element statusDot() const;
    viewkit::Element tuner(std::string title, viewkit::Binding<double> value, double lower, double upper, double step,
                           std::string unit) const;

    struct Status {
        std::string text;
        bool running = false; // green; orange otherwise
        bool operator==(const Status&) const = default;
    };
    // The status text from the engine's report on the device (if any) and whether it is connected.
    static Status status(const std::optional<KeepAliveControl::DeviceStatus>& report, bool connected);
    // A tuner's value text: the unit alone for "continuous", else the whole number and the unit.
    static std::string valueText(double value, const std::string& unit);

    static inline const std::string tip =
        "If the speaker still sleeps, raise the level a few dB. Every speaker's auto-off is different.";
};

} // namespace audioapp
