// The take report: line grades as a table, the report's JSON and text for one fitted plan,
// and the beats of the cooking animation.

#include "QuendalKit/SharedSetup/TakeReport.h"

#include "FitFixtures.h"

#include <gtest/gtest.h>

using namespace quendalkit;
using namespace fittest;

namespace {

GearMatch reportMatch(std::int64_t index, std::string role, std::string model, std::optional<DeviceSignature> device,
                      MatchQuality quality) {
    return GearMatch{index, SharedGear(std::move(role), std::move(model)), std::move(device), quality};
}

// The title, cause and attention note are fillers that no check in this file looks at. A line
// applies unless a test passes another state.
SetupLine reportLine(std::string id, std::string part, LineKind kind, LineState state = LineState::applies()) {
    return SetupLine{.id = std::move(id),
                     .part = std::move(part),
                     .kind = kind,
                     .title = "T",
                     .state = std::move(state),
                     .cause = {},
                     .attentionNote = {}};
}

// Speaker 0 the same untested model, speaker 1 a tested model by role, keyboard 2 the same
// tested model, microphone 3 not here.
FitPlan reportPlan() {
    using K = LineKind::Case;
    FitPlan plan;
    // Gear 1 is saved under the role "Speakers", and its device name starts with an owner's name;
    // the report shows it as "speaker" and without the owner. Gear 3 has no device, which keeps it
    // out of the report's gear list.
    plan.matches = {
        reportMatch(0, "speaker", "Studio Monitor 5", fitSpeaker("s0", "Studio Monitor 5"), MatchQuality::exactModel),
        reportMatch(1, "Speakers", "Aster", fitSpeaker("s1", "Ann’s PodMic Desk"), MatchQuality::sameRole),
        reportMatch(2, "keyboard", "MX Keys S", fitWithRole(fitLogitech("MX Keys S"), "keyboard"),
                    MatchQuality::exactModel),
        reportMatch(3, "microphone", "Desk Mic", std::nullopt, MatchQuality::none),
    };
    // The report lists lines in this order, and both expected outputs below spell it out, so
    // moving a line here breaks them.
    plan.lines = {
        reportLine("audio.equalizer", "audio", LineKind::of(K::equalizerCurve)),
        reportLine("audio.equalizer.speaker.0", "audio", LineKind::speakerCurve(0)),
        reportLine("microphone.chain", "microphone", LineKind::of(K::microphoneChain), LineState::appliesWithNote("n")),
        reportLine("keys.rules", "keys", LineKind::of(K::keysRules)),
        reportLine("keys.logitech", "keys", LineKind::of(K::keysLogitech),
                   LineState::off("No Logitech device is connected.")),
        reportLine("keys.mappings", "keys", LineKind::of(K::keysMappings), LineState::off("x")),
        reportLine("display", "display", LineKind::of(K::display), LineState::off("No monitor is connected.")),
    };
    return plan;
}

// The flag alone decides the chip: true is reported as arm64, false as x86_64 in the JSON and as
// Intel in the text.
GearScan reportScan(bool appleSilicon) {
    GearScan scan;
    scan.mac = {"Mac14,2", appleSilicon, "15.5"};
    return scan;
}

} // namespace

TEST(TakeReport, GradesTable) {
    using K = LineKind::Case;
    const auto plan = reportPlan();
    struct Case {
        std::string name;
        SetupLine line;
        FitPlan plan;
        Fit expected;
    };
    // Each reduced plan keeps one match of the full plan, so a case shows what that match is worth
    // by itself. The gear keeps its own number: the keyboard is still gear 2 in a list of one.
    FitPlan noSpeaker = plan;
    noSpeaker.matches = {plan.matches[2]};
    FitPlan untestedOnly = plan;
    untestedOnly.matches = {plan.matches[0]};
    FitPlan testedByRoleOnly = plan;
    testedByRoleOnly.matches = {plan.matches[1]};
    // An off line is unavailable whatever gear there is. The equalizer looks at the speakers
    // together: gear 0 brings the exact model, gear 1 a tested one, and the pair gives tested
    // while either alone gives untested. A line tied to one gear number asks both of that gear, so
    // gear 0 falls short as an untested model and gear 1 as a match by role. With no speaker in
    // the plan, a note lowers the equalizer to untested but leaves the clipboard line tested.
    const std::vector<Case> cases{
        {"an off line", reportLine("x", "keys", LineKind::of(K::keysRules), LineState::off("r")), plan,
         Fit::unavailable},
        {"rules touch no gear", reportLine("x", "keys", LineKind::of(K::keysRules)), plan, Fit::tested},
        {"a noted equalizer without a speaker",
         reportLine("x", "audio", LineKind::of(K::equalizerCurve), LineState::appliesWithNote("n")), noSpeaker,
         Fit::untested},
        {"an equalizer without a speaker and no note", reportLine("x", "audio", LineKind::of(K::equalizerCurve)),
         noSpeaker, Fit::tested},
        {"a noted line of no role",
         reportLine("x", "clipboard", LineKind::of(K::clipboard), LineState::appliesWithNote("n")), noSpeaker,
         Fit::tested},
        {"the same untested speaker beside a tested one of the role",
         reportLine("x", "audio", LineKind::of(K::equalizerCurve)), plan, Fit::tested},
        {"the same model but untested", reportLine("x", "audio", LineKind::of(K::equalizerCurve)), untestedOnly,
         Fit::untested},
        {"a tested model by role only", reportLine("x", "audio", LineKind::of(K::equalizerCurve)), testedByRoleOnly,
         Fit::untested},
        {"a speaker curve looks at its own gear only", reportLine("x", "audio", LineKind::speakerCurve(0)), plan,
         Fit::untested},
        {"a keep-awake tone of gear 1, tested but by role", reportLine("x", "audio", LineKind::keepAwake(1)), plan,
         Fit::untested},
        {"Logitech rules with the same tested keyboard", reportLine("x", "keys", LineKind::of(K::keysLogitech)), plan,
         Fit::tested},
        {"a microphone not here", reportLine("x", "microphone", LineKind::of(K::microphoneChain)), plan, Fit::untested},
    };
    for (const auto& c : cases) EXPECT_EQ(TakeFit::fit(c.line, c.plan), c.expected) << c.name;
}

TEST(TakeReport, JSONAndTextOfOnePlan) {
    const auto plan = reportPlan();
    // The set holds full line ids, gear number included. keys.logitech is in it although the plan
    // has that line off, and it must still be reported as not on. keys.rules applies but is
    // missing here, so it is not on either.
    const std::set<std::string> on{"audio.equalizer", "audio.equalizer.speaker.0", "keys.logitech", "microphone.chain"};
    const auto json = TakeReport::json("2.1/beta", reportScan(true), plan, on, TakeReport::Outcome::somethingOff);
    ASSERT_TRUE(json.has_value());
    // Keys come in alphabetical order and the slash is escaped, so the whole string can be
    // compared. Gear 1 is tested here although it was matched by role, which had made its
    // keep-awake line untested in the table above. The off list has one entry for each unavailable
    // line without merging, so keys appears twice.
    EXPECT_EQ(*json, "{\"app\":\"2.1\\/beta\",\"gear\":["
                     "{\"detail\":\"speaker\",\"fit\":\"untested\",\"name\":\"Studio Monitor 5\"},"
                     "{\"detail\":\"speaker\",\"fit\":\"tested\",\"name\":\"PodMic Desk\"},"
                     "{\"detail\":\"keyboard\",\"fit\":\"tested\",\"name\":\"MX Keys S\"}],"
                     "\"kind\":\"mac\",\"lines\":["
                     "{\"fit\":\"tested\",\"id\":\"audio.equalizer\",\"on\":true},"
                     "{\"fit\":\"untested\",\"id\":\"audio.equalizer.speaker\",\"on\":true},"
                     "{\"fit\":\"untested\",\"id\":\"microphone.chain\",\"on\":true},"
                     "{\"fit\":\"tested\",\"id\":\"keys.rules\",\"on\":false},"
                     "{\"fit\":\"unavailable\",\"id\":\"keys.logitech\",\"on\":false},"
                     "{\"fit\":\"unavailable\",\"id\":\"keys.mappings\",\"on\":false},"
                     "{\"fit\":\"unavailable\",\"id\":\"display\",\"on\":false}],"
                     "\"mac\":{\"chip\":\"arm64\",\"model\":\"Mac14,2\",\"os\":\"15.5\"},"
                     "\"off\":[{\"feature\":\"keys\"},{\"feature\":\"keys\"},{\"feature\":\"display\"}]}");

    // With the outcome works, lines that are on show works in place of their grade, even the
    // untested microphone chain. Lines that are off keep their grade.
    EXPECT_EQ(TakeReport::text("2.1", reportScan(false), plan, on, TakeReport::Outcome::works),
              "Norvane 2.1 · Mac14,2 · Intel · macOS 15.5\n"
              "Studio Monitor 5: speaker (untested)\n"
              "PodMic Desk: speaker (tested)\n"
              "MX Keys S: keyboard (tested)\n"
              "audio.equalizer: on (works)\n"
              "audio.equalizer.speaker: on (works)\n"
              "microphone.chain: on (works)\n"
              "keys.rules: off (tested)\n"
              "keys.logitech: off (unavailable)\n"
              "keys.mappings: off (unavailable)\n"
              "display: off (unavailable)\n"
              "keys: not on this setup\n"
              "keys: not on this setup\n"
              "display: not on this setup");

    // An empty plan still gives all six keys: app, gear, kind, lines, mac and off. Gear is then an
    // empty array, not a missing key.
    const auto intel = TakeReport::payload("2.1", reportScan(false), FitPlan{}, {}, TakeReport::Outcome::works);
    EXPECT_EQ(*intel.at("mac")["chip"], JSONValue("x86_64"));
    EXPECT_EQ(intel.at("gear"), JSONValue(support::JSONArray{}));
    EXPECT_EQ(intel.size(), 6u);
}

// Each line is named apart from a line of another kind, and no gear number is sent.
TEST(TakeReport, LineIdsTellTheKindsApartWithoutGearNumbers) {
    using K = LineKind::Case;
    FitPlan plan;
    // Each pair is the id in the plan and the id that is sent. The number at the end goes, and
    // "a..b.c.d" becomes "a.b", without the empty part and without c and d.
    const std::vector<std::pair<std::string, std::string>> ids{
        {"audio.equalizer", "audio.equalizer"},
        {"audio.equalizer.speaker.12", "audio.equalizer.speaker"},
        {"audio.keepAwake.3", "audio.keepAwake"},
        {"microphone.chain", "microphone.chain"},
        {"a..b.c.d", "a.b"},
        {"windows", "windows"},
    };
    // The lines share one part and one kind, so what tells them apart in the report can only come
    // from the id text.
    for (const auto& [id, shown] : ids) plan.lines.push_back(reportLine(id, "audio", LineKind::of(K::windows)));
    const auto payload = TakeReport::payload("2.1", reportScan(true), plan, {}, TakeReport::Outcome::works);
    const auto* lines = payload.at("lines").array();
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(*(*lines)[i]["id"], JSONValue(ids[i].second)) << ids[i].first;
}

TEST(TakeReport, CookinBeats) {
    // The total of 1.0 is split evenly, 1.0 / 4 = 0.25, but a beat does not get too short: 1.0 /
    // 20 would be 0.05, yet each stays at 0.1 and the twenty add up to 2.0.
    EXPECT_EQ(CookinBeats::beats(4), (std::vector<double>{0.25, 0.25, 0.25, 0.25}));
    EXPECT_EQ(CookinBeats::beats(20), std::vector<double>(20, 0.1));
    // Zero and negative counts give no beats. Used directly as a vector size, -3 would turn into a
    // huge unsigned number.
    EXPECT_TRUE(CookinBeats::beats(0).empty());
    EXPECT_TRUE(CookinBeats::beats(-3).empty());
    EXPECT_EQ(CookinBeats::total, 1.0);
}
