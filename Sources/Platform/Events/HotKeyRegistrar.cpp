/*
 * Keeps a table of registered key combinations and turns simulated key presses and releases into
 * hot-key events for installed handlers. A press or release is matched under the object's lock,
 * and the matching handlers are then run later from the main queue with an event carrying the
 * registered ID. Combinations held by other applications and one-shot faults share that lock and
 * change what registration and delivery answer. A process-wide registrar, under a separate lock,
 * is created on first request and can be replaced.
 */
#include "Platform/Events/HotKeyRegistrar.h"

#include "Runtime/Runtime.h"

#include <algorithm>
#include <cstring>

namespace platform::events {

Event Event::hotKey(std::uint32_t kind, EventHotKeyID id) {
    Event e{kEventClassKeyboard, kind, std::vector<std::uint8_t>(sizeof(EventHotKeyID))};
    // The ID is stored as its raw in-memory bytes, which getHotKeyID copies back, so both must
    // keep using the same struct layout.
    std::memcpy(e.directObject.data(), &id, sizeof id);
    return e;
}

OSStatus getHotKeyID(const Event& event, EventHotKeyID& out) {
    // The size must match exactly; on a mismatch `out` is left untouched.
    if (event.directObject.size() != sizeof(EventHotKeyID)) return kEventParameterNotFoundErr;
    std::memcpy(&out, event.directObject.data(), sizeof out);
    return kNoErr;
}

std::shared_ptr<SimulatedHotKeys> SimulatedHotKeys::make() {
    return std::shared_ptr<SimulatedHotKeys>(new SimulatedHotKeys());
}

OSStatus SimulatedHotKeys::installApplicationEventHandler(std::vector<EventTypeSpec> types, EventHandler handler) {
    // An empty handler would throw when the posted task calls it, so it is refused here.
    if (!handler || types.empty()) return kParamErr;
    std::lock_guard guard(lock_);
    handlers_.push_back(std::make_shared<Installed>(Installed{std::move(types), std::move(handler)}));
    return kNoErr;
}

OSStatus SimulatedHotKeys::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID id,
                                          std::uint32_t options, HotKeyRef& out) {
    (void)options; // no options change how the simulated system registers
    std::lock_guard guard(lock_);
    // The fault is used up before the duplicate checks, so its status wins even for a combination
    // already taken, and `out` stays unchanged.
    if (failNext_) {
        OSStatus status = *failNext_;
        failNext_.reset();
        return status;
    }
    const Combo combo{keyCode, modifiers};
    if (otherApps_.contains(combo)) return kEventHotKeyExistsErr;
    for (const auto& [ref, r] : ours_)
        if (r.keyCode == keyCode && r.modifiers == modifiers) return kEventHotKeyExistsErr;
    // Counting starts at 1, which keeps 0 free to mean no reference, and a number is not reused
    // after unregistering.
    HotKeyRef ref{nextRef_++};
    ours_.emplace(ref, Registered{keyCode, modifiers, id});
    out = ref;
    return kNoErr;
}

OSStatus SimulatedHotKeys::unregisterHotKey(HotKeyRef ref) {
    std::lock_guard guard(lock_);
    // Failed attempts count too.
    ++unregisterCalls_;
    return ours_.erase(ref) ? kNoErr : kEventHotKeyInvalidErr;
}

SimulatedHotKeys::Press SimulatedHotKeys::press(std::uint32_t keyCode, std::uint32_t modifiers) {
    return deliver(keyCode, modifiers, kEventHotKeyPressed);
}

SimulatedHotKeys::Press SimulatedHotKeys::release(std::uint32_t keyCode, std::uint32_t modifiers) {
    return deliver(keyCode, modifiers, kEventHotKeyReleased);
}

SimulatedHotKeys::Press SimulatedHotKeys::deliver(std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t kind) {
    Event event;
    std::vector<std::shared_ptr<Installed>> targets;
    {
        std::lock_guard guard(lock_);
        // Checked first because occupyByOtherApp can claim a combination that is also in ours_;
        // the other application then wins until it is freed.
        if (otherApps_.contains(Combo{keyCode, modifiers})) return Press::otherApp;
        auto it = std::find_if(ours_.begin(), ours_.end(), [&](const auto& entry) {
            return entry.second.keyCode == keyCode && entry.second.modifiers == modifiers;
        });
        if (it == ours_.end()) return Press::notHotKey;
        event = Event::hotKey(kind, it->second.id);
        // Only a matched press uses up the fault. Cutting the 8 ID bytes to 3 makes getHotKeyID
        // answer kEventParameterNotFoundErr.
        if (kind == kEventHotKeyPressed && corruptNext_) {
            corruptNext_ = false;
            event.directObject.resize(3);
        }
        const EventTypeSpec spec{kEventClassKeyboard, kind};
        for (const auto& h : handlers_)
            if (std::find(h->types.begin(), h->types.end(), spec) != h->types.end()) targets.push_back(h);
    }
    // The system's event loop dispatches on the main thread, to each handler in turn.
    if (!targets.empty()) {
        // lock_ is already released, so a handler may register or unregister hot keys without
        // deadlocking. The task owns its handlers and event, so unregistering after the press does
        // not withdraw it.
        runtime::mainQueue().post([targets = std::move(targets), event = std::move(event)] {
            for (const auto& h : targets) h->handler(event);
        });
    }
    // Also the answer when no handler listens for this kind.
    return Press::delivered;
}

void SimulatedHotKeys::occupyByOtherApp(std::uint32_t keyCode, std::uint32_t modifiers) {
    std::lock_guard guard(lock_);
    otherApps_.insert(Combo{keyCode, modifiers});
}

void SimulatedHotKeys::freeFromOtherApp(std::uint32_t keyCode, std::uint32_t modifiers) {
    std::lock_guard guard(lock_);
    otherApps_.erase(Combo{keyCode, modifiers});
}

void SimulatedHotKeys::failNextRegistration(OSStatus status) {
    std::lock_guard guard(lock_);
    // kNoErr is ignored and leaves an earlier pending fault in place.
    if (status != kNoErr) failNext_ = status;
}

void SimulatedHotKeys::corruptNextPress() {
    std::lock_guard guard(lock_);
    corruptNext_ = true;
}

std::vector<SimulatedHotKeys::Registered> SimulatedHotKeys::registered() const {
    std::lock_guard guard(lock_);
    std::vector<Registered> out;
    for (const auto& [ref, r] : ours_) out.push_back(r); // refs grow, so map order is registration order
    return out;
}

std::size_t SimulatedHotKeys::handlerCount() const {
    std::lock_guard guard(lock_);
    return handlers_.size();
}

std::size_t SimulatedHotKeys::unregisterCalls() const {
    std::lock_guard guard(lock_);
    return unregisterCalls_;
}

namespace {
std::mutex gRegistrarLock;
std::shared_ptr<HotKeyRegistrar>& installedRegistrar() {
    static std::shared_ptr<HotKeyRegistrar> registrar;
    return registrar;
}
} // namespace

std::shared_ptr<HotKeyRegistrar> hotKeyRegistrar() {
    std::lock_guard guard(gRegistrarLock);
    auto& r = installedRegistrar();
    // Filling an empty slot here is what makes installing nullptr lead to a fresh simulated
    // registrar.
    if (!r) r = SimulatedHotKeys::make();
    return r;
}

std::shared_ptr<HotKeyRegistrar> installHotKeyRegistrar(std::shared_ptr<HotKeyRegistrar> registrar) {
    std::lock_guard guard(gRegistrarLock);
    auto& r = installedRegistrar();
    // This is null if no registrar had been requested or installed yet.
    auto previous = std::move(r);
    r = std::move(registrar);
    return previous;
}

} // namespace platform::events
