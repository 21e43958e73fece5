// The import of Karabiner-Elements files on any bytes: it refuses the file with a described
// error, or gives rules and mappings that the input settings save and read back unchanged.

#include "FuzzCheck.h"

#include "InputCore/KarabinerImport.h"

// The harness's own namespace keeps its using-directives to itself (the replay build
// compiles the harnesses together).
namespace fuzzkarabinerimport {

using namespace inputcore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the layouts standing for "this device".
    static const std::vector<std::vector<KeyboardLayout>> layouts{
        {}, {KeyboardLayout::ansi}, {KeyboardLayout::iso}, {KeyboardLayout::jis, KeyboardLayout::ansi}};
    std::size_t pick = size ? data[0] % layouts.size() : 0;
    const std::string_view bytes = size ? fuzz::text(data + 1, size - 1) : std::string_view();

    auto result = KarabinerImport::parse(bytes, layouts[pick]);
    if (!result) {
        fuzz::check(!result.error().describe().empty(), "a refused import says why");
        return 0;
    }
    fuzz::check(result->skipped >= 0, "the skipped count is not negative");
    InputSettings settings;
    settings.rules = result->rules;
    settings.hidMappings = result->hidMappings;
    auto saved = support::encodeJSON(settings);
    fuzz::check(saved.has_value(), "imported rules encode", saved ? std::string_view() : saved.error().message);
    auto back = support::decodeJSON<InputSettings>(*saved);
    fuzz::check(back.has_value(), "imported rules decode", back ? std::string_view() : back.error().describe());
    fuzz::check(*back == settings, "imported rules read back equal", *saved);
    return 0;
}

} // namespace fuzzkarabinerimport
