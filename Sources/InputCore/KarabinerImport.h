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
    std::int64_t duplicates = 0;         // rules left out as doing what an earlier rule of the file does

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

// Bounds on what one import takes from a file. Real files hold tens or hundreds of rules whose
// commands are a line or two; a file past any of these was made to be hostile or is broken, and
// what passes a bound is skipped or left out with a note that says which bound and why.
//
// The longest shell command a rule takes, in bytes: a manipulator with a longer one is skipped.
inline constexpr std::size_t shellCommandLimit = 4096;
// The longest outside text a note quotes (a command, a condition type), in UTF-16 units: cut as a
// rule's name is, and the note says it was cut.
inline constexpr std::size_t quotedTextLimit = ruleNameLimit;
// Manipulators (of complex rules and simple modifications together) one import reads: the rest of
// the file is left out and counted as skipped.
inline constexpr std::size_t manipulatorLimit = 5000;
// Conditions of one manipulator, app identifiers of one condition, events of one list of actions:
// a manipulator with more is skipped.
inline constexpr std::size_t conditionLimit = 32;
inline constexpr std::size_t bundleIdentifierLimit = 256;
inline constexpr std::size_t eventLimit = 64;
// The longest app identifier, in bytes; a manipulator naming a longer one is skipped.
inline constexpr std::size_t bundleIdentifierBytes = 255;
// What the rules one import adds weigh together, stored (their JSON form), in bytes: a rule that
// would pass it is skipped. It is the largest import the stores are made to keep in every copy
// they hold of it (Support/StoreBounds.h); the input controller also stops an import where the
// keys settings as a whole would leave no room for rules made by hand.
inline constexpr std::size_t importedBytesLimit = support::storebounds::keyRulesImportBytes;
// Notes one import keeps in file order. Past them, the first note of each kind not yet noted is
// still kept, and a last line per kind counts that kind's notes left out.
inline constexpr std::size_t noteLimit = 200;
// Kinds of note an import tells apart (each of a fixed text of its own, never one from the file),
// and so the most lines a result's notes hold: those kept, a first one and a count per kind, and
// the line on the manipulators left out.
inline constexpr std::size_t noteKindLimit = 40;
inline constexpr std::size_t noteLineLimit = noteLimit + 2 * noteKindLimit + 1;

// Whether two rules do the same: the same trigger, required modifiers, layouts, tap output and
// scope. One that does what an earlier one does is left out of an import as a duplicate.
bool sameEffect(const Rule& a, const Rule& b);

// Key-code names (113) → virtual key codes.
const std::map<std::string, std::int64_t, std::less<>>& keyCodes();

// Pure: no files, no settings, no shared state. `deviceLayouts` stands for "this device" in
// rules limited to a device.
std::expected<KarabinerImportResult, ImportError> parse(std::string_view bytes,
                                                        const std::vector<KeyboardLayout>& deviceLayouts);

} // namespace KarabinerImport

} // namespace inputcore
