#pragma once
// Privacy grants of the simulated Mac: which of the user's grants this application holds
// (Accessibility trust, Input Monitoring, camera, microphone, ...), and the system prompt
// that asks the user for one. Engines ask through the interface; tests and the demo desk set
// the answers on the simulated implementation.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

namespace platform::permissions {

enum class Grant {
    accessibility,        // the accessibility trust check: control other apps, post events
    inputMonitoring,      // listen to the keyboard and mouse
    microphone,
    camera,
    systemAudioRecording, // capture other apps' sound
    pasteboard,           // read the pasteboard without asking each time
};

enum class GrantState {
    notDetermined, // never asked
    denied,
    granted,
    restricted,    // held back by policy; asking changes nothing
};

std::string_view name(Grant grant);
std::string_view name(GrantState state);

class Permissions {
  public:
    virtual ~Permissions() = default;
    virtual GrantState state(Grant grant) const = 0;
    // Asks the user (a prompt) when the grant was never decided; returns the state afterwards.
    virtual GrantState request(Grant grant) = 0;

    bool isGranted(Grant grant) const { return state(grant) == GrantState::granted; }
    // The accessibility trust check.
    bool isProcessTrusted() const { return isGranted(Grant::accessibility); }
};

// Every grant starts undecided; a prompt answers what setPromptAnswer() said (denied unless
// told otherwise). Thread-safe.
class SimulatedPermissions final : public Permissions {
  public:
    static std::shared_ptr<SimulatedPermissions> make();

    GrantState state(Grant grant) const override;
    GrantState request(Grant grant) override;

    // What the user did in System Settings.
    void set(Grant grant, GrantState state);
    // How the user answers the next prompts for `grant`.
    void setPromptAnswer(Grant grant, GrantState answer);
    // How many prompts were shown for `grant`.
    std::size_t promptCount(Grant grant) const;

  private:
    SimulatedPermissions() = default;
    mutable std::mutex lock_;
    std::map<Grant, GrantState> states_;
    std::map<Grant, GrantState> answers_;
    std::map<Grant, std::size_t> prompts_;
};

// The process's permission service (a simulated one unless another was installed).
std::shared_ptr<Permissions> permissions();
// Installs `service` for the process; nullptr restores a fresh simulated one. Returns the previous.
std::shared_ptr<Permissions> installPermissions(std::shared_ptr<Permissions> service);

} // namespace platform::permissions
