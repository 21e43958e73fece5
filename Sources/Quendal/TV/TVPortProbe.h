#pragma once
// Whether a TV takes TCP connections on the adb port: one fresh connection per question,
// answered true when it is ready, false when it fails or is cancelled, and false when it is
// neither within 2 s (a refused connection waits). Only loopback and the hosts the simulated
// LAN maps are dialled. Runs on the main queue.

#include <memory>

#include "QuendalKit/TV/TVAddress.h"

namespace platform::network {
class LANNames;
}

namespace tv {

class TVPortProbe final : public quendalkit::TVPortProbing {
  public:
    static constexpr double deadline = 2; // seconds

    // `lan`: the simulated LAN's names and addresses; none: loopback only.
    explicit TVPortProbe(std::shared_ptr<const platform::network::LANNames> lan = nullptr) : lan_(std::move(lan)) {}
    runtime::Task<bool> isOpen(quendalkit::TVAddress address) const override;

  private:
    std::shared_ptr<const platform::network::LANNames> lan_;
};

} // namespace tv
