#pragma once
// Ready-made remappings a user adds with one click: titled bundles of rules and hidutil key
// mappings, and merging one into a copy of the user's settings without duplicating what is
// there. Preset ids are a stable interface (starter plans and demo data name them).

#include "InputCore/InputSettings.h"

#include <string>
#include <vector>

namespace inputcore {

struct InputPreset {
    std::string id; // kebab-case
    std::string title;
    std::string detail;
    std::vector<Rule> rules;
    std::vector<HIDMapping> hid;

    bool operator==(const InputPreset&) const = default;
};

namespace InputPresets {

// The nine presets in display order. Built once per process: rule ids stay the same for the
// life of the process.
const std::vector<InputPreset>& all();
// The 14 rules of "spanish-accents".
const std::vector<Rule>& spanishAccents();
// The preset with that id; nullptr for none.
const InputPreset* find(std::string_view id);

// `settings` with the preset merged in: a rule is added unless a rule with the same trigger,
// layer and required modifiers exists; a mapping unless one with the same source exists.
InputSettings apply(const InputPreset& preset, InputSettings settings);

} // namespace InputPresets

} // namespace inputcore
