#pragma once
// The transport over the DDC/CI wire layer: its status codes become failures. No lock: the
// controller's worker queue serialises it (and with it the wire layer).

#include "CDDC/CDDC.h"
#include "DisplayCore/DDCTransport.h"

#include <cstdint>

namespace displaycore {

class HardwareTransport final : public DDCTransport {
  public:
    HardwareTransport(std::uint32_t readWaitMicros, std::int64_t readAttempts);

    TransportKind kind() const override { return TransportKind::hardware; }
    std::vector<DisplayDescriptor> scan() override;
    DDCResult<ControlValue> read(Control control, const std::string& uuid) override;
    DDCResult<void> write(Control control, std::int64_t value, const std::string& uuid) override;

    // A read with `attempts` instead of readAttempts.
    DDCResult<ControlValue> readRaw(std::uint8_t code, const std::string& uuid, std::int64_t attempts);
    static DDCResult<void> check(CDDCStatus status, std::int32_t ioError);

  private:
    const std::uint32_t readWaitMicros_;
    const std::int64_t readAttempts_;
};

} // namespace displaycore
