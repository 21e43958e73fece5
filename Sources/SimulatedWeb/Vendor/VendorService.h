#pragma once
// The tools vendor, as the simulated web serves it on the vendor's download host: the SDK
// repository manifest (repository2-3.xml, in the vendor's layout) naming one platform-tools
// archive per system, and the macOS archive itself: a real zip of our adb stand-in, signed by
// the simulated Mac's vendor identity, made once in the web's folder. Faults, for the tests and
// the desk: an archive tampered with on the way, an unsigned tool, an entry leading out of the
// folder, a wrong digest or a wrong size in the manifest.

#include <atomic>
#include <filesystem>
#include <string>

#include "Platform/Security/CodeSigning.h"
#include "SimulatedWeb/Server/Web.h"

namespace simweb::vendor {

inline constexpr const char* kArchiveFile = "platform-tools_r35.0.2-darwin.zip";

class VendorService {
  public:
    enum class Fault { none, tamperedArchive, unsignedTool, zipSlip, wrongDigest, wrongSize };

    struct Options {
        std::filesystem::path adbExecutable;        // the tool put in the archive as platform-tools/adb
        platform::security::SigningIdentity signer; // who signs it
        std::string host = "dl.vendor-tools.test";  // the download host it serves
    };

    // Makes the archives where missing (the web's folder, "Vendor", 0700) and mounts the routes.
    // Throws std::runtime_error when they cannot be made.
    VendorService(Web& web, Options options);

    void setFault(Fault fault);
    Fault fault() const;
    // What is served now.
    std::string manifest() const;
    std::string archive() const;

  private:
    struct Archives {
        std::string good, unsignedTool, zipSlip;
    };
    Archives archives_;
    std::atomic<Fault> fault_{Fault::none}; // set by the test, read by the server's threads
};

} // namespace simweb::vendor
