/*
 * Builds the shared setup tables that need code rather than a constant: the command list, the key
 * usage codes and the lookup of a display range by name. Both tables are filled on the first call
 * and then handed out by const reference, so callers share one copy.
 */
#include "QuendalKit/SharedSetup/SharedSetupTable.h"

namespace quendalkit::SharedSetupTable {

const std::vector<std::string>& commands() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out{
            "clipboard.open",
            "system.missionControl",
            "system.appExpose",
            "system.showDesktop",
            "system.spaceLeft",
            "system.spaceRight",
            "system.spotlight",
            "system.screenshot",
            "system.screenshotTools",
            "common.back",
            "common.forward",
            "common.prevTab",
            "common.nextTab",
            "common.newTab",
            "common.closeTab",
            "common.reopenTab",
            "common.switchApp",
            "common.minimize",
            "common.fullscreen",
            "common.copy",
            "common.paste",
            "common.cut",
            "common.undo",
            "common.redo",
            "common.selectAll",
            "common.top",
            "common.bottom",
            "common.pageUp",
            "common.pageDown",
        };
        // A word added to windowActions becomes a permitted command here with no further edit.
        for (auto action : windowActions) out.push_back("window." + std::string(action));
        return out;
    }();
    return list;
}

const std::map<std::string, std::uint64_t, std::less<>>& hidCodes() {
    static const std::map<std::string, std::uint64_t, std::less<>> codes = [] {
        // The 7 is widened before the shift, since shifting a 32-bit int by 32 is undefined. The
        // page is 0x700000000, which makes capsLock 0x700000039.
        constexpr std::uint64_t keyboardPage = std::uint64_t{7} << 32;
        return std::map<std::string, std::uint64_t, std::less<>>{
            {"capsLock", keyboardPage + 0x39},    {"rightCommand", keyboardPage + 0xE7},
            {"rightOption", keyboardPage + 0xE6}, {"f18", keyboardPage + 0x6D},
            {"f19", keyboardPage + 0x6E},
        };
    }();
    return codes;
}

// Matching is case-sensitive, so "Brightness" gives nullopt. A control added to displayControls
// needs its own line here too.
std::optional<Span> displayRange(std::string_view control) {
    if (control == "brightness") return displayBrightness;
    if (control == "contrast") return displayContrast;
    if (control == "sharpness") return displaySharpness;
    if (control == "color") return displayColor;
    return std::nullopt;
}

} // namespace quendalkit::SharedSetupTable
