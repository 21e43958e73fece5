#pragma once
// The TV companion on the demo desk: the Mac's side of the tools (its disk, PATH, home and the
// code-signing root it trusts, our ditto at /usr/bin/ditto), the LAN the desk's TV is announced
// on, and the services every add-a-TV sheet's model is made with. The web side (the tools
// vendor and the release service) is mounted by WebDesk.

#include <filesystem>
#include <memory>
#include <string>

#include "Platform/Security/CodeSigning.h"

namespace platform::network {
class LocalNetwork;
class SimulatedTV;
}  // namespace platform::network

namespace tv {
struct TVToolsMac;
}

namespace shell {

struct TVDesk {
    static constexpr const char* serviceType = "_androidtvremote2._tcp";

    // The simulated Mac's code-signing root and identities, made once under its disk.
    static bool signing(const std::filesystem::path& macRoot, platform::security::CodeSigningFiles& files, std::string& error);
    // Our adb stand-in, as built: what the vendor's archive carries.
    static std::filesystem::path adbTool();
    // The LAN with the desk's TV announced on it (none announced without a TV).
    static std::shared_ptr<platform::network::LocalNetwork> lan(const std::shared_ptr<platform::network::SimulatedTV>& tv);
    // The Mac the tools are looked for on; puts our ditto in its /usr/bin.
    static tv::TVToolsMac mac(const std::filesystem::path& macRoot, const std::filesystem::path& dataDirectory);
    // Every add-a-TV sheet from now on works on the demo desk.
    static void installSheetServices();
};

}  // namespace shell
