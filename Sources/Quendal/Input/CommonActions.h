#pragma once
// The everyday app shortcuts a rule can run as a command ("common.back", "common.copy", ...):
// each presses the front app's menu item for its shortcut when it has one worth asking for,
// else posts the key that types its character on the current layout, else its fallback.

#include "InputCore/Mods.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace input {

class InputController;

namespace CommonActions {

// A character to find on the current layout, with the ANSI key code used when no key types
// it; or a fixed key code.
struct Key {
    enum class Kind { character, code } kind = Kind::code;
    std::string character; // one character, UTF-8
    std::int64_t code = 0; // the fixed code, or the fallback of a character
    static Key ch(std::string c, std::int64_t fallback) { return {Kind::character, std::move(c), fallback}; }
    static Key fixed(std::int64_t code) { return {Kind::code, {}, code}; }
};

struct Chord {
    std::int64_t code = 0;
    inputcore::Mods mods;
};

struct Action {
    std::string id;
    std::string title;
    std::string category;
    std::string symbol;
    Key key;
    inputcore::Mods mods;
    std::optional<Chord> alt;
    bool menu = false; // try the front app's menu first

    void run(InputController& controller) const;
};

// The 20 actions in display order.
const std::vector<Action>& all();
const Action* find(const std::string& id);

} // namespace CommonActions

// Posts a chord as a key down and a key up with the chord's modifiers as flags.
void postChord(InputController& controller, std::int64_t code, inputcore::Mods mods);

} // namespace input
