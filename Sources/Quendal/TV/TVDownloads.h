#pragma once
// The companion app's release document from our own web service, and the download of the
// package it names. The package goes into a private folder of its own (mkdtemp) as an
// owner-only file made afresh; the download stops as soon as it passes the release's size (or
// the largest package accepted when none is published) and leaves nothing behind when it fails.

#include <filesystem>
#include <memory>
#include <string>

#include "QuendalKit/TV/TVInstaller.h"

namespace platform::network {
class URLSession;
}

namespace tv {

class TVDownloads final : public quendalkit::TVInstallNetwork {
  public:
    static constexpr double releaseLimit = 15; // seconds without progress
    static constexpr double downloadLimit = 60;

    // `service`: the service's base address. `session`: the run's (none: nothing is fetched).
    explicit TVDownloads(std::string service, std::shared_ptr<platform::network::URLSession> session = nullptr);
    // Removes the private folders its downloads were put in (the installer removes the files).
    ~TVDownloads() override;
    TVDownloads(const TVDownloads&) = delete;
    TVDownloads& operator=(const TVDownloads&) = delete;

    // Throws platform::network::URLFailure for a transport failure (runtime::CancelledError
    // when cancelled), TVInstallError::badRelease for a reply other than 200 or a document that
    // is not a valid release of this service.
    runtime::Task<quendalkit::TVRelease> release() const override;
    // The downloaded file's path. Throws as release() for the transport; badRelease for a
    // reply other than 200; badChecksum when the package is, or is announced as, longer than
    // its limit; std::system_error when the private folder cannot be made.
    runtime::Task<std::string> download(quendalkit::TVRelease release) const override;

    const std::string& service() const { return service_; }

  private:
    struct Folders;
    std::string service_;
    std::shared_ptr<platform::network::URLSession> session_;
    std::shared_ptr<Folders> folders_;
};

} // namespace tv
