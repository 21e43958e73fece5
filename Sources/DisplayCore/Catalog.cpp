/*
 * Builds the table of named controls and the set of codes that are refused for writing, each on
 * its first use. spec() searches the table, and Control's key() and label() and the controller's
 * write limit draw on the entry it finds. Callers receive pointers and references into these
 * statics, so the contents must not change once built.
 */
#include "DisplayCore/Catalog.h"

namespace displaycore::Catalog {

const std::vector<SettingSpec>& known() {
    static const std::vector<SettingSpec> entries = [] {
        auto slider = SettingKind::slider();
        std::vector<SettingSpec> v;
        v.push_back({Control::brightness, "brightness", "Brightness", "Picture", slider, std::nullopt, true, false,
                     true, false});
        v.push_back(
            {Control::contrast, "contrast", "Contrast", "Picture", slider, std::nullopt, true, false, true, false});
        // The one entry that sets a step; the others keep the default of 1.
        v.push_back({Control::sharpness, "sharpness", "Sharpness", "Picture", slider,
                     "Moves in steps of about 8; the display shows the value it settled on.", true, false, true, true,
                     8});
        v.push_back({Control::colorPreset, "colorPreset", "Color preset", "Color",
                     SettingKind::choice({{1, "Cool"}, {2, "Normal"}, {3, "Warm 1"}, {4, "Warm 2"}}),
                     "Each preset overrides the RGB gains. Custom is entered by moving an RGB gain.", true, false, true,
                     false});
        v.push_back({Control::red, "red", "Red gain", "Color", slider,
                     "Moving any RGB gain switches the tone to Custom.", true, false, true, false});
        v.push_back({Control::green, "green", "Green gain", "Color", slider, std::nullopt, true, false, true, false});
        v.push_back({Control::blue, "blue", "Blue gain", "Color", slider, std::nullopt, true, false, true, false});
        v.push_back({Control::volume, "volume", "Volume", "Audio", slider, std::nullopt, false, false, true, false});
        // Left out of presets and marked as needing confirmation. Its largest choice, 18, also
        // raises the write limit in writeOnWorker when the display reports a smaller maximum.
        v.push_back(
            {Control::input, "input", "Input source", "System",
             SettingKind::choice({{15, "DisplayPort 1"}, {16, "DisplayPort 2"}, {17, "HDMI 1"}, {18, "HDMI 2"}}),
             "Switching to an input with no signal blanks the screen; only the OSD or this app can switch back.", false,
             true, true, false});
        return v;
    }();
    return entries;
}

// Linear search by code. Null means the code is not in the table, and Control then falls back to a
// hexadecimal name.
const SettingSpec* spec(Control control) {
    for (const auto& s : known())
        if (s.control == control) return &s;
    return nullptr;
}

// The controller tests these before the writable set, so enabling one of them there still does not
// get it written.
const std::set<std::uint8_t>& denied() {
    static const std::set<std::uint8_t> codes{0x02, 0x04, 0x05, 0x06, 0x08, 0x0A, 0xB0,
                                              0xC6, 0xC8, 0xC9, 0xCA, 0xD6, 0xDF};
    return codes;
}

} // namespace displaycore::Catalog
