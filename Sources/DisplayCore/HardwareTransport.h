#pragma once
// The transport over the DDC/CI wire layer: its status codes become failures. No lock: the
// controller's worker queue serialises it (and with it the wire layer).

#include "CDDC/CDDC.h"
#include "DisplayCore/DDCTransport.h"

#include <atomic>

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

    std::uint32_t readWaitMicros() const { return readWaitMicros_.load(); }
    void setReadWaitMicros(std::uint32_t micros) { readWaitMicros_.store(micros); }
    std::int64_t readAttempts() const { return readAttempts_.load(); }
    void setReadAttempts(std::int64_t attempts) { readAttempts_.store(attempts); }

  private:
    std::atomic<std::uint32_t> readWaitMicros_;
    std::atomic<std::int64_t> readAttempts_;
};

} // namespace displaycore
