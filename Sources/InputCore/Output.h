#pragma once
// What a rule produces.
//
// JSON: an object with one member named after the case, holding {"_0": payload}; `nothing` is
// {"nothing": {}}.

#include "InputCore/Trigger.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace inputcore {

class Output {
  public:
    enum class Kind : std::uint8_t {
        chord,       // hold a key combination while the trigger is held
        modifiers,   // hold modifier keys while the trigger is held
        layer,       // keep a named layer active while the trigger is held
        media,       // hold a media or system key while the trigger is held
        mouseButton, // hold a mouse button while the trigger is held
        command,     // run an application command ("common.back")
        openApp,     // open an application by bundle identifier
        openURL,     // open an address
        shell,       // run a command line in a shell
        text,        // type a text
        sequence,    // press and release each chord in turn
        nothing,     // swallow the trigger
    };

    Output() : Output(Kind::nothing, std::monostate{}) {}

    static Output chord(Chord c) { return {Kind::chord, c}; }
    static Output modifiers(Mods m) { return {Kind::modifiers, m}; }
    static Output layer(std::string name) { return {Kind::layer, std::move(name)}; }
    static Output media(MediaKey k) { return {Kind::media, k}; }
    static Output mouseButton(std::int64_t button) { return {Kind::mouseButton, button}; }
    static Output command(std::string id) { return {Kind::command, std::move(id)}; }
    static Output openApp(std::string bundleID) { return {Kind::openApp, std::move(bundleID)}; }
    static Output openURL(std::string url) { return {Kind::openURL, std::move(url)}; }
    static Output shell(std::string commandLine) { return {Kind::shell, std::move(commandLine)}; }
    static Output text(std::string s) { return {Kind::text, std::move(s)}; }
    static Output sequence(std::vector<Chord> chords) { return {Kind::sequence, std::move(chords)}; }
    static Output nothing() { return {}; }

    Kind kind() const { return kind_; }
    // The payload of the case; calling the accessor of another case is a programming error.
    const Chord& chordValue() const { return std::get<Chord>(payload_); }
    Mods modsValue() const { return std::get<Mods>(payload_); }
    MediaKey mediaValue() const { return std::get<MediaKey>(payload_); }
    std::int64_t buttonValue() const { return std::get<std::int64_t>(payload_); }
    // The text of layer, command, openApp, openURL, shell and text.
    const std::string& textValue() const { return std::get<std::string>(payload_); }
    const std::vector<Chord>& chords() const { return std::get<std::vector<Chord>>(payload_); }

    // One line for rule lists: "⇧⌘D", "Hyper ⌃⌥⇧⌘", "layer “nav”", "run `…`", "⌘C then ⌘V", ...
    std::string summary() const;

    bool operator==(const Output&) const = default;

  private:
    using Payload = std::variant<std::monostate, Chord, Mods, MediaKey, std::int64_t, std::string, std::vector<Chord>>;
    Output(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    Payload payload_;
};

std::string_view caseName(Output::Kind kind);

} // namespace inputcore

template <> struct support::Codec<inputcore::Output> {
    static JSONValue encode(const inputcore::Output& o);
    static Decoded<inputcore::Output> decode(const JSONValue& j);
};
