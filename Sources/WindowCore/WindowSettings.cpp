/*
 * Resolves which shortcut an action has and converts the window settings record to and from JSON.
 * Reading starts from a default-built record and overwrites only what is present and not null; the
 * first value of a wrong type ends the read with an error that carries its path. Writing goes
 * through the same action names and leaves out the drawer buttons when none were chosen.
 */
#include "WindowCore/WindowSettings.h"

namespace windowcore {

const std::set<WindowAction>& WindowSettings::defaultDrawerActions() {
    // Built on the first call and shared afterwards, so the reference that drawer() passes on
    // stays valid after this returns.
    static const std::set<WindowAction> defaults{
        WindowAction::leftHalf,  WindowAction::rightHalf, WindowAction::firstThird,  WindowAction::centerThird,
        WindowAction::lastThird, WindowAction::center,    WindowAction::nextDisplay, WindowAction::restore,
    };
    return defaults;
}

std::optional<shortcuts::Shortcut> WindowSettings::shortcut(WindowAction action) const {
    // Disabled is checked before custom, so switching a shortcut off hides a custom one without
    // erasing it from the record, and enabling the action again brings it back.
    if (disabled.contains(action)) return std::nullopt;
    if (auto it = custom.find(action); it != custom.end()) return it->second;
    return defaultShortcut(action);
}

} // namespace windowcore

namespace support {

using windowcore::WindowAction;
using windowcore::WindowSettings;

namespace {

JSONValue actionList(const std::set<WindowAction>& actions) {
    JSONArray a;
    for (auto action : actions) a.push_back(JSONValue(std::string(windowcore::rawValue(action))));
    return JSONValue(std::move(a));
}

// A list of action names; unknown names are skipped, anything but text fails.
Decoded<std::set<WindowAction>> readActions(const JSONValue& j, std::string_view key) {
    auto* a = j.array();
    if (!a) return std::unexpected(DecodeError{std::string(key), "expected a list, found " + std::string(kindName(j))});
    std::set<WindowAction> out;
    for (std::size_t i = 0; i < a->size(); ++i) {
        auto* s = (*a)[i].string();
        // The index is attached first and the key outside it: a number as the third entry of
        // "disabled" is reported at disabled[2].
        if (!s)
            return std::unexpected(
                DecodeError{{}, "expected a text, found " + std::string(kindName((*a)[i]))}.at(i).within(key));
        if (auto action = windowcore::windowAction(*s)) out.insert(*action);
    }
    return out;
}

// Leaves `into` untouched and returns true when the key is absent or null. False means `error` has
// been set, which is what lets decode() dereference it without a check.
template <class T>
bool readScalar(const JSONObject& o, std::string_view key, T& into, std::optional<DecodeError>& error) {
    const JSONValue* j = o.find(key);
    if (!j || j->isNull()) return true;
    auto v = Codec<T>::decode(*j);
    if (!v) {
        error = v.error().within(key);
        return false;
    }
    into = *v;
    return true;
}

} // namespace

JSONValue Codec<WindowSettings>::encode(const WindowSettings& s) {
    std::vector<JSONObject::Member> custom;
    for (const auto& [action, shortcut] : s.custom)
        custom.emplace_back(std::string(windowcore::rawValue(action)), support::encode(shortcut));
    std::vector<JSONObject::Member> m;
    m.emplace_back("custom", JSONValue(JSONObject::fromMembers(std::move(custom))));
    m.emplace_back("cycleHalves", s.cycleHalves);
    m.emplace_back("disabled", actionList(s.disabled));
    // An empty set is still a choice: it is written as [] and read back as a drawer without
    // buttons, while none writes no key and reads back as the default buttons.
    if (s.drawerActions) m.emplace_back("drawerActions", actionList(*s.drawerActions));
    m.emplace_back("gap", s.gap);
    m.emplace_back("shortcutsEnabled", s.shortcutsEnabled);
    m.emplace_back("snapByDrag", s.snapByDrag);
    return JSONValue(JSONObject::fromMembers(std::move(m)));
}

Decoded<WindowSettings> Codec<WindowSettings>::decode(const JSONValue& j) {
    auto* o = j.object();
    if (!o) return decodeFailure("expected an object, found " + std::string(kindName(j)));
    WindowSettings s;
    std::optional<DecodeError> error;
    if (!readScalar(*o, "shortcutsEnabled", s.shortcutsEnabled, error) || !readScalar(*o, "gap", s.gap, error) ||
        !readScalar(*o, "cycleHalves", s.cycleHalves, error) || !readScalar(*o, "snapByDrag", s.snapByDrag, error))
        return std::unexpected(*error);

    if (const JSONValue* c = o->find("custom"); c && !c->isNull()) {
        auto* members = c->object();
        if (!members)
            return std::unexpected(DecodeError{"custom", "expected an object, found " + std::string(kindName(*c))});
        for (const auto& [key, value] : *members) {
            auto action = windowcore::windowAction(key);
            // The skip comes before the value is decoded, so a malformed shortcut under an unknown
            // name does not fail the record.
            if (!action) continue;
            auto shortcut = support::decode<shortcuts::Shortcut>(value);
            if (!shortcut) return std::unexpected(shortcut.error().within(key).within("custom"));
            s.custom[*action] = *shortcut;
        }
    }
    if (const JSONValue* d = o->find("disabled"); d && !d->isNull()) {
        auto actions = readActions(*d, "disabled");
        if (!actions) return std::unexpected(actions.error());
        s.disabled = std::move(*actions);
    }
    if (const JSONValue* d = o->find("drawerActions"); d && !d->isNull()) {
        auto actions = readActions(*d, "drawerActions");
        if (!actions) return std::unexpected(actions.error());
        s.drawerActions = std::move(*actions);
    }
    return s;
}

} // namespace support
