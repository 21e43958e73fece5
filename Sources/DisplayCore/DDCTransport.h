#pragma once
// What the display controller scans, reads and writes through. Called only from the
// controller's worker queue.

#include "DisplayCore/Control.h"
#include "DisplayCore/DDCFailure.h"
#include "DisplayCore/DisplayIdentity.h"

#include <string>
#include <vector>

namespace displaycore {

class DDCTransport {
  public:
    virtual ~DDCTransport() = default;
    virtual TransportKind kind() const = 0;
    // The online displays in the platform's order. Never fails.
    virtual std::vector<DisplayDescriptor> scan() = 0;
    virtual DDCResult<ControlValue> read(Control control, const std::string& uuid) = 0;
    virtual DDCResult<void> write(Control control, std::int64_t value, const std::string& uuid) = 0;
};

} // namespace displaycore
