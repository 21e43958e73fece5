// ditto on the simulated Mac: unpacks a zip archive into a folder ("ditto -x -k <archive>
// <folder>"), keeping every entry inside that folder. Exit status 0 when unpacked, 1 otherwise.

#include <cstdio>
#include <string>
#include <string_view>

#include "Platform/Archive/ZipExtraction.h"

int main(int argc, char** argv) {
    if (argc != 5 || std::string_view(argv[1]) != "-x" || std::string_view(argv[2]) != "-k") {
        std::fprintf(stderr, "usage: ditto -x -k <archive> <folder>\n");
        return 1;
    }
    std::string error;
    if (!platform::archive::extractZip(argv[3], argv[4], {}, error)) {
        std::fprintf(stderr, "ditto: %s: %s\n", argv[3], error.c_str());
        return 1;
    }
    return 0;
}
