// /usr/bin/open of the simulated Mac: `open <application bundle> [document...]` starts the
// application whose bundle lies at that path on the Mac's disk, handing it the documents. It is installed as
// <disk>/usr/bin/open, so the disk is where it was started from; the bundle's Contents/Info.plist names its executable
// (CFBundleExecutable) in Contents/MacOS. The application replaces this process, with the
// environment it was given.

#include <pugixml.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

int fail(const std::string& what) {
    std::fprintf(stderr, "open: %s\n", what.c_str());
    return 1;
}

// The string value of `key` in a property list's top dictionary; empty when it has none.
std::string plistString(const fs::path& file, const char* key) {
    pugi::xml_document doc;
    if (!doc.load_file(file.c_str())) return {};
    for (pugi::xml_node node = doc.child("plist").child("dict").first_child(); node; node = node.next_sibling()) {
        if (std::strcmp(node.name(), "key") == 0 && std::strcmp(node.text().get(), key) == 0) {
            pugi::xml_node value = node.next_sibling();
            return std::strcmp(value.name(), "string") == 0 ? value.text().get() : std::string();
        }
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] != '/') return fail("usage: open /path/to/Application.app [document...]");
    const std::string self = argv[0];
    const std::string suffix = "/usr/bin/open";
    if (self.size() <= suffix.size() || self.compare(self.size() - suffix.size(), suffix.size(), suffix) != 0)
        return fail("not started as the Mac's /usr/bin/open");
    const fs::path disk = self.substr(0, self.size() - suffix.size());
    const fs::path bundle = disk / fs::path(argv[1]).relative_path();
    for (const auto& part : fs::path(argv[1]))
        if (part == "..") return fail(std::string("The file ") + argv[1] + " does not exist.");
    const std::string executable = plistString(bundle / "Contents/Info.plist", "CFBundleExecutable");
    if (executable.empty() || executable.find('/') != std::string::npos || executable == "." || executable == "..")
        return fail(std::string("The application ") + argv[1] + " cannot be opened.");
    const fs::path program = bundle / "Contents/MacOS" / executable;
    std::vector<char*> args{const_cast<char*>(program.c_str())};
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(program.c_str(), args.data());
    return fail(std::string("The application ") + argv[1] + " cannot be opened: " + std::strerror(errno));
}
