#pragma once
// A shared-setup file of keys and mouse rules made for the demo desk's Logitech keyboard and
// mouse (the MX Keys S and the MX Master 3S), as another person's Mac writes it.

#include <filesystem>
#include <fstream>

namespace shelltest {

inline std::filesystem::path writeLogiDeskFile(const std::filesystem::path& folder) {
    const auto file = folder / "Logi desk.norvane-setup";
    std::ofstream(file)
        << R"({"fileVersion":1,"madeBy":"Mira","setup":{"formatVersion":1,"title":"Logi desk",)"
           R"("line":"Mouse and keys","parts":["keys"],)"
           R"("gear":[{"role":"keyboard","model":"MX Keys S"},{"role":"mouse","model":"MX Master 3S"}],)"
           R"("requirements":{"plugins":[],"minMacOS":null,"permissions":[]},)"
           R"("settings":{"keys":{"enabled":true,"invertMouseWheel":false,"hid":[],"rules":[)"
           R"({"enabled":true,"trigger":{"type":"logi","control":195},"mods":[],"anyExtraMods":false,)"
           R"("tap":{"type":"command","id":"window.leftHalf"},"holdMs":300,)"
           R"("scope":{"mode":"everywhere","apps":[]}}]}}}})";
    return file;
}

} // namespace shelltest
