#pragma once
// What starts a rule (Trigger), one key combination (Chord) and the media and system keys
// (MediaKey).
//
// JSON: a trigger is {"key"|"mouse"|"logi": {"_0": n}}; a chord {"key": n, "mods": n}; a media
// key its raw value.

#include "InputCore/Mods.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace inputcore {

struct Trigger {
    enum class Kind : std::uint8_t {
        key,   // a virtual key code, modifier keys included
        mouse, // a mouse button: 0 left, 1 right, 2 middle, 3 back, 4 forward, ...
        logi,  // a control id of a diverted Logitech button (0x0053 back, 0x0056 forward, ...)
    };
    Kind kind = Kind::key;
    std::int64_t code = 0;

    static constexpr Trigger key(std::int64_t c) { return {Kind::key, c}; }
    static constexpr Trigger mouse(std::int64_t b) { return {Kind::mouse, b}; }
    static constexpr Trigger logi(std::int64_t id) { return {Kind::logi, id}; }

    // "Space", "Key 52", "Back button", "Button 8", "Logitech 0x0056".
    std::string label() const;

    constexpr bool operator==(const Trigger&) const = default;
};

std::string_view caseName(Trigger::Kind kind);

// The decimal text of n + 1, also for the largest 64-bit n.
std::string successorText(std::int64_t n);

struct Chord {
    std::int64_t key = 0;
    Mods mods;

    constexpr Chord() = default;
    constexpr Chord(std::int64_t key, Mods mods) : key(key), mods(mods) {}

    // The symbols of the modifiers, then the key's name: ⇧⌘D.
    std::string label() const;

    constexpr bool operator==(const Chord&) const = default;
};

enum class MediaKey : std::int64_t {
    volumeUp = 0,
    volumeDown = 1,
    brightnessUp = 2,
    brightnessDown = 3,
    mute = 7,
    playPause = 16,
    next = 17,
    previous = 18,
};

namespace media {
inline constexpr std::array<MediaKey, 8> allCases{
    MediaKey::volumeUp, MediaKey::volumeDown, MediaKey::brightnessUp, MediaKey::brightnessDown,
    MediaKey::mute,     MediaKey::playPause,  MediaKey::next,         MediaKey::previous};
std::optional<MediaKey> fromRawValue(std::int64_t raw);
constexpr std::int64_t rawValue(MediaKey k) { return static_cast<std::int64_t>(k); }
// "Volume up", "Play / pause", ...
std::string_view title(MediaKey k);
// The name of the value in code ("playPause"), for diagnostics and tests.
std::string_view name(MediaKey k);
} // namespace media

} // namespace inputcore

template <> struct std::hash<inputcore::Trigger> {
    std::size_t operator()(const inputcore::Trigger& t) const noexcept {
        std::size_t h = static_cast<std::size_t>(t.kind);
        h ^= std::hash<std::int64_t>{}(t.code) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};

template <> struct std::hash<inputcore::Chord> {
    std::size_t operator()(const inputcore::Chord& c) const noexcept {
        std::size_t h = std::hash<std::int64_t>{}(c.key);
        h ^= std::hash<std::int64_t>{}(c.mods.rawValue) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};

template <> struct support::Codec<inputcore::Trigger> {
    static JSONValue encode(const inputcore::Trigger& t);
    static Decoded<inputcore::Trigger> decode(const JSONValue& j);
};

template <> struct support::Record<inputcore::Chord> {
    using T = inputcore::Chord;
    static constexpr auto fields = std::make_tuple(required("key", &T::key), required("mods", &T::mods));
};

template <> struct support::Codec<inputcore::MediaKey> {
    static JSONValue encode(inputcore::MediaKey k) {
        return Codec<std::int64_t>::encode(inputcore::media::rawValue(k));
    }
    static Decoded<inputcore::MediaKey> decode(const JSONValue& j);
};

namespace inputcore::detail {
// Finds the one member of a tagged value whose name is among `names`; other members are
// ignored. Fails "Invalid number of keys found, expected one." for none or several.
support::Decoded<std::pair<std::string_view, const support::JSONObject*>>
readCase(const support::JSONValue& j, std::span<const std::string_view> names);
} // namespace inputcore::detail
