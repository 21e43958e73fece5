#pragma once
// An in-memory transport: displays, values and failures set from outside, a write log and a
// read count. Its owner may inspect and change it from any thread while the controller works.

#include "DisplayCore/DDCTransport.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace displaycore {

class FakeTransport final : public DDCTransport {
  public:
    struct WriteRecord {
        std::string uuid;
        Control control;
        std::int64_t value = 0;
        bool operator==(const WriteRecord&) const = default;
    };

    explicit FakeTransport(std::vector<DisplayDescriptor> displays = {});

    TransportKind kind() const override { return TransportKind::fake; }
    std::vector<DisplayDescriptor> scan() override;
    DDCResult<ControlValue> read(Control control, const std::string& uuid) override;
    DDCResult<void> write(Control control, std::int64_t value, const std::string& uuid) override;

    void setDisplays(std::vector<DisplayDescriptor> displays);
    void setValue(ControlValue value, Control control, const std::string& uuid);
    std::optional<std::int64_t> currentValue(Control control, const std::string& uuid) const;
    void failReads(Control control, std::optional<DDCFailure> failure);
    void failWrites(Control control, std::optional<DDCFailure> failure);
    std::vector<WriteRecord> writes() const;
    std::int64_t readCount() const;

    // Run at the start of every read and write, outside the lock (so it may call the fake).
    void setBeforeOperation(std::function<void()> action);
    void setIgnoreWrites(bool ignore);
    bool ignoreWrites() const;
    // Written values of the control are rounded toward zero to a multiple of the step. Steps
    // of zero or less are ignored.
    void setStep(Control control, std::optional<std::int64_t> step);

    // Two sample displays for the fake-display mode: the built-in panel and an external
    // monitor with the catalogue controls.
    static std::vector<DisplayDescriptor> sampleDisplays();
    void loadSampleValues();

  private:
    const DisplayDescriptor* findLocked(const std::string& uuid) const;

    mutable std::mutex lock_;
    std::vector<DisplayDescriptor> displays_;
    std::map<std::string, std::map<Control, ControlValue>> values_;
    std::map<Control, DDCFailure> readFailures_;
    std::map<Control, DDCFailure> writeFailures_;
    std::vector<WriteRecord> writes_;
    std::int64_t reads_ = 0;
    std::function<void()> beforeOperation_;
    bool ignoreWrites_ = false;
    std::map<Control, std::int64_t> step_;
};

} // namespace displaycore
