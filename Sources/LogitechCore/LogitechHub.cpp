#include "LogitechCore/LogitechHub.h"

#include "LogitechCore/HIDPPChannel.h"
#include "LogitechCore/LogitechDiscovery.h"
#include "Runtime/Runtime.h"
#include "Runtime/Task.h"
#include "Runtime/TestRuntime.h"
#include "Support/Required.h"
#include "Support/Unicode.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace logitechcore {

namespace {

class Session;

// Report bytes of the receiver's device-connection notification (HID++ 1.0, sub ID 0x41):
// 10 index 41 protocol info pid-low pid-high; bit 6 of info set means the link is down.
constexpr std::uint8_t deviceConnectionSubID = 0x41;
constexpr std::uint8_t linkNotEstablished = 0x40;

// Valid UTF-8 from device bytes; invalid sequences become U+FFFD.
std::string utf8FromDevice(const Bytes& bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string out;
    std::size_t offset = 0;
    while (offset < text.size()) support::unicode::appendUTF8(out, support::unicode::nextCodePoint(text, offset));
    return out;
}

const HIDPP::Message* asMessage(const std::optional<HIDPP::Parsed>& parsed) {
    return parsed ? std::get_if<HIDPP::Message>(&*parsed) : nullptr;
}

} // namespace

struct LogitechHub::State {
    mutable std::mutex lock; // guards running, wanted and the session pointers
    bool running = false;
    std::set<std::uint16_t> wanted;
    std::shared_ptr<Session> session;   // the running one
    std::weak_ptr<Session> lastStopped; // the one whose stop work may still be going on
    std::shared_ptr<runtime::Executor> queue;
    std::shared_ptr<platform::hid::HIDService> hid;
    // Held while a callback runs; once the hub is destroyed no callback runs again (recursive:
    // a callback may destroy the hub).
    std::recursive_mutex callbackLock;
    bool destroyed = false;
};

namespace {

// One run of the hub, from start to the end of its stop work. Everything in it happens on the
// hub's queue. Its work (scans, reapplying the wanted diversion, the stop work) runs one job at
// a time, so two of them never share a channel's transaction; reports and removal notices are
// handled as they come, also while a job waits for a reply.
class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(std::shared_ptr<LogitechHub::State> state, std::shared_ptr<runtime::Executor> queue,
            std::shared_ptr<platform::hid::HIDService> hid, LogitechHub::DevicesCallback onDevices,
            LogitechHub::ButtonCallback onButton, std::weak_ptr<Session> previous)
        : state_(std::move(state)), queue_(std::move(queue)), hid_(std::move(hid)), onDevices_(std::move(onDevices)),
          onButton_(std::move(onButton)), previous_(std::move(previous)) {}

    // On the hub queue, right after start: arms the scan timer; scanning waits for the stop
    // work of an earlier session to finish first.
    void begin() {
        scheduleTick(HubTiming::firstScan);
        if (auto previous = previous_.lock(); previous && !previous->finished_) {
            // Held strongly: a session stopped while it waits has no other owner.
            previous->whenFinished([self = shared_from_this()] { self->unblock(); });
        } else {
            unblock();
        }
        previous_.reset();
    }

    void requestReapply() { enqueue(Job::reapply); }

    void beginStop(std::function<void()> done) {
        if (done) whenFinished(std::move(done));
        if (stopping_) return;
        stopping_ = true;
        timer_.cancel();
        jobs_.clear();
        jobs_.push_back(Job::stop);
        runNext();
    }

    // Runs `fn` on the hub queue once the stop work is done (at once when it is).
    void whenFinished(std::function<void()> fn) {
        if (finished_) {
            fn();
            return;
        }
        finishWaiters_.push_back(std::move(fn));
    }

  private:
    struct Live {
        std::shared_ptr<HIDPPChannel> channel;
        std::uint8_t index = 0;
        std::uint8_t reprogFeature = 0;
        LogiDevice info;
        std::set<std::uint16_t> held;
        std::set<std::uint16_t> diverted;
        bool needsProbe = false; // the device reconnected: ask it everything again
    };

    enum class Job { scan, reapply, stop };

    // ---- jobs ----

    void enqueue(Job job) {
        if (stopping_ || finished_) return;
        if (std::find(jobs_.begin(), jobs_.end(), job) != jobs_.end()) return;
        jobs_.push_back(job);
        runNext();
    }

    void unblock() {
        blocked_ = false;
        runNext();
    }

    void runNext() {
        if (running_ || blocked_ || jobs_.empty()) return;
        Job job = jobs_.front();
        jobs_.pop_front();
        running_ = true;
        current_ = job;
        auto self = shared_from_this();
        runtime::spawn(*queue_, run(job), [self](std::expected<void, std::exception_ptr>) {
            self->running_ = false;
            self->runNext();
        });
    }

    runtime::Task<> run(Job job) {
        auto self = shared_from_this();
        switch (job) {
        case Job::scan: co_await scan(); break;
        case Job::reapply: co_await reapply(); break;
        case Job::stop: co_await stopWork(); break;
        }
    }

    void scheduleTick(runtime::Duration delay) {
        std::weak_ptr<Session> weak = weak_from_this();
        timer_ = queue_->postAfter(delay, [weak] {
            if (auto self = weak.lock()) self->tick();
        });
    }

    void tick() {
        if (stopping_ || finished_) return;
        scheduleTick(HubTiming::scanInterval);
        // The timer does not start a scan while one runs.
        if (running_ && current_ == Job::scan) return;
        enqueue(Job::scan);
    }

    // ---- requests ----

    static runtime::Task<std::optional<HIDPP::Parsed>> ask(std::shared_ptr<HIDPPChannel> channel, std::uint8_t index,
                                                           std::uint8_t feature, std::uint8_t function, Bytes params,
                                                           runtime::Duration timeout) {
        co_return co_await channel->transact(index, feature, function, std::move(params), timeout);
    }

    // The ping reply, or nothing.
    static runtime::Task<std::optional<HIDPP::Message>> ping(std::shared_ptr<HIDPPChannel> channel,
                                                             std::uint8_t index) {
        Bytes params{0x00, 0x00, 0x5A};
        auto reply = co_await ask(channel, index, 0, 1, std::move(params), HubTiming::ping);
        if (const auto* m = asMessage(reply)) co_return *m;
        co_return std::nullopt;
    }

    // The device's table index of a feature; 0 when it lacks it (or did not say).
    static runtime::Task<std::uint8_t> featureIndex(std::shared_ptr<HIDPPChannel> channel, std::uint8_t index,
                                                    std::uint16_t featureID) {
        // (Parameters are built before co_await: g++ 12 cannot take a braced list there.)
        Bytes params{static_cast<std::uint8_t>(featureID >> 8), static_cast<std::uint8_t>(featureID)};
        auto reply = co_await ask(channel, index, 0, 0, std::move(params), HubTiming::featureLookup);
        const auto* m = asMessage(reply);
        co_return m && !m->params.empty() ? m->params[0] : 0;
    }

    static std::vector<std::uint8_t> indicesFor(const LogiInterface& info) {
        if (info.transport.find("USB") != std::string::npos) return {1, 2, 3, 4, 5, 6};
        return {0xFF};
    }

    static std::string keyFor(const HIDPPChannel& channel, std::uint8_t index) {
        return std::to_string(channel.info().productID) + ":" + std::to_string(index);
    }

    // Learns a device not yet known (or one that stopped answering, or reconnected).
    runtime::Task<std::optional<Live>> probe(std::shared_ptr<HIDPPChannel> channel, std::uint8_t index,
                                             std::string key) {
        auto pong = co_await ping(channel, index);
        if (!pong || stopping_) co_return std::nullopt;
        Live record;
        record.channel = channel;
        record.index = index;
        record.info.id = key;
        record.info.name = LogitechHub::defaultName;
        record.info.protocolVersion = std::to_string(pong->params[0]) + "." + std::to_string(pong->params[1]);

        // Name: its length, then pieces from offset 0 until the length is reached.
        std::uint8_t nameFeature = co_await featureIndex(channel, index, HIDPP::FeatureID::deviceName);
        if (stopping_) co_return std::nullopt;
        if (nameFeature != 0) {
            auto lengthReply = co_await ask(channel, index, nameFeature, 0, Bytes(), HubTiming::request);
            if (stopping_) co_return std::nullopt;
            if (const auto* m = asMessage(lengthReply)) {
                const int length = m->params[0];
                Bytes collected;
                int offset = 0;
                while (offset < length) {
                    Bytes params(1, static_cast<std::uint8_t>(offset));
                    auto piece = co_await ask(channel, index, nameFeature, 1, std::move(params), HubTiming::request);
                    if (stopping_) co_return std::nullopt;
                    const auto* p = asMessage(piece);
                    if (!p) break;
                    auto end = std::find(p->params.begin(), p->params.end(), std::uint8_t{0});
                    if (end == p->params.begin()) break;
                    collected.insert(collected.end(), p->params.begin(), end);
                    offset += static_cast<int>(end - p->params.begin());
                }
                // Decoded once, so a character split across two pieces stays whole.
                if (!collected.empty()) record.info.name = utf8FromDevice(collected);
            }
        }

        // Controls.
        std::uint8_t reprog = co_await featureIndex(channel, index, HIDPP::FeatureID::reprogControlsV4);
        if (stopping_) co_return std::nullopt;
        if (reprog == 0) {
            reprog = co_await featureIndex(channel, index, HIDPP::FeatureID::reprogControls);
            if (stopping_) co_return std::nullopt;
        }
        if (reprog != 0) {
            auto countReply =
                co_await ask(channel, index, reprog, Reprog::Function::controlCount, Bytes(), HubTiming::request);
            if (stopping_) co_return std::nullopt;
            if (const auto* m = asMessage(countReply)) {
                record.reprogFeature = reprog;
                const int count = m->params[0];
                for (int i = 0; i < count; ++i) {
                    Bytes params(1, static_cast<std::uint8_t>(i));
                    auto info = co_await ask(channel, index, reprog, Reprog::Function::controlInfo, std::move(params),
                                             HubTiming::request);
                    if (stopping_) co_return std::nullopt;
                    if (const auto* c = asMessage(info))
                        if (auto control = Reprog::parseInfo(i, c->params)) record.info.controls.push_back(*control);
                }
                // A newly found device starts with none of its controls diverted.
                for (const auto& control : record.info.controls) {
                    if (!control.isDivertable()) continue;
                    auto params = Reprog::divertParams(control.cid, false);
                    co_await ask(channel, index, reprog, Reprog::Function::setReporting,
                                 Bytes(params.begin(), params.end()), HubTiming::resetWhileProbing);
                    if (stopping_) co_return std::nullopt;
                }
            }
        }
        co_return record;
    }

    // Brings one device in line with `wanted`. `diverted` follows each request as it is sent,
    // so whatever was asked of the device is known when the hub stops halfway.
    runtime::Task<> applyDiversion(std::string key, std::set<std::uint16_t> wanted, bool releasing) {
        auto it = live_.find(key);
        if (it == live_.end() || it->second.reprogFeature == 0) co_return;
        std::set<std::uint16_t> target;
        for (const auto& control : it->second.info.controls)
            if (control.isDivertable() && wanted.contains(control.cid)) target.insert(control.cid);
        std::vector<std::pair<std::uint16_t, bool>> changes;
        for (auto cid : target)
            if (!it->second.diverted.contains(cid)) changes.emplace_back(cid, true);
        for (auto cid : it->second.diverted)
            if (!target.contains(cid)) changes.emplace_back(cid, false);

        for (auto [cid, divert] : changes) {
            if (stopping_ && !releasing) co_return;
            it = live_.find(key);
            if (it == live_.end()) co_return;
            auto channel = it->second.channel;
            auto params = Reprog::divertParams(cid, divert);
            co_await ask(channel, it->second.index, it->second.reprogFeature, Reprog::Function::setReporting,
                         Bytes(params.begin(), params.end()), HubTiming::request);
            it = live_.find(key);
            if (it == live_.end() || it->second.channel != channel) co_return;
            if (divert) {
                it->second.diverted.insert(cid);
            } else {
                it->second.diverted.erase(cid);
            }
        }
    }

    std::vector<std::string> liveKeys() const {
        std::vector<std::string> keys;
        for (const auto& [key, record] : live_) keys.push_back(key);
        return keys;
    }

    std::set<std::uint16_t> wanted() const {
        std::lock_guard lock(state_->lock);
        return state_->wanted;
    }

    runtime::Task<> reapply() {
        auto self = shared_from_this();
        auto wantedNow = wanted();
        for (const auto& key : liveKeys()) {
            if (stopping_) co_return;
            co_await applyDiversion(key, wantedNow, false);
        }
    }

    // ---- scanning ----

    // Opens every HID++ interface that is not open yet; forgets channels that closed.
    void discover() {
        std::erase_if(channels_, [](const auto& c) { return !c->isOpen(); });
        for (auto& channel : LogitechDiscovery::channels(*hid_)) {
            auto id = channel->device()->registryEntryID();
            bool known = std::any_of(channels_.begin(), channels_.end(),
                                     [&](const auto& c) { return c->device()->registryEntryID() == id; });
            if (known || !channel->openChannel(queue_)) continue;
            std::weak_ptr<Session> weakSelf = weak_from_this();
            std::weak_ptr<HIDPPChannel> weakChannel = channel;
            channel->onReport = [weakSelf, weakChannel](const Bytes& report) {
                auto self = weakSelf.lock();
                auto ch = weakChannel.lock();
                if (self && ch) self->handleEvent(*ch, report);
            };
            channel->onRemoved = [weakSelf, weakChannel] {
                auto self = weakSelf.lock();
                auto ch = weakChannel.lock();
                if (self && ch) self->channelRemoved(ch);
            };
            channels_.push_back(std::move(channel));
        }
    }

    runtime::Task<> scan() {
        auto self = shared_from_this();
        discover();

        // Per key: a freshly probed record, or nothing for "keep the record in live".
        std::map<std::string, std::optional<Live>> found;
        auto channels = channels_;
        for (const auto& channel : channels) {
            for (std::uint8_t index : indicesFor(channel->info())) {
                if (stopping_) co_return;
                if (!channel->isOpen()) break;
                std::string key = keyFor(*channel, index);
                auto known = live_.find(key);
                if (known != live_.end() && !known->second.needsProbe) {
                    bool answers = (co_await ping(channel, index)).has_value();
                    if (stopping_) co_return;
                    if (answers) {
                        found[key] = std::nullopt;
                        continue;
                    }
                }
                auto record = co_await probe(channel, index, key);
                if (stopping_) co_return;
                if (record) found[key] = std::move(*record);
            }
        }

        // Kept devices take their record as it is now, with the presses and releases that came
        // in while the scan ran; records of channels that closed meanwhile are left out.
        std::map<std::string, Live> next;
        for (auto& [key, entry] : found) {
            if (entry) {
                if (entry->channel->isOpen()) next[key] = std::move(*entry);
            } else if (auto it = live_.find(key); it != live_.end() && it->second.channel->isOpen()) {
                next[key] = it->second;
            }
        }
        bool keysChanged =
            next.size() != live_.size() || !std::equal(next.begin(), next.end(), live_.begin(),
                                                       [](const auto& a, const auto& b) { return a.first == b.first; });
        std::vector<std::pair<std::string, std::set<std::uint16_t>>> released;
        for (auto& [key, old] : live_) {
            auto entry = found.find(key);
            bool same = next.contains(key) && entry != found.end() && !entry->second.has_value();
            if (!same && !old.held.empty()) released.emplace_back(key, old.held);
        }
        live_ = std::move(next);
        for (auto& [key, held] : released) reportUps(key, held);

        co_await reapply();
        if (stopping_) co_return;
        if (keysChanged) publishDevices();
    }

    // ---- events ----

    void handleEvent(HIDPPChannel& channel, const Bytes& report) {
        if (finished_) return;
        if (report.size() >= HIDPP::shortLength && report[0] == HIDPP::shortID && report[2] == deviceConnectionSubID) {
            deviceConnected(channel, report[1], !(report[4] & linkNotEstablished));
            return;
        }
        auto parsed = HIDPP::parse(report);
        const auto* m = parsed ? std::get_if<HIDPP::Message>(&*parsed) : nullptr;
        if (!m || m->function != 0 || m->softwareID != 0) return;
        auto it = live_.find(keyFor(channel, m->deviceIndex));
        if (it == live_.end()) return;
        Live& record = it->second;
        if (record.reprogFeature == 0 || m->featureIndex != record.reprogFeature) return;
        auto pressed = Reprog::pressed(m->params);
        std::vector<std::uint16_t> downs, ups;
        for (auto cid : pressed)
            if (!record.held.contains(cid)) downs.push_back(cid);
        for (auto cid : record.held)
            if (!pressed.contains(cid)) ups.push_back(cid);
        record.held = pressed;
        const std::string key = it->first;
        if (!onButton_) return;
        for (auto cid : downs) button(key, cid, true);
        for (auto cid : ups) button(key, cid, false);
    }

    // The owner's callbacks, never after the hub is gone.
    void button(const std::string& key, std::uint16_t cid, bool down) {
        std::lock_guard guard(state_->callbackLock);
        if (!state_->destroyed) onButton_(key, cid, down);
    }

    // A receiver says a paired device (re)connected: having been reset it lost its diversions,
    // so it is probed again (and its diversion reapplied) by a scan right away; one not known
    // yet is found by that scan. A receiver saying the link is gone takes the device out at
    // once, with a release for each of its controls held down.
    void deviceConnected(HIDPPChannel& channel, std::uint8_t index, bool linked) {
        if (stopping_) return;
        const bool ours =
            std::any_of(channels_.begin(), channels_.end(), [&](const auto& c) { return c.get() == &channel; });
        if (!ours) return;
        auto it = live_.find(keyFor(channel, index));
        const bool known = it != live_.end() && it->second.channel.get() == &channel;
        if (!linked) {
            if (!known) return;
            auto key = it->first;
            auto held = std::move(it->second.held);
            live_.erase(it);
            reportUps(key, held);
            publishDevices();
            return;
        }
        if (known) it->second.needsProbe = true;
        enqueue(Job::scan);
    }

    void channelRemoved(const std::shared_ptr<HIDPPChannel>& channel) {
        channel->close();
        std::erase(channels_, channel);
        bool changed = false;
        for (auto it = live_.begin(); it != live_.end();) {
            if (it->second.channel != channel) {
                ++it;
                continue;
            }
            auto key = it->first;
            auto held = std::move(it->second.held);
            it = live_.erase(it);
            changed = true;
            reportUps(key, held);
        }
        if (changed && !stopping_) publishDevices();
    }

    void reportUps(const std::string& key, const std::set<std::uint16_t>& held) {
        if (!onButton_) return;
        for (auto cid : held) button(key, cid, false);
    }

    void publishDevices() {
        if (!onDevices_) return;
        std::vector<LogiDevice> list;
        for (const auto& [key, record] : live_) list.push_back(record.info); // the map is sorted by id
        std::lock_guard guard(state_->callbackLock);
        if (!state_->destroyed) onDevices_(list);
    }

    // ---- stopping ----

    runtime::Task<> stopWork() {
        auto self = shared_from_this();
        for (const auto& key : liveKeys()) co_await applyDiversion(key, {}, true);
        for (auto& [key, record] : live_) {
            auto held = std::move(record.held);
            record.held.clear();
            reportUps(key, held);
        }
        for (auto& channel : channels_) channel->close();
        channels_.clear();
        live_.clear();
        finish();
    }

    void finish() {
        finished_ = true;
        timer_.cancel();
        auto waiters = std::move(finishWaiters_);
        finishWaiters_.clear();
        for (auto& fn : waiters) fn();
    }

    std::shared_ptr<LogitechHub::State> state_;
    std::shared_ptr<runtime::Executor> queue_;
    std::shared_ptr<platform::hid::HIDService> hid_;
    LogitechHub::DevicesCallback onDevices_;
    LogitechHub::ButtonCallback onButton_;
    std::weak_ptr<Session> previous_;

    std::deque<Job> jobs_;
    bool running_ = false;
    Job current_ = Job::scan;
    bool blocked_ = true;
    bool stopping_ = false;
    bool finished_ = false;
    std::vector<std::function<void()>> finishWaiters_;
    runtime::CancelHandle timer_;

    std::vector<std::shared_ptr<HIDPPChannel>> channels_;
    std::map<std::string, Live> live_;
};

} // namespace

LogitechHub::LogitechHub(std::shared_ptr<platform::hid::HIDService> hid) : state_(std::make_shared<State>()) {
    state_->hid = support::requireService(std::move(hid), "LogitechHub", "HID service");
}

LogitechHub::~LogitechHub() {
    stop();
    // The stop work still runs on the hub's queue, but tells the owner, who is going away,
    // nothing more; a callback running now finishes first.
    std::lock_guard guard(state_->callbackLock);
    state_->destroyed = true;
}

bool LogitechHub::isRunning() const {
    std::lock_guard lock(state_->lock);
    return state_->running;
}

void LogitechHub::start() {
    std::shared_ptr<Session> session;
    std::shared_ptr<runtime::Executor> queue;
    {
        std::lock_guard lock(state_->lock);
        if (state_->running) return;
        state_->running = true;
        if (!state_->queue) state_->queue = runtime::makeSerialQueue(queueLabel);
        queue = state_->queue;
        session = std::make_shared<Session>(state_, queue, state_->hid, onDevices, onButton, state_->lastStopped);
        state_->session = session;
    }
    queue->post([session] { session->begin(); });
}

void LogitechHub::stop(std::function<void()> stopped) {
    std::shared_ptr<Session> session;
    std::shared_ptr<Session> releasing;
    std::shared_ptr<runtime::Executor> queue;
    {
        std::lock_guard lock(state_->lock);
        state_->running = false;
        session = std::move(state_->session);
        state_->session.reset();
        if (session) state_->lastStopped = session;
        else releasing = state_->lastStopped.lock();
        queue = state_->queue;
    }
    if (!session) {
        // An earlier stop may still be releasing what it diverted: this one is done when that is.
        if (releasing && queue) {
            queue->post([releasing, stopped = std::move(stopped)]() mutable {
                releasing->whenFinished(stopped ? std::move(stopped) : [] {});
            });
            return;
        }
        if (stopped) stopped();
        return;
    }
    queue->post([session, stopped = std::move(stopped)]() mutable { session->beginStop(std::move(stopped)); });
}

bool LogitechHub::stopAndWait(runtime::Duration limit) {
    struct Signal {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto signal = std::make_shared<Signal>();
    stop([signal] {
        std::lock_guard lock(signal->m);
        signal->done = true;
        signal->cv.notify_all();
    });
    std::shared_ptr<runtime::Executor> queue;
    {
        std::lock_guard lock(state_->lock);
        queue = state_->queue;
    }
    auto finished = [signal] {
        std::lock_guard lock(signal->m);
        return signal->done;
    };
    // On the hub's own queue the stop work cannot run while this waits.
    if (!queue || queue->isCurrent()) return finished();
    // Under the test runtime the wait passes on its clock, a millisecond at a time: the hub's
    // queue runs (and only it, as behind a blocked caller) until the stop work is done or the
    // limit has passed.
    if (auto* test = dynamic_cast<runtime::TestRuntime*>(&runtime::current())) {
        constexpr runtime::Duration step = std::chrono::milliseconds(1);
        for (runtime::Duration waited{};; waited += step) {
            test->runOnQueueAndWait(*queue, [] {});
            if (finished()) return true;
            if (waited >= limit) return false;
            test->manualClock().advance(step);
        }
    }
    std::unique_lock lock(signal->m);
    return signal->cv.wait_for(lock, limit, [&] { return signal->done; });
}

void LogitechHub::setDiverted(std::set<std::uint16_t> cids) {
    std::shared_ptr<Session> session;
    std::shared_ptr<runtime::Executor> queue;
    {
        std::lock_guard lock(state_->lock);
        state_->wanted = std::move(cids);
        session = state_->session;
        queue = state_->queue;
    }
    if (session) queue->post([session] { session->requestReapply(); });
}

std::set<std::uint16_t> LogitechHub::wanted() const {
    std::lock_guard lock(state_->lock);
    return state_->wanted;
}

} // namespace logitechcore
