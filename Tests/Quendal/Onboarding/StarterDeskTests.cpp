// The first-run road on the demo desk, through the shell's real models: the gear scan, the
// starter plan, applying it as "Desk", putting everything back, and sending the fit report to
// the simulated web.
//
// The demo desk's scan and plan are kept as a golden file; after a deliberate change of the
// desk or of the plan's wording, bless it again with
//     QUENDAL_BLESS=1 build/asan/Tests/Quendal/QuendalTests --gtest_filter='StarterDesk.*'
#include "../ShellFixture.h"

#include "Platform/Audio/DemoDesk.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Network/URLSession.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Onboarding/FitSender.h"
#include "Quendal/Onboarding/GearScanner.h"
#include "Quendal/Onboarding/Starter.h"
#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Shell/WebDesk.h"
#include "Quendal/Shell/Wiring/OnboardingWiring.h"
#include "Quendal/Windows/WindowModel.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Onboarding/FitReport.h"
#include "QuendalKit/Onboarding/StarterRecipes.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "SimulatedWeb/Fit/FitService.h"
#include "Support/Files.h"

#include <atomic>
#include <chrono>
#include <cstdlib>

using namespace shell;
using namespace seams;
using namespace onboarding;
using quendalkit::Feature;
using shelltest::ShellFixture;

namespace {

// Writes the plan out field by field for the golden file. The arrays follow the plan's own order,
// so reordered lines show up as a difference just like changed wording. A field newly added to the
// plan is not covered until it is added here.
support::JSONValue deskPlanJSON(const quendalkit::StarterPlan& plan) {
    using support::JSONArray;
    using support::JSONObject;
    JSONArray gear, lines, off;
    for (const auto& n : plan.gear)
        gear.emplace_back(JSONObject::fromMembers({{"id", n.id},
                                                   {"symbol", n.symbol},
                                                   {"name", n.name},
                                                   {"detail", n.detail},
                                                   {"fit", std::string(support::rawValue(n.fit))}}));
    for (const auto& l : plan.lines) {
        // `names` and `value` are written only when filled, so an action without them shows just
        // its kind.
        JSONObject action = JSONObject::fromMembers({{"kind", std::string(quendalkit::rawValue(l.action.kind))}});
        if (!l.action.names.empty()) action.set("names", support::JSONValue::strings(l.action.names));
        if (!l.action.value.empty()) action.set("value", l.action.value);
        lines.emplace_back(JSONObject::fromMembers({{"id", l.id},
                                                    {"feature", std::string(quendalkit::id(l.feature))},
                                                    {"detail", l.detail},
                                                    {"fit", std::string(support::rawValue(l.fit))},
                                                    {"on", l.on},
                                                    {"action", std::move(action)}}));
    }
    for (const auto& o : plan.off)
        off.emplace_back(
            JSONObject::fromMembers({{"feature", std::string(quendalkit::id(o.feature))}, {"reason", o.reason}}));
    return JSONObject::fromMembers({{"name", plan.name},
                                    {"symbol", plan.symbol},
                                    {"gear", std::move(gear)},
                                    {"lines", std::move(lines)},
                                    {"off", std::move(off)}});
}

// There is no SetUp or TearDown here: each test calls `configure`, `Shared::launch` and `settle`
// in that order and quits by itself. This lets the second test start the simulated web before the
// shell is configured.
struct StarterDesk : ShellFixture {
    // Lets the models read the desk: the audio devices, the displays with their reach, the
    // Logitech devices.
    void settle() {
        // Set by reference from the completion callback, so the read has to finish within the
        // three seconds advanced below. The assertion then catches a read that never completed,
        // before a test scans an empty desk. It returns from `settle` only; the calling test
        // carries on, marked as failed.
        bool read = false;
        runtime::spawn(runtime::mainQueue(), Shared::audio().readDevices(), [&](auto) { read = true; });
        runtime::spawn(runtime::mainQueue(), Shared::displayModel().registry()->refreshNow(), [](auto) {});
        rt.advance(runtime::seconds(3));
        ASSERT_TRUE(read);
    }
    // Asks the simulated hardware for the default input and looks its object id up among the
    // devices the audio model has read. The result is empty when the model does not list that
    // device, so it depends on `settle` having run.
    std::optional<std::string> uidOfDefaultInput() {
        const auto id = Shared::demoMac().audio->defaultDevice(platform::audio::Direction::input);
        for (const auto& d : Shared::audio().devices.get())
            if (d.objectID == id) return d.uid;
        return std::nullopt;
    }
};

} // namespace

TEST_F(StarterDesk, ScanAndPlanOfTheDemoDesk) {
    configure();
    Shared::launch();
    settle();
    const auto scan = GearScanner::current(wiring::onboardingMac(*shellRun), wiring::onboardingShell(*shellRun));
    const auto plan = quendalkit::StarterRecipes::plan(scan, true);
    const auto doc = support::JSONObject::fromMembers({{"scan", support::encode(scan)}, {"plan", deskPlanJSON(plan)}});
    // The trailing newline belongs to the compared text, so the golden file must end with one as
    // well.
    const std::string got = support::json::encoded(doc, true) + "\n";
    const auto file = std::filesystem::path(QUENDAL_FIXTURES) / "DemoDeskStarter.json";
    // Only the variable's presence counts, so `QUENDAL_BLESS=0` rewrites the file too. The
    // comparison below then reads back what was just written.
    if (std::getenv("QUENDAL_BLESS")) {
        ASSERT_TRUE(support::files::writeAtomic(file, got, 0644));
    }
    const auto expected = support::files::read(file);
    ASSERT_TRUE(expected) << file;
    EXPECT_EQ(got, *expected) << "bless with QUENDAL_BLESS=1 after a deliberate change";
    Shared::quit();
}

TEST_F(StarterDesk, ScanPlanApplyPutBackAndSend) {
    WebDesk web;
    std::string error;
    // The web must be up before the shell is configured and launched, and a failed start ends the
    // test with the reason in `error`.
    ASSERT_TRUE(web.start(dir, error)) << error;
    configure();
    Shared::launch();
    settle();

    // The scan sees the desk as the models know it.
    const auto scan = GearScanner::current(wiring::onboardingMac(*shellRun), wiring::onboardingShell(*shellRun));
    EXPECT_EQ(scan.mac, (quendalkit::GearScan::Mac{"Mac15,6", true, "15.5"}));
    // Fatal, because the next checks index the first external display.
    ASSERT_EQ(scan.externals().size(), 1u);
    EXPECT_EQ(scan.externals()[0].name, "Strandvik 27Q");
    EXPECT_EQ(scan.externals()[0].width, 2560);
    EXPECT_EQ(scan.externals()[0].answers, true);
    EXPECT_FALSE(scan.logitech.empty());

    const auto plan = quendalkit::StarterRecipes::plan(scan, true);
    EXPECT_EQ(plan.name, "Desk");
    std::set<std::string> accepted;
    // Takes just the lines that are on by default, the choice of a user who accepts the plan
    // unchanged.
    for (const auto& l : plan.lines)
        if (l.on) accepted.insert(l.id);
    // The later check that the headset became the system's input rests on this line being
    // accepted.
    ASSERT_TRUE(accepted.contains("audio.pin"));

    // As before the apply.
    Shared::features().setEnabled(
        {Feature::clipboard, Feature::audio, Feature::microphone, Feature::display, Feature::windows, Feature::remap});
    rt.advance(runtime::seconds(1));
    // All six features are on at this point. The apply has to turn some of them off, so the
    // put-back has something to restore.
    const auto features = Shared::features().enabled();
    const auto audio = Shared::audio().settings();
    const auto windows = Shared::windowModel().settings.get();
    const auto input = Shared::input().settings.get();
    const auto inputBefore = uidOfDefaultInput();
    // If the headset were already the default input, finding it there after the apply would prove
    // nothing.
    ASSERT_NE(inputBefore, platform::audio::demo::usbHeadsetUID);
    const auto recipesBefore = Shared::recipes().recipes().size();

    const auto applied = Starter::apply(wiring::onboardingShell(*shellRun), plan, accepted, true, "Desk");
    ASSERT_TRUE(applied);
    // Gives the new settings time to reach the simulated audio hardware, which is checked below
    // besides the models.
    rt.advance(runtime::seconds(2));
    // Points into the store's list, so it is used only up to the restore, which removes this
    // recipe.
    const quendalkit::Recipe* desk = nullptr;
    for (const auto& r : Shared::recipes().recipes())
        if (r.id == applied->recipeID) desk = &r;
    ASSERT_NE(desk, nullptr);
    EXPECT_EQ(desk->name, "Desk");
    EXPECT_EQ(desk->symbol, "house");
    EXPECT_TRUE(desk->autoApply);
    EXPECT_FALSE(desk->devices.empty());
    EXPECT_EQ(Shared::recipes().activeID(), applied->recipeID);
    // Clipboard and microphone were on before but have no accepted line, so the first setup
    // switches them off.
    EXPECT_EQ(Shared::features().enabled(),
              (std::set<Feature>{Feature::display, Feature::windows, Feature::remap, Feature::audio}));
    // Live on the simulated Mac: the USB headset is now the system's input.
    EXPECT_EQ(uidOfDefaultInput(), platform::audio::demo::usbHeadsetUID);
    EXPECT_TRUE(Shared::audio().settings().eq.enabled);

    // Put everything back.
    ASSERT_TRUE(Shared::recipes().restoreBeforeTake(applied->backup, applied->recipeID));
    rt.advance(runtime::seconds(2));
    EXPECT_EQ(Shared::features().enabled(), features);
    EXPECT_EQ(Shared::audio().settings(), audio);
    EXPECT_EQ(Shared::windowModel().settings.get(), windows);
    EXPECT_EQ(Shared::input().settings.get(), input);
    EXPECT_EQ(Shared::recipes().recipes().size(), recipesBefore);
    // The count alone would also match if some other recipe had been removed, so the ids are
    // checked too.
    for (const auto& r : Shared::recipes().recipes()) EXPECT_NE(r.id, applied->recipeID);

    // Send the report through the world's session.
    const auto report = quendalkit::FitReport::json(AppVersion::built().version, scan, plan, accepted);
    ASSERT_TRUE(report);
    // -1 means no answer yet, 1 that the send returned true, and 0 that it returned false or
    // threw. Waiting for a value of at least 0 therefore ends on failure too, and the check
    // afterwards tells the two apart.
    std::atomic<int> answer{-1};
    runtime::spawn(runtime::mainQueue(), FitSender::send(std::nullopt, Shared::demoMac().session, *report),
                   [&](std::expected<bool, std::exception_ptr> r) { answer = r && *r ? 1 : 0; });
    // The report goes over loopback to the simulated web: wait for its answer, at most 20 s.
    ASSERT_TRUE(rt.waitUntil([&] { return answer >= 0; }, std::chrono::seconds(20)))
        << "the fit service did not answer the report within 20 s";
    EXPECT_EQ(answer, 1);
    const auto kept = web.fit()->reports();
    // Exactly one report must arrive, so a repeated send would fail here; it also guards the index
    // below.
    ASSERT_EQ(kept.size(), 1u);
    // The service must have kept the body byte for byte as it was built from the scan, the plan
    // and the accepted ids.
    EXPECT_EQ(kept[0].body, *report);
    // The shell quits before the web it talks to is stopped, the reverse of the order in which
    // they were started.
    Shared::quit();
    web.stop();
}
