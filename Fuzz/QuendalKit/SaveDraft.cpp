// save-draft.json on any bytes: null or a draft that reads back equal from what it saves, or
// refused with a reason; the store on the bytes as a file (in a scratch folder) reads the
// value the decoder gives, leaves a readable file alone, and sets an unreadable one aside as
// save-draft.json.bad byte for byte, after which saving writes a fresh file.

#include "FuzzCheck.h"
#include "FuzzFiles.h"

#include "QuendalKit/SaveBar/SaveBarDraft.h"
#include "Support/Files.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path& draftScratch() { return fuzz::scratchFolder("savedraft"); }

using fuzz::readAll;

void loadStore(std::string_view bytes) {
    using Draft = std::optional<quendalkit::SaveBarDraft>;
    const fs::path folder = draftScratch();
    const fs::path file = folder / "save-draft.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    quendalkit::SaveBarDraftStore store(file);
    auto decoded = support::decodeJSON<Draft>(bytes, {.allowFragments = true});
    // A marker no file holds, so a fallback is told from a draft read.
    quendalkit::SaveBarDraft marker;
    marker.baseline["fuzz-marker"] = support::Data(std::string("-"));
    const Draft loaded = store.load(marker);
    if (decoded) {
        fuzz::check(loaded == *decoded, "the store reads what the decoder gives");
        fuzz::check(readAll(file) == bytes, "a readable file is left alone");
        fuzz::check(!support::files::exists(folder / "save-draft.json.bad"), "a readable file is not set aside");
    } else {
        fuzz::check(loaded == Draft(marker), "an unreadable file reads as the fallback");
        fuzz::check(!support::files::exists(file), "an unreadable file is moved out of the way");
        fuzz::check(readAll(folder / "save-draft.json.bad") == bytes, "an unreadable file is set aside byte for byte");
    }
    fuzz::check(store.save(std::nullopt).has_value(), "the store writes null");
    fuzz::check(!store.load(marker).has_value(), "null reads back as nothing");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::text(data, size);
    fuzz::recordRoundTrip<std::optional<quendalkit::SaveBarDraft>>(bytes);
    try {
        loadStore(bytes);
    } catch (const std::exception& e) {
        fuzz::fail("the store throws on loading a file", e.what());
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(draftScratch(), ec)) fs::remove_all(e.path(), ec);
    return 0;
}
