#pragma once
// Display names of virtual key codes, as rule lists and recorders show them: the US ANSI
// characters for character keys, symbols for editing and modifier keys.

#include <cstdint>
#include <map>
#include <string>

namespace inputcore::KeyLabel {

// 112 entries; codes without one are shown as "Key <code>".
const std::map<std::int64_t, std::string>& names();
std::string name(std::int64_t keyCode);

} // namespace inputcore::KeyLabel
