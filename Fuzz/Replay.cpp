// Replays inputs through a fuzz target without a fuzzing engine: the target named first on the
// command line, fed every file named after it and every file under a folder named there (in
// sorted order, so a run is deterministic). A failing input aborts the process like it would under the fuzzer; the
// name of the input being run is printed first so the failure can be traced to it.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {
struct FuzzEntry {
    std::string_view name;
    int (*run)(const std::uint8_t* data, std::size_t size);
};
} // namespace

// The build's table of targets (generated): each target's entry and `fuzzEntries`.
#include "FuzzEntries.inc"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const FuzzEntry* target = nullptr;
    if (argc > 1)
        for (const auto& e : fuzzEntries)
            if (e.name == argv[1]) target = &e;
    if (!target) {
        std::fprintf(stderr, "usage: %s target file-or-folder...\ntargets:", argv[0]);
        for (const auto& e : fuzzEntries) std::fprintf(stderr, " %.*s", int(e.name.size()), e.name.data());
        std::fprintf(stderr, "\n");
        return 2;
    }
    std::vector<fs::path> inputs;
    for (int i = 2; i < argc; ++i) {
        fs::path p(argv[i]);
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            for (const auto& e : fs::recursive_directory_iterator(p))
                if (e.is_regular_file()) inputs.push_back(e.path());
        } else if (fs::is_regular_file(p, ec)) {
            inputs.push_back(p);
        } else {
            std::fprintf(stderr, "no such input: %s\n", argv[i]);
            return 2;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s %s file-or-folder...\n", argv[0], argv[1]);
        return 2;
    }
    for (const auto& p : inputs) {
        std::ifstream in(p, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "cannot read %s\n", p.c_str());
            return 2;
        }
        std::fprintf(stderr, "%s\n", p.c_str());
        target->run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::fprintf(stderr, "%zu inputs replayed\n", inputs.size());
    return 0;
}
