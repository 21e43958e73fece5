// presets.json on any bytes: the document is refused with a reason or reads back equal from
// what it saves, and the library opened on the bytes as a file (in a scratch folder) never
// throws. A file it reads gives the decoded catalog and accepts changes; a file it cannot read
// is copied aside byte for byte, stays in place untouched, and every change is refused. The
// catalog read is also listed and edited: menus at every location, names sorted (whatever text
// they hold), and a saving that replaces a preset of the same name.

#include "FuzzCheck.h"
#include "FuzzFiles.h"

#include "QuendalKit/Recipes/PresetLibrary.h"
#include "Support/Files.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path& presetsScratch() { return fuzz::scratchFolder("presets"); }

using fuzz::readAll;

// Lists and edits a decoded catalog the way the pages do.
void useCatalog(const quendalkit::PresetCatalog& catalog) {
    using namespace quendalkit;
    for (const auto& [control, list] : catalog.yours) {
        auto sorted = catalog.sortedYours(control, RecipeWording::Locale{});
        fuzz::check(sorted.size() == list.size(), "sorting keeps every preset");
        for (const auto& p : list)
            fuzz::check(std::count(sorted.begin(), sorted.end(), p) == std::count(list.begin(), list.end(), p),
                        "sorting keeps every preset once", p.name);
        if (list.empty()) continue;
        PresetCatalog edited = catalog;
        const SavedPreset replaced = edited.save(list.front().name, Data(std::string("{}")), control, true, Date{2});
        fuzz::check(replaced.id == list.front().id, "saving under a stored name replaces that preset",
                    list.front().name);
        fuzz::check(edited.yours.at(control).size() == list.size(), "replacing adds nothing");
    }
    for (const auto& [location, id] : catalog.selections) {
        std::vector<FactoryPreset> factory;
        if (auto it = catalog.overrides.find(location.control); it != catalog.overrides.end())
            for (const auto& [builtIn, o] : it->second) factory.push_back({builtIn, builtIn, Data(std::string("{}"))});
        if (const auto* builtIn = id.factoryID()) factory.push_back({*builtIn, "Built-in", Data(std::string("{}"))});
        auto groups = catalog.groups(
            location, factory, Data(std::string("{}")), [](const Data& a, const Data& b) { return a == b; },
            RecipeWording::Locale{});
        if (groups.inUse) fuzz::check(groups.inUse->id == id, "the entry in use is the one selected");
        fuzz::check(groups.builtIn.size() + groups.hidden.size() == factory.size(), "every built-in is listed once");
        fuzz::check(groups.selectableYours().size() + groups.selectableBuiltIn().size() + (groups.inUse ? 1 : 0) >=
                        groups.yours.size() + groups.builtIn.size(),
                    "only the entry in use leaves the selectable lists");
    }
}

void openLibrary(std::string_view bytes) {
    using namespace quendalkit;
    const fs::path folder = presetsScratch();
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
        if (auto decoded = support::decodeJSON<quendalkit::PresetFile>(bytes)) useCatalog(decoded->catalog);
        openLibrary(bytes);
    } catch (const std::exception& e) {
        fuzz::fail("the library throws on a file", e.what());
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(presetsScratch(), ec)) fs::remove_all(e.path(), ec);
    return 0;
}
