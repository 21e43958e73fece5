// Matching the author's gear with the devices of this Mac: overrides, then same model, then
// same role, as one table of (author gear, devices, overrides → matches).

#include "QuendalKit/SharedSetup/FitPlanner.h"

#include "FitFixtures.h"

#include <gtest/gtest.h>

using namespace quendalkit;
using namespace fittest;

// Runs pairs of author gear and connected devices through Planner::matches and compares the result
// as text. Each expected string gives the gear index, the match quality and the device id, or a
// dash where nothing matched, in the order of the author's gear. The table also checks that a
// whole plan carries the same matches as the static call. The later tests build a Planner from
// such matches and ask it about names and missing gear, then pin how the small value types of a
// plan compare.
TEST(SharedSetupFitMatch, MatchesTable) {
    struct Case {
        std::string name;
        std::string gear;
        std::vector<DeviceSignature> devices;
        // Keyed by the index into the gear array. Keys outside the list are legal and change
        // nothing, as the case with 1, -1 and 7 for a single item shows.
        std::map<std::int64_t, GearOverride> overrides;
        std::vector<std::string> expected;
    };
    // X stands first on purpose. With one Aster Y connected, item 1 must still get it as
    // exactModel although item 0 is looked at earlier and ends up sharing it by role, so models
    // have to be settled before roles.
    const std::string xy = R"([{"role": "speaker", "model": "Aster X"}, {"role": "speaker", "model": "Aster Y"}])";
    const std::string oneSpeaker = R"([{"role": "speaker", "model": "Studio Monitor 5"}])";
    // Rows fill Case by position, so the member order above matters. Near misses stand beside
    // hits: tabs, spaces and U+00A0 at the ends are trimmed while a final line break is not, which
    // turns exactModel into sameRole.
    const std::vector<Case> cases{
        {"X and Y with one Y connected: Y takes it by model, X shares it by role",
         xy,
         {fitSpeaker("y", "Aster Y")},
         {},
         {"0 sameRole audioOutput:y", "1 exactModel audioOutput:y"}},
        {"X and Y with both connected, Y first",
         xy,
         {fitSpeaker("y", "Aster Y"), fitSpeaker("x", "Aster X")},
         {},
         {"0 exactModel audioOutput:x", "1 exactModel audioOutput:y"}},
        {"two of one role on two devices of other models",
         xy,
         {fitSpeaker("a", "Lark"), fitSpeaker("b", "Wren")},
         {},
         {"0 sameRole audioOutput:a", "1 sameRole audioOutput:b"}},
        {"letter case and outer spaces and tabs",
         oneSpeaker,
         {fitSpeaker("s", " \tstudio MONITOR 5\u00A0 ")},
         {},
         {"0 exactModel audioOutput:s"}},
        {"an inner space makes another model",
         oneSpeaker,
         {fitSpeaker("s", "Studio  Monitor 5")},
         {},
         {"0 sameRole audioOutput:s"}},
        {"a line break is not trimmed",
         oneSpeaker,
         {fitSpeaker("s", "Studio Monitor 5\n")},
         {},
         {"0 sameRole audioOutput:s"}},
        {"a role differing in case is another role",
         R"([{"role": "microphone", "model": "PodMic"}])",
         {fitWithRole(fitMicrophone("m", "PodMic"), "Microphone")},
         {},
         {"0 none -"}},
        {"no device of the role",
         R"([{"role": "microphone", "model": "PodMic"}])",
         {fitSpeaker("s", "PodMic")},
         {},
         {"0 none -"}},
        {"an override to an id not connected gives none, a same model there or not",
         oneSpeaker,
         {fitSpeaker("s", "Studio Monitor 5")},
         {{0, GearOverride::device("audioOutput:gone")}},
         {"0 none -"}},
        {"an override to a display for a speaker",
         oneSpeaker,
         {fitSpeaker("s", "Studio Monitor 5"), fitMonitor("m", "Strandvik 27Q")},
         {{0, GearOverride::device("display:m")}},
         {"0 sameRole display:m"}},
        {"an override to a display of the same model",
         oneSpeaker,
         {fitMonitor("m", "studio monitor 5")},
         {{0, GearOverride::device("display:m")}},
         {"0 exactModel display:m"}},
        {"an override to an id is exact text, not a model",
         oneSpeaker,
         {fitSpeaker("s", "Studio Monitor 5")},
         {{0, GearOverride::device("audioOutput:S")}},
         {"0 none -"}},
        {"none leaves the device free for the next item",
         R"([{"role": "speaker", "model": "Aster X"}, {"role": "speaker", "model": "Aster X"}])",
         {fitSpeaker("x", "Aster X")},
         {{0, GearOverride::none()}},
         {"0 none -", "1 exactModel audioOutput:x"}},
        {"an overridden device is not given away by model, but is shared by role",
         xy,
         {fitSpeaker("y", "Aster Y")},
         {{0, GearOverride::device("audioOutput:y")}},
         {"0 sameRole audioOutput:y", "1 sameRole audioOutput:y"}},
        {"overrides past the list change nothing",
         oneSpeaker,
         {fitSpeaker("s", "Studio Monitor 5")},
         {{1, GearOverride::none()}, {-1, GearOverride::none()}, {7, GearOverride::device("audioOutput:s")}},
         {"0 exactModel audioOutput:s"}},
        {"no author gear", "[]", {fitSpeaker("s", "Studio Monitor 5")}, {{0, GearOverride::none()}}, {}},
        {"no devices", xy, {}, {{1, GearOverride::device("audioOutput:y")}}, {"0 none -", "1 none -"}},
    };
    for (const auto& c : cases) {
        ReceiverEnvironment env;
        env.gear = c.devices;
        // No settings are given, so a failure here can come from the matching alone.
        const auto setup = setupOf(c.gear, {});
        const auto matches = Planner::matches(setup, env, c.overrides);
        EXPECT_EQ(described(matches), c.expected) << c.name;
        for (std::size_t i = 0; i < matches.size(); ++i) {
            EXPECT_EQ(matches[i].author, setup.gear[i]) << c.name;
            // A receiver is present exactly when the quality is not none, so code that holds a
            // match may test either one.
            EXPECT_EQ(matches[i].receiver.has_value(), matches[i].quality != MatchQuality::none) << c.name;
        }
        // The plan carries the same matches.
        EXPECT_EQ(SharedSetupFit::plan(setup, env, c.overrides).matches, matches) << c.name;
    }
}

TEST(SharedSetupFitMatch, GearQuestionsOfThePlanner) {
    ReceiverEnvironment env;
    env.gear = {fitSpeaker("y", "Aster Y")};
    const auto setup =
        setupOf(R"([{"role": "speaker", "model": "Aster X"}, {"role": "microphone", "model": "PodMic"}])", {});
    // The planner does not match for itself here: the matches are computed first and handed in,
    // with no overrides.
    Planner planner(setup, env, Planner::matches(setup, env, {}));
    EXPECT_EQ(planner.gearName(0), "Aster X");
    EXPECT_EQ(planner.gearName(1), "PodMic");
    // An index outside the list yields a neutral phrase instead of failing, on both sides: -1 and
    // 2 for a list of two.
    EXPECT_EQ(planner.gearName(-1), "the author’s gear");
    EXPECT_EQ(planner.gearName(2), "the author’s gear");
    EXPECT_FALSE(planner.gearGone(0)); // there by role
    EXPECT_TRUE(planner.gearGone(1));
    // An index past the list counts as gone, in step with match(2) being null below.
    EXPECT_TRUE(planner.gearGone(2));
    EXPECT_EQ(planner.match(2), nullptr);
    // Must stop the test on null, because the next line dereferences the result.
    ASSERT_NE(planner.match(0), nullptr);
    EXPECT_EQ(planner.match(0)->quality, MatchQuality::sameRole);
    EXPECT_TRUE(Planner::same(" Desk Mic\t", "DESK MIC"));
    // Folding turns ß into ss, so both sides become strasse. Lowercasing letter by letter would
    // keep them apart.
    EXPECT_TRUE(Planner::same("STRASSE", "straße")); // full case folding
    EXPECT_FALSE(Planner::same("Desk Mic", "Desk Mic 2"));
}

TEST(SharedSetupFitMatch, ValuesCompareAsTheirCasesSay) {
    EXPECT_EQ(LineKind::speakerCurve(1), LineKind::speakerCurve(1));
    EXPECT_NE(LineKind::speakerCurve(1), LineKind::speakerCurve(2));
    // The same index under another case is another kind, so equality has to look at the case as
    // well as the number.
    EXPECT_NE(LineKind::speakerCurve(1), LineKind::keepAwake(1));
    EXPECT_EQ(LineKind::of(LineKind::Case::windows), LineKind::of(LineKind::Case::windows));
    // The names compare as an ordered list: the same two plugins the other way round make a
    // different cause.
    EXPECT_NE(OffCause::pluginsMissing({"A", "B"}), OffCause::pluginsMissing({"B", "A"}));
    EXPECT_NE(OffCause::gearMissing(1), OffCause::gearMissing(2));
    EXPECT_EQ(LineState::applies().reason(), std::nullopt);
    // An empty note is still a reason, distinct from the missing reason of a plain applies.
    EXPECT_EQ(LineState::appliesWithNote("").reason(), std::optional<std::string>(""));
    EXPECT_EQ(LineState::off("").reason(), std::optional<std::string>(""));
    EXPECT_TRUE(LineState::off("x").isOff());
    EXPECT_FALSE(LineState::appliesWithNote("x").isOff());
}
