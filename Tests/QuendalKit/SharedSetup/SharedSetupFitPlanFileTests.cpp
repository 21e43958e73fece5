// Plans as data: Fixtures/plans.json holds cases of a setup file, a Mac, the person's
// overrides and switched-off lines, and the lines expected, written as the line tables write
// them. After a deliberate change of wording, QUENDAL_BLESS_PLANS=1 writes the lines the
// planner gives back into the file, to be read over before it is committed.

#include "QuendalKit/SharedSetup/SharedSetupFile.h"
#include "Support/Files.h"

#include "FitFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace quendalkit;
using namespace fittest;

namespace {

// Reads plan cases from a JSON file, builds the receiving Mac, the overrides and the switched-off
// ids of each, and compares the planned lines with those stored beside them. The small readers
// turn JSON into planner input; a status word outside the four known ones comes back empty here,
// so that the caller can fail the test. In blessing mode the same loop stores the planned lines in
// the parsed tree, and the file is written once after the last case.
std::optional<PermissionStatus> planFileStatus(std::string_view text) {
    if (text == "granted") return PermissionStatus::granted;
    if (text == "denied") return PermissionStatus::denied;
    if (text == "notDetermined") return PermissionStatus::notDetermined;
    if (text == "unknown") return PermissionStatus::unknown;
    return std::nullopt;
}

// A missing member or one that is not a list gives an empty set, so a case may leave it out.
// Entries that are not strings are skipped.
std::set<std::string> planFileStrings(const JSONValue* list) {
    std::set<std::string> out;
    if (list && list->array())
        for (const auto& s : *list->array())
            if (s.string()) out.insert(*s.string());
    return out;
}

// The Mac of a case; a value it cannot read fails the test.
ReceiverEnvironment planFileMac(const JSONValue& mac) {
    ReceiverEnvironment env;
    if (const auto* gear = mac["gear"]) {
        auto devices = support::json::decode<std::vector<DeviceSignature>>(*gear);
        EXPECT_TRUE(devices.has_value());
        if (devices) env.gear = *devices;
    }
    if (const auto* plugins = mac["plugins"]; plugins && plugins->array()) {
        // Every plugin needs a name that is a string, as it is dereferenced unchecked; a missing
        // maker becomes empty text.
        for (const auto& p : *plugins->array())
            env.plugins.push_back({*p["name"]->string(), p["maker"] ? *p["maker"]->string() : ""});
    }
    if (const auto* version = mac["macOS"]; version && version->string()) env.macOS = *version->string();
    if (const auto* permissions = mac["permissions"]; permissions && permissions->object()) {
        for (const auto& [raw, status] : *permissions->object()) {
            const auto p = permissionFromRawValue(raw);
            const auto s = status.string() ? planFileStatus(*status.string()) : std::nullopt;
            // A misspelled permission or status fails the test here; otherwise the grant would be
            // left unrecorded and the plan would differ for no visible reason.
            EXPECT_TRUE(p && s) << raw;
            if (p && s) env.permissions[*p] = *s;
        }
    }
    env.installedInputSources = planFileStrings(mac["installedInputSources"]);
    env.enabledInputSources = planFileStrings(mac["enabledInputSources"]);
    env.unreachableDisplayKeys = planFileStrings(mac["unreachableDisplayKeys"]);
    return env;
}

std::map<std::int64_t, GearOverride> planFileOverrides(const JSONValue* overrides) {
    std::map<std::int64_t, GearOverride> out;
    if (!overrides || !overrides->object()) return out;
    // JSON keys are text, so {"0": "display:m", "2": null} picks a device for item 0 and none for
    // item 2. Any value that is not a string means none.
    for (const auto& [index, choice] : *overrides->object())
        out[std::stoll(index)] = choice.string() ? GearOverride::device(*choice.string()) : GearOverride::none();
    return out;
}

} // namespace

TEST(SharedSetupFitPlanFile, EveryCaseOfThePlansFile) {
    const std::filesystem::path fixtures(QUENDAL_FIXTURES);
    const auto bytes = support::files::read(fixtures / "plans.json");
    ASSERT_TRUE(bytes);
    auto cases = support::parseJSON(*bytes);
    ASSERT_TRUE(cases && cases->array());
    const char* bless = std::getenv("QUENDAL_BLESS_PLANS");
    const bool blessing = bless && std::string_view(bless) == "1";
    // Keeps an emptied file from passing without a single comparison.
    ASSERT_GE(cases->array()->size(), 3u);
    // A mutable reference, because blessing changes the case inside the tree that is written out
    // below.
    for (auto& c : *cases->array()) {
        const std::string name = *c["name"]->string();
        const auto file = support::files::read(fixtures / *c["setupFile"]->string());
        ASSERT_TRUE(file) << name;
        const auto opened = SharedSetupFile::decode(*file);
        ASSERT_TRUE(opened.setup) << name;
        const auto plan = SharedSetupFit::plan(*opened.setup, planFileMac(*c["mac"]), planFileOverrides(c["overrides"]),
                                               planFileStrings(c["switchedOff"]));
        const auto lines = described(plan.lines);
        if (blessing) {
            c.object()->set("lines", JSONValue::strings(lines));
            continue;
        }
        std::vector<std::string> expected;
        for (const auto& l : *c["lines"]->array()) expected.push_back(*l.string());
        EXPECT_EQ(lines, expected) << name;
    }
    if (blessing) {
        // Reached only after every case was read and planned: a failed ASSERT above returns first
        // and leaves the file untouched.
        ASSERT_TRUE(
            support::files::writeAtomic(fixtures / "plans.json", support::json::encoded(*cases, true) + "\n", 0644));
    }
}
