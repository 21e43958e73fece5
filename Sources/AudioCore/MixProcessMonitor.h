#pragma once
// Watches the audio server's process objects and the workspace's running applications and
// tells its owner the grouped app list whenever it changes. Every pass runs on the owner's
// serial queue; triggers (process list, running output of each process, app launch and
// termination, a 1 s poll) hold the monitor weakly.

#include "AudioCore/MixApps.h"
#include "Platform/Audio/AudioHardware.h"
#include "Platform/Workspace/Workspace.h"
#include "Runtime/Executor.h"
#include "Runtime/Published.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace audiocore {

class MixProcessMonitor : public std::enable_shared_from_this<MixProcessMonitor> {
  public:
    using Changed = std::function<void(const std::vector<MixApp>&)>;

    // Call on `queue`. Installs the triggers; reads nothing yet (the owner calls refresh()).
    static std::shared_ptr<MixProcessMonitor> make(std::shared_ptr<runtime::Executor> queue, Changed changed,
                                                   std::shared_ptr<platform::audio::AudioHardware> hardware,
                                                   std::shared_ptr<platform::workspace::Workspace> workspace);
    ~MixProcessMonitor();

    void refresh();
    void stop();
    // A serial section of the owner's (its work queue's) that every pass and stop() also takes,
    // for owners whose work runs partly outside the queue. Set before the first pass; once
    // stopped the monitor forgets it and never takes it again, so the owner may go first.
    void setSection(std::recursive_mutex* section) { section_ = section; }

    // The ancestor chain of a pid: parents nearest first (never 0 or 1), then the process
    // responsible for it and that one's parents, each pid once.
    static std::vector<std::int32_t> ancestors(std::int32_t pid, const platform::workspace::Workspace& ws,
                                               bool responsibleLookup = true);

    const std::set<std::uint32_t>& observedIDs() const { return observedIDs_; }

  private:
    struct Tag {};

  public:
    MixProcessMonitor(Tag, std::shared_ptr<runtime::Executor> queue, Changed changed,
                      std::shared_ptr<platform::audio::AudioHardware> hardware,
                      std::shared_ptr<platform::workspace::Workspace> workspace);

  private:
    void install();
    std::optional<MixProcess> process(std::uint32_t objectID, const std::vector<MixRunningApp>& apps,
                                      std::int32_t ownPID);
    platform::audio::PropertyListener listener();

    std::shared_ptr<runtime::Executor> queue_;
    Changed changed_;
    std::shared_ptr<platform::audio::AudioHardware> hw_;
    std::shared_ptr<platform::workspace::Workspace> workspace_;
    std::set<std::uint32_t> observedIDs_;
    std::map<std::uint32_t, platform::audio::ListenerID> registrations_;
    std::vector<runtime::Subscription> applications_;
    std::optional<std::vector<MixApp>> last_;
    MixPlaybackHistory playback_;
    std::atomic<bool> listening_{true};
    runtime::CancelHandle poller_;
    std::optional<platform::audio::ListenerID> listListener_;
    platform::audio::PropertyListener listener_;
    std::recursive_mutex* section_ = nullptr;
};

} // namespace audiocore
