// Plugin names across the plan, the requirement rows and the merge: all three compare a trimmed
// name ignoring case the Unicode way, so a plugins line that goes on carries into the taken
// recipe every plugin the rows call installed, whatever the names' case, accents or script.

#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "QuendalKit/Vennick/Requirements.h"

#include "../SharedSetup/FitFixtures.h"

#include <gtest/gtest.h>

using namespace quendalkit;
using namespace fittest;

namespace {

// A missing section, unparsable JSON, or a missing or non-array plugin list counts as 0, the same
// as an empty chain. The test expects 1 or 2, so any of these makes it fail.
std::size_t pluginSlots(const Recipe& recipe) {
    const auto it = recipe.sections.find("audio");
    if (it == recipe.sections.end()) return 0;
    const auto audio = support::json::parse(it->second.bytes);
    const auto* eq = audio ? (*audio)["eq"] : nullptr;
    const auto* plugins = eq ? (*eq)["plugins"] : nullptr;
    return plugins && plugins->array() ? plugins->array()->size() : 0;
}

} // namespace

TEST(SharedSetupPluginNames, APluginsLineThatGoesOnCarriesEveryPluginTheRowsCallInstalled) {
    // Outer blanks are dropped but inner ones count, so "Pro verb" differs from "Proverb". The
    // Greek pair needs more than plain lowercasing: its capital Σ at the end must match the final
    // form ς as well as σ.
    const struct {
        const char* installed; // on this Mac
        const char* named;     // in the setup
        bool same;
    } cases[] = {
        {"équaliseur", "ÉQUALISEUR", true}, {"Équaliseur", " équaliseur\t", true},
        {"ΣΊΣΥΦΟΣ", "σίσυφος", true},       {"Ärger Verb", "ärger verb", true},
        {"Proverb", "PROVERB", true},       {"équaliseur", "equaliseur", false}, // an accent is not case
        {"Proverb", "Pro verb", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.installed) + " / " + c.named);
        ReceiverEnvironment env;
        // The speaker is the one the setup names, so missing gear can't be what switches the line
        // off.
        env.gear = {fitSpeaker("spk", "Studio Monitor 5")};
        env.macOS = "15.5";
        env.plugins = {{c.installed, "", 1, 2, 3}};
        // Two plugins here against one in the setup make the outcomes countable: 1 means replaced,
        // 2 means kept, and 3 would mean the lists were joined.
        env.sections["audio"] =
            Data(std::string(R"({"eq": {"enabled": true, "plugins": [{"name": "mine"}, {"name": "mine too"}]}})"));
        // The JSON is built from the inside out, each value moved into its parent. The setup keeps
        // its plugins under "effects", while the recipe read by pluginSlots has them under "eq".
        support::JSONObject plugin;
        plugin.set("name", support::JSONValue(c.named));
        support::JSONArray list;
        list.push_back(support::JSONValue(std::move(plugin)));
        support::JSONObject effects;
        effects.set("plugins", support::JSONValue(std::move(list)));
        support::JSONObject audio;
        audio.set("effects", support::JSONValue(std::move(effects)));
        std::map<std::string, support::JSONValue> settings{{"audio", support::JSONValue(std::move(audio))}};
        // The same spelling goes into the requirements, which the rows read, and into the
        // settings, so both sides judge one name.
        auto setup = SharedSetup::make("Fit", "A setup to fit", {"audio"}, {SharedGear("speaker", "Studio Monitor 5")},
                                       {{c.named}, std::nullopt, {}}, std::move(settings));

        const auto rows = Requirements::rows(setup.requirements, env);
        // With no lowest version and no grants, the one plugin is the only source of rows.
        ASSERT_EQ(rows.size(), 1u);
        const bool rowInstalled = rows[0].detail == "Installed on this Mac";
        EXPECT_EQ(rowInstalled, c.same);

        const auto plan = SharedSetupFit::plan(setup, env);
        const auto line = plan.line("audio.plugins");
        // Stops the test here if the plan has no such line, since the checks below dereference it.
        ASSERT_TRUE(line);
        EXPECT_EQ(!line->state.isOff(), c.same) << "the line goes on exactly when the row says installed";
        const auto fitted = SharedSetupFit::fit(setup, plan, env, std::string("Mira"), Date{10});
        // Branches on the plan's own answer rather than on c.same, so the merge is checked against
        // the plan it was given.
        if (!line->state.isOff()) {
            EXPECT_EQ(pluginSlots(fitted.recipe), 1u) << "the installed plugin is in the chain, in place of this Mac's";
        } else {
            EXPECT_EQ(pluginSlots(fitted.recipe), 2u) << "the line off keeps this Mac's chain";
        }
    }
}
