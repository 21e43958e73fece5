#pragma once
// A plain description of the Mac and its gear: the Mac model and system, the screens, the
// audio devices and the Logitech devices. The first-run scanner fills it, the setup progress
// keeps the last one, and the starter plan and the reports read it. Fit names how well a
// piece of gear is known to work.

#include "Support/Coding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendalkit {

struct GearScan {
    struct Mac {
        std::string model; // the hardware model identifier
        bool appleSilicon = false;
        std::string os; // the system version
        bool operator==(const Mac&) const = default;
    };

    struct Screen {
        std::string name;
        std::int64_t width = 0;  // pixels
        std::int64_t height = 0; // pixels
        bool builtIn = false;
        // Whether the display answered display-control (DDC) requests; absent when not known.
        std::optional<bool> answers;

        // width ÷ height, or 0 when the height is not positive.
        double aspect() const;
        // At least twice as wide as high (exactly 2.0 counts); never with a height of 0.
        bool isUltrawide() const;

        bool operator==(const Screen&) const = default;
    };

    struct Audio {
        std::string uid;
        std::string name;
        std::string transport; // the raw value of the device's transport
        bool hasInput = false;
        bool hasOutput = false;
        bool operator==(const Audio&) const = default;
    };

    Mac mac;
    std::vector<Screen> screens; // built-in ones included
    std::vector<Audio> audio;
    std::vector<std::string> logitech; // names of the Logitech devices found

    // The screens that are not built in, in scan order.
    std::vector<Screen> externals() const;

    bool operator==(const GearScan&) const = default;
};

enum class Fit { tested, checked, untested, unavailable };

std::string_view label(Fit fit);
std::optional<Fit> fitFromRawValue(std::string_view raw);

} // namespace quendalkit

template <> struct support::Record<quendalkit::GearScan::Mac> {
    using T = quendalkit::GearScan::Mac;
    static constexpr auto fields = std::make_tuple(required("model", &T::model),
                                                   required("appleSilicon", &T::appleSilicon), required("os", &T::os));
};

template <> struct support::Record<quendalkit::GearScan::Screen> {
    using T = quendalkit::GearScan::Screen;
    static constexpr auto fields =
        std::make_tuple(required("name", &T::name), required("width", &T::width), required("height", &T::height),
                        required("builtIn", &T::builtIn), optional("answers", &T::answers));
};

template <> struct support::Record<quendalkit::GearScan::Audio> {
    using T = quendalkit::GearScan::Audio;
    static constexpr auto fields =
        std::make_tuple(required("uid", &T::uid), required("name", &T::name), required("transport", &T::transport),
                        required("hasInput", &T::hasInput), required("hasOutput", &T::hasOutput));
};

template <> struct support::Record<quendalkit::GearScan> {
    using T = quendalkit::GearScan;
    static constexpr auto fields = std::make_tuple(required("mac", &T::mac), required("screens", &T::screens),
                                                   required("audio", &T::audio), required("logitech", &T::logitech));
};

template <> struct support::EnumStrings<quendalkit::Fit> {
    using F = quendalkit::Fit;
    static constexpr std::array<std::pair<F, std::string_view>, 4> values{{
        {F::tested, "tested"},
        {F::checked, "checked"},
        {F::untested, "untested"},
        {F::unavailable, "unavailable"},
    }};
};
