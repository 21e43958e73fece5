// Any bytes as a zip archive, unpacked into a fresh folder: refused with a reason or unpacked,
// and either way nothing exists beside the folder afterwards, everything under it is a file,
// folder or link, every link under it leads inside it, it holds no more entries (folders among
// them) than the limit and nothing deeper than the limit, its files and folders together come
// within the cap, and a refusal's text holds no control byte.

#include "FuzzCheck.h"
#include "FuzzFiles.h"

#include "Platform/Archive/ZipExtraction.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// What lies in `folder`, by name.
std::string listing(const fs::path& folder) {
    std::string names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names += e.path().filename().string() + "\n";
    return names;
}

bool within(const fs::path& path, const fs::path& top) {
    auto p = path.begin();
    for (auto t = top.begin(); t != top.end(); ++t, ++p)
        if (p == path.end() || *p != *t) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& base = fuzz::scratchFolder("zip");
    static const bool cleaned = [] {
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fuzz::scratchFolder("zip"), ec);
        });
        return true;
    }();
    (void)cleaned;
    const fs::path archive = base / "archive.zip", sandbox = base / "sandbox", out = sandbox / "out";
    // The machine failing to set up the run (a full disk) is not a finding: the input is skipped.
    {
        std::ofstream file(archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!file.flush()) return 0;
    }
    std::error_code setup;
    fs::remove_all(sandbox, setup);
    if (!fs::create_directories(sandbox, setup) || setup) return 0;

    std::string error;
    const platform::archive::ZipLimits limits;
    const bool unpacked = platform::archive::extractZip(archive, out, limits, error);
    fuzz::check(unpacked || !error.empty(), "a refused archive says why");
    fuzz::check(std::none_of(error.begin(), error.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }),
                "a refusal shows no raw control byte", error);

    fuzz::check(listing(base) == "archive.zip\nsandbox\n" || listing(base) == "sandbox\narchive.zip\n",
                "nothing is made beside the sandbox", listing(base));
    const std::string besideOut = listing(sandbox);
    fuzz::check(besideOut.empty() || besideOut == "out\n", "nothing is made beside the folder", besideOut);

    std::error_code ec;
    if (fs::exists(out, ec)) {
        const fs::path top = fs::canonical(out, ec);
        fuzz::check(!ec, "the folder reads");
        std::uint64_t entries = 0, bytes = 0;
        for (auto it = fs::recursive_directory_iterator(out, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            const auto status = it->symlink_status(ec);
            const auto type = status.type();
            ++entries;
            fuzz::check(static_cast<std::uint64_t>(it.depth()) < limits.maxDepth, "nothing deeper than the limit",
                        it->path().string());
            if (type == fs::file_type::directory) bytes += limits.folderBytes;
            std::error_code sized;
            if (type == fs::file_type::regular) bytes += fs::file_size(it->path(), sized);
            fuzz::check(type == fs::file_type::regular || type == fs::file_type::directory ||
                            type == fs::file_type::symlink,
                        "only files, folders and links", it->path().string());
            if (type != fs::file_type::symlink) continue;
            std::error_code resolved;
            const fs::path lands = fs::weakly_canonical(it->path(), resolved);
            fuzz::check(!resolved, "a link resolves (no loop)", it->path().string());
            fuzz::check(within(lands, top), "a link leads inside the folder",
                        it->path().string() + " -> " + lands.string());
        }
        fuzz::check(!ec, "the folder is walked whole", ec.message());
        fuzz::check(entries <= limits.maxEntries, "no more entries than the limit, folders among them",
                    std::to_string(entries));
        fuzz::check(!unpacked || bytes <= platform::archive::unpackedCap(limits, size),
                    "files and folders within the cap", std::to_string(bytes));
    }
    fs::remove_all(sandbox, ec);
    return 0;
}
