// An effect's stored state on any bytes (binary or XML property list, within the reader's
// limits): refused, or a tree that writes in binary form and reads back.

#include "FuzzCheck.h"

#include "Platform/AudioUnits/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace au = platform::audiounits;
    auto tree = au::readPlist(fuzz::text(data, size));
    if (!tree) return 0;
    auto binary = au::writeBinaryPlist(*tree);
    if (!binary) return 0; // a real that cannot be written (not finite)
    auto again = au::readPlist(*binary);
    fuzz::check(again.has_value(), "what was written reads back");
    return 0;
}
