#pragma once
// The decision core of key and mouse remapping. Given one input at a time (a key or modifier
// key going down or up, an extra mouse button, a Logitech button) it answers what to post
// instead, whether to drop the live event and which modifiers to add to it. It owns the
// enabled rules in matching order, the tap/hold state of undecided keys, the outputs held
// down, the active layers and the pause (panic) switch. It never touches the system, and time
// comes in with the events and ticks, so it runs the same under a test's virtual clock.

#include "InputCore/Rule.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace inputcore {

struct InputEvent {
    enum class Kind : std::uint8_t { down, up };

    Kind kind = Kind::down;
    Trigger trigger;
    Mods mods;                                // held with the event; a modifier key's own left out
    std::optional<std::string> bundle;        // the frontmost application
    double time = 0;                          // system uptime, seconds
    bool isRepeat = false;                    // an auto-repeated key-down
    std::optional<std::int64_t> keyboardType; // the hardware keyboard of a key event

    // The arrangement of the keyboard type; absent without one or for an unknown type.
    std::optional<KeyboardLayout> layout() const;

    bool operator==(const InputEvent&) const = default;
};

// What the poster is to do.
namespace emit {
struct Key {
    std::int64_t code = 0;
    bool down = true;
    Mods flags; // exactly these modifiers
    bool autorepeat = false;
    bool operator==(const Key&) const = default;
};
struct Modifier {
    Mods mods;
    bool down = true;
    bool operator==(const Modifier&) const = default;
};
struct Mouse {
    std::int64_t button = 0;
    bool down = true;
    bool operator==(const Mouse&) const = default;
};
struct Media {
    MediaKey key = MediaKey::volumeUp;
    bool down = true;
    bool operator==(const Media&) const = default;
};
struct Command {
    std::string id;
    bool operator==(const Command&) const = default;
};
struct OpenApp {
    std::string bundleID;
    bool operator==(const OpenApp&) const = default;
};
struct OpenURL {
    std::string url;
    bool operator==(const OpenURL&) const = default;
};
struct Shell {
    std::string commandLine;
    bool operator==(const Shell&) const = default;
};
struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
};
} // namespace emit

using Emit = std::variant<emit::Key, emit::Modifier, emit::Mouse, emit::Media, emit::Command, emit::OpenApp,
                          emit::OpenURL, emit::Shell, emit::Text>;

struct Decision {
    std::vector<Emit> emits;
    bool swallow = false; // drop the live event
    Mods addMods;         // added to the live event when it is not dropped

    static Decision pass() { return {}; }
    bool isPlainPass() const { return emits.empty() && !swallow && addMods.isEmpty(); }
    bool operator==(const Decision&) const = default;
};

class RemapEngine {
  public:
    explicit RemapEngine(const std::vector<Rule>& rules = {});
    RemapEngine(const RemapEngine&) = delete;
    RemapEngine& operator=(const RemapEngine&) = delete;

    // Keeps the enabled rules, in matching order: rules with a layer before those without,
    // and within each, rules with an app condition first; list order otherwise. Held and
    // pending state stay; a pending key resolves with the rule it started with.
    void setRules(const std::vector<Rule>& rules);

    // The panic check, the pause, then key-down or key-up handling.
    Decision handle(const InputEvent& event);
    // Turns every pending key whose hold time has run out by `now` into its hold output.
    std::vector<Emit> tick(double now);
    // The earliest moment a pending key turns into a hold; absent when nothing is pending.
    std::optional<double> nextDeadline() const;
    // Pausing releases everything held; the returned emits are for the caller to post.
    std::vector<Emit> setPaused(bool paused);
    std::vector<Emit> releaseAll();
    std::set<std::string> layers() const;

    // Read without the lock, by observers.
    bool panicked() const { return panicked_.load(); }
    // Told every change of the pause switch, on the thread that caused it, while the engine
    // is locked: it must not call back into the engine.
    void setOnPanicChange(std::function<void(bool)> handler);

  private:
    struct Held {
        enum class Kind : std::uint8_t { key, modifiers, layer, mouse, media, text, swallowOnly };
        Kind kind = Kind::swallowOnly;
        std::int64_t code = 0; // key code or mouse button
        Mods mods;             // key flags or held modifiers
        MediaKey media = MediaKey::volumeUp;
        std::string text; // layer name or typed text
    };
    struct Pending {
        Rule rule;
        double downAt = 0;
        Mods mods; // the event's own, without virtual modifiers
    };

    Mods virtualMods() const;
    const Rule* match(const InputEvent& event, Mods m) const;
    std::vector<Emit> perform(const Output& output, const Trigger& trigger, const Rule& rule, Mods m);
    std::vector<Emit> release(const Held& held);
    std::vector<Emit> releaseTrigger(const Trigger& trigger);
    std::vector<Emit> releaseAllLocked();
    Decision keyDown(const InputEvent& event);
    Decision keyUp(const InputEvent& event);
    void announce(bool paused);

    mutable std::mutex lock_;
    std::vector<Rule> rules_;
    // The positions in rules_ of each trigger's rules, ascending: matching looks only at these,
    // in matching order, so an event costs the same however many rules other triggers have.
    std::unordered_map<Trigger, std::vector<std::size_t>> byTrigger_;
    // Insertion order, so several entries resolve and release in a fixed order.
    std::vector<std::pair<Trigger, Held>> held_;
    std::vector<std::pair<Trigger, Pending>> pending_;
    std::set<std::string> activeLayers_;
    bool fnHeld_ = false; // the fn key is down and no rule took it
    std::atomic<bool> panicked_{false};
    std::mutex handlerLock_;
    std::function<void(bool)> onPanicChange_;
};

} // namespace inputcore
