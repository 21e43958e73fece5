/*
 * Registers hot keys with the platform and routes each press to the handler stored under its
 * token. The first registration also installs one press handler, which reads the hot key's ID,
 * looks the token up in the shared state and posts a copy of the stored handler to the main queue.
 * It holds the state weakly, so a press after the center is gone does nothing. A mutex guards the
 * state and is released before hot keys are registered or unregistered with the platform.
 */
#include "Shortcuts/HotKeyCenter.h"

#include "Runtime/Runtime.h"
#include "Support/Required.h"

#include <limits>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace shortcuts {

namespace ev = platform::events;

struct HotKeyCenter::State {
    struct Entry {
        ev::HotKeyRef ref; // may be empty
        Handler handler;
    };

    std::mutex lock;
    std::unordered_map<std::uint32_t, Entry> entries;
    std::uint32_t nextID = 1;
    bool handlerInstalled = false;
};

HotKeyCenter::HotKeyCenter(std::shared_ptr<ev::HotKeyRegistrar> registrar, std::uint32_t firstToken)
    : registrar_(support::requireService(std::move(registrar), "HotKeyCenter", "hot-key registrar")),
      state_(std::make_shared<State>()) {
    // Zero is never issued, so a press whose ID cannot be read, and is looked up as 0, finds no
    // entry.
    state_->nextID = firstToken == 0 ? 1 : firstToken;
}

// Releasing a center unregisters nothing, as the platform's hot keys outlive the object that
// asked for them; its press handler finds no entries once the state is gone.
HotKeyCenter::~HotKeyCenter() = default;

HotKeyCenter::Result HotKeyCenter::registerHotKey(const Shortcut& shortcut, Handler handler) {
    std::uint32_t token = 0;
    {
        std::lock_guard guard(state_->lock);
        if (!state_->handlerInstalled) {
            state_->handlerInstalled = true;
            // Presses only; the status is not checked and installing is not tried again.
            std::weak_ptr<State> weak = state_;
            registrar_->installApplicationEventHandler(
                {{ev::kEventClassKeyboard, ev::kEventHotKeyPressed}}, [weak](const ev::Event& event) {
                    ev::EventHotKeyID id{};
                    if (ev::getHotKeyID(event, id) != ev::kNoErr) id = {};
                    auto state = weak.lock();
                    if (!state) return ev::kNoErr;
                    Handler handler;
                    {
                        std::lock_guard guard(state->lock);
                        auto it = state->entries.find(id.id); // the signature is not compared
                        if (it != state->entries.end()) handler = it->second.handler;
                    }
                    // Posted after the lock is released. The entry keeps its own copy for the next
                    // press, and a copy already posted still runs if the token is unregistered
                    // meanwhile.
                    if (handler) runtime::mainQueue().post(std::move(handler));
                    return ev::kNoErr;
                });
        }
        // Tokens never wrap: the largest value is never issued.
        if (state_->nextID == std::numeric_limits<std::uint32_t>::max())
            return {std::nullopt, Registration::failed(tokensExhaustedStatus)};
        // Starting from 4294967294, one registration gets that token and the next is refused.
        token = state_->nextID++;
    }

    ev::HotKeyRef ref;
    const ev::OSStatus status =
        registrar_->registerHotKey(shortcut.keyCode, shortcut.modifiers, {signature, token}, 0, ref);
    if (status == ev::kEventHotKeyExistsErr) return {std::nullopt, Registration::inUse()};
    if (status != ev::kNoErr) return {std::nullopt, Registration::failed(status)};

    // Stored only once the platform has accepted the key; a press arriving before this finds no
    // entry and is ignored.
    std::lock_guard guard(state_->lock);
    state_->entries[token] = State::Entry{ref, std::move(handler)};
    return {token, Registration::ok()};
}

void HotKeyCenter::unregister(std::uint32_t token) {
    std::optional<State::Entry> removed;
    {
        std::lock_guard guard(state_->lock);
        auto it = state_->entries.find(token);
        if (it == state_->entries.end()) return;
        // Moved out so that the handler is destroyed after the lock is released, as what it
        // captured may call back into this center.
        removed = std::move(it->second);
        state_->entries.erase(it);
    }
    if (removed->ref) registrar_->unregisterHotKey(removed->ref);
}

void HotKeyCenter::unregisterAll() {
    std::unordered_map<std::uint32_t, State::Entry> taken;
    {
        std::lock_guard guard(state_->lock);
        // Empties the center in one step. A registration that stores its entry after the swap goes
        // into the fresh map and stays registered.
        taken.swap(state_->entries);
    }
    for (const auto& [token, entry] : taken)
        if (entry.ref) registrar_->unregisterHotKey(entry.ref);
}

} // namespace shortcuts
