/*
 * Keeps a tone stream running on each connected output device whose settings are enabled. apply()
 * stores the settings, and it and later device changes post passes to one serial queue, where
 * reconcile() first drops streams that no longer fit, then starts those that are absent, then
 * reports. stop() raises generation_, and a pass carrying an older number gives up at its next
 * check. Streams are started and destroyed outside lock_, which is why a pass checks the
 * generation each time it takes the lock again.
 */
#include "AudioCore/KeepAliveEngine.h"

#include "Runtime/Executor.h"
#include "Runtime/Runtime.h"
#include "Support/Required.h"

namespace audiocore {

namespace pa = platform::audio;

std::shared_ptr<KeepAliveEngine> KeepAliveEngine::make(std::shared_ptr<AudioSystem> system,
                                                       std::shared_ptr<pa::AudioHardware> hardware) {
    support::requireService(hardware, "KeepAliveEngine", "audio hardware");
    return std::make_shared<KeepAliveEngine>(Tag{}, std::move(system), std::move(hardware));
}

KeepAliveEngine::KeepAliveEngine(Tag, std::shared_ptr<AudioSystem> system, std::shared_ptr<pa::AudioHardware> hw)
    : system_(std::move(system)), hardware_(std::move(hw)), work_(runtime::makeSerialQueue(std::string(queueLabel))) {}

KeepAliveEngine::~KeepAliveEngine() {
    // Streams stop as they are released; the subscription ends with the engine.
    if (cancel_) cancel_();
}

void KeepAliveEngine::setOnStatus(StatusHandler handler) {
    std::lock_guard g(lock_);
    onStatus_ = std::move(handler);
}

KeepAliveEngine::StatusHandler KeepAliveEngine::onStatus() const {
    std::lock_guard g(lock_);
    return onStatus_;
}

void KeepAliveEngine::apply(const std::map<std::string, KeepAliveSettings>& settings) {
    bool subscribed;
    std::uint64_t generation;
    {
        std::lock_guard g(lock_);
        // The new map replaces the old one whole, so a device left out of it loses its stream in
        // the next pass.
        settings_.clear();
        for (auto& [uid, s] : settings) settings_.emplace(uid, s.clamped());
        subscribed = static_cast<bool>(cancel_);
        generation = generation_;
    }
    if (!subscribed) {
        // The callback keeps the generation it was subscribed under, so a notification that
        // arrives after stop() queues a pass that does nothing.
        auto cancel = system_->observe([weak = weak_from_this(), generation] {
            if (auto self = weak.lock()) self->queueReconcile(generation);
        });
        CancelAction extra;
        {
            std::lock_guard g(lock_);
            // Both conditions can change while observe() runs without the lock. Storing the
            // subscription after a stop() would leave the engine subscribed although it was told
            // to end.
            if (cancel_ || generation_ != generation)
                extra = std::move(cancel); // subscribed meanwhile, or stopped meanwhile
            else cancel_ = std::move(cancel);
        }
        if (extra) extra();
    }
    queueReconcile(generation);
}

void KeepAliveEngine::stop() {
    std::map<std::string, std::unique_ptr<ToneStream>> taken;
    {
        std::lock_guard g(lock_);
        if (cancel_) {
            cancel_();
            cancel_ = nullptr;
        }
        // Moves the streams out under the lock so that their destruction can wait until it is
        // released.
        taken.swap(streams_);
        applied_.clear();
        settings_.clear();
        // Passes already queued or running hold the old number and drop out when they compare it;
        // a later apply() picks up the new one.
        ++generation_;
    }
    taken.clear(); // each stream stops and destroys its procedure, outside the lock
}

std::int64_t KeepAliveEngine::callbackCount(const std::string& uid) const {
    std::lock_guard g(lock_);
    auto it = streams_.find(uid);
    return it == streams_.end() ? 0 : it->second->callbacks();
}

void KeepAliveEngine::queueReconcile(std::uint64_t generation) {
    work_->post([weak = weak_from_this(), generation] {
        if (auto self = weak.lock()) self->reconcile(generation);
    });
}

void KeepAliveEngine::reconcile(std::uint64_t generation) {
    std::map<std::string, KeepAliveSettings> wanted;
    {
        std::lock_guard g(lock_);
        if (generation != generation_) return; // queued before a stop
        for (auto& [uid, s] : settings_)
            if (s.enabled) wanted.emplace(uid, s);
    }

    // Read without the lock, hence the second generation check before streams_ is touched.
    std::map<std::string, AudioDeviceInfo> outputs;
    for (auto& d : system_->devices())
        if (d.hasOutput()) outputs.emplace(d.uid, d);

    std::vector<std::unique_ptr<ToneStream>> doomed;
    {
        std::lock_guard g(lock_);
        if (generation != generation_) return;
        for (auto it = streams_.begin(); it != streams_.end();) {
            const std::string& uid = it->first;
            auto want = wanted.find(uid);
            auto device = outputs.find(uid);
            auto appliedIt = applied_.find(uid);
            // A stream stays only if its device is still wanted and present, its settings equal
            // those it was started with, and the device object is the same. Changed settings
            // therefore mean a new stream, not an adjusted one.
            bool keep = want != wanted.end() && device != outputs.end() && appliedIt != applied_.end() &&
                        appliedIt->second == want->second &&
                        // unplugged and plugged back before this pass: the old device object is gone
                        device->second.objectID == it->second->deviceID();
            if (keep) {
                ++it;
                continue;
            }
            // `uid` refers to the key inside streams_, so this has to come before the entry itself
            // is erased.
            applied_.erase(uid);
            doomed.push_back(std::move(it->second));
            it = streams_.erase(it);
        }
    }
    // Done before the loop below, so the old stream on a device has ended before its replacement
    // starts.
    doomed.clear(); // stops and destroys each procedure, without the lock

    for (auto& [uid, s] : wanted) {
        {
            std::lock_guard g(lock_);
            if (generation != generation_) return;
            // A stream still listed passed the checks above and is left running.
            if (streams_.count(uid)) continue;
        }
        auto device = outputs.find(uid);
        if (device == outputs.end()) {
            std::lock_guard g(lock_);
            // An absent device is not an error: it is reported as not running, and a message from
            // an earlier failed start is cleared.
            errors_.erase(uid);
            continue;
        }
        auto stream = std::make_unique<ToneStream>(uid, device->second.objectID, s, hardware_);
        auto started = stream->start();
        // Declared outside the locked block so that a stream moved into it is destroyed after the
        // lock is released.
        std::unique_ptr<ToneStream> late;
        {
            std::lock_guard g(lock_);
            if (generation != generation_) {
                late = std::move(stream); // stopped while this one was starting
            } else if (started) {
                streams_[uid] = std::move(stream);
                applied_[uid] = s;
                errors_.erase(uid);
            } else {
                // The failed stream is not stored and ends with this iteration, so the next pass
                // tries the device again.
                errors_[uid] = started.error().text();
            }
        }
        if (late) return; // released here, which stops it again
    }

    std::vector<DeviceStatus> list;
    StatusHandler handler;
    {
        std::lock_guard g(lock_);
        if (generation != generation_) return;
        // One entry for each enabled device, in UID order, connected or not; disabled devices are
        // left out.
        for (auto& [uid, s] : wanted) {
            DeviceStatus st{uid, streams_.count(uid) > 0, std::nullopt};
            if (auto e = errors_.find(uid); e != errors_.end()) st.error = e->second;
            list.push_back(std::move(st));
        }
        handler = onStatus_;
    }
    // Called on a copy without the lock, so the handler may call back into the engine, for example
    // callbackCount().
    if (handler) handler(list);
}

} // namespace audiocore
