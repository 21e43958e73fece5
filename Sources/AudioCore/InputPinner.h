#pragma once
// Input pinning: whenever the device list or the default input changes, the first preferred
// microphone that is connected with input channels is made the default input again. At most
// four corrections are made within any five seconds; the fifth one needed starts a pause of
// twenty seconds instead.
//
// Reconciliations and status callbacks run on the queue "gg.varn.quendal.pinner". Queued work
// and the device-change subscription hold the pinner weakly, so releasing it ends its work.

#include "AudioCore/AudioSystem.h"
#include "AudioCore/InputPinPolicy.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {
class Executor;
}

namespace audiocore {

struct InputPinDecision {
    std::optional<std::string> uid; // set(uid:) when present, else leave

    static InputPinDecision leave() { return {}; }
    static InputPinDecision set(std::string uid) { return {std::move(uid)}; }
    bool isLeave() const { return !uid; }
    bool operator==(const InputPinDecision&) const = default;
};

namespace InputPinLogic {
// The first preferred UID that belongs to a device with input channels: set it unless it is
// already the current default. Leave when pinning is off or no preferred device qualifies.
InputPinDecision decide(const InputPinPolicy& policy, const std::vector<AudioDeviceInfo>& devices,
                        const std::optional<std::string>& currentUID);
} // namespace InputPinLogic

class InputPinner : public std::enable_shared_from_this<InputPinner> {
  public:
    static constexpr std::string_view queueLabel = "gg.varn.quendal.pinner";
    static constexpr int maxCorrections = 4;        // within the window below
    static constexpr double correctionWindow = 5.0; // seconds
    static constexpr double backoffSeconds = 20.0;

    struct Status {
        std::optional<std::string> activeUID; // the default input, read after any correction
        bool preferredConnected = false;
        bool backedOff = false;
        int corrections = 0; // attempted since this pinner was made
        bool operator==(const Status&) const = default;
    };
    using StatusHandler = std::function<void(const Status&)>;
    // Seconds since 2001; by default the runtime's clock at the time of the call.
    using DateSource = std::function<double()>;

    static std::shared_ptr<InputPinner> make(std::shared_ptr<AudioSystem> system, DateSource clock = {});
    ~InputPinner();

    // Stores the policy, subscribes to device changes when not subscribed, queues a reconciliation.
    void start(const InputPinPolicy& policy);
    void update(const InputPinPolicy& policy) { start(policy); }
    // Ends the subscription. The policy, the correction history and the default input stay.
    void stop();

    void setOnStatus(StatusHandler handler);
    StatusHandler onStatus() const;

  private:
    struct Tag {};

  public:
    InputPinner(Tag, std::shared_ptr<AudioSystem> system, DateSource clock);

  private:
    void queueReconcile();
    void reconcile();

    std::shared_ptr<AudioSystem> system_;
    DateSource clock_;
    mutable std::mutex lock_; // guards everything below but work_
    InputPinPolicy policy_;
    CancelAction cancel_;
    std::vector<double> recent_;
    std::optional<double> backoffUntil_;
    int corrections_ = 0;
    std::shared_ptr<runtime::Executor> work_;
    StatusHandler onStatus_;
};

} // namespace audiocore
