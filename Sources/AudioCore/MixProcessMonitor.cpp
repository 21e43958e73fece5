/*
 * Listens for changes to the process list and to each process's running output, and on each
 * trigger reads the whole state again instead of applying a difference. make() builds the monitor
 * and then installs the triggers; refresh() brings the per-process listeners in line with the
 * list, reads each process, groups them, and calls back only when the result differs from the last
 * one. The listening_ flag gates all passes: once stop() clears it, a pass still waiting in the
 * queue returns without touching the hardware.
 */
#include "AudioCore/MixProcessMonitor.h"

#include "Runtime/Runtime.h"

#include <algorithm>

namespace audiocore {

namespace pa = platform::audio;
namespace ws = platform::workspace;

namespace {
pa::PropertyAddress globalAddress(pa::Selector s) { return {s, pa::scope::global, pa::element::main}; }
} // namespace

std::shared_ptr<MixProcessMonitor> MixProcessMonitor::make(std::shared_ptr<runtime::Executor> queue, Changed changed,
                                                           std::shared_ptr<pa::AudioHardware> hardware,
                                                           std::shared_ptr<ws::Workspace> workspace) {
    auto m = std::make_shared<MixProcessMonitor>(Tag{}, std::move(queue), std::move(changed), std::move(hardware),
                                                 std::move(workspace));
    // Kept out of the constructor because weak_from_this() yields an empty pointer until a
    // shared_ptr owns the object; triggers installed earlier would never reach it.
    m->install();
    return m;
}

MixProcessMonitor::MixProcessMonitor(Tag, std::shared_ptr<runtime::Executor> queue, Changed changed,
                                     std::shared_ptr<pa::AudioHardware> hardware,
                                     std::shared_ptr<ws::Workspace> workspace)
    : queue_(std::move(queue)), changed_(std::move(changed)), hw_(std::move(hardware)),
      workspace_(std::move(workspace)) {}

MixProcessMonitor::~MixProcessMonitor() { stop(); }

// Built once and reused for each registration. It captures a weak pointer because the monitor
// stores the callable itself, and a strong one would keep the monitor alive for good.
pa::PropertyListener MixProcessMonitor::listener() {
    if (!listener_) {
        std::weak_ptr<MixProcessMonitor> weak = weak_from_this();
        listener_ = [weak](std::span<const pa::PropertyAddress>) {
            if (auto self = weak.lock()) self->refresh();
        };
    }
    return listener_;
}

void MixProcessMonitor::install() {
    std::weak_ptr<MixProcessMonitor> weak = weak_from_this();
    // If this registration fails, listListener_ stays empty and the poll below still picks up new
    // processes.
    if (auto id =
            hw_->addPropertyListener(pa::kSystemObject, globalAddress(pa::sel::processObjectList), queue_, listener()))
        listListener_ = *id;
    auto schedule = [weak, queue = queue_](const ws::RunningApp&) {
        // Posted instead of run in place, so the pass runs on the owner's queue whichever thread
        // delivers the workspace event.
        queue->post([weak] {
            if (auto self = weak.lock()) self->refresh();
        });
    };
    applications_.push_back(workspace_->didLaunch.connect(schedule));
    applications_.push_back(workspace_->didTerminate.connect(schedule));
    auto& q = *queue_;
    poller_ = runtime::repeatEvery(q, runtime::seconds(1.0), [weak] {
        if (auto self = weak.lock()) self->refresh();
    });
}

void MixProcessMonitor::stop() {
    // Stopped already: the owner's section may be gone with its owner (a monitor kept alive a
    // little longer by a pass in flight ends after the engine that made it).
    if (!listening_) return;
    std::unique_lock<std::recursive_mutex> guard;
    if (section_) guard = std::unique_lock(*section_);
    // Tested again under the lock, since another thread may have finished stopping while this one
    // waited for the section.
    if (!listening_) return;
    listening_ = false;
    poller_.cancel();
    poller_ = {};
    if (listListener_)
        hw_->removePropertyListener(pa::kSystemObject, globalAddress(pa::sel::processObjectList), *listListener_);
    listListener_.reset();
    for (auto& [object, id] : registrations_)
        hw_->removePropertyListener(object, globalAddress(pa::sel::processIsRunningOutput), id);
    registrations_.clear();
    observedIDs_.clear();
    applications_.clear();
    // The guard keeps its own pointer to the mutex, so clearing the member here does not prevent
    // the unlock on return.
    section_ = nullptr;
}

// The seen set keeps pids unique across both walks and ends a walk that loops. If 50 has parent
// 40, 40 has parent 1, and the process responsible for 50 is 30 with parent 40, the chain is 40,
// 30: the second walk stops on reaching 40 again.
std::vector<std::int32_t> MixProcessMonitor::ancestors(std::int32_t pid, const ws::Workspace& w,
                                                       bool responsibleLookup) {
    std::set<std::int32_t> seen{pid};
    std::vector<std::int32_t> chain;
    for (auto info = w.processInfo(pid); info;) {
        std::int32_t q = info->parent;
        if (q < 2 || seen.count(q)) break;
        chain.push_back(q);
        seen.insert(q);
        info = w.processInfo(q);
    }
    if (!responsibleLookup) return chain;
    auto responsible = w.responsibleProcess(pid);
    if (!responsible) return chain;
    std::int32_t r = *responsible;
    if (r > 1) {
        while (true) {
            if (seen.count(r)) break;
            chain.push_back(r);
            seen.insert(r);
            auto info = w.processInfo(r);
            if (!info) break;
            r = info->parent;
            if (r < 2) break;
        }
    }
    return chain;
}

std::optional<MixProcess> MixProcessMonitor::process(std::uint32_t objectID, const std::vector<MixRunningApp>& apps,
                                                     std::int32_t ownPID) {
    auto pid = hw_->readUInt32(objectID, globalAddress(pa::sel::processPID));
    // The object may have vanished since the list was read; without a pid it is skipped for this
    // pass.
    if (!pid) return std::nullopt;
    auto p = static_cast<std::int32_t>(*pid);
    if (p < 1 || p == ownPID) return std::nullopt;
    MixProcess out;
    out.objectID = objectID;
    out.pid = p;
    std::optional<std::string> bundle;
    if (auto t = hw_->readText(objectID, globalAddress(pa::sel::processBundleID)); t && *t) bundle = **t;
    auto running = hw_->readUInt32(objectID, globalAddress(pa::sel::processIsRunningOutput));
    // A failed read counts as not playing.
    out.isPlaying = running && *running == 1;
    out.ancestors = ancestors(p, *workspace_);
    const MixRunningApp* app = nullptr;
    for (auto& a : apps)
        if (a.pid == p) {
            app = &a;
            break;
        }
    // The identifier reported by the audio server wins; the workspace's is used only when the pid
    // itself is a listed app. Name and URL follow that same pid match, so a helper has neither.
    out.bundleID = bundle ? bundle : (app ? std::optional<std::string>(app->id) : std::nullopt);
    if (app) {
        out.name = app->name;
        out.bundleURL = app->url;
    }
    return out;
}

void MixProcessMonitor::refresh() {
    if (!listening_) return;
    std::unique_lock<std::recursive_mutex> guard;
    if (section_) guard = std::unique_lock(*section_);
    if (!listening_) return;
    auto address = globalAddress(pa::sel::processObjectList);
    auto size = hw_->propertyDataSize(pa::kSystemObject, address);
    // A failed read ends the pass with listeners and last list untouched. A size of 0 is a valid
    // answer instead: it continues with no ids, which removes all per-process listeners.
    if (!size) return;
    std::set<std::uint32_t> ids;
    if (*size > 0) {
        auto list = hw_->readObjectList(pa::kSystemObject, address);
        if (!list) return;
        ids.insert(list->begin(), list->end());
    }
    auto runningOutput = globalAddress(pa::sel::processIsRunningOutput);
    for (auto it = registrations_.begin(); it != registrations_.end();) {
        if (ids.count(it->first)) {
            ++it;
            continue;
        }
        hw_->removePropertyListener(it->first, runningOutput, it->second);
        observedIDs_.erase(it->first);
        it = registrations_.erase(it);
    }
    for (auto id : ids) {
        if (observedIDs_.count(id)) continue;
        if (auto reg = hw_->addPropertyListener(id, runningOutput, queue_, listener())) {
            // Recorded only on success, so a process whose registration failed is tried again on
            // the next pass.
            observedIDs_.insert(id);
            registrations_[id] = *reg;
        }
    }

    std::vector<MixRunningApp> apps;
    for (auto& a : workspace_->runningApplications()) {
        // Apps that are not regular are left out here, so their processes are attributed through
        // an ancestor or the unowned rules.
        if (a.terminated || a.activationPolicy != ws::ActivationPolicy::regular || !a.bundleIdentifier) continue;
        apps.push_back({a.pid, *a.bundleIdentifier, a.localizedName.value_or(*a.bundleIdentifier), a.bundleURL});
    }
    const std::int32_t ownPID = workspace_->ownPID();
    std::vector<MixProcess> processes;
    for (auto id : ids)
        if (auto p = process(id, apps, ownPID)) processes.push_back(std::move(*p));
    auto grouped = playback_.update(groupMixProcesses(processes, apps, ownPID));
    // last_ starts empty, so the first completed pass reports even an empty list.
    if (last_ && *last_ == grouped) return;
    // Stored before the callback, which runs with the section still held; a refresh() made from
    // inside it then compares against the new list and does not report the same one twice.
    last_ = grouped;
    if (changed_) changed_(grouped);
}

} // namespace audiocore
