#pragma once
// The application's bundle on the simulated Mac's disk (<disk>/Applications/Norvane.app): its
// Contents/Info.plist with the identifier, version and build, and Contents/MacOS/Norvane, this
// machine's program. The Mac's /usr/bin/open starts the app from it, and the desk puts a newer
// build in place there; the app reads its version and build from it at start.

#include <filesystem>
#include <optional>
#include <string>

#include "Platform/System/MainBundle.h"

namespace shell {

struct AppBundle {
    static constexpr const char* executableName = "Norvane";

    // The bundle folder on this machine for the Mac path `bundle.path`.
    static std::filesystem::path folder(const std::filesystem::path& macRoot,
                                        const platform::system::MainBundle& bundle);
    // Writes the bundle (information list and program link); false when it cannot.
    static bool place(const std::filesystem::path& macRoot, const platform::system::MainBundle& bundle,
                      const std::filesystem::path& program);
    // The bundle at `macPath` as its information list says; none when it cannot be read.
    static std::optional<platform::system::MainBundle> read(const std::filesystem::path& macRoot,
                                                            const std::string& macPath);
    // At start: the bundle on the disk when there is one (its version and build become the
    // process's), else the running one is placed there. The program link always names `program`.
    static platform::system::MainBundle useOnDisk(const std::filesystem::path& macRoot,
                                                  const std::filesystem::path& program);
    // Puts the next build in place (build + 1, the same program); the new build, or none when
    // the bundle cannot be read or written.
    static std::optional<std::string> placeNewerBuild(const std::filesystem::path& macRoot);
};

} // namespace shell
