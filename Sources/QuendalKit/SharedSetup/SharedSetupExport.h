#pragma once
// The export: one recipe becomes a shared setup. Only what a shared setup may hold is copied,
// part by part; every device identifier becomes the index of a gear item; what is left out
// and what is changed is reported. The setup is narrowed to the gear it refers to and checked,
// and a setup that breaks a limit is never handed back.

#include "QuendalKit/Recipes/Recipe.h"
#include "QuendalKit/SharedSetup/SharedSetup.h"
#include "QuendalKit/SharedSetup/SharedSetupReport.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quendalkit {

// One kind of setting left out, and how often.
struct SharedSetupRemoval {
    std::optional<std::string> part; // the shared part it belonged to; the export always sets it
    std::string what;                // a fixed sentence
    std::int64_t count = 1;

    // `what`, and " (count)" when the count is 2 or more.
    std::string summary() const;

    bool operator==(const SharedSetupRemoval&) const = default;
};

// What the caller knows of one display preset, handed to the export by preset name.
struct SharedDisplaySource {
    std::string model;                          // the display the preset was made on
    std::map<std::string, std::int64_t> values; // control key ("brightness", "colorPreset", ...) → value

    bool operator==(const SharedDisplaySource&) const = default;
};

struct SharedSetupExportResult {
    std::optional<SharedSetup> setup;             // narrowed and checked; absent on any violation
    std::vector<SharedSetupViolation> violations; // sorted; empty when `setup` is present
    std::vector<SharedSetupRemoval> removed;      // in the order first noted
    std::vector<std::string> adjusted;            // in the order made
    std::optional<SharedSetupReport> report;      // always set by the export

    bool operator==(const SharedSetupExportResult&) const = default;
};

namespace SharedSetupExport {

// What a shared setup never holds, whatever the recipe: shown beside the removals.
extern const std::array<std::string_view, 16> alwaysLeftOut;

// Exports the recipe. `parts` absent means all six parts; names other than the six are
// ignored. `display` maps a display preset's name to what is known of it. Never fails:
// everything that cannot be shared is in the result.
SharedSetupExportResult exportRecipe(const std::string& title, const std::string& line, const Recipe& recipe,
                                     const std::optional<std::set<std::string>>& parts,
                                     const std::map<std::string, SharedDisplaySource>& display,
                                     bool includeTypingLanguage);

} // namespace SharedSetupExport

// The modifier bits of the key remapping engine, by name.
namespace InputMods {
inline constexpr std::array<std::pair<std::string_view, std::int64_t>, 5> table{
    {{"shift", 1}, {"control", 2}, {"option", 4}, {"command", 8}, {"fn", 16}}};
// The names whose bit is set, in table order; other bits are ignored.
std::vector<std::string> names(std::int64_t mask);
// The bits of the names given; unknown names are ignored.
std::int64_t bits(const std::vector<std::string>& names);
} // namespace InputMods

// The modifier bits of stored keyboard shortcuts, by name.
namespace CarbonMods {
inline constexpr std::array<std::pair<std::string_view, std::int64_t>, 4> table{
    {{"command", 256}, {"shift", 512}, {"option", 2048}, {"control", 4096}}};
// The names whose bit is set, in table order; absent when any other bit is set.
std::optional<std::vector<std::string>> names(std::int64_t mask);
std::int64_t bits(const std::vector<std::string>& names);
} // namespace CarbonMods

// Media-key names with the codes of the remapping engine's media output.
namespace MediaKeys {
inline constexpr std::array<std::pair<std::string_view, std::int64_t>, 8> table{{{"volumeUp", 0},
                                                                                 {"volumeDown", 1},
                                                                                 {"brightnessUp", 2},
                                                                                 {"brightnessDown", 3},
                                                                                 {"mute", 7},
                                                                                 {"playPause", 16},
                                                                                 {"next", 17},
                                                                                 {"previous", 18}}};
} // namespace MediaKeys

} // namespace quendalkit
