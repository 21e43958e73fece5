#pragma once
// Trees for the shared-setup tests: a sound setup to start from, and JSON written in tests.

#include "Support/JSONValue.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

inline support::JSONValue tree(std::string_view json) {
    auto v = support::parseJSON(json, {.allowFragments = true});
    EXPECT_TRUE(v.has_value()) << json;
    return v ? *v : support::JSONValue();
}

// A setup that passes every check: one speaker curve's worth of gear and a display part.
inline constexpr std::string_view kSoundSetup = R"({
  "formatVersion": 1,
  "title": "Evening desk",
  "line": "A calm monitor for late calls",
  "parts": ["display"],
  "gear": [{"role": "speaker", "model": "Studio Monitor 5"}, {"role": "display", "model": "Strandvik 27Q"}],
  "requirements": {"plugins": ["Room Verb"], "minMacOS": "14.2", "permissions": ["camera"]},
  "settings": {"display": {"monitor": 1, "values": {"brightness": 70}}}
})";

inline support::JSONValue soundSetup() { return tree(kSoundSetup); }

// The sound setup with one member replaced (or removed, when `value` is absent), by a dotted path.
inline support::JSONValue soundSetupWith(std::string_view path, std::optional<support::JSONValue> value) {
    support::JSONValue root = soundSetup();
    support::JSONObject* object = root.object();
    while (true) {
        const auto dot = path.find('.');
        const std::string key(path.substr(0, dot));
        if (dot == std::string_view::npos) {
            if (value) object->set(key, *value);
            else object->erase(key);
            return root;
        }
        object = object->find(key)->object();
        path = path.substr(dot + 1);
    }
}
