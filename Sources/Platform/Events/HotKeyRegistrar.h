#pragma once
// System-wide hot keys of the simulated Mac: an application installs an event handler on its
// event target and registers key combinations (a virtual key code and a Carbon modifier mask)
// under a hot-key ID; when the user presses a registered combination, whichever application
// is in front, the registering application's handler gets a "hot key pressed" event on the
// main queue carrying that ID. A combination can be registered once system-wide; a second
// registration is refused with kEventHotKeyExistsErr.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <vector>

namespace platform::events {

using OSStatus = std::int32_t;

inline constexpr OSStatus kNoErr = 0;
inline constexpr OSStatus kParamErr = -50;
inline constexpr OSStatus kEventParameterNotFoundErr = -9870;
inline constexpr OSStatus kEventHotKeyExistsErr = -9878;
inline constexpr OSStatus kEventHotKeyInvalidErr = -9879;

// Four ASCII characters packed big-endian: fourCharCode("keyb").
constexpr std::uint32_t fourCharCode(std::string_view code) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(i < code.size() ? code[i] : ' ');
    return v;
}

inline constexpr std::uint32_t kEventClassKeyboard = fourCharCode("keyb");
inline constexpr std::uint32_t kEventHotKeyPressed = 5;
inline constexpr std::uint32_t kEventHotKeyReleased = 6;

struct EventHotKeyID {
    std::uint32_t signature = 0;
    std::uint32_t id = 0;
    bool operator==(const EventHotKeyID&) const = default;
};

struct EventTypeSpec {
    std::uint32_t eventClass = 0;
    std::uint32_t eventKind = 0;
    bool operator==(const EventTypeSpec&) const = default;
};

// An event as a handler receives it. The direct-object parameter of a hot-key event holds
// the EventHotKeyID (8 bytes).
struct Event {
    std::uint32_t eventClass = 0;
    std::uint32_t eventKind = 0;
    std::vector<std::uint8_t> directObject;

    static Event hotKey(std::uint32_t kind, EventHotKeyID id);
};

// Reads the direct-object parameter as a hot-key ID; kEventParameterNotFoundErr when the
// event holds none of that size.
OSStatus getHotKeyID(const Event& event, EventHotKeyID& out);

// A registered hot key; 0 is no reference.
struct HotKeyRef {
    std::uint64_t value = 0;
    explicit operator bool() const { return value != 0; }
    auto operator<=>(const HotKeyRef&) const = default;
};

using EventHandler = std::function<OSStatus(const Event&)>;

// The hot-key side of the application's event target.
class HotKeyRegistrar {
  public:
    virtual ~HotKeyRegistrar() = default;
    // Installs `handler` for the given event types on the application's event target.
    virtual OSStatus installApplicationEventHandler(std::vector<EventTypeSpec> types, EventHandler handler) = 0;
    // Registers a hot key; on success `out` is its reference.
    virtual OSStatus registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID id,
                                    std::uint32_t options, HotKeyRef& out) = 0;
    virtual OSStatus unregisterHotKey(HotKeyRef ref) = 0;
};

class SimulatedHotKeys final : public HotKeyRegistrar {
  public:
    static std::shared_ptr<SimulatedHotKeys> make();

    OSStatus installApplicationEventHandler(std::vector<EventTypeSpec> types, EventHandler handler) override;
    OSStatus registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID id, std::uint32_t options,
                            HotKeyRef& out) override;
    OSStatus unregisterHotKey(HotKeyRef ref) override;

    // ---- The simulated keyboard and the rest of the world ----

    enum class Press {
        delivered, // our application's hot key: its handlers get the event on the main queue
        otherApp,  // another application holds the combination
        notHotKey, // no hot key: the key goes to the front application
    };
    // The user presses (or releases) a combination. Safe from any thread.
    Press press(std::uint32_t keyCode, std::uint32_t modifiers);
    Press release(std::uint32_t keyCode, std::uint32_t modifiers);

    // Another application takes or gives up a combination.
    void occupyByOtherApp(std::uint32_t keyCode, std::uint32_t modifiers);
    void freeFromOtherApp(std::uint32_t keyCode, std::uint32_t modifiers);

    // Faults: the next registration answers `status` (non-zero) and registers nothing; the next
    // delivered press carries an event whose hot-key ID cannot be read.
    void failNextRegistration(OSStatus status);
    void corruptNextPress();

    struct Registered {
        std::uint32_t keyCode;
        std::uint32_t modifiers;
        EventHotKeyID id;
        bool operator==(const Registered&) const = default;
    };
    // Our application's hot keys, in registration order.
    std::vector<Registered> registered() const;
    std::size_t handlerCount() const;
    std::size_t unregisterCalls() const;

  private:
    SimulatedHotKeys() = default;
    Press deliver(std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t kind);

    using Combo = std::tuple<std::uint32_t, std::uint32_t>;
    struct Installed {
        std::vector<EventTypeSpec> types;
        EventHandler handler;
    };

    mutable std::mutex lock_;
    std::uint64_t nextRef_ = 1;
    std::map<HotKeyRef, Registered> ours_;
    std::set<Combo> otherApps_;
    std::vector<std::shared_ptr<Installed>> handlers_;
    std::optional<OSStatus> failNext_;
    bool corruptNext_ = false;
    std::size_t unregisterCalls_ = 0;
};

// The process's registrar (the simulated Mac's unless one was installed).
std::shared_ptr<HotKeyRegistrar> hotKeyRegistrar();
// Installs `registrar` for the process; nullptr restores a fresh simulated one. Returns the previous.
std::shared_ptr<HotKeyRegistrar> installHotKeyRegistrar(std::shared_ptr<HotKeyRegistrar> registrar);

} // namespace platform::events
