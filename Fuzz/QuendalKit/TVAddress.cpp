// TV addresses on any text: an accepted address is lower-case, at most 254 bytes, and its adb
// serial reads back as the same address.

#include "FuzzCheck.h"

#include "QuendalKit/TV/TVAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text(data, size);
    auto address = quendalkit::TVAddress::parse(text);
    if (!address) return 0;
    const std::string& host = address->host();
    fuzz::check(!host.empty() && host.size() <= 254, "host length", host);
    for (char c : host) fuzz::check(!(c >= 'A' && c <= 'Z'), "host lower-cased", host);
    auto again = quendalkit::TVAddress::parse(address->serial());
    fuzz::check(again && *again == *address, "serial reads back", address->serial());
    return 0;
}
