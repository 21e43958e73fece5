#pragma once
// A short fingerprint of a shared setup's content (settings, parts, gear, requirements; not its
// title, line, format version or typing language), to tell whether a recipe changed since it
// was shared: 64-bit FNV-1a of the compact, key-sorted JSON, as lower-case hexadecimal.

#include <string>

#include "QuendalKit/SharedSetup/SharedSetup.h"

namespace quendalkit::ShareDigest {

std::string of(const SharedSetup& setup);
// A value that cannot be written hashes no bytes (the offset basis).
std::string of(const JSONValue& value);

} // namespace quendalkit::ShareDigest
