#pragma once
// Every fixed number, range and word list that bounds a shared setup. They are part of the
// format: a setup that passes here must pass on every other installation of the same format
// version, so none of them is a setting.

#include "ClipboardCore/PasswordManagers.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendalkit::SharedSetupTable {

// An inclusive range; a NaN is never inside.
struct Span {
    double lo = 0;
    double hi = 0;
    constexpr Span(double lo, double hi) : lo(lo), hi(hi) {}
    constexpr bool contains(double x) const { return lo <= x && x <= hi; }
    constexpr bool operator==(const Span&) const = default;
};

inline constexpr int formatVersion = 1;
inline constexpr int maxBytes = 65536; // of the compact JSON form; messages say 64 KB
inline constexpr int titleMax = 60;    // lengths in UTF-16 code units
inline constexpr int lineMax = 160;
inline constexpr int gearMax = 20;     // also per-speaker curves, keep-awake items, preferred microphones
inline constexpr int gearRoleMax = 30; // letters
inline constexpr int gearModelMax = 80;
inline constexpr int pluginNamesMax = 20;
inline constexpr int pluginNameMax = 40;
inline constexpr int pluginsPerChainMax = 10;
inline constexpr int permissionsMax = 10;
inline constexpr int bandsMax = 16;
inline constexpr int drawerMax = 16;
inline constexpr int sequenceMax = 8;
inline constexpr int unusualKeyRules = 40;
inline constexpr int ignoredAppsMax = 200;
inline constexpr int emergencyKey = 53; // Escape
inline constexpr int primaryMouseButton = 0;
inline constexpr double maxBoostDB = 6.0;
inline constexpr double limiterCeilingMaxDB = -1.0;
inline constexpr double keepAwakeLevelMaxDB = -50.0;
inline constexpr double unusualFraction = 0.1;
inline constexpr std::string_view minMacOSForEqualizer = "14.2";

inline constexpr Span bandHz{10, 22000};
inline constexpr Span bandQ{0.1, 10};
inline constexpr Span bandGainDB{-12, 12};
inline constexpr Span preampDB{-12, 6};
inline constexpr Span micGainDB{-12, 24};
inline constexpr Span micHighPassHz{40, 200};
inline constexpr Span gateThresholdDB{-80, -20};
inline constexpr Span gateAttackMs{0.1, 100};
inline constexpr Span gateReleaseMs{10, 1000};
inline constexpr Span compThresholdDB{-50, 0};
inline constexpr Span compRatio{1, 12};
inline constexpr Span compAttackMs{1, 100};
inline constexpr Span compReleaseMs{20, 1000};
inline constexpr Span compMakeupDB{0, 18};
inline constexpr Span limiterCeilingDB{-12, 0};
inline constexpr Span limiterReleaseMs{10, 500};
inline constexpr Span keepAwakeLevelDB{-90, -20};
inline constexpr Span keepAwakeHz{15, 2000};
inline constexpr Span keepAwakePulseSeconds{0, 600};
inline constexpr Span keepAwakeBurstSeconds{0.05, 10};
inline constexpr Span windowGap{0, 30};
inline constexpr Span keyCode{0, 127};
inline constexpr Span clipboardItems{100, 10000};
inline constexpr Span clipboardDays{1, 365};
inline constexpr Span clipboardImageMB{1, 100};
inline constexpr Span clipboardTextKB{1, 10240};
inline constexpr Span holdMs{100, 600};
inline constexpr Span mouseButton{0, 15};
inline constexpr Span logiControl{0, 65535};
inline constexpr Span keyboardType{0, 255};
inline constexpr Span displayBrightness{0, 100};
inline constexpr Span displayContrast{0, 100};
inline constexpr Span displaySharpness{0, 100};
inline constexpr Span displayColor{1, 4};

template <std::size_t N> using Words = std::array<std::string_view, N>;

// The part names, in the order a setup lists them.
inline constexpr Words<6> parts{"audio", "microphone", "windows", "keys", "clipboard", "display"};
inline constexpr Words<5> permissions{"accessibility", "inputMonitoring", "camera", "microphone", "systemAudio"};
inline constexpr Words<5> bandKinds{"peak", "lowShelf", "highShelf", "highPass", "lowPass"};
inline constexpr Words<5> modifierNames{"shift", "control", "option", "command", "fn"};
inline constexpr Words<4> shortcutModifiers{"command", "control", "option", "shift"};
inline constexpr Words<3> shortcutNeedsOneOf{"command", "control", "option"};
inline constexpr Words<4> emergencyMods{"command", "control", "option", "shift"};
inline constexpr Words<3> scopeModes{"everywhere", "only", "except"};
inline constexpr Words<3> layouts{"ansi", "iso", "jis"};
inline constexpr Words<8> mediaKeys{"volumeUp", "volumeDown", "brightnessUp", "brightnessDown",
                                    "mute",     "playPause",  "next",         "previous"};
inline constexpr Words<4> displayControls{"brightness", "contrast", "color", "sharpness"};
inline constexpr Words<3> hidFrom{"capsLock", "rightCommand", "rightOption"};
inline constexpr Words<2> hidTo{"f18", "f19"};
inline constexpr Words<21> windowActions{
    "leftHalf",       "rightHalf",  "topHalf",     "bottomHalf", "topLeft",        "topRight",        "bottomLeft",
    "bottomRight",    "firstThird", "centerThird", "lastThird",  "firstTwoThirds", "lastTwoThirds",   "maximize",
    "maximizeHeight", "center",     "larger",      "smaller",    "nextDisplay",    "previousDisplay", "restore"};

// The 50 command ids a shared key rule may run: 29 fixed ones, then "window." and each window action.
const std::vector<std::string>& commands();

// Keys a shared rule may not make do nothing: Return, keypad Enter, Space, Escape, Tab,
// Delete, Forward Delete and the four arrows.
inline constexpr std::array<int, 11> protectedKeys{36, 76, 49, 53, 48, 51, 117, 123, 124, 125, 126};

// hidutil usage values of the keys a key mapping may name: keyboard page 7 × 2^32 + usage id.
const std::map<std::string, std::uint64_t, std::less<>>& hidCodes();

// Password managers and keychain apps whose copies are never kept; a shared ignore list may
// add apps but never drop one of these.
inline constexpr const Words<11>& clipboardDefaultIgnored = clipboardcore::passwordManagers;

// Every name a violation's `limit` may carry.
inline constexpr Words<24> ruleNames{"format",
                                     "shape",
                                     "size",
                                     "text-length",
                                     "no-personal-text",
                                     "range",
                                     "gear-role",
                                     "gear-ref",
                                     "boost-6db",
                                     "boost-curve",
                                     "limiter-on",
                                     "limiter-ceiling",
                                     "keepawake-level",
                                     "keepawake-frequency",
                                     "display-codes",
                                     "keys-emergency-off",
                                     "keys-protected-key",
                                     "keys-primary-click",
                                     "keys-no-run",
                                     "keys-command",
                                     "keys-hid",
                                     "layer-name",
                                     "shortcut-safe",
                                     "clipboard-ignore-list"};

// The range of a display control's value by its exact name; nothing for any other name.
std::optional<Span> displayRange(std::string_view control);

} // namespace quendalkit::SharedSetupTable
