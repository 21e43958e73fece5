#pragma once
// A remapping rule: when this trigger goes down with these modifiers, in these applications,
// on these keyboards and in this layer, produce this output on a tap and possibly another on
// a hold. Scope is its condition on the frontmost application.
//
// JSON: every member of a rule but "trigger" and "tap" may be missing or null and then reads
// as its default ("id": a fresh UUID on every read); "hold" and "layer" are written only when
// present. A scope needs both its members.

#include "InputCore/KeyboardLayout.h"
#include "InputCore/Output.h"
#include "Support/UUID.h"

#include <optional>
#include <string>
#include <vector>

namespace inputcore {

struct Scope {
    enum class Mode : std::uint8_t { everywhere, only, except };

    Mode mode = Mode::everywhere;
    std::vector<std::string> bundleIDs;

    // Whether the rule applies with `bundle` in front (absent: no application in front).
    // Identifiers compare as whole, case-sensitive text.
    bool allows(const std::optional<std::string>& bundle) const;

    bool operator==(const Scope&) const = default;
};

inline constexpr std::int64_t kDefaultHoldMs = 200;

struct Rule {
    support::UUID id = support::UUID::random();
    std::string name;
    bool enabled = true;
    Trigger trigger;
    Mods requiredMods;
    // false: the four main modifiers of the event must equal requiredMods; true: requiredMods
    // must be among them.
    bool allowExtraModifiers = false;
    Output tap;
    std::optional<Output> hold;
    std::int64_t holdMs = kDefaultHoldMs;
    Scope scope;
    std::optional<std::string> layer;
    std::vector<KeyboardLayout> layouts;     // empty: any
    std::vector<std::int64_t> keyboardTypes; // empty: any

    // For decoding; a rule read from JSON always has its trigger and tap.
    Rule() = default;
    Rule(std::string name, Trigger trigger, Mods requiredMods, Output tap, std::optional<Output> hold = std::nullopt,
         Scope scope = {}, std::optional<std::string> layer = std::nullopt, std::vector<KeyboardLayout> layouts = {},
         std::vector<std::int64_t> keyboardTypes = {});

    // "⌘Back button → command common.back", "F18: tap → ⎋, hold → Hyper ⌃⌥⇧⌘".
    std::string summary() const;

    bool operator==(const Rule&) const = default;
};

} // namespace inputcore

template <> struct support::EnumStrings<inputcore::Scope::Mode> {
    using M = inputcore::Scope::Mode;
    static constexpr std::array<std::pair<M, std::string_view>, 3> values{{
        {M::everywhere, "everywhere"},
        {M::only, "only"},
        {M::except, "except"},
    }};
};

template <> struct support::Record<inputcore::Scope> {
    using T = inputcore::Scope;
    static constexpr auto fields = std::make_tuple(required("mode", &T::mode), required("bundleIDs", &T::bundleIDs));
};

template <> struct support::Record<inputcore::Rule> {
    using T = inputcore::Rule;
    static constexpr auto fields = std::make_tuple(
        defaulted("id", &T::id), defaulted("name", &T::name), defaulted("enabled", &T::enabled),
        required("trigger", &T::trigger), defaulted("requiredMods", &T::requiredMods),
        defaulted("allowExtraModifiers", &T::allowExtraModifiers), required("tap", &T::tap), optional("hold", &T::hold),
        defaulted("holdMs", &T::holdMs), defaulted("scope", &T::scope), optional("layer", &T::layer),
        defaulted("layouts", &T::layouts), defaulted("keyboardTypes", &T::keyboardTypes));
};
