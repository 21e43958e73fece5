#pragma once
// Replaces display identifiers (UUIDs, EDID UUIDs, serial numbers) by short tokens that stay the
// same from run to run without revealing the identifier: label, "#", the first 4 bytes of the
// value's SHA-256 in lower-case hex.

#include "DisplayCore/DisplayIdentity.h"

#include <string>
#include <string_view>
#include <vector>

namespace displaycore::Redaction {

std::string token(std::string_view value, std::string_view label);
// Literal, case-sensitive replacement of each display's uuid, EDID UUID, alphanumeric serial
// and (with 6 or more digits) numeric serial. Empty identifiers are left alone.
std::string scrub(std::string_view text, const std::vector<DisplayDescriptor>& displays);

} // namespace displaycore::Redaction
