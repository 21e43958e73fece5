#pragma once
// Whether a TV takes TCP connections on the adb port: one fresh connection per question,
// answered true when it is ready, false when it fails or is cancelled, and false when it is
// neither within 2 s (a refused connection waits). Runs on the main queue.

#include "QuendalKit/TVAddress.h"

namespace tv {

class TVPortProbe final : public quendalkit::TVPortProbing {
  public:
    static constexpr double deadline = 2;  // seconds

    runtime::Task<bool> isOpen(quendalkit::TVAddress address) const override;
};

}  // namespace tv
