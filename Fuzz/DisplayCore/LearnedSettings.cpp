// learned.json on any bytes: the store's decoding refuses with an error, or its entries save
// as a current file that decodes to the same entries, each with an id.

#include "FuzzCheck.h"

#include "DisplayCore/LearnedStore.h"

// The harness's own namespace keeps its using-directives to itself (the replay build
// compiles the harnesses together).
namespace fuzzlearnedsettings {

using namespace displaycore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto settings = LearnedStore::decode(fuzz::text(data, size));
    if (!settings) return 0;
    for (const auto& s : *settings) fuzz::check(!s.id().empty(), "every learned setting has an id");
    auto saved = support::encodeJSON(LearnedFile{LearnedStore::currentVersion, *settings}, {.pretty = true});
    fuzz::check(saved.has_value(), "decoded entries encode", saved ? std::string_view() : saved.error().message);
    auto back = LearnedStore::decode(*saved);
    fuzz::check(back.has_value(), "saved entries decode", *saved);
    fuzz::check(*back == *settings, "saved entries read back equal", *saved);
    return 0;
}

} // namespace fuzzlearnedsettings
