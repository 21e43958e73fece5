// The running app's take flow against the simulated venue over TLS on loopback, on the demo
// desk: a shelf's microphone section goes into the active recipe and is heard from Norvane Mic,
// then put back; a display part kept with try-now sets the monitor over DDC; the did-it-work
// report reaches the fit service as its exact bytes and the flag reaches the venue; and putting
// a whole take back returns every part of the simulated Mac. Replies arrive on the URL
// session's thread: the test runtime's bounded wait runs them on the test thread, with no sleep.

#include "ShellFixture.h"

#include "AudioCore/AudioSettings.h"
#include "AudioCore/MicChain.h"
#include "Platform/Audio/DemoDesk.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Displays/DemoDesk.h"
#include "Platform/Displays/SimulatedDisplays.h"
#include "Platform/Displays/SimulatedMonitor.h"
#include "Platform/Permissions/Permissions.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Onboarding/GearScanner.h"
#include "Quendal/Recipes/TypingLanguageController.h"
#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Shell/WebDesk.h"
#include "Quendal/Shell/Wiring/OnboardingWiring.h"
#include "Quendal/Vennick/TakeSession.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/Recipes/RecipeFile.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "QuendalKit/SharedSetup/TakeReport.h"
#include "SimulatedWeb/Fit/FitService.h"
#include "SimulatedWeb/Server/Web.h"
#include "SimulatedWeb/Venue/VenueService.h"
#include "Support/Coding.h"
#include "Support/Files.h"
#include "Support/JSONValue.h"
#include "ViewKit/Query.h"

#include <algorithm>
#include <cmath>

using namespace shell;
using namespace seams;
using namespace onboarding;
using shelltest::ShellFixture;

namespace {

namespace pa = platform::audio;
using TakeStage = vennickapp::TakeSession::Stage;
using Sending = vennickapp::TakeSession::Sending;
using Flag = vennickapp::TakeSession::Flag;

constexpr const char* voiceItem = "vk-demo-voice";     // one part: the headset's microphone chain
constexpr const char* eveningItem = "vk-demo-evening"; // one part: the external monitor
constexpr const char* headsetItem = "vk-demo-headset"; // audio, microphone and display
constexpr const char* usLayout = "com.apple.keylayout.US";
constexpr const char* frenchLayout = "com.apple.keylayout.French";
constexpr std::uint16_t vcpBrightness = 0x10, vcpContrast = 0x12;

struct TakeOverTLS : ShellFixture {
    WebDesk web;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(web.start(dir, error)) << error;
        configure();
        Shared::demoMac().permissions->set(platform::permissions::Grant::microphone,
                                           platform::permissions::GrantState::granted);
        for (auto f : {quendalkit::Feature::audio, quendalkit::Feature::microphone, quendalkit::Feature::display})
            Shared::features().setEnabled(f, true);
        ASSERT_TRUE(Shared::launch());
        rt.advance(runtime::seconds(5));
        // Norvane Mic, installed from the app, is what the microphone chain writes to.
        Shared::audio().installDriver();
        rt.runUntilIdle();
        ASSERT_TRUE(Shared::audio().driverInstalled.get());
    }
    void TearDown() override { web.stop(); }

    template <class T> std::expected<T, std::exception_ptr> over(runtime::Task<T> task) {
        std::optional<std::expected<T, std::exception_ptr>> out;
        runtime::spawn(rt.main(), std::move(task), [&](std::expected<T, std::exception_ptr> r) { out = std::move(r); });
        EXPECT_TRUE(rt.waitUntil([&] { return out.has_value(); })) << "no reply in time";
        if (!out) return std::unexpected(std::make_exception_ptr(std::logic_error("no reply")));
        return std::move(*out);
    }

    // A session on the shelf's card of that item, loaded over the network and planned.
    std::shared_ptr<vennickapp::TakeSession> open(const std::string& id) {
        auto& venue = Shared::vennick();
        venue.tab.set(vennickapp::VennickController::BrowseTab::new_);
        EXPECT_TRUE(over(venue.loadShelf()));
        const auto cards = venue.cards.get();
        const auto card = std::find_if(cards.begin(), cards.end(), [&](const auto& c) { return c.id == id; });
        if (card == cards.end()) {
            ADD_FAILURE() << id << " is not on the shelf";
            return nullptr;
        }
        auto session = std::make_shared<vennickapp::TakeSession>(venue.weak_from_this(), *card);
        venue.take.set(session);
        EXPECT_TRUE(over(session->load()));
        EXPECT_EQ(session->stage.get(), TakeStage::detail());
        EXPECT_TRUE(session->plan.get());
        return session;
    }
    // The keep-count question (asked once) answered, then the take call over the network.
    void answerAndWait(vennickapp::TakeSession& session) {
        rt.runUntilIdle();
        if (session.askCount.get()) session.answerCount(quendalkit::CountChoice::yes);
        ASSERT_TRUE(rt.waitUntil([&] { return !session.busy.get(); }));
    }
    // A whole take's commit to its end: the take call, the cook-in's beats, the DDC writes.
    void finishWhole(vennickapp::TakeSession& session) {
        rt.runUntilIdle();
        if (session.askCount.get()) session.answerCount(quendalkit::CountChoice::yes);
        ASSERT_TRUE(rt.waitUntil([&] {
            return session.stage.get() == TakeStage::cookin() || session.stage.get() == TakeStage::done() ||
                   session.message.get();
        }));
        rt.advance(runtime::seconds(2));
        ASSERT_TRUE(rt.waitUntil([&] { return !session.busy.get(); }));
        rt.advance(runtime::seconds(5));
    }

    std::optional<std::uint16_t> monitor(std::uint16_t vcp) {
        auto m = Shared::demoMac().displays->monitor(platform::displays::demo::externalID);
        if (!m) return std::nullopt;
        return m->value(vcp);
    }
    // The loudest sample a listener of Norvane Mic hears over 40 cycles of the headset's microphone.
    float micPeak() {
        auto& hw = *Shared::demoMac().audio;
        const auto headset = hw.deviceID(pa::demo::usbHeadsetUID);
        const auto mic = hw.deviceID(audiocore::QuendalMic::uid);
        float peak = 0;
        auto recorder =
            hw.createIOProc(mic, [&](const pa::AudioTimestamp&, std::span<const pa::AudioBuffer> in,
                                     const pa::AudioTimestamp&, std::span<pa::AudioBuffer>, const pa::AudioTimestamp&) {
                if (in.empty() || !in[0].data) return;
                const auto* p = static_cast<const float*>(in[0].data);
                for (std::size_t i = 0; i < in[0].byteSize / 4; ++i) peak = std::max(peak, std::abs(p[i]));
            });
        if (!recorder) {
            ADD_FAILURE() << "no recorder on Norvane Mic";
            return -1;
        }
        EXPECT_EQ(hw.startDevice(mic, *recorder), pa::status::ok);
        for (int i = 0; i < 40; ++i) {
            hw.runCycles(headset, 1, 512);
            hw.runCycles(mic, 1, 512);
        }
        hw.stopDevice(mic, *recorder);
        hw.destroyIOProc(mic, *recorder);
        return peak;
    }

    std::optional<quendalkit::RecipeFile> recipesOnDisk() {
        auto text = support::files::read(dir / "recipes.json");
        if (!text) return std::nullopt;
        auto file = support::decodeJSON<quendalkit::RecipeFile>(*text);
        EXPECT_TRUE(file) << (file ? std::string() : file.error().describe());
        if (!file) return std::nullopt;
        return *file;
    }
    // The stored audio part of that recipe in recipes.json.
    std::optional<audiocore::AudioSettings> storedAudio(const quendalkit::UUID& recipe) {
        const auto file = recipesOnDisk();
        if (!file) return std::nullopt;
        for (const auto& r : file->recipes)
            if (r.id == recipe)
                if (auto it = r.sections.find("audio"); it != r.sections.end())
                    if (auto s = support::decodeJSON<audiocore::AudioSettings>(it->second.bytes)) return *s;
        return std::nullopt;
    }
    std::vector<simweb::LoggedRequest> requests(const std::string& path) {
        std::vector<simweb::LoggedRequest> out;
        for (const auto& r : web.web()->requestLog())
            if (r.path == path) out.push_back(r);
        return out;
    }
    static std::set<std::string> switchedOn(const quendalkit::FitPlan& plan) {
        std::set<std::string> on;
        for (const auto& l : plan.lines)
            if (!l.state.isOff()) on.insert(l.id);
        return on;
    }
};

} // namespace

TEST_F(TakeOverTLS, TheShelfsMicrophoneSectionGoesLiveInTheActiveRecipeAndIsPutBack) {
    auto& audio = Shared::audio();
    const auto desk = *Shared::recipes().create("Desk", "desktopcomputer", {"audio"});
    rt.advance(runtime::seconds(1));
    ASSERT_EQ(Shared::recipes().activeID(), desk.id);
    // Factory state: the chain is off and Norvane Mic is silent.
    const auto before = audio.settings();
    ASSERT_FALSE(before.mic.enabled);
    ASSERT_NE(before.mic.gainDB, 3.0);
    EXPECT_EQ(micPeak(), 0.0f);
    const auto storedBefore = storedAudio(desk.id);
    ASSERT_TRUE(storedBefore);

    auto session = open(voiceItem);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->sectionTake());
    ASSERT_TRUE(session->sectionTake()->usable());
    session->requestApply();
    ASSERT_EQ(session->stage.get(), TakeStage::destination());
    EXPECT_EQ(session->destinationDescription(*Shared::recipes().recipe(desk.id)),
              "Uses the selected microphone settings in “Desk”.");
    session->requestSection(desk.id);
    answerAndWait(*session);
    ASSERT_EQ(session->stage.get(), TakeStage::done()) << session->message.get().value_or("");
    EXPECT_EQ(session->savedSection.get(), std::optional<std::string>("Desk"));
    const auto& confirmation = Shared::saveBar().confirmation();
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->message, "Saved to Desk");
    EXPECT_EQ(confirmation->undoTitle, "Put back");
    // The main window, brought forward on the venue page, shows it in its save mark.
    ASSERT_TRUE(Shared::window());
    mainWindow().host().settle();
    EXPECT_TRUE(mainWindow().host().exists("Saved to Desk"));
    const auto takes = web.venue()->takesOf(voiceItem);
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0].part, "microphone");

    // Live: the headset's microphone through the shared chain into Norvane Mic.
    rt.advance(runtime::seconds(0.5));
    const auto live = audio.settings();
    EXPECT_TRUE(live.mic.enabled);
    EXPECT_EQ(live.mic.sourceUID, std::optional<std::string>(std::string(pa::demo::usbHeadsetUID)));
    EXPECT_EQ(live.mic.gainDB, 3.0);
    EXPECT_EQ(live.mic.highPassHz, 90.0);
    EXPECT_EQ(live.mic.compressor.ratio, 3.5);
    EXPECT_EQ(audio.micState.get(), audiocore::MicEngine::State::running("Corvel HS-40 USB Headset"));
    EXPECT_GT(micPeak(), 0.01f);
    // Only the microphone moved, in the recipe as live.
    EXPECT_EQ(live.eq, before.eq);
    EXPECT_EQ(live.inputPin, before.inputPin);
    EXPECT_EQ(live.keepAlive, before.keepAlive);
    const auto stored = storedAudio(desk.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->mic, live.mic);
    EXPECT_EQ(stored->eq, storedBefore->eq);
    EXPECT_EQ(stored->inputPin, storedBefore->inputPin);

    // Put back while "Saved to Desk" shows: the chain stops and the recipe holds the old microphone.
    session->putSectionBack();
    EXPECT_EQ(session->message.get(), std::optional<std::string>(std::string(vennickapp::TakeSession::putBackEarlier)));
    EXPECT_EQ(session->stage.get(), TakeStage::destination());
    EXPECT_FALSE(session->savedSection.get());
    rt.advance(runtime::seconds(0.5));
    EXPECT_EQ(audio.settings().mic, before.mic);
    EXPECT_NE(audio.micState.get().kind, audiocore::MicEngine::State::Case::running);
    EXPECT_EQ(micPeak(), 0.0f);
    const auto restored = storedAudio(desk.id);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->mic, storedBefore->mic);
}

TEST_F(TakeOverTLS, TheDisplayPartKeptWithTryNowSetsTheMonitorOverDDCAndTheReportFailsOnceOnA500) {
    auto& display = Shared::displayModel();
    ASSERT_TRUE(display.selected());
    const auto brightness = monitor(vcpBrightness), contrast = monitor(vcpContrast);
    ASSERT_TRUE(brightness && contrast);
    ASSERT_NE(*brightness, 35);
    ASSERT_NE(*contrast, 60);

    auto session = open(eveningItem);
    ASSERT_TRUE(session);
    session->openPartPicker();
    session->requestPart("display", true);
    answerAndWait(*session);
    rt.advance(runtime::seconds(5)); // the display's DDC writes
    ASSERT_EQ(session->stage.get(), TakeStage::partPicker());
    ASSERT_TRUE(session->presetNote.get());
    EXPECT_EQ(*session->presetNote.get(), "Added to Saved by you: External displays: “Evening desk”. It is on now.");
    EXPECT_EQ(monitor(vcpBrightness), std::optional<std::uint16_t>(35));
    EXPECT_EQ(monitor(vcpContrast), std::optional<std::uint16_t>(60));
    const auto presets = display.presetsForSelected();
    EXPECT_TRUE(std::any_of(presets.begin(), presets.end(), [](const auto& p) { return p.name == "Evening desk"; }));
    const auto takes = web.venue()->takesOf(eveningItem);
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0].part, "display");
    const auto* record = Shared::vennick().state.get().take(eveningItem);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->recipeID);

    // The service answers 500: the report is failed and not sent again.
    simweb::WebFault serverError;
    serverError.status = 500;
    web.web()->injectFault(simweb::fit::kHost, simweb::fit::kPath, serverError, 1);
    session->sending.set(Sending{Sending::Kind::preview, quendalkit::TakeReport::Outcome::works});
    session->sendReport();
    ASSERT_TRUE(rt.waitUntil([&] { return session->sending.get().kind != Sending::Kind::sending; }));
    EXPECT_EQ(session->sending.get().kind, Sending::Kind::failed);
    session->sendReport();
    rt.runUntilIdle();
    EXPECT_EQ(requests(simweb::fit::kPath).size(), 1u);
    EXPECT_TRUE(web.fit()->reports().empty());
}

TEST_F(TakeOverTLS, AWholeTakeIsReportedFlaggedAndPutBackOnEveryPartOfTheMac) {
    // The headset desk's cook also chose French as its typing language.
    auto document = web.venue()->documentOf(headsetItem);
    ASSERT_TRUE(document);
    auto tree = support::json::parse(*document);
    ASSERT_TRUE(tree && tree->object());
    support::JSONObject language;
    language.set("id", support::JSONValue(frenchLayout));
    language.set("name", support::JSONValue("French"));
    tree->object()->set("typingLanguage", support::JSONValue(std::move(language)));
    web.venue()->serveDocument(headsetItem, support::json::encoded(*tree, false));

    auto& audio = Shared::audio();
    auto& typing = Shared::typingLanguage();
    typing.refresh();
    ASSERT_EQ(typing.currentID(), std::optional<std::string>(usLayout));
    const auto audioBefore = audio.settings();
    ASSERT_FALSE(audioBefore.mic.enabled);
    EXPECT_EQ(micPeak(), 0.0f);
    const auto brightness = monitor(vcpBrightness);
    ASSERT_TRUE(brightness);
    ASSERT_NE(*brightness, 42);
    const auto activeBefore = Shared::recipes().activeID();
    const std::size_t recipesBefore = Shared::recipes().recipes().size();

    auto session = open(headsetItem);
    ASSERT_TRUE(session);
    session->requestApply();
    finishWhole(*session);
    ASSERT_EQ(session->stage.get(), TakeStage::done()) << session->message.get().value_or("");
    ASSERT_TRUE(session->applied.get());
    const auto applied = *session->applied.get();
    ASSERT_TRUE(applied.recipeID);
    EXPECT_EQ(applied.typingChange, (vennickapp::TakeSession::TypingChange{usLayout, frenchLayout}));
    // Every part is on: the headset's curve, the chain into Norvane Mic, the monitor, French.
    EXPECT_NE(audio.settings().eq, audioBefore.eq);
    EXPECT_TRUE(audio.settings().mic.enabled);
    EXPECT_GT(micPeak(), 0.01f);
    EXPECT_EQ(monitor(vcpBrightness), std::optional<std::uint16_t>(42));
    EXPECT_EQ(typing.currentID(), std::optional<std::string>(frenchLayout));
    const auto taken = recipesOnDisk();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->recipes.size(), recipesBefore + 1);
    EXPECT_EQ(taken->activeID, applied.recipeID);

    // The did-it-work report, as read, reaches the fit service as the very bytes written for it.
    session->sending.set(Sending{Sending::Kind::preview, quendalkit::TakeReport::Outcome::works});
    ASSERT_TRUE(session->reportText());
    const auto expected = quendalkit::TakeReport::json(
        AppVersion::built().version,
        GearScanner::current(shell::wiring::onboardingMac(*shellRun), shell::wiring::onboardingShell(*shellRun)),
        *session->plan.get(), switchedOn(*session->plan.get()), quendalkit::TakeReport::Outcome::works);
    ASSERT_TRUE(expected);
    session->sendReport();
    EXPECT_EQ(session->sending.get().kind, Sending::Kind::sending);
    session->sendReport(); // a second press while it runs sends nothing more
    ASSERT_TRUE(rt.waitUntil([&] { return session->sending.get().kind != Sending::Kind::sending; }));
    EXPECT_EQ(session->sending.get().kind, Sending::Kind::sent);
    const auto reports = web.fit()->reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].body, *expected);
    const auto fits = requests(simweb::fit::kPath);
    ASSERT_EQ(fits.size(), 1u);
    EXPECT_EQ(fits[0].method, "POST");
    EXPECT_EQ(fits[0].status, 204);

    // The flag reaches the venue with this Mac's pass and the item, and offers the other verdict.
    session->markSomethingOff();
    EXPECT_EQ(session->flag.get().kind, Flag::Kind::asking);
    ASSERT_TRUE(rt.waitUntil([&] { return session->flag.get().kind != Flag::Kind::asking; }));
    EXPECT_EQ(session->flag.get().kind, Flag::Kind::flagged);
    EXPECT_EQ(session->sending.get(), (Sending{Sending::Kind::preview, quendalkit::TakeReport::Outcome::somethingOff}));
    const auto flags = requests("/api/shelf/flag");
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0].method, "POST");
    EXPECT_NE(flags[0].body.find(std::string("\"id\":\"") + headsetItem + "\""), std::string::npos) << flags[0].body;
    EXPECT_NE(flags[0].body.find("\"pass\":\"[redacted]\""), std::string::npos) << flags[0].body;
    EXPECT_GE(flags[0].status, 200);
    EXPECT_LT(flags[0].status, 300);

    // Put everything back: the recipe goes and the Mac is as it was, down to the typing language.
    session->putEverythingBack();
    rt.advance(runtime::seconds(5)); // the display's DDC writes
    EXPECT_EQ(session->stage.get(), TakeStage::review());
    EXPECT_FALSE(session->applied.get());
    EXPECT_EQ(Shared::recipes().notice(),
              std::optional<std::string>("Put everything back. “" + applied.name + "” is off this Mac."));
    EXPECT_FALSE(Shared::recipes().recipe(*applied.recipeID));
    const auto after = recipesOnDisk();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->recipes.size(), recipesBefore);
    EXPECT_EQ(after->activeID, activeBefore);
    EXPECT_EQ(audio.settings().eq, audioBefore.eq);
    EXPECT_EQ(audio.settings().mic, audioBefore.mic);
    EXPECT_EQ(micPeak(), 0.0f);
    EXPECT_EQ(monitor(vcpBrightness), brightness);
    EXPECT_EQ(typing.currentID(), std::optional<std::string>(usLayout));
}
