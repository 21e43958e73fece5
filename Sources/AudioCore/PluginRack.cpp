#include "AudioCore/PluginRack.h"

#include "AudioCore/PluginEditorHost.h"
#include "AudioCore/RackSession.h"
#include "Platform/AudioUnits/ComponentRegistry.h"
#include "Platform/AudioUnits/PropertyList.h"
#include "Runtime/Runtime.h"
#include "Support/Required.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <thread>
#include <utility>

namespace audiocore {

namespace pau = platform::audiounits;

namespace {
// The unit's full state as a binary property list; none when it has none or it does not write.
std::optional<support::Data> liveState(pau::AudioUnit& unit) {
    auto state = unit.fullState();
    if (!state) return std::nullopt;
    auto bytes = pau::writeBinaryPlist(pau::PlistValue(std::move(*state)));
    if (!bytes) return std::nullopt;
    return support::Data(std::move(*bytes));
}
} // namespace

struct PluginRack::Hosted {
    PluginSlot slot;
    std::shared_ptr<pau::AudioUnit> unit;
    bool enabled = true;
    // The slot state the unit is in line with: the one restored into it, or the one captured
    // from it last. Its live state differs from it only by an edit not yet captured (also one
    // carried over from the unit it replaced). Absent when its slot had no state.
    std::optional<support::Data> appliedState;
    // Loaded without a state: the unit's own state as it came up.
    std::optional<support::Data> unedited;

    // Its live state when that holds an edit, as the capture of an unload.
    std::optional<support::Data> editedState() const {
        auto live = liveState(*unit);
        if (!live || live == appliedState || (!appliedState && live == unedited)) return std::nullopt;
        return live;
    }
};

struct PluginRack::Windows {
    std::shared_ptr<PluginEditorHost> host;
    std::map<support::UUID, std::shared_ptr<PluginEditorWindow>> open;
    std::set<support::UUID> opening; // asked for, answer not yet shown
    // Each open window's signal that its unit took another state.
    std::map<support::UUID, std::shared_ptr<runtime::ObservableObject>> stateChanged;
};

namespace {

double usableRackRate(double rate) { return rate > 0 && std::isfinite(rate) ? rate : 48000; }

// Sets a stored state into a unit when it reads as a dictionary; anything else is ignored.
void restoreState(pau::AudioUnit& unit, const support::Data& state) {
    auto tree = pau::readPlist(state.view());
    if (!tree) return;
    if (const auto* dict = tree->dictionary()) unit.setFullState(*dict);
}

std::string explain(std::int64_t code, bool inProcess) {
    std::string text = "Could not load (" + std::to_string(code) + ").";
    if (!inProcess) text += " Some older plugins need “Run inside Norvane”.";
    return text;
}

std::optional<std::string> incompatibility(pau::AudioUnit& unit, double rate) {
    auto format = pau::RenderEngine::stereoFormat(rate);
    if (!format) return "No stereo format";
    auto caps = unit.channelCapabilities();
    if (caps.size() >= 2) {
        auto fits = [](int c) { return c == 2 || c < 0; };
        bool any = false;
        for (std::size_t i = 0; i + 1 < caps.size(); i += 2)
            if (fits(caps[i]) && fits(caps[i + 1])) any = true;
        if (!any) return "This plugin only works on mono or surround audio, not stereo.";
    }
    const std::string refused =
        "It does not accept stereo audio at " + std::to_string(static_cast<long long>(std::trunc(rate))) + " Hz.";
    if (unit.busCount(pau::BusScope::input) > 0 && unit.setBusFormat(pau::BusScope::input, 0, *format) != pau::noErr)
        return refused;
    if (unit.busCount(pau::BusScope::output) == 0) return std::nullopt;
    if (unit.setBusFormat(pau::BusScope::output, 0, *format) != pau::noErr) return refused;
    return std::nullopt;
}

} // namespace

std::shared_ptr<PluginRack> PluginRack::make(std::shared_ptr<pau::ComponentRegistry> registry) {
    support::requireService(registry, "PluginRack", "component registry");
    return std::make_shared<PluginRack>(Tag{}, std::move(registry));
}

PluginRack::PluginRack(Tag, std::shared_ptr<pau::ComponentRegistry> registry)
    : registry_(std::move(registry)), queue_(runtime::makeSerialQueue(std::string(queueLabel))),
      windows_(std::make_unique<Windows>()) {}

PluginRack::~PluginRack() {
    std::shared_ptr<RackSession> last;
    {
        std::lock_guard g(lock_);
        last = std::move(session_);
        hasSession_.store(false, std::memory_order_release);
    }
    while (rendering_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

bool PluginRack::isEmpty() const {
    std::lock_guard g(lock_);
    return !session_;
}

std::vector<support::UUID> PluginRack::sessionOrder() const {
    std::lock_guard g(lock_);
    return session_ ? session_->order() : std::vector<support::UUID>{};
}

PluginRack::Statuses PluginRack::status() const {
    std::lock_guard g(statusLock_);
    return statuses_;
}

void PluginRack::setOnStatus(StatusHandler handler) {
    std::lock_guard g(statusLock_);
    onStatus_ = std::move(handler);
}

void PluginRack::setOnCapture(CaptureHandler handler) {
    std::lock_guard g(statusLock_);
    onCapture_ = std::move(handler);
}

template <class F> void PluginRack::onQueue(F&& work) {
    queue_->post([weak = weak_from_this(), work = std::forward<F>(work)]() mutable {
        if (auto self = weak.lock()) {
            std::lock_guard g(self->section_);
            work(*self);
        }
    });
}

void PluginRack::apply(std::vector<PluginSlot> slots, double sampleRate) {
    onQueue([slots = std::move(slots), rate = usableRackRate(sampleRate)](PluginRack& self) mutable {
        self.runApply(std::move(slots), rate);
    });
}

void PluginRack::clear() {
    onQueue([](PluginRack& self) { self.runApply({}, self.rate_); });
}

void PluginRack::runApply(std::vector<PluginSlot> slots, double rate) {
    desired_ = std::move(slots);
    rate_ = rate;
    const std::uint64_t g = ++generation_;
    auto named = [this](const support::UUID& id) {
        return std::ranges::any_of(desired_, [&](const PluginSlot& s) { return s.id == id; });
    };

    // Drop units whose slot is gone or now names another component or loading mode, keeping
    // what was edited in them: the owner hears of it, and the slot's next load takes it.
    if (!desired_.empty()) std::erase_if(retained_, [&](const auto& entry) { return !named(entry.first); });
    CapturedStates captured;
    for (auto it = hosted_.begin(); it != hosted_.end();) {
        const auto& h = *it->second;
        bool keep = false;
        for (const auto& s : desired_)
            if (s.id == it->first && s.sameComponent(h.slot) && s.inProcess == h.slot.inProcess) keep = true;
        if (keep) {
            ++it;
            continue;
        }
        if (auto live = h.editedState()) {
            captured.insert_or_assign(it->first, CapturedState{h.appliedState, *live});
            retained_.insert_or_assign(it->first, CapturedState{h.appliedState, std::move(*live)});
        }
        closeEditor(it->first);
        it = hosted_.erase(it);
    }
    if (!captured.empty()) {
        CaptureHandler handler;
        {
            std::lock_guard lk(statusLock_);
            handler = onCapture_;
        }
        if (handler) handler(captured);
    }

    // One rule for every unit, kept or loaded: it takes its slot's state unless it is in line
    // with that state already; an edit made over the state the slot still has stays.
    std::vector<Load> missing;
    for (const auto& s : desired_) {
        auto it = hosted_.find(s.id);
        if (it == hosted_.end()) {
            Load load{s, s.state};
            if (auto kept = retained_.find(s.id); kept != retained_.end()) {
                if (kept->second.given == s.state) load.slot.state = kept->second.state;
                retained_.erase(kept);
            }
            missing.push_back(std::move(load));
            continue;
        }
        it->second->enabled = s.enabled;
        bringInLine(*it->second, s);
    }
    {
        std::lock_guard lk(statusLock_);
        for (auto it = statuses_.begin(); it != statuses_.end();)
            it = named(it->first) ? std::next(it) : statuses_.erase(it);
        for (const auto& m : missing) statuses_.insert_or_assign(m.slot.id, PluginStatus::loading());
    }
    publish();
    if (missing.empty()) {
        rebuild();
        return;
    }
    auto pending = std::make_shared<int>(static_cast<int>(missing.size()));
    for (auto& m : missing) {
        const PluginSlot& s = m.slot;
        registry_->instantiate(
            {s.type, s.subtype, s.manufacturerCode, 0, 0}, s.inProcess,
            [weak = weak_from_this(), load = std::move(m), g,
             pending](std::shared_ptr<pau::AudioUnit> unit, std::optional<pau::PlatformError> error) mutable {
                int code = 0;
                std::optional<support::Data> own;
                if (!unit) {
                    code = error ? static_cast<int>(error->code) : 2; // domain "Norvane", code 2
                } else {
                    if (!load.inLine) own = liveState(*unit);
                    if (load.slot.state) restoreState(*unit, *load.slot.state);
                }
                auto self = weak.lock();
                if (!self) return;
                self->onQueue([load = std::move(load), own = std::move(own), unit = std::move(unit), code, g,
                               pending](PluginRack& rack) mutable {
                    rack.loaded(load, std::move(own), std::move(unit), code, g, pending);
                });
            });
    }
}

void PluginRack::bringInLine(Hosted& h, const PluginSlot& slot) {
    if (!slot.state || slot.state == h.appliedState) return;
    restoreState(*h.unit, *slot.state);
    h.appliedState = slot.state;
    // An open editor shows the values the unit has now.
    runtime::mainQueue().post([weak = weak_from_this(), id = slot.id] {
        auto self = weak.lock();
        if (!self) return;
        if (auto it = self->windows_->stateChanged.find(id); it != self->windows_->stateChanged.end())
            it->second->objectChanged.emit();
    });
}

void PluginRack::applyStates(std::vector<PluginSlot> slots) {
    onQueue([slots = std::move(slots)](PluginRack& self) {
        for (const auto& s : slots)
            if (auto it = self.hosted_.find(s.id); it != self.hosted_.end() && s.sameComponent(it->second->slot))
                self.bringInLine(*it->second, s);
    });
}

void PluginRack::loaded(const Load& load, std::optional<support::Data> own, std::shared_ptr<pau::AudioUnit> unit,
                        int errorCode, std::uint64_t generation, std::shared_ptr<int> pending) {
    const PluginSlot& slot = load.slot;
    // A later apply replaced the one that asked for this load: it asked again for every slot it
    // still names, so this unit (or failure) is of a chain no longer wanted, and goes unused.
    if (generation != generation_) return;
    if (!unit) {
        setStatus(slot.id, PluginStatus::failed(explain(errorCode, slot.inProcess)));
        publish();
    } else {
        auto h = std::make_shared<Hosted>();
        h->slot = slot;
        h->unit = std::move(unit);
        h->enabled = slot.enabled;
        h->appliedState = load.inLine;
        h->unedited = std::move(own);
        hosted_.insert_or_assign(slot.id, std::move(h));
    }
    if (--*pending == 0) rebuild();
}

void PluginRack::setStatus(const support::UUID& id, PluginStatus status) {
    std::lock_guard g(statusLock_);
    statuses_.insert_or_assign(id, std::move(status));
}

void PluginRack::publish() {
    Statuses snapshot;
    StatusHandler handler;
    {
        std::lock_guard g(statusLock_);
        snapshot = statuses_;
        handler = onStatus_;
    }
    if (handler) handler(snapshot);
}

void PluginRack::install(std::shared_ptr<RackSession> session) {
    std::lock_guard g(lock_);
    session_ = std::move(session);
    hasSession_.store(static_cast<bool>(session_), std::memory_order_release);
    sessionsBuilt_.fetch_add(1);
}

void PluginRack::retire(std::shared_ptr<RackSession> session) {
    // A render that took the session just before it was removed finishes first; the session
    // is then stopped and released here, on the rack's queue.
    while (rendering_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    std::vector<std::shared_ptr<pau::AudioUnit>> units;
    for (const auto& [id, h] : hosted_) units.push_back(h->unit);
    session->stop(units);
}

void PluginRack::rebuild() {
    std::shared_ptr<RackSession> old;
    {
        std::lock_guard g(lock_);
        old = std::move(session_);
        hasSession_.store(false, std::memory_order_release);
    }
    if (old) retire(std::move(old));

    std::vector<RackSession::Unit> chain;
    for (const auto& s : desired_) {
        auto it = hosted_.find(s.id);
        if (it == hosted_.end()) continue;
        setStatus(s.id, PluginStatus::ready());
        if (it->second->enabled) chain.push_back({s.id, it->second->unit});
    }
    std::vector<RackSession::Unit> usable;
    for (const auto& u : chain) {
        if (auto why = incompatibility(*u.unit, rate_)) setStatus(u.slot, PluginStatus::failed(*why));
        else usable.push_back(u);
    }
    if (!usable.empty()) {
        auto session = RackSession::make(usable, rate_);
        if (session) {
            install(std::move(*session));
        } else {
            const std::string description = session.error().description;
            std::vector<RackSession::Unit> survivors;
            for (const auto& u : usable) {
                auto alone = RackSession::make({u}, rate_);
                if (!alone) {
                    setStatus(u.slot, PluginStatus::failed("It would not start (" + description +
                                                           "). Try “Run inside Norvane”."));
                } else {
                    (*alone)->stop({u.unit});
                    survivors.push_back(u);
                }
            }
            if (!survivors.empty())
                if (auto last = RackSession::make(survivors, rate_)) install(std::move(*last));
        }
    }
    publish();
}

void PluginRack::process(float* left, float* right, std::size_t frames) noexcept {
    if (frames == 0 || !lock_.try_lock()) return;
    RackSession* s = session_.get();
    if (s) rendering_.fetch_add(1, std::memory_order_acq_rel);
    lock_.unlock();
    if (!s) return;
    s->process(left, right, frames);
    rendering_.fetch_sub(1, std::memory_order_acq_rel);
}

void PluginRack::reset() noexcept {
    if (!lock_.try_lock()) return;
    RackSession* s = session_.get();
    if (s) rendering_.fetch_add(1, std::memory_order_acq_rel);
    lock_.unlock();
    if (!s) return;
    s->reset();
    rendering_.fetch_sub(1, std::memory_order_acq_rel);
}

std::map<support::UUID, support::Data> PluginRack::captureStates() {
    std::lock_guard g(section_);
    std::map<support::UUID, support::Data> out;
    for (auto& [id, c] : captureLoaded()) out.emplace(id, std::move(c.state));
    return out;
}

PluginRack::CapturedStates PluginRack::captureLoaded() {
    captures_.fetch_add(1);
    CapturedStates out;
    for (auto& [id, h] : hosted_) {
        auto data = liveState(*h->unit);
        if (!data) continue;
        out.emplace(id, CapturedState{h->appliedState, *data});
        h->appliedState = std::move(data);
    }
    return out;
}

PluginRack::CapturedStates PluginRack::captureLive() {
    std::lock_guard g(section_);
    CapturedStates out = captureLoaded();
    // The edits of units dropped since are handed over with them, once: what the owner does
    // not take now is gone, and no later load of the slot brings it back.
    for (auto& [id, kept] : retained_) out.emplace(id, std::move(kept));
    retained_.clear();
    return out;
}

std::shared_ptr<pau::AudioUnit> PluginRack::unit(const support::UUID& slot) {
    std::lock_guard g(section_);
    auto it = hosted_.find(slot);
    return it == hosted_.end() ? nullptr : it->second->unit;
}

// ---- editor windows ----

void PluginRack::setEditorHost(std::shared_ptr<PluginEditorHost> host) { windows_->host = std::move(host); }

std::vector<support::UUID> PluginRack::openEditors() const {
    std::vector<support::UUID> ids;
    for (const auto& [id, w] : windows_->open) ids.push_back(id);
    return ids;
}

void PluginRack::closeEditors() {
    windows_->opening.clear();
    // Closing calls the will-close handler, which erases the entry.
    auto open = std::exchange(windows_->open, {});
    windows_->stateChanged.clear();
    for (auto& [slot, window] : open) window->close();
}

void PluginRack::openEditor(const support::UUID& slot, std::function<void()> onClose) {
    if (auto it = windows_->open.find(slot); it != windows_->open.end()) {
        it->second->bringToFront();
        return;
    }
    if (!windows_->host || windows_->opening.contains(slot)) return;
    std::shared_ptr<pau::AudioUnit> found;
    std::string title;
    {
        std::lock_guard g(section_);
        auto it = hosted_.find(slot);
        if (it == hosted_.end()) return;
        found = it->second->unit;
        title = it->second->slot.name;
    }
    windows_->opening.insert(slot);
    auto editor = found->editor(); // the unit's answer; shown on the main queue
    runtime::mainQueue().post([weak = weak_from_this(), slot, found, title, editor = std::move(editor),
                               onClose = std::move(onClose)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        // Dropped meanwhile (closeEditor forgot the request): no window for a gone unit.
        if (!self->windows_->opening.erase(slot)) return;
        if (self->windows_->open.contains(slot) || !self->windows_->host) return;
        PluginEditorContent content;
        content.slot = slot;
        content.title = title;
        content.unit = found;
        content.stateChanged = std::make_shared<runtime::ObservableObject>();
        content.editor = std::move(editor);
        if (!content.editor) {
            content.fallbackText = PluginEditorContent::fallbackSentence(title);
            content.width = 360;
            content.height = 100;
        } else {
            // A view that prefers no size gets the one its controls need: a window is never
            // made too small to show them (nor of no height at all, which is never mapped).
            using Editor = pau::EditorDescription;
            const auto& e = *content.editor;
            content.width = e.width > 0 ? e.width : Editor::standardWidth;
            content.height = e.height > 0 ? e.height : Editor::heightFor(e.controls.size());
        }
        auto window = self->windows_->host->open(content, [weak, slot, onClose = std::move(onClose)] {
            if (auto rack = weak.lock()) {
                rack->windows_->open.erase(slot);
                rack->windows_->stateChanged.erase(slot);
            }
            if (onClose) onClose();
        });
        if (!window) return;
        self->windows_->open.insert_or_assign(slot, std::move(window));
        self->windows_->stateChanged.insert_or_assign(slot, content.stateChanged);
    });
}

void PluginRack::closeEditor(const support::UUID& slot) {
    runtime::mainQueue().post([weak = weak_from_this(), slot] {
        auto self = weak.lock();
        if (!self) return;
        self->windows_->opening.erase(slot);
        auto it = self->windows_->open.find(slot);
        if (it == self->windows_->open.end()) return;
        auto window = it->second; // closing calls the will-close handler, which erases the entry
        window->close();
        self->windows_->open.erase(slot);
        self->windows_->stateChanged.erase(slot);
    });
}

} // namespace audiocore
