// presets.json on any bytes: the document is refused with a reason or reads back equal from
// what it saves, and the library opened on the bytes as a file (in a scratch folder) never
// throws. A file it reads gives the decoded catalog and accepts changes; a file it cannot read
// is copied aside byte for byte, stays in place untouched, and every change is refused.

#include "FuzzCheck.h"

#include "QuendalKit/PresetLibrary.h"
#include "Support/Files.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path& scratch() {
    static const fs::path folder = [] {
        fs::path p = fs::temp_directory_path() / ("quendal-fuzz-presets-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return folder;
}

std::string readAll(const fs::path& file) {
    auto bytes = support::files::read(file);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

void openLibrary(std::string_view bytes) {
    using namespace quendalkit;
    const fs::path folder = scratch();
    const fs::path file = folder / "presets.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const Date now{1000};
    PresetLibrary lib(file, nullptr, [now] { return now; });
    auto decoded = support::decodeJSON<PresetFile>(bytes);
    fuzz::check(lib.preservesUnreadableFile() == !decoded.has_value(), "the library reads what decodes, and only that");
    if (decoded) {
        fuzz::check(lib.catalog() == decoded->catalog, "the library holds the catalog of the file");
        fuzz::check(readAll(file) == bytes, "opening a readable file without recipes writes nothing");
        auto saved = lib.save("Fuzz", Data(std::string("{}")), "audio.eq");
        fuzz::check(saved.has_value(), "a readable library accepts a change");
        PresetLibrary again(file, nullptr, [now] { return now; });
        fuzz::check(!again.preservesUnreadableFile(), "what the library wrote reads again");
        fuzz::check(again.catalog() == lib.catalog(), "what the library wrote reads back equal");
    } else {
        fuzz::check(readAll(file) == bytes, "an unreadable file stays in place untouched");
        fuzz::check(readAll(folder / "presets.json.unreadable-2001-01-01T00-16-40Z") == bytes,
                    "an unreadable file is copied aside byte for byte");
        fuzz::check(lib.catalog() == PresetCatalog{}, "an unreadable file gives an empty catalog");
        fuzz::check(!lib.save("Fuzz", Data(std::string("{}")), "audio.eq"), "an unreadable library refuses changes");
        fuzz::check(!lib.select(PresetID::factory("flat"), PresetLocation("audio.eq")),
                    "an unreadable library refuses selections");
        fuzz::check(readAll(file) == bytes, "a refused change leaves the unreadable file untouched");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::text(data, size);
    fuzz::recordRoundTrip<quendalkit::PresetFile>(bytes);
    try {
        openLibrary(bytes);
    } catch (const std::exception& e) {
        fuzz::fail("the library throws on opening a file", e.what());
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(scratch(), ec))
        fs::remove_all(e.path(), ec);
    return 0;
}
