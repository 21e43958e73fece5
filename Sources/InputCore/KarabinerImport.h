#pragma once
// Import of Karabiner-Elements configuration files: the whole configuration with its profiles,
// or a file of complex-modification rules. What the engine can express becomes rules and
// hidutil key mappings; what it cannot is reported as warnings and a count of skipped entries.
// Only unusable files fail.

#include "InputCore/InputSettings.h"

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace inputcore {

struct KarabinerImportResult {
    std::vector<Rule> rules;             // in file order
    std::vector<HIDMapping> hidMappings; // in file order
    std::vector<std::string> warnings;   // in the order they arose
    std::int64_t skipped = 0;            // entries that produced nothing

    bool operator==(const KarabinerImportResult&) const = default;
};

namespace KarabinerImport {

struct ImportError {
    enum class Kind : std::uint8_t {
        notJSON,      // not JSON, or a single value at the top level
        nothingFound, // JSON of no shape this importer knows, or no profiles
    };
    Kind kind = Kind::notJSON;
    std::string path;  // where in the file ("profiles"); empty for the file as a whole
    std::string cause; // why

    // "`profiles` error: the list of profiles is empty", or the cause alone.
    std::string describe() const;
};

// The longest name, in UTF-16 units, a rule takes from a file's description: what a rule's card
// shows. A longer description is cut to it, with "…", and every note about the rule names it so.
inline constexpr std::size_t ruleNameLimit = 160;

// Key-code names (113) → virtual key codes.
const std::map<std::string, std::int64_t, std::less<>>& keyCodes();

// Pure: no files, no settings, no shared state. `deviceLayouts` stands for "this device" in
// rules limited to a device.
std::expected<KarabinerImportResult, ImportError> parse(std::string_view bytes,
                                                        const std::vector<KeyboardLayout>& deviceLayouts);

} // namespace KarabinerImport

} // namespace inputcore
