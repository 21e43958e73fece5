#pragma once
// adb for the TV companion: one the person installed on this Mac (PATH, the SDK variables, the
// usual install places), else our own copy in the data folder, trusted only while its code
// signature meets the vendor's requirement. When there is none, the vendor's platform-tools
// archive is fetched, checked (size and SHA-1, https on the vendor's host), unpacked by ditto
// into a private working folder and its adb installed as our own copy.
//
// A fetch holds its working folder (`<data folder>/TV/<UUID>/`) locked while it runs; a folder
// of that form that no fetch holds was left by one that ended without its clean-up (the app
// was killed on the way), and the launch or the next fetch removes it.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QuendalKit/TV/TVInstaller.h"

namespace platform::network {
class LANNames;
class URLSession;
} // namespace platform::network

namespace tv {

// The Mac the tools are looked for on.
struct TVToolsMac {
    std::filesystem::path root; // where the Mac's "/" is (the desk's root)
    std::map<std::string, std::string> environment;
    std::string home;                                       // the user's home folder, as a path on the Mac
    std::filesystem::path dataFolder;                       // the app's data folder
    std::filesystem::path signingRoot;                      // the root certificate the Mac trusts for code
    std::shared_ptr<platform::network::URLSession> session; // the run's; none: nothing is fetched
    std::string toolsHost = "dl.vendor-tools.test";         // the vendor's download host
    // The simulated LAN the Mac is on: its names and addresses, and the file with them that
    // the tools run here read. None: the Mac reaches loopback only.
    std::shared_ptr<const platform::network::LANNames> lan;
    std::filesystem::path lanFile;

    // A path on the Mac as a path here.
    std::filesystem::path onMac(std::string_view macPath) const;
};

struct TVPlatformTools {
    static constexpr double manifestLimit = 30, archiveLimit = 120, dittoLimit = 30, stopLimit = 5;
    static constexpr std::string_view ditto = "/usr/bin/ditto";

    // `<data folder>/TV/platform-tools/adb`.
    static std::filesystem::path ownADB(const TVToolsMac& mac);
    // The first executable adb found, else our own copy when its signature passes; none else.
    static std::optional<std::string> installedADB(const TVToolsMac& mac);
    // installedADB(), else a fresh copy fetched and installed. Throws URLFailure for a transport
    // failure, runtime::CancelledError when cancelled, the runner's errors as they are, the
    // file error when the working folder cannot be made, and TVInstallError::tools for
    // everything the vendor's side got wrong. No working folder is left behind; a failed fetch
    // keeps an earlier copy.
    static runtime::Task<std::string> getADB(TVToolsMac mac,
                                             std::shared_ptr<const quendalkit::TVProcessRunning> runner);
    // Removes the working folders under `<data folder>/TV` that no fetch holds, however deep;
    // our own copy (`platform-tools`) and anything not named as a working folder stay. Returns
    // how many went.
    static std::size_t removeLeftWorkingFolders(const std::filesystem::path& dataFolder);
    // Tells our own copy's server to stop, in the background; an adb found elsewhere is never told.
    static void stopPrivateServer(const TVToolsMac& mac, std::shared_ptr<const quendalkit::TVProcessRunning> runner);
};

} // namespace tv
