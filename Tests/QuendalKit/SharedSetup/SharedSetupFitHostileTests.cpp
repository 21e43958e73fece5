// Planning never fails: every file of the fuzz corpus, every value of a setup of every part
// replaced by values of every other shape, and settings nested as deep as the reader allows,
// all plan without a crash, with one match per gear item.

#include "Support/Files.h"

#include "FitFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace quendalkit;
using namespace fittest;

namespace {

// Two Macs to plan for: one with the full setup's gear and one with nothing and every grant
// refused, so that each rule runs both ways.
std::vector<ReceiverEnvironment> hostileMacs() {
    ReceiverEnvironment full;
    full.gear = {fitSpeaker("spk", "Studio Monitor 5"), fitMonitor("mon", "Strandvik 27Q"),
                 fitMicrophone("pod", "PodMic USB"), fitLogitech("MX Master 3S")};
    full.macOS = "15.5";
    full.plugins = {{"Room Verb", ""}};
    ReceiverEnvironment empty;
    empty.macOS = "not a version";
    for (auto p : allPermissions) empty.permissions[p] = PermissionStatus::denied;
    return {full, empty};
}

void planEverywhere(const SharedSetup& setup, const std::string& what) {
    for (const auto& env : hostileMacs()) {
        const auto plan =
            SharedSetupFit::plan(setup, env, {{0, GearOverride::device("audioOutput:spk")}, {-3, GearOverride::none()}},
                                 {"windows", "display"});
        EXPECT_EQ(plan.matches.size(), setup.gear.size()) << what;
        for (const auto& l : plan.lines) EXPECT_FALSE(l.id.empty()) << what;
    }
}

// Every value of the tree, by its path, replaced by each of the shapes.
void eachReplacement(const JSONValue& root, const JSONValue& at, std::vector<std::string> path,
                     const std::vector<JSONValue>& shapes,
                     const std::function<void(const JSONValue&, const std::string&)>& visit) {
    std::string where;
    for (const auto& p : path) where += "/" + p;
    for (const auto& shape : shapes) {
        JSONValue changed = root;
        JSONValue* cursor = &changed;
        for (const auto& p : path) {
            if (auto* o = cursor->object()) cursor = o->find(p);
            else cursor = &(*cursor->array())[std::stoul(p)];
        }
        *cursor = shape;
        visit(changed, where);
    }
    if (const auto* o = at.object()) {
        for (const auto& [key, value] : *o) {
            auto next = path;
            next.push_back(key);
            eachReplacement(root, value, next, shapes, visit);
        }
    } else if (const auto* a = at.array()) {
        for (std::size_t i = 0; i < a->size(); ++i) {
            auto next = path;
            next.push_back(std::to_string(i));
            eachReplacement(root, (*a)[i], next, shapes, visit);
        }
    }
}

} // namespace

TEST(SharedSetupFitHostile, EveryValueOfEveryShapePlans) {
    const std::vector<JSONValue> shapes{JSONValue(nullptr), JSONValue(true),
                                        JSONValue(-1),      JSONValue(1.5),
                                        JSONValue(1e300),   JSONValue(99),
                                        JSONValue("0"),     tree("[]"),
                                        tree("{}"),         tree(R"([{"gear": 0}, {"gear": 4}, -1, "x"])")};
    const JSONValue full = fullSetup();
    std::size_t planned = 0;
    eachReplacement(full, full, {}, shapes, [&](const JSONValue& changed, const std::string& where) {
        if (auto setup = SharedSetup::fromJSON(changed)) {
            planEverywhere(*setup, where);
            ++planned;
        }
    });
    // Most replacements inside the settings still read as a document.
    EXPECT_GT(planned, 500u);
}

TEST(SharedSetupFitHostile, TheFuzzCorpusPlans) {
    const std::filesystem::path corpus =
        std::filesystem::path(QUENDAL_FIXTURES) / "../../../../Fuzz/SharedSetup/corpus/SharedSetupFile";
    std::size_t planned = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        const auto bytes = support::files::read(entry.path());
        ASSERT_TRUE(bytes);
        const auto envelope = support::json::parse(*bytes);
        if (!envelope) continue;
        const auto* inner = support::member(&*envelope, "setup");
        if (!inner) continue;
        if (auto setup = SharedSetup::fromJSON(*inner)) {
            planEverywhere(*setup, entry.path().filename().string());
            ++planned;
        }
    }
    EXPECT_GE(planned, 20u); // the sound and the hostile seeds at least
}

TEST(SharedSetupFitHostile, SettingsNestedAsDeepAsTheReaderAllows) {
    // The deepest document the reader takes: the setup's own levels, then arrays inside every
    // member the planner reads.
    for (const std::string member : {"speakerCurves", "plugins", "keepInput", "rules", "hid", "monitor", "source"}) {
        std::size_t depth = support::kMaxJSONDepth - 4;
        std::string deep = std::string(depth, '[') + std::string(depth, ']');
        std::string json =
            R"({"formatVersion": 1, "title": "t", "line": "", "parts": [], "gear": [{"role": "speaker", "model": "m"}],
            "requirements": {"plugins": [], "permissions": []}, "settings": {)";
        for (const std::string part : {"audio", "microphone", "keys", "display", "clipboard", "windows"}) {
            if (part != "audio") json += ",";
            json += "\"" + part + "\": {\"" + member + "\": " + deep + ", \"equalizer\": {\"" + member +
                    "\": " + std::string(depth - 2, '[') + std::string(depth - 2, ']') + "}, \"effects\": {\"" +
                    member + "\": " + std::string(depth - 2, '[') + std::string(depth - 2, ']') + "}}";
        }
        json += "}}";
        auto parsed = support::parseJSON(json);
        ASSERT_TRUE(parsed) << member << ": " << parsed.error().message;
        auto setup = SharedSetup::fromJSON(*parsed);
        ASSERT_TRUE(setup) << member;
        planEverywhere(*setup, member);
        // One level more is not a document the reader gives.
        EXPECT_FALSE(support::parseJSON("{\"settings\": {\"audio\": " + std::string(depth + 3, '[') +
                                        std::string(depth + 3, ']') + "}}"));
    }
}
