#pragma once
// The working state of one export, shared by the frame and the per-part conversions. Private
// to the shared-setup module.

#include "QuendalKit/SharedSetup/SharedSetupExport.h"

#include <variant>

namespace quendalkit::exportdetail {

using support::JSONArray;
using support::JSONObject;

// Number → JSON value: a whole double stays a double (the writer prints it without a fraction).
inline JSONValue num(double d) { return JSONValue(d); }

// Member readers of the general reading rule: the member when it has that type, else the default.
double numberOr(const JSONValue& object, std::string_view key, double fallback);
bool boolOr(const JSONValue& object, std::string_view key, bool fallback);
const std::string* textOf(const JSONValue& object, std::string_view key);
// The member's elements when it is an array; otherwise none.
const JSONArray& itemsOf(const JSONValue& object, std::string_view key);
// The member when it is an object; otherwise an empty object.
const JSONValue& objectOf(const JSONValue& object, std::string_view key);
// The members of that object, in ascending key order.
const JSONObject& membersOf(const JSONValue& object, std::string_view key);

class Builder {
  public:
    Builder(const Recipe& recipe, const std::map<std::string, SharedDisplaySource>& display);

    void build(const std::set<std::string>& wanted);
    SharedRequirements requirements() const;
    // The gear index of the recipe's device of that kind and key; absent when there is none.
    std::optional<std::int64_t> device(DeviceSignature::Kind kind, const std::string& key) const;
    void note(const std::string& part, std::string_view what, std::int64_t count = 1);

    // Audio and microphone.
    JSONValue audio(const JSONValue& section);
    JSONValue microphone(const JSONValue& mic);
    JSONValue curve(const JSONValue* profile);
    JSONValue compressor(const JSONValue* compressor);
    JSONValue pluginList(const std::string& part, const JSONArray& slots);

    // Windows, keys, clipboard and display.
    JSONValue windows(const JSONValue& section);
    JSONValue keys(const JSONValue& section);
    // A shared action object, or the removal sentence that takes the rule's place.
    using Converted = std::variant<JSONValue, std::string_view>;
    Converted output(const JSONValue* action);
    std::optional<JSONValue> chord(const JSONValue* value);
    JSONValue clipboard(const JSONValue& section);
    std::optional<JSONValue> displayPart(const JSONValue& section);

    const Recipe& recipe;
    const std::map<std::string, SharedDisplaySource>& display;
    std::vector<SharedGear> gear;
    std::map<std::string, std::int64_t> deviceIndex;
    std::map<std::string, JSONValue> settings;
    std::vector<SharedSetupRemoval> removed;
    std::vector<std::string> adjusted;
    std::vector<std::string> plugins;
    std::set<std::string> needs;
    std::optional<std::string> minMacOS;
};

} // namespace quendalkit::exportdetail
