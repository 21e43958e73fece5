#pragma once
// Recipes for the export tests, made of the engines' own settings records written by their
// own encoders, so that a key an engine writes under another name fails here.

#include "AudioCore/AudioSettings.h"
#include "ClipboardCore/ClipboardSettings.h"
#include "InputCore/InputSettings.h"
#include "QuendalKit/Recipes/Recipe.h"
#include "QuendalKit/SharedSetup/SharedSetupExport.h"
#include "Support/JSONValue.h"
#include "WindowCore/WindowSettings.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

// Trees print as their JSON in failure messages.
namespace support {
inline void PrintTo(const JSONValue& value, std::ostream* os) { *os << json::encoded(value, false); }
} // namespace support

namespace exporttest {

using quendalkit::DeviceSignature;
using quendalkit::Recipe;
using support::JSONValue;
using Kind = quendalkit::DeviceSignature::Kind;

template <class T> JSONValue recordTree(const T& record) { return support::encode(record); }

inline support::Data treeBytes(const JSONValue& tree) { return support::Data(support::json::encoded(tree, false)); }
template <class T> support::Data sectionOf(const T& record) { return treeBytes(recordTree(record)); }

inline DeviceSignature speaker(std::string uid, std::string model) {
    return DeviceSignature::make(Kind::audioOutput, std::move(uid), model, quendalkit::DeviceRole::speaker(), model);
}
inline DeviceSignature microphone(std::string uid, std::string model) {
    return DeviceSignature::make(Kind::audioInput, std::move(uid), model, quendalkit::DeviceRole::microphone(), model);
}
inline DeviceSignature monitor(std::string key, std::string model) {
    return DeviceSignature::make(Kind::display, std::move(key), model, quendalkit::DeviceRole::display(), model);
}

inline Recipe recipeOf(std::vector<DeviceSignature> devices, quendalkit::PartMap sections) {
    return Recipe::make("Desk", "fork.knife", std::move(devices), std::move(sections), false, support::Date{});
}

inline quendalkit::SharedSetupExportResult
exportOf(const Recipe& recipe, std::optional<std::set<std::string>> parts = std::nullopt,
         const std::map<std::string, quendalkit::SharedDisplaySource>& display = {}, bool typingLanguage = false) {
    return quendalkit::SharedSetupExport::exportRecipe("Evening desk", "A calm desk", recipe, parts, display,
                                                       typingLanguage);
}

// The exported part of a result whose setup passed (a failed expectation and null otherwise).
inline JSONValue exportedPart(const quendalkit::SharedSetupExportResult& result, const std::string& part) {
    EXPECT_TRUE(result.setup.has_value())
        << (result.violations.empty() ? std::string("no setup")
                                      : result.violations.front().line + ": " + result.violations.front().message);
    if (!result.setup) return JSONValue();
    auto found = result.setup->settings.find(part);
    EXPECT_NE(found, result.setup->settings.end()) << part;
    return found == result.setup->settings.end() ? JSONValue() : found->second;
}

// A value inside a tree by a dotted path with [n] for list items; null when it is not there.
inline JSONValue at(const JSONValue& root, std::string_view path) {
    const JSONValue* v = &root;
    std::size_t i = 0;
    while (v && i < path.size()) {
        if (path[i] == '.') ++i;
        if (path[i] == '[') {
            const auto close = path.find(']', i);
            const std::size_t index = std::stoul(std::string(path.substr(i + 1, close - i - 1)));
            v = v->array() && index < v->array()->size() ? &(*v->array())[index] : nullptr;
            i = close + 1;
            continue;
        }
        const auto end = path.find_first_of(".[", i);
        v = (*v)[path.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i)];
        i = end == std::string_view::npos ? path.size() : end;
    }
    return v ? *v : JSONValue();
}

// The removals as "part|summary" texts, in order.
inline std::vector<std::string> removalTexts(const quendalkit::SharedSetupExportResult& result) {
    std::vector<std::string> out;
    for (const auto& r : result.removed) out.push_back(r.part.value_or("?") + "|" + r.summary());
    return out;
}

// Sets a member by a dotted path of object keys, making objects on the way; removes it when
// `value` is absent.
inline void put(JSONValue& root, std::string_view path, std::optional<JSONValue> value) {
    support::JSONObject* object = root.object();
    while (object) {
        const auto dot = path.find('.');
        const std::string key(path.substr(0, dot));
        if (dot == std::string_view::npos) {
            if (value) object->set(key, std::move(*value));
            else object->erase(key);
            return;
        }
        if (!object->find(key) || !object->find(key)->object()) object->set(key, JSONValue(support::JSONObject{}));
        object = object->find(key)->object();
        path.remove_prefix(dot + 1);
    }
}

} // namespace exporttest
