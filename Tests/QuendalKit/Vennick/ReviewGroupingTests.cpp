// Review grouping: what goes on now (flat or by part), what stays off grouped by gear, plugins
// or reason, the counts and the summary, and the requirement sentence.

#include "QuendalKit/Vennick/ReviewGrouping.h"

#include <gtest/gtest.h>

using namespace quendalkit;

namespace {

using StayKind = ReviewGrouping::StayKind;

// OffCause::gearMissing refers to this list by position, so reordering it changes the expected
// titles. The kinds cover each wording: speakers, monitor, microphone, the fallback "device" for
// an empty kind, and "tablet" used as it stands.
const std::vector<SharedGear> kReviewGear{{"speaker", "Studio Monitor 5"},
                                          {"display", "Studio Display"},
                                          {"microphone", "PodMic USB"},
                                          {"", "Dock"},
                                          {"tablet", "Slate"}};

// Without an off reason the line counts as on.
ReviewLine reviewOn(std::string id, std::string part, std::optional<std::string> note = std::nullopt) {
    return ReviewLine(id, part, "Title of " + id, note);
}
// With no cause given, the reason text decides which group the line stays off in.
ReviewLine offFor(std::string id, std::string part, std::optional<OffCause> cause, std::string reason = "off") {
    return ReviewLine(id, part, "Title of " + id, std::nullopt, reason, cause);
}
// A line the person switched off is off, yet it is still listed among those that can go on,
// because nothing on this Mac prevents it.
ReviewLine byPerson(std::string id, std::string part) {
    return ReviewLine(id, part, "Title of " + id, "look", "You switched this off.", OffCause::person());
}

// "key | title | kind | lines | plugins | footnote"
std::vector<std::string> stayTexts(const ReviewGrouping& g) {
    // Each group is flattened to one string, so a single comparison covers its id, title, kind,
    // members and footnote as well as the order of the groups.
    std::vector<std::string> out;
    for (const auto& s : g.stays) {
        std::string lines, plugins;
        for (const auto& l : s.lines) lines += (lines.empty() ? "" : ",") + l.id;
        for (const auto& p : s.pluginNames) plugins += (plugins.empty() ? "" : ",") + p;
        const char* kind = s.kind == StayKind::gear ? "gear" : s.kind == StayKind::plugin ? "plugin" : "other";
        out.push_back(s.id + " | " + s.title + " | " + kind + " | " + lines + " | " + plugins + " | " +
                      s.footnote.value_or("-"));
    }
    return out;
}

std::vector<std::string> blockTexts(const std::vector<ReviewGrouping::PartBlock>& blocks) {
    // Shows both the order of the parts and the order of the lines inside each part.
    std::vector<std::string> out;
    for (const auto& b : blocks) {
        std::string ids;
        for (const auto& id : b.lineIDs()) ids += (ids.empty() ? "" : ",") + id;
        out.push_back(b.part + ": " + ids);
    }
    return out;
}

} // namespace

TEST(ReviewGrouping, NoLines) {
    const ReviewGrouping g(std::vector<ReviewLine>{}, kReviewGear);
    EXPECT_TRUE(g.goesOn.empty());
    EXPECT_TRUE(g.blocks.empty());
    EXPECT_TRUE(g.stays.empty());
    EXPECT_EQ(g.lineCount, 0u);
    EXPECT_FALSE(g.isGrouped);
    // An empty review isn't the same as a blocked one: with no lines at all this is false and
    // there is no summary.
    EXPECT_FALSE(g.nothingCanGoOn());
    EXPECT_EQ(g.summary(), std::nullopt);
    EXPECT_EQ(g.stayCountText(), "0 lines");
    EXPECT_EQ(g.goesOnCountText(), "0 of 0");
}

TEST(ReviewGrouping, StayGroupsByGearPluginsAndReason) {
    // The 14 lines fold into 11 groups, because three groups hold two lines each. The repeats are
    // placed apart on purpose of the test: lines sharing a cause must meet in one group even when
    // others stand between them.
    const std::vector<ReviewLine> lines{
        offFor("audio.equalizer", "audio", OffCause::gearMissing(0)),
        offFor("display", "display", OffCause::gearMissing(1)),
        offFor("audio.plugins", "audio", OffCause::pluginsMissing({"Room Verb", "Tape Echo"})),
        offFor("microphone.plugins", "microphone", OffCause::pluginsMissing({"Voice Desk"})),
        offFor("audio.keepAwake.0", "audio", OffCause::gearMissing(0)),
        offFor("keys.logitech", "keys", std::nullopt, "No Logitech device is connected."),
        offFor("windows", "windows", std::nullopt, "Accessibility is not allowed."),
        offFor("clipboard", "clipboard", std::nullopt, "Accessibility is not allowed."),
        offFor("audio.keepInput", "audio", OffCause::gearMissing(9)),
        offFor("microphone.chain", "microphone", OffCause::gearMissing(-1)),
        offFor("typingLanguage", "typingLanguage", OffCause::pluginsMissing({}), "German is not on this Mac."),
        offFor("keys.rules", "keys", OffCause::gearMissing(3)),
        offFor("keys.mappings", "keys", OffCause::gearMissing(4)),
        offFor("audio.equalizer.speaker.2", "audio", OffCause::gearMissing(2)),
    };
    const ReviewGrouping g(lines, kReviewGear);
    const std::string gearNote = "Switch these on from the recipe once it is connected.";
    // Groups appear in the order of their first line. Positions 9 and -1 are outside the gear
    // list, so both land in one group with the general title. A plugin cause with no names can't
    // make a plugin title and falls back to the reason, as the German line shows. Lines without a
    // cause are joined when their reason text is equal.
    EXPECT_EQ(
        stayTexts(g),
        (std::vector<std::string>{
            "gear:No Studio Monitor 5 speakers connected | No Studio Monitor 5 speakers connected | gear | "
            "audio.equalizer,audio.keepAwake.0 |  | " +
                gearNote,
            "gear:No Studio Display monitor connected | No Studio Display monitor connected | gear | display |  | " +
                gearNote,
            "plugin:The plugins Room Verb and Tape Echo are not installed | The plugins Room Verb and Tape Echo are "
            "not installed | plugin | audio.plugins | Room Verb,Tape Echo | Norvane never installs plugins.",
            "plugin:The plugin Voice Desk is not installed | The plugin Voice Desk is not installed | plugin | "
            "microphone.plugins | Voice Desk | Norvane never installs plugins.",
            "reason:No Logitech device is connected. | No Logitech device is connected. | other | keys.logitech |  | -",
            "reason:Accessibility is not allowed. | Accessibility is not allowed. | other | windows,clipboard |  | -",
            "gear:No matching gear connected | No matching gear connected | gear | "
            "audio.keepInput,microphone.chain |  | " +
                gearNote,
            "reason:German is not on this Mac. | German is not on this Mac. | other | typingLanguage |  | -",
            "gear:No Dock device connected | No Dock device connected | gear | keys.rules |  | " + gearNote,
            "gear:No Slate tablet connected | No Slate tablet connected | gear | keys.mappings |  | " + gearNote,
            "gear:No PodMic USB microphone connected | No PodMic USB microphone connected | gear | "
            "audio.equalizer.speaker.2 |  | " +
                gearNote,
        }));
    EXPECT_EQ(g.stays[0].countText(), "2 lines");
    // Parts are shown only when a group spans more than one: both lines here are audio, while
    // groups 5 and 6 each mix two parts.
    EXPECT_FALSE(g.stays[0].showsParts());
    EXPECT_EQ(g.stays[1].countText(), "1 line");
    EXPECT_TRUE(g.stays[5].showsParts());
    EXPECT_TRUE(g.stays[6].showsParts());
    EXPECT_TRUE(g.goesOn.empty());
    // True because there are lines and none of them is on or switched off by the person.
    EXPECT_TRUE(g.nothingCanGoOn());
    // Counts lines, not groups: 14 here, although there are 11 groups.
    EXPECT_EQ(g.stayCount(), lines.size());
    EXPECT_EQ(g.stayCountText(), "14 lines");
    EXPECT_EQ(g.summary(),
              "Nothing goes on yet. Every line needs gear or a plugin this Mac does not have. You can keep "
              "the setup, and switch its lines on when you have them.");
}

TEST(ReviewGrouping, GoesOnFlatOrByPart) {
    // Three lines that go on are shown flat, whatever stays off.
    const ReviewGrouping three(
        {reviewOn("audio.equalizer", "audio"), reviewOn("keys.settings", "keys"), reviewOn("audio.effects", "audio"),
         offFor("display", "display", OffCause::gearMissing(1)), offFor("windows", "windows", std::nullopt)},
        kReviewGear);
    EXPECT_FALSE(three.isGrouped);
    // Blocks are built even when the list is shown flat. audio.effects joins the earlier audio
    // block although a keys line stands between them.
    EXPECT_EQ(blockTexts(three.blocks),
              (std::vector<std::string>{"audio: audio.equalizer,audio.effects", "keys: keys.settings"}));
    // A block gets its own switch from two lines up; with a single line there is none.
    EXPECT_TRUE(three.blocks[0].showsSwitch());
    EXPECT_FALSE(three.blocks[1].showsSwitch());
    // The windows line has no cause, but it still counts among the 2 that stay off.
    EXPECT_EQ(three.summary(), "3 things go on now. 2 stay off until this Mac has the gear or plugins.");

    // Six lines can go on and four of them are on, which is where the name comes from. The part
    // "Audio" is there to show that parts are compared with case, so it forms a block apart from
    // "audio".
    const ReviewGrouping four({reviewOn("audio.equalizer", "audio", "look at it"), byPerson("keys.settings", "keys"),
                               reviewOn("audio.effects", "audio"), byPerson("keys.rules", "keys"),
                               reviewOn("windows", "windows"), reviewOn("Audio", "Audio")},
                              kReviewGear);
    EXPECT_TRUE(four.isGrouped);
    EXPECT_EQ(blockTexts(four.blocks),
              (std::vector<std::string>{"audio: audio.equalizer,audio.effects", "keys: keys.settings,keys.rules",
                                        "windows: windows", "Audio: Audio"}));
    EXPECT_EQ(four.goesOn[0].note, "look at it");
    EXPECT_EQ(four.goesOn[1].note, "look");
    EXPECT_FALSE(four.goesOn[1].isOn);
    EXPECT_TRUE(four.stays.empty());
    // The person's two lines are left out of the on count but not out of the total, giving "4 of
    // 6".
    EXPECT_EQ(four.onCount(), 4u);
    EXPECT_EQ(four.canGoOnCount(), 6u);
    EXPECT_EQ(four.goesOnCountText(), "4 of 6");
    EXPECT_EQ(four.switchedOffByPerson().size(), 2u);
    EXPECT_EQ(four.switchedOffByPerson()[1].id, "keys.rules");
    EXPECT_EQ(four.onNow().size(), 4u);
    // The keys block disappears here because both of its lines are switched off, while the full
    // block list above keeps it.
    EXPECT_EQ(blockTexts(four.onNowByPart()),
              (std::vector<std::string>{"audio: audio.equalizer,audio.effects", "windows: windows", "Audio: Audio"}));
    const auto& keys = four.blocks[1];
    // With none of its lines on, the block's switch shows off and using it turns them on. The
    // audio block, with both lines on, is the reverse.
    EXPECT_EQ(keys.onCount(), 0u);
    EXPECT_FALSE(keys.switchOn());
    EXPECT_TRUE(keys.switchTurnsOn());
    EXPECT_TRUE(four.blocks[0].switchOn());
    EXPECT_FALSE(four.blocks[0].switchTurnsOn());
    // A block without lines counts as off rather than as "all on", and it has no switch to show.
    const ReviewGrouping::PartBlock empty{"audio", {}};
    EXPECT_FALSE(empty.switchOn());
    EXPECT_TRUE(empty.switchTurnsOn());
    EXPECT_FALSE(empty.showsSwitch());
    // Nothing is said to be left out although two lines are off: the summary counts only lines
    // that stay off for lack of something, not the person's own choices.
    EXPECT_EQ(four.summary(), "4 things go on now. Nothing is left out.");
}

TEST(ReviewGrouping, Summaries) {
    const ReviewGrouping allByPerson({byPerson("a", "audio"), byPerson("b", "keys"),
                                      offFor("c", "display", OffCause::gearMissing(1)),
                                      offFor("d", "audio", OffCause::pluginsMissing({"X"}))},
                                     kReviewGear);
    // Zero takes the plural, and the person's two lines appear in neither number: 0 are on, and
    // the 2 counted are the gear and plugin lines.
    EXPECT_EQ(allByPerson.summary(), "0 things go on now. 2 stay off until this Mac has the gear or plugins.");
    // The person could switch a and b back on, so the review isn't blocked even with no line on.
    EXPECT_FALSE(allByPerson.nothingCanGoOn());
    const ReviewGrouping one({reviewOn("a", "audio"), offFor("c", "display", OffCause::gearMissing(1))}, kReviewGear);
    // With one on each side, both the noun and the verbs turn singular.
    EXPECT_EQ(one.summary(), "1 thing goes on now. 1 stays off until this Mac has the gear or plugins.");
    EXPECT_EQ(one.stayCountText(), "1 line");
}

TEST(ReviewGrouping, FromAPlan) {
    FitPlan plan;
    // The last field of each SetupLine is the note. The three lines cover on with a note, off by
    // the person, and off for gear.
    plan.lines = {
        SetupLine{"audio.plugins", "audio", LineKind::of(LineKind::Case::outputPlugins), "Output plugins",
                  LineState::appliesWithNote("Without it."), std::nullopt, "Without it, attention"},
        SetupLine{"windows", "windows", LineKind::of(LineKind::Case::windows), "Window layouts and shortcuts",
                  LineState::off("You switched this off."), OffCause::person(), "kept note"},
        SetupLine{"display", "display", LineKind::of(LineKind::Case::display), "Monitor", LineState::off("No monitor."),
                  OffCause::gearMissing(1), "hidden"},
    };
    const ReviewLine first(plan.lines[0]);
    // The note comes from the line's own note field, not from the text "Without it." held in its
    // state.
    EXPECT_EQ(first, ReviewLine("audio.plugins", "audio", "Output plugins", "Without it, attention"));
    // For an off line the state's text becomes the reason, and the note "hidden" is dropped.
    EXPECT_EQ(ReviewLine(plan.lines[2]),
              ReviewLine("display", "display", "Monitor", std::nullopt, "No monitor.", OffCause::gearMissing(1)));
    EXPECT_TRUE(ReviewLine(plan.lines[1]).isOff());
    const ReviewGrouping g(plan, kReviewGear);
    // The plugins line and the one the person switched off can go on; only the display line stays.
    // Unlike byPerson, which hands its note straight to the constructor, a line converted from a
    // plan loses its note when off.
    EXPECT_EQ(g.goesOn.size(), 2u);
    EXPECT_EQ(g.goesOn[1].note, std::nullopt); // an off line carries no note
    EXPECT_EQ(stayTexts(g),
              (std::vector<std::string>{
                  "gear:No Studio Display monitor connected | No Studio Display monitor connected | gear | "
                  "display |  | Switch these on from the recipe once it is connected."}));
}

TEST(ReviewGrouping, Texts) {
    EXPECT_EQ(ReviewGrouping::list({}), "");
    EXPECT_EQ(ReviewGrouping::list({"A"}), "A");
    EXPECT_EQ(ReviewGrouping::list({"A", "B"}), "A and B");
    // Commas separate the names except before the last, which gets "and" with no comma.
    EXPECT_EQ(ReviewGrouping::list({"A", "B", "C"}), "A, B and C");
    EXPECT_EQ(ReviewGrouping::gearTitle(std::nullopt), "No matching gear connected");
    // Kinds are matched with case: "Speaker" isn't the known "speaker", so it is printed as it
    // stands instead of becoming "speakers".
    EXPECT_EQ(ReviewGrouping::gearTitle(SharedGear("Speaker", "Lark")), "No Lark Speaker connected");
    // The singular is used for exactly one name, so an empty list takes the plural, with nothing
    // between the two spaces.
    EXPECT_EQ(ReviewGrouping::pluginTitle({}), "The plugins  are not installed");
    EXPECT_EQ(ReviewGrouping::pluginTitle({"A", "B", "C"}), "The plugins A, B and C are not installed");
}

TEST(ReviewRequirements, SentenceAndMissingPlugins) {
    using Kind = RequirementRow::Kind;
    using Status = RequirementRow::Status;
    // The detail is left empty in these rows because the checks rest on kind, status, plugin name
    // and subject.
    auto plugin = [](std::string name, Status status) {
        return RequirementRow{Kind::plugin, "Needs the plugin " + name, "", status, name, name};
    };
    const RequirementRow macOS{Kind::macOS,  "Needs macOS 14.2 or newer", "", Status::missing,
                               std::nullopt, "macOS 14.2 or newer"};
    const RequirementRow camera{Kind::permission, "Needs Camera", "", Status::missing, std::nullopt, "Camera"};
    const RequirementRow paste{Kind::permission, "Needs Paste from Other Apps", "", Status::ask,
                               std::nullopt,     "Paste from Other Apps"};
    const RequirementRow accessibility{Kind::permission, "Needs Accessibility", "",
                                       Status::ready,    std::nullopt,          "Accessibility"};

    ReviewGrouping::StayGroup stay;
    // Written in another case and with outer blanks, to show that plugin names are compared
    // trimmed and without case here too.
    stay.pluginNames = {" ROOM verb\t"};
    const std::vector<RequirementRow> plugins{plugin("Room Verb", Status::missing),
                                              plugin("Tape Echo", Status::missing),
                                              plugin("Voice Desk", Status::ready)};
    const ReviewRequirements onlyPlugins(plugins, {stay});
    // Room Verb is already named by the stay group and Voice Desk is installed, so Tape Echo alone
    // remains to be listed.
    EXPECT_EQ(onlyPlugins.missingPlugins, (std::vector<RequirementRow>{plugins[1]}));
    // Plugins never enter the sentence, so rows made only of plugins leave it unset.
    EXPECT_EQ(onlyPlugins.sentence, std::nullopt);

    const ReviewRequirements four({macOS, camera, paste}, {});
    // The subjects are joined first, then each unmet row adds its own advice: a missing version
    // asks for an update, a missing permission points to System Settings, and an "ask" row says
    // the app will ask.
    EXPECT_EQ(four.sentence, "Needs macOS 14.2 or newer, Camera and Paste from Other Apps. Update to macOS 14.2 or "
                             "newer. Allow Camera in System Settings. Norvane will ask for Paste from Other Apps.");
    // Changes a copy, since the shared macOS row is const and was used above as missing.
    auto readyMacOS = macOS;
    readyMacOS.status = Status::ready;
    const ReviewRequirements ready({readyMacOS, accessibility, plugin("Tape Echo", Status::missing)}, {});
    // Ready rows are still named as needs but add no advice, and the missing plugin is kept out of
    // the text.
    EXPECT_EQ(ready.sentence, "Needs macOS 14.2 or newer and Accessibility.");
    // With no stay group to name it, the missing plugin is listed here.
    EXPECT_EQ(ready.missingPlugins.size(), 1u);
}
