// presets.json on any bytes: the store's decoding refuses with an error, or its presets save
// as a current file that decodes to the same presets.

#include "FuzzCheck.h"

#include "DisplayCore/Preset.h"
#include "DisplayCore/PresetStore.h"

// The harness's own namespace keeps its using-directives to itself (the replay build
// compiles the harnesses together).
namespace fuzzdisplaypresets {

using namespace displaycore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto presets = PresetStore::decode(fuzz::text(data, size));
    if (!presets) return 0;
    auto saved = support::encodeJSON(PresetFile{PresetStore::currentVersion, *presets}, {.pretty = true});
    fuzz::check(saved.has_value(), "decoded presets encode", saved ? std::string_view() : saved.error().message);
    auto back = PresetStore::decode(*saved);
    fuzz::check(back.has_value(), "saved presets decode", *saved);
    fuzz::check(*back == *presets, "saved presets read back equal", *saved);
    return 0;
}

} // namespace fuzzdisplaypresets
