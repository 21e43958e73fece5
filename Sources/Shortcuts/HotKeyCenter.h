#pragma once
// System-wide hot keys on one Mac's registrar: register a shortcut with a handler, get a
// token back to unregister it later. Whoever owns the registrar makes the center and hands it
// to the features that register keys; there is no process-wide one. Handlers run on the main
// queue, one after another, when the user presses the shortcut, whichever application is in
// front. Every hot key carries the signature "QNDL" and its token as the hot-key ID.

#include "Platform/Events/HotKeyRegistrar.h"
#include "Shortcuts/Shortcut.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace shortcuts {

class HotKeyCenter {
  public:
    static constexpr std::uint32_t signature = platform::events::fourCharCode("QNDL");
    // The status of a registration refused because every token has been issued.
    static constexpr std::int32_t tokensExhaustedStatus = platform::events::kParamErr;

    struct Registration {
        enum class Kind { failed, ok, inUse };
        Kind kind = Kind::ok;
        std::int32_t status = 0; // the platform's code, for `failed` only

        static Registration ok() { return {Kind::ok, 0}; }
        static Registration inUse() { return {Kind::inUse, 0}; }
        static Registration failed(std::int32_t status) { return {Kind::failed, status}; }

        bool operator==(const Registration& o) const {
            return kind == o.kind && (kind != Kind::failed || status == o.status);
        }
    };

    struct Result {
        std::optional<std::uint32_t> token; // present exactly when the result is ok
        Registration result;
    };

    using Handler = std::function<void()>;

    // Throws std::invalid_argument without a registrar.
    explicit HotKeyCenter(std::shared_ptr<platform::events::HotKeyRegistrar> registrar, std::uint32_t firstToken = 1);
    ~HotKeyCenter();
    HotKeyCenter(const HotKeyCenter&) = delete;
    HotKeyCenter& operator=(const HotKeyCenter&) = delete;

    // Safe from any thread. A token used for a failed registration is not used again.
    Result registerHotKey(const Shortcut& shortcut, Handler handler);
    // An unknown or already unregistered token does nothing.
    void unregister(std::uint32_t token);
    void unregisterAll();

  private:
    struct State;
    std::shared_ptr<platform::events::HotKeyRegistrar> registrar_;
    std::shared_ptr<State> state_;
};

} // namespace shortcuts
