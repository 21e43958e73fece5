// The JSON reader on any bytes: it refuses with a message, or what it read writes (compact and
// pretty) and reads back as the same tree. The shared-setup helpers (json::parse/encoded) must
// agree with it.

#include "FuzzCheck.h"

#include "Support/JSONValue.h"

// The harness's own namespace keeps its using-directives to itself (the replay build
// compiles the harnesses together).
namespace fuzzjsonreader {

using namespace support;

namespace {

void roundTrip(const JSONValue& tree, bool fragments) {
    for (bool pretty : {false, true}) {
        for (bool slashes : {false, true}) {
            auto written = writeJSON(tree, {.pretty = pretty, .escapeSlashes = slashes});
            fuzz::check(written.has_value(), "what was read writes",
                        written ? std::string_view() : written.error().message);
            auto back = parseJSON(*written, {.allowFragments = fragments});
            fuzz::check(back.has_value(), "what was written reads", back ? std::string_view() : back.error().message);
            fuzz::check(*back == tree, "what was written reads back equal", *written);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::text(data, size);
    auto strict = parseJSON(bytes);
    auto loose = parseJSON(bytes, {.allowFragments = true});
    if (strict) {
        fuzz::check(loose.has_value() && *loose == *strict, "fragments allowed reads documents the same");
        roundTrip(*strict, false);
    } else {
        fuzz::check(!strict.error().message.empty(), "a refusal says why");
    }
    if (loose) roundTrip(*loose, true);

    auto helper = json::parse(bytes);
    if (helper) {
        fuzz::check(loose.has_value() && *helper == *loose, "json::parse reads what parseJSON reads");
        std::string encoded = json::encoded(*helper, false);
        fuzz::check(!encoded.empty(), "json::encoded writes what json::parse read");
        auto back = json::parse(encoded);
        fuzz::check(back.has_value() && *back == *helper, "json::encoded reads back equal", encoded);
    }
    return 0;
}

} // namespace fuzzjsonreader
