// A plug-in bundle's Contents/Info.plist on any bytes: reading the bundle refuses it in words,
// or gives an identifier and a factory function and an executable that is a plain file name
// inside Contents/MacOS.

#include "FuzzCheck.h"

#include "Platform/Audio/PlugInBundle.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path bundle = [] {
        fs::path p = fs::temp_directory_path() / ("quendal-fuzz-plugin-" + std::to_string(::getpid())) / "Fuzz.driver";
        fs::create_directories(p / "Contents" / "MacOS");
        return p;
    }();
    {
        std::ofstream out(bundle / "Contents" / "Info.plist", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto read = platform::audio::readPlugInBundle(bundle);
    if (!read) {
        fuzz::check(!read.error().empty(), "a refused bundle says why");
        return 0;
    }
    fuzz::check(!read->identifier.empty() && !read->factoryFunction.empty(),
                "a bundle has an identifier and a factory");
    const std::string& exe = read->executable;
    fuzz::check(!exe.empty() && exe != "." && exe != ".." && exe.find('/') == std::string::npos &&
                    exe.find('\0') == std::string::npos,
                "the executable is a plain file name", exe);
    fuzz::check(read->executablePath().parent_path() == bundle / "Contents" / "MacOS",
                "the executable is inside the bundle");

    // The UUID reader on the same bytes.
    (void)platform::audio::parseUUID(fuzz::text(data, size));
    return 0;
}
