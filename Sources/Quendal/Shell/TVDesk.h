#pragma once
// The TV companion on the demo desk: the Mac's side of the tools (its disk, PATH, home and the
// code-signing root it trusts, our ditto at /usr/bin/ditto), the LAN the desk's TV is on (its
// announcement, and the name table that maps its LAN name and address to where it listens),
// and the services every add-a-TV sheet's model is made with. The web side (the tools
// vendor and the release service) is mounted by WebDesk.

#include <filesystem>
#include <memory>
#include <string>

#include "Platform/Security/CodeSigning.h"

namespace platform::network {
class LANNames;
class LocalNetwork;
class SimulatedTV;
} // namespace platform::network

namespace tv {
struct TVToolsMac;
}

namespace shell {

class Run;

struct TVDesk {
    static constexpr const char* serviceType = "_androidtvremote2._tcp";

    // The simulated Mac's code-signing root and identities, made once under its disk.
    static bool signing(const std::filesystem::path& macRoot, platform::security::CodeSigningFiles& files,
                        std::string& error);
    // Our adb stand-in, as built: what the vendor's archive carries.
    static std::filesystem::path adbTool();
    // The LAN with the desk's TV announced on it at its LAN address and host name (none
    // announced without a TV).
    static std::shared_ptr<platform::network::LocalNetwork>
    lan(const std::shared_ptr<platform::network::SimulatedTV>& tv);
    // The LAN's name table: the TV's host name and LAN address at its loopback address.
    static std::shared_ptr<const platform::network::LANNames>
    names(const std::shared_ptr<platform::network::SimulatedTV>& tv);
    // Where the Mac keeps that table for the tools it runs.
    static std::filesystem::path namesFile(const std::filesystem::path& macRoot);
    // The Mac the tools are looked for on, on the LAN `names` describes (none: loopback only);
    // puts our ditto in its /usr/bin and the table in namesFile().
    static tv::TVToolsMac mac(const std::filesystem::path& macRoot, const std::filesystem::path& dataDirectory,
                              std::shared_ptr<const platform::network::LANNames> names = nullptr);
    // Every add-a-TV sheet of `run` works on the demo desk.
    static void installSheetServices(Run& run);
};

} // namespace shell
