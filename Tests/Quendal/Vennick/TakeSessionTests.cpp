// The take session over a scripted venue in virtual time: loading a shelf item or an update,
// planning against this Mac (choices, switched-off lines, candidates, the plugin search), the
// keep-count gate, the commit (the venue told first, the cook-in's beats, the save bar, restore
// points) and taking the whole setup into a new recipe or into the one an earlier take made.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../../QuendalKit/RecipeStoreHarness.h"
#include "../../QuendalKit/SharedSetup/SetupTrees.h"
#include "AudioCore/AudioSettings.h"
#include "DisplayCore/PresetStore.h"
#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Vennick/TakeSession.h"
#include "QuendalKit/Recipes/PresetLibrary.h"
#include "QuendalKit/Recipes/RecipeSurface.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "QuendalKit/SaveBar/SaveBarSurfaces.h"
#include "Support/Files.h"
#include "Support/JSONValue.h"
#include "VennickHarness.h"

namespace vennickapp {
// GoogleTest finds PrintTo through argument-dependent lookup, so this overload has to sit in the
// namespace of TakeSession. Moved into the unnamed namespace below, it would no longer be found,
// and a failed stage comparison would lose the kind number and text that tell two stages apart.
inline void PrintTo(const TakeSession::Stage& s, std::ostream* os) {
    *os << "stage " << static_cast<int>(s.kind) << " " << s.text;
}
} // namespace vennickapp

namespace {

using namespace vennickharness;
using vennickapp::TakeSession;
using Stage = TakeSession::Stage;
using testing_support::FakeSurface;

// A setup of the windows and clipboard parts (no gear needed), titled as given.
support::JSONValue deskSetup(std::string title = "Evening desk") {
    // The literal carries neither a title nor settings; both are set below. Whoever changes the
    // parts list must change the settings keys with it, since a setup may only hold settings for
    // the parts it lists.
    auto root = tree(R"({"formatVersion": 1, "line": "Calm", "parts": ["windows", "clipboard"], "gear": [],
                         "requirements": {"plugins": [], "minMacOS": null, "permissions": []}})");
    root.object()->set("title", support::JSONValue(std::move(title)));
    support::JSONObject settings;
    settings.set("windows", tree(kSoundWindows));
    settings.set("clipboard", tree(kSoundClipboard));
    root.object()->set("settings", support::JSONValue(std::move(settings)));
    return root;
}

// The same with a display part for the author's monitor.
support::JSONValue monitorSetup() {
    // Starts from deskSetup() and replaces parts, gear and settings whole. The settings object is
    // built anew instead of being extended, which is what drops the clipboard entry that no longer
    // has a part. The display's "monitor": 0 is an index into the gear list, so it means the one
    // Strandvik entry.
    auto root = deskSetup();
    root.object()->set("parts", tree(R"(["windows", "display"])"));
    root.object()->set("gear", tree(R"([{"role": "display", "model": "Strandvik 27Q"}])"));
    support::JSONObject settings;
    settings.set("windows", tree(kSoundWindows));
    settings.set("display", tree(R"({"monitor": 0, "values": {"brightness": 70}})"));
    root.object()->set("settings", support::JSONValue(std::move(settings)));
    return root;
}

// Builds the venue's reply to api/shelf/item. The title here is the card's title and is separate
// from the title inside the document, so a test can give them different values and see which one
// is shown. A null document is allowed and stands for an item that came without its setup.
std::string itemBody(const support::JSONValue& document, std::string id = "v-1", std::string title = "Evening desk",
                     std::int64_t version = 3, std::string handle = "mira") {
    support::JSONObject o;
    o.set("id", support::JSONValue(std::move(id)));
    o.set("title", support::JSONValue(std::move(title)));
    support::JSONObject cook;
    cook.set("handle", support::JSONValue(std::move(handle)));
    o.set("cook", support::JSONValue(std::move(cook)));
    // std::int64_t need not be the same type as long long on each platform, so the cast picks the
    // same constructor that the 1LL below uses.
    o.set("version", support::JSONValue(static_cast<long long>(version)));
    o.set("state", support::JSONValue("public"));
    o.set("document", document);
    o.set("formatVersion", support::JSONValue(1LL));
    return support::json::encoded(support::JSONValue(std::move(o)), false);
}

// The title and the version 1 are stale on purpose: itemBody() answers with "Evening desk" and
// version 3 by default, so an assertion can tell a value that came from the reply from one left
// over from the card.
ShelfCard cardOf(std::string id = "v-1", std::string handle = "mira") {
    ShelfCard c;
    c.id = std::move(id);
    c.title = "Old title";
    c.cook.handle = std::move(handle);
    c.version = 1;
    return c;
}

// Reads in binary mode, so two results are equal only when the bytes are. A file that cannot be
// opened gives an empty string, the same as an empty file.
std::string bytesOf(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The name equals the gear model in monitorSetup(), which is what makes the planner pick "mon-7".
// When this device is absent, the plan falls back to the built-in display if there is one.
const DeviceSignature kMonitor = DeviceSignature::make(DeviceSignature::Kind::display, "mon-7", "Strandvik 27Q");
const DeviceSignature kBuiltIn = DeviceSignature::make(DeviceSignature::Kind::display, "builtin", "Built-in Display");
const DeviceSignature kHeadset =
    DeviceSignature::make(DeviceSignature::Kind::audioOutput, "usb-headset", "USB Headset");

// Shared ground for the take tests. A test calls start() to seed the venue state and make the
// controller, opens a session with shelf() or file(), and commits it with take(). The hooks
// installed in SetUp() log into the counters and vectors here. The harness is the first member, so
// it is destroyed after the surfaces and logs declared below it.
struct TakeFixture : ::testing::Test {
    Harness h;
    std::shared_ptr<FakeSurface> windows =
        std::make_shared<FakeSurface>("windows", "Windows", testing_support::part(R"({"gapPoints":2})"));
    std::shared_ptr<FakeSurface> clipboard =
        std::make_shared<FakeSurface>("clipboard", "Clipboard", testing_support::part(R"({"maxItems":50})"));
    std::shared_ptr<FakeSurface> display =
        std::make_shared<FakeSurface>("display", "External displays", testing_support::part(R"({"preset":"Day"})"));
    // Tallies of hook calls. They run on for the whole test and SetUp() does not clear them, so a
    // test that loops over cases and checks a tally has to reset it itself.
    int flushes = 0, restorePoints = 0, shownVenue = 0;
    // The answer of the flushSaveBar hook. False plays a save bar that cannot save the current
    // recipe, which must stop a take.
    bool flushWorks = true;
    // Features the featureEnabled hook reports as switched off. It is read at each call, so a test
    // may change it after start().
    std::set<quendalkit::Feature> off;
    std::vector<std::string> presetsMade, presetsRemoved;
    // What the currentInputSource hook answers. The fixture never changes it by itself; a test
    // that wants a language switch has to write to it from the recipe store's apply hook.
    std::optional<std::string> typing = std::string("com.apple.keylayout.US");
    std::optional<std::string> typingNote;
    std::map<std::string, std::string> ok200; // path → body
    // Points at the controller that h.make() returned, owned by the harness. It is null until
    // start() or a derived fixture's own opening has run, and each further start() points it at
    // the newly made one.
    VennickController* venue = nullptr;

    // Registers on the store that h.recipes holds at this moment. A test that puts another store
    // in h.recipes therefore has to do so before start(), or the new store would have no surfaces.
    void surfaces() {
        for (auto& s : {windows, clipboard, display}) h.recipes->registerSurface(s);
    }
    // Some tests call this again inside their loop to put back the gear, the hooks and the venue's
    // answers after a case replaced them. It assigns and never clears, so logs, counters and the
    // venue's list of sent requests survive the second call.
    void SetUp() override {
        h.mac.macOS = "14.5";
        h.mac.gear = {kHeadset, kBuiltIn, kMonitor};
        // Counts only a request that both names the venue page and brings the window forward; a
        // request for another page or a silent one leaves the count alone.
        h.takes.showWindow = [this](std::optional<seams::AppPage> page, bool activate) {
            if (page == seams::AppPage::vennick() && activate) ++shownVenue;
        };
        h.takes.flushSaveBar = [this] {
            ++flushes;
            return flushWorks;
        };
        h.takes.keepRestorePoint = [this] { ++restorePoints; };
        // Plays the display model's preset store. It logs name and display key joined, for example
        // "Evening desk@mon-7", and returns the name the preset was stored under; an empty result
        // would mean that it could not be stored.
        h.takes.addSharedPreset = [this](const std::string& name, const std::string& key,
                                         const std::map<std::string, std::int64_t>&,
                                         const support::UUID&) -> std::optional<std::string> {
            presetsMade.push_back(name + "@" + key);
            return name;
        };
        h.takes.removeSharedPreset = [this](const vennickapp::PlacedDisplayPreset& p) {
            presetsRemoved.push_back(p.name + "@" + p.displayKey);
            return true;
        };
        h.takes.featureEnabled = [this](quendalkit::Feature f) { return !off.contains(f); };
        h.takes.currentInputSource = [this] { return typing; };
        h.takes.typingNote = [this] { return typingNote; };
        // The reply is looked up when a request arrives, so a test may change ok200 after start()
        // and the next request sees it. A path with no entry gets an empty object with a success
        // status, not an error.
        h.venue->answer = [this](const ShelfRequest& r) {
            if (auto it = ok200.find(r.path); it != ok200.end()) return ok(it->second);
            return ok("{}");
        };
        // The default answer to a take: not seen before, counted, with a token. Tests about
        // repeated takes or an ask date overwrite this entry.
        ok200["api/shelf/take"] = R"({"again":false,"takeToken":"tok-1","counted":true})";
    }
    // The state is seeded before h.make(), so the new controller starts out with the count choice
    // already set. Passing unasked is what makes the keep-count question appear on a shelf take.
    void start(CountChoice count = CountChoice::yes) {
        VennickState s;
        s.count = count;
        h.seedState(s);
        surfaces();
        venue = &h.make();
    }
    // Puts the document into the venue's reply, opens a session for the card and loads it. There
    // is one reply for the item path, so a later call replaces what an earlier session would get
    // if it loaded again. Title, handle and version in the reply are itemBody()'s defaults
    // whatever the card says.
    std::shared_ptr<TakeSession> shelf(const support::JSONValue& document, ShelfCard card = cardOf()) {
        // This reads card.id and has to stay ahead of the std::move(card) on the next line.
        ok200["api/shelf/item"] = itemBody(document, card.id);
        auto s = std::make_shared<TakeSession>(h.controller, std::move(card));
        // Makes the session the controller's open take before it loads, as openFileSetup() leaves
        // its own session there for file().
        venue->take.set(s);
        EXPECT_TRUE(h.run(s->load()));
        return s;
    }
    // Opens a setup the way a file does, with no venue request and no load() to run. The result of
    // fromJSON() is dereferenced unchecked, so the document has to keep the limits; broken
    // documents belong to the shelf path, which reports them as a failed stage.
    std::shared_ptr<TakeSession> file(const support::JSONValue& document,
                                      std::optional<std::string> madeBy = std::nullopt) {
        venue->openFileSetup(*SharedSetup::fromJSON(document), std::move(madeBy), "desk.norvane-setup");
        return venue->take.get();
    }
    // Presses the take button and lets the commit run to its end.
    void take(TakeSession& s) {
        // requestApply() only starts the commit. runUntilIdle() carries it as far as it gets
        // without time passing, and the two virtual seconds cover the cook-in, whose beats add up
        // to one second. A test with a delayed venue reply has to advance further by itself.
        s.requestApply();
        h.rt.runUntilIdle();
        h.advance(2);
    }
    // Returns the take requests sent so far by any session of this test, not only the latest one;
    // a loop that expects a single request clears h.venue->sent first.
    std::vector<ShelfRequest> takes() const { return h.venue->to("api/shelf/take"); }
    // Reads the record from disk and not from venue->state, so finding it proves that it was
    // written. The state is kept in a local because take() returns a pointer into it; the record
    // is copied out before that local goes.
    std::optional<TakeRecord> recordOf(const std::string& id) const {
        const auto state = h.onDisk();
        if (const auto* t = state.take(id)) return *t;
        return std::nullopt;
    }
};

// ---- Loading ----

TEST_F(TakeFixture, LoadingAShelfItemOrAnUpdateChecksDecodesAndPlans) {
    start();
    // The same failure the session builds when the venue cannot be reached, made here so that its
    // message can be compared word for word.
    const ShelfFailure offline = ShelfFailure::offline("norvane.test");
    const struct {
        const char* what;
        // True opens the session with a take record and a notice, and so without a card; false
        // opens it with cardOf(). The loaded update lands on the review stage, the shelf item on
        // the detail stage.
        bool update;
        // Runs after the loop has installed a good reply, so each case only states what differs. A
        // value outside the limits and a null document end in the same breaksLimits text.
        std::function<void()> venueSays;
        Stage stage;
    } cases[] = {
        {"shelf item", false, [] {}, Stage::detail()},
        {"update", true, [] {}, Stage::review()},
        {"a limit broken", false,
         [this] {
             ok200["api/shelf/item"] =
                 itemBody(soundSetupWith("settings.display.values.inputSource", support::JSONValue(15)));
         },
         Stage::failed(std::string(TakeSession::breaksLimits))},
        {"no document", false, [this] { ok200["api/shelf/item"] = itemBody(support::JSONValue(nullptr)); },
         Stage::failed(std::string(TakeSession::breaksLimits))},
        {"venue refusal", false,
         [this] { h.venue->answer = [](const ShelfRequest&) { return status(404, R"({"error":"not_found"})"); }; },
         Stage::failed("That shared setup is not there any more.")},
        {"transport error", false, [this] { h.venue->offline = true; }, Stage::failed(offline.message())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The refusal case replaces h.venue->answer, and this puts the lookup in ok200 back. The
        // offline switch and the list of sent requests belong to the harness, so they are reset by
        // hand below.
        SetUp();
        h.venue->offline = false;
        h.venue->sent.clear();
        // Three titles are in play: "Old title" on the card, "Fresh card" on the item and "Fresh
        // title" inside the document. With version 4 against the card's 1, each assertion below
        // shows which source a value came from.
        ok200["api/shelf/item"] = itemBody(deskSetup("Fresh title"), "v-1", "Fresh card", 4);
        c.venueSays();
        std::shared_ptr<TakeSession> s;
        if (c.update) {
            s = std::make_shared<TakeSession>(h.controller, takeOf("v-1", std::nullopt), ShelfNotice{});
        } else {
            s = std::make_shared<TakeSession>(h.controller, cardOf());
        }
        if (c.update) {
            EXPECT_FALSE(s->card());
        }
        ASSERT_TRUE(h.run(s->load()));
        EXPECT_EQ(s->stage.get(), c.stage);
        ASSERT_EQ(h.venue->to("api/shelf/item").size(), 1u);
        // The body is compared as exact text, so the key order and the absence of further fields
        // are part of the check. It is the same for a card and for an update.
        EXPECT_EQ(*h.venue->to("api/shelf/item")[0].body, R"({"id":"v-1","pass":"pass-1"})");
        const bool passed = c.stage.kind != Stage::Kind::failed;
        // Item, setup and plan appear together or not at all: a failed load must not leave an item
        // without a plan behind it.
        EXPECT_EQ(s->item.get().has_value(), passed);
        EXPECT_EQ(s->setup.get().has_value(), passed);
        EXPECT_EQ(s->plan.get().has_value(), passed);
        if (passed) {
            // The fresh card and the setup's own title win over the card the session was opened with.
            EXPECT_EQ(s->card()->title, "Fresh card");
            EXPECT_EQ(s->card()->version, 4);
            EXPECT_EQ(s->title(), "Fresh title");
            EXPECT_EQ(s->env.get().macOS, "14.5");
        } else {
            // With nothing loaded, the title falls back to what the session was opened with: the
            // take record's title for an update, the card's for a shelf item.
            EXPECT_EQ(s->title(), c.update ? "Warm desk" : "Old title");
        }
    }
    // A retry from the failed step starts from loading again and can pass.
    h.venue->offline = true;
    // One session loads twice here. The first load ends as failed, and the second starts over on
    // the same object, so load() may not depend on the session being new.
    auto s = std::make_shared<TakeSession>(h.controller, cardOf());
    ASSERT_TRUE(h.run(s->load()));
    EXPECT_EQ(s->stage.get(), Stage::failed(offline.message()));
    h.venue->offline = false;
    ok200["api/shelf/item"] = itemBody(deskSetup());
    ASSERT_TRUE(h.run(s->load()));
    EXPECT_EQ(s->stage.get(), Stage::detail());
}

// ---- Planning ----

TEST_F(TakeFixture, ChoicesAndSwitchedOffLinesReplanWhileGroupsOnlyOpen) {
    start();
    auto s = shelf(monitorSetup());
    ASSERT_TRUE(s->plan.get()) << s->stage.get().text;
    ASSERT_EQ(s->plan.get()->matches.size(), 1u);
    EXPECT_EQ(s->plan.get()->matches[0].receiver->key, "mon-7");

    // toggle with no ids still replans, so a changed Mac (the monitor gone) shows up; opening
    // a group does not.
    auto env = s->env.get();
    // Only the session's copy of the environment changes here; h.mac still has the monitor. That
    // is why the prepare(h.mac) further down brings it back.
    env.gear = {kBuiltIn};
    s->env.set(env);
    const auto before = *s->plan.get();
    s->toggleGroup("gear-0");
    EXPECT_EQ(*s->plan.get(), before);
    EXPECT_EQ(s->openGroups.get(), (std::set<std::string>{"gear-0"}));
    s->toggleGroup("gear-0");
    EXPECT_TRUE(s->openGroups.get().empty());
    s->toggle(std::vector<std::string>{}, false);
    // The empty id list switches nothing, so the difference can only come from planning again
    // against the reduced gear.
    EXPECT_NE(*s->plan.get(), before);

    // With the author's monitor gone, the match falls back to the built-in display instead of
    // staying empty.
    EXPECT_EQ(s->plan.get()->matches[0].receiver->key, "builtin");
    s->prepare(h.mac);

    // Both displays are offered in this Mac's order, whatever is chosen elsewhere; no role, none.
    const SharedGear author("Monitors ", "Strandvik 27Q");
    // The role "Monitors ", plural and with a trailing space, is still read as a display role. The
    // headset that comes first in h.mac.gear is left out, and the rest keep the order of that
    // list.
    EXPECT_EQ(s->candidates(author), (std::vector<DeviceSignature>{kBuiltIn, kMonitor}));
    s->choose(0, kBuiltIn);
    EXPECT_EQ(s->candidates(author), (std::vector<DeviceSignature>{kBuiltIn, kMonitor}));
    // After prepare() the name match would give "mon-7" again, so "builtin" shows that the chosen
    // device wins over the automatic match.
    EXPECT_EQ(s->plan.get()->matches[0].receiver->key, "builtin");
    EXPECT_TRUE(s->candidates(SharedGear("mic", "PodMic")).empty());

    // Choosing no device keeps an explicit none.
    s->choose(0, std::nullopt);
    // The choice of no device is stored as an entry of its own. If it were dropped from the map
    // instead, the next planning would match the monitor by name again.
    EXPECT_EQ(s->overrides.get().at(0), GearOverride::none());
    EXPECT_FALSE(s->plan.get()->matches[0].receiver);

    const std::string line = s->plan.get()->lines[0].id;
    s->toggle(line, false);
    EXPECT_TRUE(s->plan.get()->line(line)->state.isOff());
    // A line that is switched off is also taken out of the pending changes, so the two views of
    // the plan have to agree.
    EXPECT_FALSE(s->changes.get().contains(line));
    // The call sets a state and does not flip it: the same id given twice still leaves the line
    // on.
    s->toggle(std::vector<std::string>{line, line}, true);
    EXPECT_FALSE(s->plan.get()->line(line)->state.isOff());

    // Preparing again clears every choice.
    s->prepare(h.mac);
    // Both the device choices and the switched-off lines are gone, so prepare() is not a way to
    // refresh the plan while the person is choosing; refreshEnvironment() is what keeps them.
    EXPECT_TRUE(s->overrides.get().empty());
    EXPECT_TRUE(s->switchedOff.get().empty());
    EXPECT_EQ(s->stage.get(), Stage::detail());
}

// Follows a gear change through venue->gearDidChange() into the open session. refreshEnvironment()
// takes over the new gear and plans again, but only when the gear differs, the stage is one before
// the take, and no commit is running.
TEST_F(TakeFixture, AFileOpenedBeforeItsGearWasSeenPlansAgainWhenTheGearChangesKeepingTheChoices) {
    start();
    // The monitor is not seen yet when the file opens.
    h.mac.gear = {kHeadset, kBuiltIn};
    auto s = file(monitorSetup());
    ASSERT_EQ(s->stage.get(), Stage::detail());
    // The author's monitor is not in the list yet, so the plan has settled on the built-in
    // display. The later switch to "mon-7" proves that the session planned again.
    ASSERT_EQ(s->plan.get()->matches[0].receiver->key, "builtin");
    const std::string line = s->plan.get()->lines[0].id;
    s->toggle(line, false);

    // It is: the controller reads this Mac again and the plan follows, the switched-off line
    // still off. The same gear again changes nothing.
    h.mac.gear = {kHeadset, kBuiltIn, kMonitor};
    venue->gearDidChange();
    EXPECT_EQ(s->env.get().gear, h.mac.gear);
    EXPECT_EQ(s->plan.get()->matches[0].receiver->key, "mon-7");
    EXPECT_TRUE(s->plan.get()->line(line)->state.isOff());
    // False means there was nothing to do: the session's gear already equals this Mac's.
    EXPECT_FALSE(s->refreshEnvironment(h.mac));

    // A device the person chose stays chosen while another comes and goes, on every step
    // before the take; once the take runs or is done the plan is left as it was taken.
    s->stage.set(Stage::match());
    s->choose(0, kBuiltIn);
    // The headset leaves the list so that the gear really differs. With equal gear the refresh
    // would be skipped, and the kept choice would prove nothing.
    h.mac.gear = {kBuiltIn, kMonitor};
    venue->gearDidChange();
    EXPECT_EQ(s->env.get().gear, h.mac.gear);
    EXPECT_EQ(s->plan.get()->matches[0].receiver->key, "builtin");
    for (const Stage& stage : {Stage::cookin(), Stage::done(), Stage::loading()}) {
        s->stage.set(stage);
        h.mac.gear = {kMonitor};
        venue->gearDidChange();
        // The gear was changed to the monitor alone, yet the session still holds the earlier two
        // displays: in these stages the call leaves both environment and plan as they were.
        EXPECT_EQ(s->env.get().gear, (std::vector<DeviceSignature>{kBuiltIn, kMonitor}))
            << static_cast<int>(stage.kind);
    }
    s->stage.set(Stage::review());
    // The stage is one that normally accepts new gear, and h.mac.gear still differs from the
    // session's, so the busy flag is the only thing left that can refuse here.
    s->busy.set(true);
    EXPECT_FALSE(s->refreshEnvironment(h.mac)) << "nor while a commit runs";
}

// A session that has not loaded has no setup. replan() and toggle() must then do nothing instead
// of reading it.
TEST_F(TakeFixture, ReplanWithoutASetupKeepsNothingPlanned) {
    start();
    auto s = std::make_shared<TakeSession>(h.controller, cardOf());
    s->replan();
    s->toggle("windows.settings", false);
    EXPECT_FALSE(s->plan.get());
    EXPECT_TRUE(s->changes.get().empty());
    // The fixture's Mac says 14.5. The 14.0 here is the session's default environment, since
    // nothing has read this Mac before load().
    EXPECT_EQ(s->env.get().macOS, "14.0");
}

// The state counts only for the person's own card. There it must be exactly "public": a capital
// letter, another state or no state at all refuses the take, while somebody else's card with no
// state can be taken.
TEST_F(TakeFixture, OnlyAPublicOwnCardCanBeTaken) {
    start();
    const struct {
        bool own;
        std::optional<std::string> state;
        bool canTake;
    } cases[] = {{false, std::nullopt, true}, {true, "public", true},     {true, "checking", false},
                 {true, "held", false},       {true, "refused", false},   {true, "removed", false},
                 {true, "Public", false},     {true, std::nullopt, false}};
    for (const auto& c : cases) {
        auto card = cardOf();
        card.state = c.state;
        TakeSession s(h.controller, card);
        s.isOwn = c.own;
        EXPECT_EQ(s.canTake(), c.canTake) << c.state.value_or("none");
    }
}

// The plugin's name comes from somebody else's setup and goes into a link, so each reserved
// character must be escaped: a bare & would end the query value, a # would start the fragment, and
// a + would be read as a space. A line break becomes %0A.
TEST_F(TakeFixture, PluginSearchKeepsTheNameInOneQueryValue) {
    EXPECT_EQ(TakeSession::pluginLink("Room Verb"), "https://duckduckgo.com/?q=Room%20Verb%20audio%20unit%20plugin");
    EXPECT_EQ(TakeSession::pluginLink("Tape & Tube #2\nPro+"),
              "https://duckduckgo.com/?q=Tape%20%26%20Tube%20%232%0APro%2B%20audio%20unit%20plugin");
    // The second argument replaces the search page. The query is appended with a question mark,
    // which is why a root that already has one is refused below, as are a root without https and
    // text that is no URL.
    EXPECT_EQ(TakeSession::pluginLink("Verb", "https://search.example/find"),
              "https://search.example/find?q=Verb%20audio%20unit%20plugin");
    for (const char* root : {"http://search.example/", "not a url", "https://search.example/?x=1"})
        EXPECT_FALSE(TakeSession::pluginLink("Verb", root)) << root;
}

// ---- The gate and the commit ----

TEST_F(TakeFixture, TheKeepCountQuestionComesFirstForTheShelfNeverForAFile) {
    // The unasked choice is what holds a shelf take back. A start with yes or no would go straight
    // on to the venue.
    start(CountChoice::unasked);
    auto s = shelf(deskSetup());
    take(*s);
    // The press brings the venue page forward once, because the question is shown there, and the
    // take then waits: no request goes out and no recipe is made until answerCount() is called.
    EXPECT_EQ(shownVenue, 1);
    EXPECT_TRUE(s->askCount.get());
    EXPECT_TRUE(takes().empty());
    EXPECT_TRUE(h.recipes->recipes().empty());

    // A file has no venue to count the take, so the same unasked state does not hold it back, and
    // taking it does not settle the question either: the stored choice is still unasked at the
    // end.
    auto f = file(deskSetup());
    take(*f);
    EXPECT_FALSE(f->askCount.get());
    EXPECT_EQ(f->stage.get(), Stage::done());
    EXPECT_TRUE(takes().empty());
    EXPECT_EQ(h.onDisk().count, CountChoice::unasked);
}

TEST_F(TakeFixture, EitherAnswerIsStoredAndTheTakeGoesOnWithItsCountedFlag) {
    for (CountChoice answer : {CountChoice::yes, CountChoice::no}) {
        SCOPED_TRACE(answer == CountChoice::yes ? "yes" : "no");
        h.venue->sent.clear();
        // A second start() seeds a fresh state and makes a new controller, so the second pass is
        // asked again although the first pass stored an answer. The sent list is cleared because
        // takes() would otherwise still hold the first pass's request.
        start(CountChoice::unasked);
        auto s = shelf(deskSetup());
        take(*s);
        ASSERT_TRUE(s->askCount.get());
        // The answer itself resumes the take that was waiting; there is no second press of the
        // button in this test.
        s->answerCount(answer);
        EXPECT_FALSE(s->askCount.get());
        h.rt.runUntilIdle();
        h.advance(2);
        EXPECT_EQ(h.onDisk().count, answer);
        ASSERT_EQ(takes().size(), 1u);
        // Compared as exact text, with the keys in alphabetical order. An answer of no still sends
        // the request, only with "counted":false.
        EXPECT_EQ(*takes()[0].body, std::string(R"({"counted":)") + (answer == CountChoice::yes ? "true" : "false") +
                                        R"(,"id":"v-1","pass":"pass-1"})");
        EXPECT_EQ(s->stage.get(), Stage::done());
    }
}

TEST_F(TakeFixture, TheAnswerHoldsWhenTheVenueStateCannotBeWritten) {
    start(CountChoice::unasked);
    auto s = shelf(deskSetup());
    take(*s);
    std::filesystem::remove(h.dir / "vennick.json");
    // A directory with something in it now stands where the state file belongs, so writing the
    // file and moving it into place fails, while the rest of the folder can still be written.
    std::filesystem::create_directories(h.dir / "vennick.json" / "in-the-way");
    s->answerCount(CountChoice::yes);
    h.rt.runUntilIdle();
    h.advance(2);
    // The answer lives on in memory although it could not be stored, so the person is not asked
    // again in this session and the request below already carries it.
    EXPECT_EQ(venue->state.get().count, CountChoice::yes);
    ASSERT_EQ(takes().size(), 1u);
    EXPECT_NE(takes()[0].body->find(R"("counted":true)"), std::string::npos);
    // The take itself needs its record on disk, or a quit would lose the way back: it is undone.
    EXPECT_EQ(s->message.get(), std::string(TakeSession::couldNotSaveRecipe));
    EXPECT_EQ(s->stage.get(), Stage::review());
    // The venue has been told by now, but the recipe added by the take is removed again when its
    // record cannot be written, so none is left that has no way back.
    EXPECT_TRUE(h.recipes->recipes().empty());
}

TEST_F(TakeFixture, TwoQuickPressesMakeOneCommit) {
    start();
    // The reply carries no token this time; a take must finish without one.
    ok200["api/shelf/take"] = R"({"again":false,"counted":true})";
    h.venue->answer = [this](const ShelfRequest& r) {
        // The take's reply needs one virtual second and the others come at once. That keeps the
        // commit waiting long enough for the second press and the busy check.
        return r.path == "api/shelf/take" ? ok(ok200["api/shelf/take"], 1.0) : ok(ok200[r.path]);
    };
    auto s = shelf(deskSetup());
    s->requestApply();
    s->requestApply();
    h.rt.runUntilIdle();
    // No time has passed yet, so the first commit is still waiting for the venue. The second press
    // must have been dropped because of this flag.
    EXPECT_TRUE(s->busy.get());
    // One second for the reply and one for the cook-in, with room to spare; the two seconds that
    // take() allows would only just reach the end.
    h.advance(3);
    EXPECT_FALSE(s->busy.get());
    EXPECT_EQ(takes().size(), 1u);
    EXPECT_EQ(h.recipes->recipes().size(), 1u);
}

TEST_F(TakeFixture, AVenueFailureChangesNothingOnThisMac) {
    auto kept = recipeNamed("Desk");
    h.seedRecipes({kept}, kept.id);
    // The presets file and the restore point are there as witnesses. With the recipes and the
    // venue state they are compared byte for byte, so a rewrite that changes a single byte would
    // show too.
    h.dir.write("presets.json", R"({"formatVersion":1})");
    std::filesystem::create_directories(h.dir / "RestorePoints");
    h.dir.write("RestorePoints/one.json", "{}");
    start();
    auto s = shelf(deskSetup());
    const auto files = {h.dir / "recipes.json", h.dir / "presets.json", h.dir / "RestorePoints/one.json",
                        h.dir / "vennick.json"};
    std::vector<std::string> before;
    for (const auto& f : files) before.push_back(bytesOf(f));
    // Replaced only after shelf() has loaded the item, so the 503 answers the take and not the
    // load.
    h.venue->answer = [](const ShelfRequest&) { return status(503, R"({"error":"unavailable"})"); };
    take(*s);
    std::vector<std::string> after;
    for (const auto& f : files) after.push_back(bytesOf(f));
    EXPECT_EQ(after, before);
    EXPECT_EQ(s->stage.get(), Stage::review());
    ASSERT_TRUE(s->message.get());
    EXPECT_FALSE(s->message.get()->empty());
    // The save bar is flushed only after the venue has agreed, so no flush has happened at this
    // point. Turning the order round would save the person's edits for a take that then fails.
    EXPECT_EQ(flushes, 0);
    EXPECT_EQ(restorePoints, 0);
    EXPECT_FALSE(s->busy.get());
    EXPECT_EQ(h.recipes->recipes().size(), 1u);

    // The same press again, now with no connection at all; the message is the offline text instead
    // of the venue's refusal.
    h.venue->offline = true;
    take(*s);
    EXPECT_EQ(s->message.get(), ShelfFailure::offline("norvane.test").message());
}

TEST_F(TakeFixture, ARecipeFileThatMayNotBeWrittenStopsTheTakeBeforeTheVenueHears) {
    // The store cannot work with this format version, so it opens without any recipes and refuses
    // to write. Writing anyway would replace the person's recipes with an empty list.
    h.dir.write("recipes.json", R"({"formatVersion": 99, "recipes": []})");
    // The store has to be replaced before start(), which registers the surfaces on it and makes
    // the controller.
    h.recipes = std::make_unique<RecipeStore>(h.dir / "recipes.json");
    ASSERT_FALSE(h.recipes->loadOutcome().allowsWrites());
    start();
    auto s = shelf(deskSetup());
    take(*s);
    // The store's own description of the load problem is shown instead of a general failure text.
    // The check comes before the request, so the venue never counts a take that could not be
    // stored.
    EXPECT_EQ(s->message.get(), quendalkit::describe(h.recipes->loadOutcome()));
    EXPECT_TRUE(takes().empty());
    EXPECT_TRUE(h.recipes->recipes().empty());
    EXPECT_TRUE(venue->state.get().takes.empty());
    EXPECT_FALSE(s->busy.get());
}

// The cook-in lasts one second whatever the number of parts: two parts give beats of half a
// second, one part a single beat of a second. Only the parts whose lines are still on get a beat.
TEST_F(TakeFixture, TheCookInPlaysOneBeatPerPartThatGoesOn) {
    start();
    const struct {
        std::vector<std::string> off; // line ids switched off
        std::size_t beats;
    } cases[] = {{{}, 2}, {{"clipboard"}, 1}};
    for (const auto& c : cases) {
        auto s = file(deskSetup());
        for (const auto& l : s->plan.get()->lines)
            for (const auto& part : c.off)
                if (l.part == part) s->toggle(l.id, false);
        s->requestApply();
        h.rt.runUntilIdle();
        EXPECT_EQ(s->stage.get(), Stage::cookin());
        EXPECT_EQ(s->cookinParts.get().size(), c.beats);
        const double beat = 1.0 / static_cast<double>(c.beats);
        for (std::size_t i = 0; i < c.beats; ++i) {
            EXPECT_EQ(s->cookinDone.get(), static_cast<int>(i));
            // With two parts this stops at 0.49 seconds, where the count must not have moved. The
            // remaining 0.01 reaches the beat, which the check at the start of the next round
            // sees.
            h.advance(beat - 0.01);
            EXPECT_EQ(s->cookinDone.get(), static_cast<int>(i));
            h.advance(0.01);
        }
        // The last beat and the done stage fall on the same moment, so there is no pause after the
        // final part.
        EXPECT_EQ(s->stage.get(), Stage::done());
        EXPECT_EQ(s->applied.get()->parts, s->cookinParts.get());
    }
    // Six parts: six beats of a sixth of a second.
    using K = DeviceSignature::Kind;
    // One device for each role the full setup asks for, so that none of its parts drops out for
    // want of gear and the beat count is six.
    h.mac.gear = {DeviceSignature::make(K::audioOutput, "spk", "Studio Monitor 5", DeviceRole::speaker()),
                  kBuiltIn,
                  kMonitor,
                  DeviceSignature::make(K::audioInput, "mic", "PodMic USB", DeviceRole::microphone()),
                  DeviceSignature::make(K::logitech, "kb", "MX Keys S", DeviceRole::keyboard()),
                  DeviceSignature::make(K::logitech, "mouse", "MX Master 3S", DeviceRole::mouse())};
    auto full = file(fullSetup());
    full->prepare(std::nullopt);
    full->requestApply();
    h.rt.runUntilIdle();
    ASSERT_EQ(full->cookinParts.get().size(), 6u);
    // Five of six beats, with a thousandth of a second on top so that rounding in the sum cannot
    // leave the clock just short of the fifth.
    h.advance(5.0 / 6.0 + 0.001);
    EXPECT_EQ(full->cookinDone.get(), 5);
    h.advance(1.0 / 6.0);
    EXPECT_EQ(full->cookinDone.get(), 6);
}

// The display is the only part, and this Mac has only a headset, so no line can go on. The take
// then stores the recipe without making it active and reports it as saved only, not as failed.
TEST_F(TakeFixture, ASetupWhereNothingCanGoOnIsOnlySaved) {
    start();
    auto only = monitorSetup();
    only.object()->set("parts", tree(R"(["display"])"));
    only.object()->set("settings", tree(R"({"display": {"monitor": 0, "values": {"brightness": 70}}})"));
    h.mac.gear = {kHeadset};
    auto s = file(only, "Mira");
    ASSERT_TRUE(s->grouping()->nothingCanGoOn());
    take(*s);
    ASSERT_TRUE(s->applied.get());
    EXPECT_TRUE(s->applied.get()->savedOnly);
    EXPECT_TRUE(s->applied.get()->failed.empty());
    EXPECT_TRUE(s->applied.get()->parts.empty());
    // Nothing live is about to be replaced, so unsaved edits need no flush first.
    EXPECT_EQ(flushes, 0);
    EXPECT_FALSE(h.recipes->activeID());
    EXPECT_EQ(h.recipes->recipes().size(), 1u);
    EXPECT_TRUE(display->appliedParts.empty());
}

// Fixes the order of a commit: the venue is told, then the save bar is flushed, then the recipe is
// made. When the flush fails, the request has already gone out, but nothing on this Mac has
// changed.
TEST_F(TakeFixture, AFailedFlushSendsTheTakeButChangesNothing) {
    start();
    flushWorks = false;
    auto s = shelf(deskSetup());
    take(*s);
    EXPECT_EQ(takes().size(), 1u);
    EXPECT_EQ(s->message.get(), std::string(TakeSession::couldNotSaveCurrent));
    EXPECT_EQ(s->stage.get(), Stage::review());
    EXPECT_TRUE(h.recipes->recipes().empty());
}

// ---- Taking the whole setup ----

TEST_F(TakeFixture, ANewRecipeIsNamedNotedAppliedAndRecorded) {
    // A recipe with the setup's title already exists, so the taken one has to become "Evening desk
    // 2" instead of replacing it or sharing its name.
    auto existing = recipeNamed("Evening desk");
    h.seedRecipes({existing});
    start();
    // A feature that is switched off does not remove its part. The clipboard settings still go on
    // and are listed among the parts; the person only gets a note.
    off = {quendalkit::Feature::clipboard};
    ok200["api/shelf/take"] = R"({"again":false,"takeToken":"tok-1","counted":true,"askFrom":"2026-01-08T00:00:00Z"})";
    // The card has no handle while the venue's reply names mira. The author label on the recipe
    // follows the card and becomes "the shelf"; the handle in the record follows the reply.
    auto s = shelf(deskSetup(), cardOf("v-1", ""));
    take(*s);
    ASSERT_TRUE(s->applied.get());
    const auto& a = *s->applied.get();
    EXPECT_EQ(a.name, "Evening desk 2");
    EXPECT_EQ(a.parts, (std::vector<std::string>{"windows", "clipboard"}));
    EXPECT_EQ(a.notes, (std::vector<std::string>{"Clipboard" + std::string(TakeSession::featureOffNote)}));
    // Its page stays listed: the note does not say it cannot be seen.
    EXPECT_EQ(a.notes.front(),
              "Clipboard is switched off under Features, so it does nothing until you turn it on there.");
    EXPECT_TRUE(a.failed.empty());
    EXPECT_FALSE(a.updated);
    // The way back is the live settings as the surfaces held them just before the take, kept byte
    // for byte.
    EXPECT_EQ(a.before.at("windows").bytes, R"({"gapPoints":2})");
    EXPECT_EQ(flushes, 1);
    // A new recipe replaces no recipe, so no restore point is kept. Only a take that overwrites an
    // existing one needs it.
    EXPECT_EQ(restorePoints, 0);
    const auto added = h.recipes->recipe(*a.recipeID);
    ASSERT_TRUE(added);
    EXPECT_FALSE(added->autoApply);
    EXPECT_EQ(h.recipes->activeID(), a.recipeID);
    EXPECT_EQ(added->authorsOriginal->madeBy, "the shelf");
    EXPECT_EQ(windows->appliedParts.size(), 1u);

    const auto record = recordOf("v-1");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->recipeID, a.recipeID);
    EXPECT_EQ(record->title, "Evening desk");
    EXPECT_EQ(record->handle, "mira");
    EXPECT_EQ(record->version, 3);
    EXPECT_TRUE(record->counted);
    EXPECT_EQ(record->takeToken, "tok-1");
    EXPECT_TRUE(record->askFrom);
    // These are the parts' display names in alphabetical order, while a.parts holds the ids in the
    // setup's order. The two lists cannot be compared with each other.
    EXPECT_EQ(record->beforeParts, (std::vector<std::string>{"Clipboard", "Windows"}));
    EXPECT_EQ(record->before, a.before);
}

TEST_F(TakeFixture, ATakeSeenBeforeIsRecordedUncountedWithoutAToken) {
    start();
    // The reply contradicts itself: seen before, yet with a token and counted. The "again" flag
    // wins, so the record is uncounted and the token is not kept.
    ok200["api/shelf/take"] = R"({"again":true,"takeToken":"tok-9","counted":true})";
    auto s = shelf(deskSetup());
    take(*s);
    const auto record = recordOf("v-1");
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->counted);
    EXPECT_FALSE(record->takeToken);
}

// The recipe names its author by the first thing known: the card's handle or the name that came
// with the file, and otherwise the fixed words "the shelf" or "a file".
TEST_F(TakeFixture, TheAuthorLabelComesFromTheSource) {
    start();
    const struct {
        std::function<std::shared_ptr<TakeSession>()> open;
        const char* madeBy;
    } cases[] = {
        {[this] { return shelf(deskSetup(), cardOf("v-1", "mira")); }, "mira"},
        {[this] { return shelf(deskSetup(), cardOf("v-2", "")); }, "the shelf"},
        {[this] { return file(deskSetup("File one")); }, "a file"},
        {[this] { return file(deskSetup("File two"), "Ola"); }, "Ola"},
    };
    for (const auto& c : cases) {
        auto s = c.open();
        take(*s);
        ASSERT_TRUE(s->applied.get()) << c.madeBy;
        EXPECT_EQ(h.recipes->recipe(*s->applied.get()->recipeID)->authorsOriginal->madeBy, c.madeBy);
    }
    // A file records nothing with the venue.
    EXPECT_EQ(venue->state.get().takes.size(), 2u);
}

TEST_F(TakeFixture, TheMonitorPresetIsStoredOrItsNoteComesFirst) {
    start();
    auto s = file(monitorSetup());
    take(*s);
    // The preset gets the setup's title and the key of the matched display. The recipe's display
    // part refers to it by that name alone, so the name the hook returns is what must be stored.
    EXPECT_EQ(presetsMade, (std::vector<std::string>{"Evening desk@mon-7"}));
    auto recipe = h.recipes->recipe(*s->applied.get()->recipeID);
    EXPECT_EQ(recipe->sections.at("display").bytes, R"({"preset":"Evening desk"})");
    EXPECT_TRUE(s->applied.get()->notes.empty());

    // Switched off to give the second take another note. Only with two notes can the test show
    // that the monitor's comes first.
    off = {quendalkit::Feature::windows};
    // The display line goes on for the author's second monitor, but the first has no device here.
    auto other = monitorSetup();
    other.object()->set("title", support::JSONValue("Second"));
    other.object()->set(
        "gear", tree(R"([{"role": "display", "model": "Other 24"}, {"role": "display", "model": "Strandvik 27Q"}])"));
    // The empty windows object only reserves the key; the real settings are put in just below. The
    // monitor index is 1 here and so means the second gear entry, the Strandvik.
    other.object()->set("settings",
                        tree(R"({"windows": {}, "display": {"monitor": 1, "values": {"brightness": 70}}})"));
    other.object()->find("settings")->object()->set("windows", tree(kSoundWindows));
    h.mac.gear = {kMonitor};
    auto t = file(other);
    // Gear entry 0, the other monitor, is explicitly set to no device. Entry 1 still has its
    // match, which is why the display line stays on.
    t->choose(0, std::nullopt);
    ASSERT_FALSE(t->plan.get()->line("display")->state.isOff());
    take(*t);
    ASSERT_TRUE(t->applied.get());
    ASSERT_EQ(t->applied.get()->notes.size(), 2u);
    EXPECT_EQ(t->applied.get()->notes[0], std::string(vennickapp::monitorSettingsNotAdded));
    EXPECT_EQ(t->applied.get()->notes[1], "Windows" + std::string(TakeSession::featureOffNote));
    EXPECT_FALSE(h.recipes->recipe(*t->applied.get()->recipeID)->sections.contains("display"));
    // Still only the preset of the first take: the second stored none, and its recipe has no
    // display part that could point at one.
    EXPECT_EQ(presetsMade.size(), 1u);
}

TEST_F(TakeFixture, TheTypingChangeIsKeptOnlyForARealSwitch) {
    start();
    auto withLanguage = [](std::string title) {
        auto root = deskSetup(std::move(title));
        root.object()->set("typingLanguage", tree(R"({"id": "com.apple.keylayout.German", "name": "German"})"));
        return root;
    };
    // The language has to be installed and enabled on this Mac, and differ from the current one,
    // for the switch to take place.
    h.mac.installedInputSources = {"com.apple.keylayout.German", "com.apple.keylayout.US"};
    h.mac.enabledInputSources = h.mac.installedInputSources;
    h.mac.currentInputSource = "com.apple.keylayout.US";
    // Applying switches the language: the store's apply hook plays the typing-language controller.
    h.recipes->onApplyRecipe = [this](const Recipe& r, bool, bool) {
        // Plays a controller that switches only when the recipe asks for another language, and
        // leaves a note when it did. A recipe for the current language changes nothing.
        if (r.inputSourceID && typing != r.inputSourceID) {
            typing = r.inputSourceID;
            typingNote = r.name + " applied";
        }
    };
    auto s = file(withLanguage("German desk"));
    take(*s);
    ASSERT_TRUE(s->applied.get());
    ASSERT_TRUE(h.recipes->recipe(*s->applied.get()->recipeID)->inputSourceID);
    // The change is kept as from and to. The session can only know both by reading the input
    // source before the recipe is applied and again afterwards.
    EXPECT_EQ(s->applied.get()->typingChange,
              (TakeSession::TypingChange{"com.apple.keylayout.US", "com.apple.keylayout.German"}));
    // The first take left the typing language on German, so this one asks for what is already set.
    // With no switch there is nothing to go back to, and no change is kept.
    auto t = file(withLanguage("German again"));
    take(*t);
    EXPECT_FALSE(t->applied.get()->typingChange);
}

// ---- Updates ----

struct UpdateFixture : TakeFixture {
    Recipe taken = [] {
        Recipe r = recipeNamed("Warm desk");
        r.sections = {{"windows", testing_support::part(R"({"old":1})")}};
        return r;
    }();
    Recipe other = recipeNamed("Other");
    ShelfNotice notice = [] {
        ShelfNotice n;
        n.id = "n-1";
        n.vennickId = "v-1";
        n.note = "Brighter now";
        n.version = 4;
        return n;
    }();

    // The recipe id goes into the take record only. A test may pass the id of a recipe it never
    // seeded, which plays a recipe deleted since the take.
    std::shared_ptr<TakeSession> update(std::optional<UUID> recipe) {
        VennickState st;
        // An earlier answer of no. The update must not ask again, and its request must say
        // "counted":false.
        st.count = CountChoice::no;
        st.takes = {takeOf("v-1", recipe)};
        st.notices = {StoredNotice{notice, Date{1}}};
        h.seedState(st);
        venue = &h.make();
        ok200["api/shelf/item"] = itemBody(deskSetup(), "v-1", "Warm desk", 4);
        auto s = std::make_shared<TakeSession>(h.controller, st.takes[0], notice);
        venue->take.set(s);
        EXPECT_TRUE(h.run(s->load()));
        EXPECT_EQ(s->updateNote(), "Brighter now");
        return s;
    }
};

TEST_F(UpdateFixture, AnUpdateOfTheActiveRecipeIsAppliedAtOnce) {
    h.seedRecipes({taken, other}, taken.id);
    surfaces();
    auto s = update(taken.id);
    EXPECT_EQ(s->stage.get(), Stage::review());
    take(*s);
    ASSERT_TRUE(s->applied.get());
    const auto& a = *s->applied.get();
    EXPECT_TRUE(a.updated);
    EXPECT_FALSE(a.notLive);
    // An update keeps no live settings as its way back. The earlier sections stay in the recipe as
    // its previous version, and a restore point is kept as well.
    EXPECT_TRUE(a.before.empty());
    EXPECT_EQ(a.recipeID, taken.id);
    EXPECT_EQ(restorePoints, 1);
    EXPECT_EQ(h.recipes->recipes().size(), 2u);
    const auto stored = h.recipes->recipe(taken.id);
    EXPECT_EQ(stored->name, "Warm desk");
    EXPECT_EQ(stored->previous->sections, taken.sections);
    EXPECT_EQ(windows->appliedParts.size(), 1u);
    EXPECT_EQ(recordOf("v-1")->version, 4);
    // Taking the update settles its notice, which is removed from the stored state together with
    // the new version being recorded.
    EXPECT_TRUE(h.onDisk().notices.empty());
    ASSERT_EQ(takes().size(), 1u);
    EXPECT_NE(takes()[0].body->find(R"("counted":false)"), std::string::npos);
}

// The updated recipe is not the active one, so its new sections are stored and nothing reaches the
// surfaces. The note is what tells the person that the change is not live yet.
TEST_F(UpdateFixture, AnUpdateOfAnInactiveRecipeIsSavedWithANote) {
    h.seedRecipes({taken, other}, other.id);
    surfaces();
    auto s = update(taken.id);
    take(*s);
    ASSERT_TRUE(s->applied.get());
    EXPECT_TRUE(s->applied.get()->notLive);
    EXPECT_EQ(s->applied.get()->notes,
              (std::vector<std::string>{"It is saved in “Warm desk”. Apply that recipe when you are ready."}));
    EXPECT_TRUE(windows->appliedParts.empty());
    EXPECT_EQ(h.recipes->activeID(), other.id);
}

TEST_F(UpdateFixture, AnUpdateWhoseRecipeIsGoneBecomesANewRecipe) {
    // The recipe that the record names is left out of the store. The update then falls back to
    // adding a new recipe, and the record is pointed at that one.
    h.seedRecipes({other});
    surfaces();
    auto s = update(taken.id);
    take(*s);
    ASSERT_TRUE(s->applied.get());
    EXPECT_FALSE(s->applied.get()->updated);
    EXPECT_EQ(h.recipes->recipes().size(), 2u);
    EXPECT_EQ(recordOf("v-1")->recipeID, s->applied.get()->recipeID);
}

TEST_F(UpdateFixture, ARefusedUpdateKeepsTheRestorePointAndRemovesItsPreset) {
    // Every write after the first fails (the preset's hold in vennick.json lands, recipes.json
    // does not), or every write does (nothing is held, so no preset is stored).
    const struct {
        const char* what;
        int writesThatLand;
        std::vector<std::string> made;
    } cases[] = {
        {"recipes.json cannot be written", 1, {"Evening desk@mon-7"}},
        {"nothing can be written", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Installs the hooks anew for the case; the logs and the restore point count are not part
        // of SetUp() and are cleared next to it.
        SetUp();
        presetsMade.clear();
        presetsRemoved.clear();
        restorePoints = 0;
        h.seedRecipes({taken}, taken.id);
        surfaces();
        auto s = update(taken.id);
        // The update's setup asks for a monitor preset this time.
        auto item = *s->item.get();
        // The loaded setup has no display part. This swaps in one that has, and the prepare() that
        // follows plans it; without that the plan would still describe the earlier setup.
        s->setup.set(*SharedSetup::fromJSON(monitorSetup()));
        s->prepare(h.mac);
        // Counts the moves of finished files into place. With writesThatLand at 1, the first is
        // let through and the second and later ones fail; with 0, each of them fails.
        int renames = 0;
        support::files::setFaultHook(
            [&](std::string_view step) { return step == "rename" && ++renames > c.writesThatLand; });
        take(*s);
        // The hook is process-wide and refers to locals of this loop, so it is removed before
        // anything else writes a file.
        support::files::setFaultHook({});
        EXPECT_EQ(s->message.get(), std::string(TakeSession::couldNotSaveUpdate));
        EXPECT_EQ(s->stage.get(), Stage::review());
        // The restore point is kept before the recipe is written and is not withdrawn when that
        // write fails.
        EXPECT_EQ(restorePoints, 1);
        EXPECT_EQ(presetsMade, c.made);
        // Whatever preset the take stored is removed again. In the second case both lists are
        // empty, because the hold that has to come first could not be written.
        EXPECT_EQ(presetsRemoved, presetsMade);
        EXPECT_EQ(h.recipes->recipe(taken.id)->sections, taken.sections);
        EXPECT_FALSE(s->applied.get());
    }
}

// ---- One section into a recipe ----

support::JSONValue windowsOnly(std::vector<std::string> parts = {"windows"}) {
    auto root = deskSetup("Tidy windows");
    support::JSONArray list;
    for (auto& p : parts) list.push_back(support::JSONValue(p));
    root.object()->set("parts", support::JSONValue(std::move(list)));
    // Settings only for the parts listed, as the limits require.
    auto* settings = root.object()->find("settings")->object();
    if (std::find(parts.begin(), parts.end(), "clipboard") == parts.end()) settings->erase("clipboard");
    return root;
}

// The argument is pasted into the JSON as it stands. "4" gives a number, while a value that
// carries its own quotes gives a string, which is how a test gets an index of the wrong type.
support::JSONValue displayOnly(std::string monitor = R"(0)") {
    auto root = monitorSetup();
    root.object()->set("parts", tree(R"(["display"])"));
    support::JSONObject settings;
    settings.set("display", tree(R"({"monitor": )" + monitor + R"(, "values": {"brightness": 70}})"));
    root.object()->set("settings", support::JSONValue(std::move(settings)));
    return root;
}

// Two recipes and a save bar for takes that put one section into a chosen recipe. The active
// recipe's section goes through the save bar, another recipe's straight into the store. The bar
// belongs to the derived fixture, so it is destroyed before the harness and its store.
struct SectionFixture : TakeFixture {
    Recipe live = recipeNamed("Live desk");
    Recipe other = recipeNamed("Quiet room");
    std::shared_ptr<quendalkit::SaveBarController> bar;

    void SetUp() override {
        TakeFixture::SetUp();
        // The same bytes as the fake windows surface starts with, so the live settings and the
        // active recipe agree and the bar has no unsaved edit at the start.
        live.sections["windows"] = testing_support::part(R"({"gapPoints":2})");
        // Hands out whatever the member holds at the time of the call. A test can therefore take
        // the save bar away later with bar.reset().
        h.takes.saveBar = [this] { return bar; };
    }
    void open(std::optional<UUID> active = std::nullopt) {
        h.seedRecipes({live, other}, active);
        start();
        // Made after start(), because it works on the store and the surfaces registered there. Its
        // draft gets a file in the test's folder.
        bar = quendalkit::SaveBarController::make(*h.recipes, nullptr, h.dir / "save-draft.json");
        bar->start(quendalkit::SaveBarSurfaces::sections());
    }
    // Chooses the recipe and lets the commit run.
    void add(TakeSession& s, const UUID& id) {
        s.requestSection(id);
        h.rt.runUntilIdle();
        h.advance(1);
    }
    // Returns nothing both when the recipe is gone and when it lacks the part, so an absent
    // section can be compared directly.
    std::optional<support::Data> stored(const UUID& id, const std::string& key) {
        auto r = h.recipes->recipe(id);
        if (!r || !r->sections.contains(key)) return std::nullopt;
        return r->sections.at(key);
    }
};

TEST_F(SectionFixture, OnlyAOneSectionShelfSetupIsDescribedForEachRecipe) {
    open(live.id);
    auto one = shelf(windowsOnly());
    ASSERT_TRUE(one->sectionTake());
    // For the active recipe the sentence stops here, since the change is live at once. For another
    // recipe it adds that the settings wait until that recipe is applied.
    EXPECT_EQ(one->destinationDescription(live), "Uses the selected windows settings in “Live desk”.");
    EXPECT_EQ(one->destinationDescription(other), "Uses the selected windows settings in “Quiet room”."
                                                  " They take effect when you apply the recipe.");
    auto shown = shelf(displayOnly(), cardOf("v-2"));
    EXPECT_EQ(shown->destinationDescription(live), "Uses the selected external displays settings in “Live desk”.");

    // Two parts, a file and an update have no section take: nothing described, nothing asked.
    auto two = shelf(windowsOnly({"windows", "clipboard"}), cardOf("v-3"));
    auto fromFile = file(windowsOnly());
    auto update = std::make_shared<TakeSession>(h.controller, takeOf("v-1", std::nullopt), ShelfNotice{});
    for (auto* s : {two.get(), fromFile.get(), update.get()}) {
        EXPECT_FALSE(s->sectionTake());
        EXPECT_EQ(s->destinationDescription(other), "");
        // These sessions have no section to place, so the request must be ignored entirely; the
        // check after the loop shows that the venue never heard of it.
        s->requestSection(other.id);
        h.rt.runUntilIdle();
    }
    EXPECT_TRUE(takes().empty());
}

TEST_F(SectionFixture, IntoAnotherRecipeTheSectionIsSavedAndPutBackRemovesIt) {
    open(live.id);
    const std::string before = bytesOf(h.dir / "recipes.json");
    auto s = shelf(windowsOnly());
    // With a single section the take button does not commit. It leads to the choice of a recipe,
    // and only requestSection() starts the commit.
    s->requestApply();
    EXPECT_EQ(s->stage.get(), Stage::destination());
    add(*s, other.id);
    ASSERT_EQ(s->stage.get(), Stage::done()) << s->message.get().value_or("");
    EXPECT_EQ(s->savedSection.get(), "Quiet room");
    ASSERT_EQ(takes().size(), 1u);
    const auto sent = support::json::parse(*takes()[0].body);
    // Each link is checked first, because the next line dereferences the whole chain.
    ASSERT_TRUE(sent && sent->object() && sent->object()->find("part") && sent->object()->find("part")->string());
    EXPECT_EQ(*sent->object()->find("part")->string(), "windows");
    ASSERT_TRUE(stored(other.id, "windows"));
    EXPECT_NE(bytesOf(h.dir / "recipes.json"), before);
    EXPECT_EQ(windows->settings, testing_support::part(R"({"gapPoints":2})")); // nothing live changed

    const auto record = recordOf("v-1");
    ASSERT_TRUE(record);
    // A section taken into another recipe leaves no recipe of its own and changes nothing live, so
    // the record names no recipe and holds no settings to go back to. Its way back lives in the
    // session as undoSection.
    EXPECT_FALSE(record->recipeID);
    EXPECT_TRUE(record->before.empty());
    EXPECT_TRUE(record->beforeParts.empty());

    ASSERT_TRUE(s->undoSection);
    s->putSectionBack();
    EXPECT_FALSE(stored(other.id, "windows"));
    EXPECT_EQ(s->stage.get(), Stage::destination());
    EXPECT_FALSE(s->savedSection.get());
    EXPECT_EQ(s->message.get(), std::string(TakeSession::putBackEarlier));

    // Again, then the part changes under it: put back refuses and keeps everything.
    add(*s, other.id);
    ASSERT_TRUE(s->undoSection);
    // The last argument is what the recipe holds at this moment. The save is meant to succeed, so
    // that the recipe no longer matches what the take left there.
    ASSERT_TRUE(h.recipes->saveInactiveSection(testing_support::part(R"({"gapPoints":9})"), "windows", other.id,
                                               stored(other.id, "windows")));
    s->putSectionBack();
    EXPECT_EQ(s->message.get(), std::string(TakeSession::couldNotPutBack));
    EXPECT_EQ(stored(other.id, "windows"), testing_support::part(R"({"gapPoints":9})"));
    EXPECT_EQ(s->savedSection.get(), "Quiet room");
    // The refusal keeps the undo and the saved name, so the step still shows truthfully where the
    // section is.
    EXPECT_TRUE(s->undoSection);
}

// A section saved into another recipe with a write failing at each step: the recipes read at
// the next launch hold the section or are as they were, and nothing live changes.
TEST_F(SectionFixture, AWriteFailingAtAnyStepOfASectionTakeLeavesTheRecipesWholeOrWithTheSection) {
    int refused = 0;
    // Each round lets a later step fail. The loop ends on the round where failAt lies beyond the
    // last step, so nothing failed and the take must have gone through.
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(failAt);
        // The take record and a possible interrupted switch of the round before would otherwise
        // leak into this one; recipes.json is written anew by open().
        for (const auto& name : {"vennick.json", "recipe-switch-in-progress.json"})
            std::filesystem::remove(h.dir / name);
        open(live.id);
        auto s = shelf(windowsOnly());
        s->requestApply();
        int steps = 0;
        {
            // The faults last only as long as this object. The block closes before the files are
            // read back, so the checks themselves cannot be hit.
            testing_support::StepFaults faults;
            faults.failAt = [&](int n) { return n == failAt; };
            add(*s, other.id);
            steps = faults.calls;
        }
        const bool saved = s->stage.get() == Stage::done();
        // A second store on the same file sees what the next launch would see, not what the
        // running store remembers.
        RecipeStore next(h.dir / "recipes.json");
        const auto kept = next.recipe(live.id);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->sections, live.sections);
        EXPECT_EQ(next.activeID(), live.id);
        const auto into = next.recipe(other.id);
        ASSERT_TRUE(into);
        if (saved) {
            EXPECT_TRUE(into->sections.contains("windows"));
        } else {
            ++refused;
            EXPECT_EQ(into->sections, other.sections) << "a refused take leaves the recipe as it was";
            EXPECT_TRUE(s->message.get()) << "and says so";
        }
        EXPECT_EQ(windows->settings, testing_support::part(R"({"gapPoints":2})")) << "nothing live changed";
        if (failAt > steps) {
            EXPECT_TRUE(saved) << s->message.get().value_or("");
            break;
        }
    }
    EXPECT_GE(refused, 1) << "the recipes' write fails once";
}

TEST_F(SectionFixture, DataTheRecipeAlreadyHoldsLeavesNoWayBack) {
    // No recipe is active, so "Quiet room" is filled through the store and not through the save
    // bar.
    open();
    auto s = shelf(windowsOnly());
    add(*s, other.id);
    const auto fitted = stored(other.id, "windows");
    ASSERT_TRUE(fitted);
    s->putSectionBack();
    // Writes by hand exactly the bytes that the take would store. The add after it is accepted but
    // changes nothing, and an undo that removed the section would then delete something the take
    // did not bring.
    ASSERT_TRUE(h.recipes->saveInactiveSection(fitted, "windows", other.id, std::nullopt));
    add(*s, other.id);
    EXPECT_EQ(s->stage.get(), Stage::done());
    EXPECT_FALSE(s->undoSection);
    EXPECT_EQ(stored(other.id, "windows"), fitted);
}

TEST_F(SectionFixture, IntoTheActiveRecipeTheSaveBarSavesAndPutsBackWhileItsConfirmationShows) {
    open(live.id);
    ASSERT_EQ(h.recipes->activeID(), live.id);
    auto s = shelf(windowsOnly());
    add(*s, live.id);
    ASSERT_EQ(s->stage.get(), Stage::done()) << s->message.get().value_or("");
    // The active recipe's section replaces live settings, so the save bar is flushed first, as in
    // a whole take.
    EXPECT_EQ(flushes, 1);
    ASSERT_TRUE(bar->confirmation());
    EXPECT_EQ(bar->confirmation()->message, "Saved to Live desk");
    EXPECT_NE(windows->settings, testing_support::part(R"({"gapPoints":2})"));
    // Store and surface hold the same bytes afterwards; a difference would show up as an unsaved
    // edit.
    EXPECT_EQ(stored(live.id, "windows"), windows->settings);
    ASSERT_TRUE(s->undoSection);
    s->putSectionBack();
    EXPECT_EQ(s->message.get(), std::string(TakeSession::putBackEarlier));
    EXPECT_EQ(stored(live.id, "windows"), testing_support::part(R"({"gapPoints":2})"));

    // A second add; another confirmation replaces this one, so put back no longer works.
    add(*s, live.id);
    ASSERT_TRUE(s->undoSection);
    const auto taken = stored(live.id, "windows");
    // The undo for the active recipe hangs on the save bar's confirmation. Once that is gone,
    // putting back is refused and the section stays as saved.
    bar->dismissConfirmation();
    s->putSectionBack();
    EXPECT_EQ(s->message.get(), std::string(TakeSession::couldNotPutBack));
    EXPECT_EQ(stored(live.id, "windows"), taken);

    // The same section again changes nothing the fingerprint sees: accepted, nothing to undo.
    add(*s, live.id);
    EXPECT_EQ(s->stage.get(), Stage::done());
    EXPECT_FALSE(s->undoSection);
}

TEST_F(SectionFixture, ADisplaySectionNeedsItsMonitorAndLeavesNoPresetWhenTheSaveFails) {
    h.mac.gear = {kHeadset, kBuiltIn, kMonitor};
    open(live.id);
    const struct {
        const char* why;
        // JSON text for the monitor index. The gear list has one entry, so 0 is the only index
        // that has a match; 4 points past its end.
        std::string monitor;
        std::vector<DeviceSignature> gear;
        bool active;
        bool saved;
    } cases[] = {
        {"no monitor index", R"("first")", {kMonitor}, false, false},
        {"no match for the index", "4", {kMonitor}, false, false},
        {"the monitor is not here", "0", {kHeadset}, false, false},
        {"saved into another recipe", "0", {kMonitor}, false, true},
        {"the save bar is gone", "0", {kMonitor}, true, false},
    };
    const auto untouched = stored(live.id, "display");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        h.mac.gear = c.gear;
        presetsMade.clear();
        presetsRemoved.clear();
        // A new id for each case, so that the venue record of one case cannot affect the next.
        auto s = shelf(displayOnly(c.monitor), cardOf("v-d" + std::to_string(n++)));
        // Nothing makes the bar again afterwards, so this case has to stay the last in the table.
        if (c.active) bar.reset();
        add(*s, c.active ? live.id : other.id);
        if (c.saved) {
            EXPECT_EQ(s->stage.get(), Stage::done());
            ASSERT_EQ(presetsMade.size(), 1u);
            EXPECT_EQ(presetsMade[0], "Evening desk@mon-7");
            EXPECT_EQ(stored(other.id, "display"), testing_support::part(R"({"preset":"Evening desk"})"));
            EXPECT_TRUE(presetsRemoved.empty());
            // Takes the saved display section out again, because the remaining case expects the
            // other recipe to have none.
            ASSERT_TRUE(h.recipes->saveInactiveSection(std::nullopt, "display", other.id, stored(other.id, "display")));
        } else {
            // Refused at loading, at the request or at the save: never done, no preset left.
            EXPECT_NE(s->stage.get(), Stage::done());
            EXPECT_FALSE(s->savedSection.get());
            // Refusals before the save make no preset at all, and the one at the save makes one
            // and removes it. In both the numbers must be equal.
            EXPECT_EQ(presetsMade.size(), presetsRemoved.size());
            EXPECT_FALSE(stored(other.id, "display"));
        }
    }
    EXPECT_EQ(stored(live.id, "display"), untouched);
    EXPECT_EQ(presetsRemoved, std::vector<std::string>{"Evening desk@mon-7"}); // the save bar's case made one
}

TEST_F(SectionFixture, ASectionTakeKeepsTheRecordOfAnEarlierWholeTake) {
    open();
    auto st = venue->state.get();
    st.takes.push_back(takeOf("v-1", live.id));
    // Settings to go back to mark this as the record of a whole take. Replacing it with a
    // section's record would lose the person's way back.
    st.takes.back().before["windows"] = testing_support::part(R"({"gapPoints":1})");
    venue->commit(st);
    ok200["api/shelf/take"] = R"({"again":true,"counted":false})";
    auto s = shelf(windowsOnly());
    add(*s, other.id);
    EXPECT_EQ(s->stage.get(), Stage::done());
    auto kept = recordOf("v-1");
    ASSERT_TRUE(kept);
    // The recipe of the earlier take still exists, so its record stays untouched although the
    // section take was accepted.
    EXPECT_EQ(kept->recipeID, live.id);
    EXPECT_FALSE(kept->before.empty());

    // Without that recipe the section take's own record replaces it, uncounted, ask window kept.
    h.recipes->deleteRecipe(live.id);
    add(*s, other.id);
    kept = recordOf("v-1");
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->recipeID);
    // The venue answered that it had seen this take before, so the new record is uncounted and has
    // no token.
    EXPECT_FALSE(kept->counted);
    EXPECT_FALSE(kept->takeToken);
}

// The audio section's own slice: input pin, keep-awake and equalizer; never the microphone, the
// mix, the device names or whether the audio permission was once verified.
TEST(SectionTakeAudio, TheAudioSectionMovesPinKeepAwakeAndEqualizerOnly) {
    using audiocore::AudioSettings;
    // The two settings differ in each field that matters here: those that must move are set on the
    // live side, and those that must stay are set on the stored side. A field copied by mistake,
    // or forgotten, changes an assertion below.
    AudioSettings stored;
    stored.mic.enabled = true;
    stored.knownNames["usb"] = "USB Headset";
    stored.eq.permissionVerified = true;
    AudioSettings live;
    live.inputPin.enabled = true;
    live.inputPin.preferredUIDs = {"podmic"};
    live.keepAlive["usb"].enabled = true;
    // Written as the opposite of the stored value, so the two differ whatever the default is.
    live.eq.enabled = !stored.eq.enabled;
    live.knownNames["other"] = "Other";
    const auto enc = [](const AudioSettings& a) { return *quendalkit::RecipeJSON::encode(a); };

    vennickapp::SectionTake take{quendalkit::SharedSection::audio, {}, {}, {}};
    const auto section = take.saveBarSection();
    EXPECT_EQ(section.id, "audio");
    // Takes the section's fields from the first argument and all else from the second.
    const auto copied = section.copy(enc(live), enc(stored));
    ASSERT_TRUE(copied);
    auto out = *quendalkit::RecipeJSON::decode<AudioSettings>(*copied);
    EXPECT_EQ(out.inputPin, live.inputPin);
    EXPECT_EQ(out.keepAlive, live.keepAlive);
    EXPECT_EQ(out.eq.enabled, live.eq.enabled);
    // The equalizer moves as a whole except for this flag. The live side never set it, so copying
    // the equalizer blindly would have lost a permission already confirmed.
    EXPECT_TRUE(out.eq.permissionVerified);
    EXPECT_EQ(out.mic, stored.mic);
    EXPECT_EQ(out.knownNames, stored.knownNames);

    // Only the section's own fields count: names, microphone and the permission flag do not.
    AudioSettings sameSection = stored;
    sameSection.mic.enabled = false;
    sameSection.knownNames.clear();
    sameSection.eq.permissionVerified = false;
    EXPECT_EQ(section.fingerprint(enc(stored)), section.fingerprint(enc(sameSection)));
    EXPECT_NE(section.fingerprint(enc(stored)), section.fingerprint(enc(live)));
    // An array is valid JSON but not audio settings. Both functions answer with nothing instead of
    // treating it as defaults, which a copy would then write over real settings.
    EXPECT_FALSE(section.fingerprint(testing_support::part("[1]")));
    EXPECT_FALSE(section.copy(testing_support::part("[1]"), enc(stored)));

    // The microphone section is the save bar's own "audio.mic"; both land in the "audio" part.
    vennickapp::SectionTake mic{quendalkit::SharedSection::microphone, {}, {}, {}};
    EXPECT_EQ(mic.saveBarSection().id, "audio.mic");
    EXPECT_EQ(mic.recipeKey(), "audio");
}

// ---- After a whole take ----

TEST_F(TakeFixture, PuttingEverythingBackRestoresTheMacAndRemovesTheRecipe) {
    start();
    auto s = shelf(deskSetup());
    // Taken before the commit, so that the comparison after the put-back is against the bytes the
    // surface really held.
    const auto windowsBefore = windows->settings;
    take(*s);
    ASSERT_TRUE(s->applied.get());
    EXPECT_NE(windows->settings, windowsBefore);
    const UUID taken = *s->applied.get()->recipeID;
    s->putEverythingBack();
    EXPECT_FALSE(h.recipes->recipe(taken));
    EXPECT_EQ(windows->settings, windowsBefore);
    EXPECT_EQ(h.recipes->notice(), "Put everything back. “Evening desk” is off this Mac.");
    // Clearing this is what makes the second call below harmless: without an applied result there
    // is nothing to put back.
    EXPECT_FALSE(s->applied.get());
    EXPECT_EQ(s->stage.get(), Stage::review());
    s->putEverythingBack(); // nothing left to do
    EXPECT_EQ(s->stage.get(), Stage::review());
}

TEST_F(TakeFixture, PuttingBackMakesTheEarlierRecipeActiveAgainAndTakesTheMonitorPresetAway) {
    // Its windows and display bytes equal what the fake surfaces start with. Putting back can only
    // make this recipe active again because the restored settings are the recipe's own.
    const auto desk = Recipe::make("Desk", "house", {},
                                   {{"windows", testing_support::part(R"({"gapPoints":2})")},
                                    {"display", testing_support::part(R"({"preset":"Day"})")}},
                                   false, Date{500});
    h.seedRecipes({desk}, desk.id);
    start();
    auto s = shelf(monitorSetup());
    take(*s);
    ASSERT_TRUE(s->applied.get());
    EXPECT_EQ(presetsMade, (std::vector<std::string>{"Evening desk@mon-7"}));
    auto record = recordOf("v-1");
    ASSERT_TRUE(record);
    // The record, not only the session, names the earlier active recipe and the placed preset, so
    // a put-back from the notices bar can do the whole job without the session.
    EXPECT_EQ(record->activeBefore, desk.id);
    EXPECT_EQ(record->presetName, "Evening desk");
    EXPECT_EQ(record->presetDisplay, "mon-7");

    s->putEverythingBack();
    EXPECT_EQ(h.recipes->activeID(), desk.id) << "the recipe that was active before the take";
    EXPECT_EQ(presetsRemoved, (std::vector<std::string>{"Evening desk@mon-7"}));
    record = recordOf("v-1");
    ASSERT_TRUE(record);
    // The record itself stays, since the take did happen. Only what belongs to the way back is
    // emptied.
    EXPECT_FALSE(record->recipeID);
    EXPECT_TRUE(record->before.empty());
    EXPECT_FALSE(record->presetName);

    // From the notices bar the same: the recipe, its preset and the way back go.
    take(*s);
    ASSERT_TRUE(s->applied.get());
    const UUID again = *s->applied.get()->recipeID;
    // The second way to the same result: the controller works from the record on disk and not from
    // the session's applied result.
    ASSERT_TRUE(venue->putBack(*recordOf("v-1")));
    EXPECT_FALSE(h.recipes->recipe(again));
    EXPECT_EQ(h.recipes->activeID(), desk.id);
    EXPECT_EQ(presetsRemoved.size(), 2u);
    EXPECT_FALSE(recordOf("v-1")->recipeID);

    // A preset one of the person's recipes names stays.
    s = shelf(monitorSetup());
    take(*s);
    ASSERT_TRUE(s->applied.get());
    // This recipe refers to the preset by name. Removing the preset would leave its display part
    // pointing at nothing, so the number of removals stays at two.
    ASSERT_TRUE(h.recipes->addTaken(Recipe::make(
        "Kept", "house", {}, {{"display", testing_support::part(R"({"preset":"Evening desk"})")}}, false, Date{600})));
    s->putEverythingBack();
    EXPECT_EQ(presetsRemoved.size(), 2u);
    EXPECT_EQ(h.recipes->activeID(), desk.id);
}

TEST_F(TakeFixture, ARecipeEditedSinceStaysInactiveAfterThePutBack) {
    const auto desk =
        Recipe::make("Desk", "house", {}, {{"windows", testing_support::part(R"({"gapPoints":2})")}}, false, Date{500});
    h.seedRecipes({desk}, desk.id);
    start();
    auto s = shelf(deskSetup());
    take(*s);
    ASSERT_TRUE(s->applied.get());
    // The settings from before no longer are Desk's: Desk stays off.
    Recipe changed = *h.recipes->recipe(desk.id);
    changed.sections["windows"] = testing_support::part(R"({"gapPoints":30})");
    // Changes the stored recipe only. The live settings the take remembered have 2 for the gap,
    // while Desk now says 30.
    ASSERT_TRUE(
        h.recipes->saveInactiveSection(changed.sections["windows"], "windows", desk.id, desk.sections.at("windows")));
    s->putEverythingBack();
    // Marking Desk active here would claim that its settings are live when they are not, so no
    // recipe is active, although the live settings themselves are restored.
    EXPECT_FALSE(h.recipes->activeID());
    EXPECT_EQ(windows->settings, testing_support::part(R"({"gapPoints":2})"));
}

TEST_F(TakeFixture, ATakeThatWasOnlySavedIsRemovedWithoutTouchingLiveEdits) {
    start();
    // With no display on this Mac the only part cannot go on, so the take ends as saved only.
    h.mac.gear = {kHeadset};
    auto s = file(displayOnly());
    take(*s);
    ASSERT_TRUE(s->applied.get());
    ASSERT_TRUE(s->applied.get()->savedOnly);
    const UUID saved = *s->applied.get()->recipeID;
    windows->settings = testing_support::part(R"({"gapPoints":42})"); // an edit made since
    s->putEverythingBack();
    EXPECT_FALSE(h.recipes->recipe(saved));
    // Nothing was applied, so the put-back has no settings to restore and only removes the recipe.
    EXPECT_EQ(windows->settings, testing_support::part(R"({"gapPoints":42})"));
    EXPECT_TRUE(h.recipes->recipes().empty());
    EXPECT_EQ(s->stage.get(), Stage::review());
}

// ---- A failed write or a crash at each step of a take and of its put-back ----

// The take fixture with windows and clipboard surfaces whose live settings are files, and
// "Desk" active holding them, as a person's own recipe does.
struct TakeCrashFixture : TakeFixture {
    // Its bytes are also written into the surfaces' files, so at the start the active recipe and
    // the live settings agree. Each check below measures against this one recipe.
    const Recipe desk = Recipe::make("Desk", "house", {},
                                     {{"windows", testing_support::part(R"({"gapPoints":2})")},
                                      {"clipboard", testing_support::part(R"({"maxItems":50})")}},
                                     false, Date{500});

    // Puts the folder back to the start of a round: no venue state, no interrupted switch, the
    // live files and recipes.json as Desk has them. It has to run before startOnFiles(), which
    // loads from these files.
    void seedDesk() {
        for (const auto& name : {"vennick.json", "recipe-switch-in-progress.json"})
            std::filesystem::remove(h.dir / name);
        for (const auto& [key, data] : desk.sections) h.dir.write(key + ".json", data.bytes);
        h.seedRecipes({desk}, desk.id);
    }
    void fileSurfaces(RecipeStore& store) {
        store.registerSurface(
            std::make_shared<testing_support::FileSurface>("windows", "Windows", h.dir / "windows.json"));
        store.registerSurface(
            std::make_shared<testing_support::FileSurface>("clipboard", "Clipboard", h.dir / "clipboard.json"));
    }
    // The fixture's start, with the file surfaces in place of the fake ones.
    void startOnFiles() {
        // start() registers the fake windows and clipboard surfaces first; the file surfaces then
        // take over under the same ids. Settings kept in files survive a killed child, those in
        // memory do not.
        start();
        fileSurfaces(*h.recipes);
    }
    // Reads the files directly and not through a surface, so it also sees what a dead child left
    // behind.
    PartMap live() const {
        return {{"windows", testing_support::part(h.dir.read("windows.json"))},
                {"clipboard", testing_support::part(h.dir.read("clipboard.json"))}};
    }
    // The next launch's recipe store: recipes.json as read, an interrupted switch put back.
    std::unique_ptr<RecipeStore> relaunch() {
        auto store = std::make_unique<RecipeStore>(h.dir / "recipes.json");
        // The surfaces have to be registered before the recovery, which puts settings back on
        // them.
        fileSurfaces(*store);
        // True also when there was nothing to recover. The switch file must be gone afterwards, or
        // the next launch would undo the same switch again.
        EXPECT_TRUE(store->recoverInterruptedSwitch());
        EXPECT_FALSE(std::filesystem::exists(h.dir / "recipe-switch-in-progress.json"));
        return store;
    }
    // "Desk" is as it was; it is active with its own settings, or the taken recipe is active
    // with its settings and its record keeps the way back to "Desk".
    void expectDeskOrTheWayBack(const RecipeStore& store) {
        const auto kept = store.recipe(desk.id);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->sections, desk.sections);
        ASSERT_TRUE(store.activeID()) << "a recipe is active";
        // Two end states are allowed. Either Desk is active with all its settings, or the taken
        // recipe is active and the checks below ask for a record that leads back to Desk.
        if (*store.activeID() == desk.id) {
            EXPECT_EQ(live(), desk.sections) << "Desk's own settings";
            return;
        }
        const auto taken = store.active();
        ASSERT_TRUE(taken);
        // The taken recipe's settings; a part that could not be written was named as not
        // applied and keeps Desk's.
        for (const auto& [key, data] : live())
            EXPECT_TRUE(data == taken->sections.at(key) || data == desk.sections.at(key)) << key << ": " << data.bytes;
        // A local copy of the state, because the record pointer below points into it.
        const auto state = h.onDisk();
        const auto* record = state.take("v-1");
        ASSERT_TRUE(record) << "the take is recorded";
        EXPECT_EQ(record->recipeID, taken->id);
        EXPECT_EQ(record->before, desk.sections) << "with the way back";
        EXPECT_EQ(record->activeBefore, desk.id);
    }
    // Opens the shelf setup and takes it whole.
    std::shared_ptr<TakeSession> takeDesk() {
        auto s = shelf(deskSetup());
        take(*s);
        return s;
    }
};

TEST_F(TakeCrashFixture, AWriteFailingAtAnyStepOfAWholeTakeKeepsDeskAndTheTakeOrTheWayBack) {
    int unsaved = 0;
    // Each round lets a later step fail, until failAt lies beyond the last step and the take runs
    // through.
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(failAt);
        seedDesk();
        startOnFiles();
        auto s = shelf(deskSetup());
        int steps = 0;
        {
            testing_support::StepFaults faults;
            faults.failAt = [&](int n) { return n == failAt; };
            take(*s);
            steps = faults.calls;
        }
        if (s->message.get() == std::optional<std::string>(std::string(TakeSession::couldNotSaveRecipe))) {
            // The recipe or its record could not be stored: nothing went on, nothing is left.
            ++unsaved;
            EXPECT_EQ(h.recipes->recipes().size(), 1u);
            EXPECT_EQ(h.recipes->activeID(), desk.id);
            EXPECT_EQ(s->stage.get(), Stage::review());
            // A record may exist by then, but it must not name a recipe, since the recipe is gone.
            EXPECT_FALSE(h.onDisk().take("v-1") && h.onDisk().take("v-1")->recipeID);
        }
        expectDeskOrTheWayBack(*h.recipes);
        // The same check twice: first on the running store, then on what the next launch reads. A
        // state that is only right in memory would fail the second.
        expectDeskOrTheWayBack(*relaunch());
        if (failAt > steps) {
            EXPECT_NE(h.recipes->activeID(), desk.id);
            break;
        }
    }
    // A lower bound, so the test cannot pass just because the faults stopped reaching the two
    // files.
    EXPECT_GE(unsaved, 2) << "recipes.json and vennick.json each fail once";
}

TEST_F(TakeCrashFixture, AChildKilledAtEachStepOfAWholeTakeLeavesDeskAndTheTakeOrTheWayBack) {
    int killed = 0;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE(killAt);
        seedDesk();
        // The last argument prepares the child and is not subject to the kill; steps are counted
        // from the start of the take. What the child does in memory is lost to the parent, which
        // can only judge the files.
        const int status = testing_support::killedAtStep(
            killAt, [&] { (void)takeDesk(); }, [&] { startOnFiles(); });
        expectDeskOrTheWayBack(*relaunch());
        // A normal exit means the take had fewer than killAt steps, so each of them has been tried
        // and the loop can end after this last, undisturbed round.
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ++killed;
    }
    // Guards against a test that kills nothing. If the steps were no longer reported, the first
    // round would exit normally and each check above would still hold.
    EXPECT_GE(killed, 15);
}

TEST_F(TakeCrashFixture, AChildKilledAtEachStepOfAPutBackLeavesDeskOrTheTakeWithItsWayBack) {
    int killed = 0;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE(killAt);
        seedDesk();
        // Filled inside the child only, and so still null in the parent.
        std::shared_ptr<TakeSession> s;
        const int status = testing_support::killedAtStep(
            killAt, [&] { s->putEverythingBack(); },
            [&] {
                startOnFiles();
                s = takeDesk();
            });
        const auto store = relaunch();
        expectDeskOrTheWayBack(*store);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            // Put back whole: Desk active again, the taken recipe gone, the record without a way back.
            EXPECT_EQ(store->activeID(), desk.id);
            EXPECT_EQ(store->recipes().size(), 1u);
            const auto state = h.onDisk();
            ASSERT_TRUE(state.take("v-1"));
            EXPECT_FALSE(state.take("v-1")->recipeID);
            EXPECT_TRUE(state.take("v-1")->before.empty());
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ++killed;
    }
    EXPECT_GE(killed, 8);
}

// The crash fixture with the display presets in a presets file of their own, as the display
// model keeps them: the take's hooks store and remove presets through the file helpers, so a
// kill reaches those steps too. The file starts with the person's own saved copy of a display
// part taken earlier ("From a shared setup", named by no recipe and no record).
struct PresetCrashFixture : TakeCrashFixture {
    // Initialized from the harness's folder, which exists by then because base classes are built
    // before the members of a derived one.
    std::filesystem::path presetsFile = h.dir / "Pellowrand" / "presets.json";
    const support::UUID ownID = support::UUID::random();

    // The person's own copy gets the same note text as a preset from a take. The note therefore
    // cannot tell the two apart; only a hold or a take record can, and this is what the launch has
    // to go by.
    static displaycore::Preset sharedPreset(const support::UUID& id, std::string name,
                                            const std::map<std::string, std::int64_t>& values) {
        return displaycore::Preset::fromKeys(id, std::move(name), Date{1},
                                             displaycore::DisplayIdentity(7, 27, 1, std::nullopt, "Strandvik 27Q"),
                                             values, "From a shared setup");
    }
    void SetUp() override {
        TakeCrashFixture::SetUp();
        // Stores the preset under the id the take chose in advance. That id is also what the take
        // holds as pending before this write, so a preset left by a kill can be found again.
        h.takes.addSharedPreset = [this](const std::string& name, const std::string&,
                                         const std::map<std::string, std::int64_t>& values,
                                         const support::UUID& id) -> std::optional<std::string> {
            if (!displaycore::PresetStore(presetsFile).save(sharedPreset(id, name, values))) return std::nullopt;
            return name;
        };
        h.takes.removeSharedPreset = [this](const vennickapp::PlacedDisplayPreset& p) {
            // Removes by id alone. A preset without an id, or a write that fails, gives false, and
            // the caller has to keep the preset on its books.
            return p.id && displaycore::PresetStore(presetsFile).remove(*p.id).has_value();
        };
        h.takes.sharedPresets = [this]() -> std::optional<std::vector<vennickapp::PlacedDisplayPreset>> {
            auto all = displaycore::PresetStore(presetsFile).load();
            // A file that cannot be read is reported as no answer, which differs from an empty
            // list: taken as empty, it would look as if the presets were already gone.
            if (!all) return std::nullopt;
            std::vector<vennickapp::PlacedDisplayPreset> out;
            for (const auto& p : *all)
                if (p.notes == "From a shared setup") out.push_back({p.name, "mon-7", p.id});
            return out;
        };
    }
    // Starts each round with exactly one preset, the person's own, which must be there at the end
    // of every round.
    void seedPresets() {
        std::filesystem::remove(presetsFile);
        ASSERT_TRUE(displaycore::PresetStore(presetsFile).save(sharedPreset(ownID, "Own desk", {{"brightness", 30}})));
    }
    std::vector<std::string> presetNames() const {
        std::vector<std::string> out;
        if (auto all = displaycore::PresetStore(presetsFile).load())
            for (const auto& p : *all) out.push_back(p.name);
        return out;
    }
    // The next launch: the recipe store and the venue state as the files hold them, and the
    // clearing of presets a take left.
    void launchAgain() {
        // The store is replaced before h.make(), so the new controller works on the recipes as
        // read from disk. The clearing comes last because it needs both recipes and records to
        // know what is still named.
        h.recipes = relaunch();
        venue = &h.make();
        venue->clearLeftPresets();
    }
    // Whether a recipe's display part names the preset.
    bool named(const std::string& preset) const {
        // Looks for the name inside the display part's JSON, since a recipe refers to its preset
        // by name. A part that does not parse, or has no "preset" string, names nothing.
        for (const auto& r : h.recipes->recipes())
            if (auto it = r.sections.find("display"); it != r.sections.end())
                if (auto tree = support::json::parse(it->second.bytes); tree && tree->object())
                    if (const auto* p = tree->object()->find("preset"); p && p->string() && *p->string() == preset)
                        return true;
        return false;
    }
};

TEST_F(PresetCrashFixture,
       AChildKilledAtEachStepOfATakeLeavesNoRecipeWithoutItsRecordNoPresetNothingNamesAndThePersonsCopy) {
    int killed = 0, leftBehind = 0, strays = 0;
    // Taken recipes that no take record names: a take that ended between its two files.
    const auto unrecorded = [&] {
        std::vector<std::string> out;
        const auto state = h.onDisk();
        for (const auto& r : h.recipes->recipes())
            if (r.id != desk.id && !state.takeForRecipe(r.id)) out.push_back(r.name);
        return out;
    };
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE(killAt);
        seedDesk();
        seedPresets();
        std::shared_ptr<TakeSession> s;
        const int status = testing_support::killedAtStep(
            killAt, [&] { take(*s); },
            [&] {
                startOnFiles();
                // Loading belongs to the preparation, so the kills start with the commit. The
                // display part is what makes this take write the presets file too.
                s = shelf(monitorSetup());
            });
        // What the kill left: the take's preset stored while no recipe on disk names it yet.
        h.recipes = relaunch();
        // Read before launchAgain() cleans up. Here the test only counts how often a kill left
        // something behind, to prove that there was something to clean.
        const auto before = presetNames();
        if (std::find(before.begin(), before.end(), "Evening desk") != before.end() && !named("Evening desk"))
            ++leftBehind;
        strays += unrecorded().empty() ? 0 : 1;
        // Runs a full launch over the same files. From here on nothing may be left over: no recipe
        // without a record, no preset that nothing names, and no hold.
        launchAgain();
        EXPECT_EQ(unrecorded(), std::vector<std::string>{}) << "a taken recipe with no record and no way back";
        EXPECT_FALSE(h.onDisk().pendingTakes) << "every take's note settled";
        const auto left = presetNames();
        EXPECT_NE(std::find(left.begin(), left.end(), "Own desk"), left.end()) << "the person's saved copy stays";
        for (const auto& name : left)
            EXPECT_TRUE(name == "Own desk" || named(name)) << name << " is left with nothing naming it";
        EXPECT_FALSE(h.onDisk().pendingPresets) << "every hold settled";
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            // After an undisturbed take both presets are there, the person's first, because it was
            // saved before the take added its own.
            EXPECT_EQ(left, (std::vector<std::string>{"Own desk", "Evening desk"}));
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ++killed;
    }
    // These lower bounds make sure that the kills hit the moments between two files that the
    // cleaning exists for; without them an empty run would pass.
    EXPECT_GE(killed, 5);
    EXPECT_GE(leftBehind, 1) << "a kill between presets.json and recipes.json";
    EXPECT_GE(strays, 3) << "kills between recipes.json and the record in vennick.json";
}

TEST_F(PresetCrashFixture, ARecordWhoseRecipeWasDeletedLosesItsPresetAtLaunchAndThePersonsCopyStays) {
    seedDesk();
    seedPresets();
    startOnFiles();
    auto s = shelf(monitorSetup());
    take(*s);
    ASSERT_EQ(s->stage.get(), Stage::done());
    const auto record = recordOf("v-1");
    // The later steps dereference both ids, so the test stops here if one is absent.
    ASSERT_TRUE(record && record->recipeID && record->presetID);
    EXPECT_FALSE(h.onDisk().pendingPresets) << "the take landed: nothing is held";

    // A launch while the recipe is there keeps its preset.
    launchAgain();
    EXPECT_EQ(presetNames(), (std::vector<std::string>{"Own desk", "Evening desk"}));

    // The person deletes the taken recipe: the next launch removes its preset, and the record
    // forgets it; the saved copy, which no recipe names either, stays.
    ASSERT_TRUE(h.recipes->apply(desk.id).empty());
    // Desk was applied just before, so the recipe deleted here is no longer the active one.
    h.recipes->deleteRecipe(*record->recipeID);
    ASSERT_FALSE(h.recipes->recipe(*record->recipeID));
    launchAgain();
    EXPECT_EQ(presetNames(), std::vector<std::string>{"Own desk"});
    // The record drops id and name together once the preset is gone, so a later launch does not
    // look for it again.
    EXPECT_FALSE(recordOf("v-1")->presetID);
    EXPECT_FALSE(recordOf("v-1")->presetName);
}

// Adds a send hook that logs the body and answers half a virtual second later, long enough to see
// the sending state and to press twice.
struct ReportFixture : TakeFixture {
    std::vector<std::string> bodies;
    bool fitWorks = true;
    void SetUp() override {
        TakeFixture::SetUp();
        // A coroutine lambda reaches its captures through the closure object, not through its own
        // frame. The hook must therefore stay in h.takes until a running send has ended, since
        // fitWorks is read after the wait.
        h.takes.sendFit = [this](std::string body) -> runtime::Task<bool> {
            bodies.push_back(std::move(body));
            co_await runtime::sleepFor(runtime::seconds(0.5));
            co_return fitWorks;
        };
    }
};

TEST_F(ReportFixture, TheReportIsPreviewedThenSentOnceAsItsExactBytes) {
    start();
    auto s = shelf(deskSetup());
    take(*s);
    EXPECT_FALSE(s->reportText());
    // Without a preview on screen the call does nothing: a report the person has not seen must not
    // be sent.
    s->sendReport();
    EXPECT_TRUE(bodies.empty());
    s->sending.set(TakeSession::Sending{TakeSession::Sending::Kind::preview});
    ASSERT_TRUE(s->reportText());
    s->sendReport();
    // The second press finds the state already at sending and is dropped, which is why only one
    // body arrives.
    s->sendReport();
    EXPECT_EQ(s->sending.get().kind, TakeSession::Sending::Kind::sending);
    h.advance(1);
    ASSERT_EQ(bodies.size(), 1u);
    // The report lists the lines that went on. They are collected from the plan again here, so
    // that the expected bytes are built independently of the session.
    std::set<std::string> on;
    for (const auto& l : s->plan.get()->lines)
        if (!l.state.isOff()) on.insert(l.id);
    EXPECT_EQ(bodies[0], *quendalkit::TakeReport::json(seams::AppVersion::built().version, quendalkit::GearScan{},
                                                       *s->plan.get(), on, quendalkit::TakeReport::Outcome::works));
    EXPECT_EQ(s->sending.get().kind, TakeSession::Sending::Kind::sent);
    EXPECT_FALSE(s->reportText());

    fitWorks = false;
    s->sending.set(TakeSession::Sending{TakeSession::Sending::Kind::preview});
    s->sendReport();
    // Ten times as long as a send takes, so a retry would have shown up in the number of bodies.
    h.advance(5);
    EXPECT_EQ(s->sending.get().kind, TakeSession::Sending::Kind::failed);
    EXPECT_EQ(bodies.size(), 2u); // not retried
}

TEST_F(ReportFixture, FlaggingAsksTheVenueAndPreviewsTheSomethingOffReport) {
    start();
    auto s = shelf(deskSetup());
    take(*s);
    // Set to sent so that the failed flag below can be seen to leave it alone; only an accepted
    // flag may open a new preview.
    s->sending.set(TakeSession::Sending{TakeSession::Sending::Kind::sent});
    h.venue->offline = true;
    s->markSomethingOff();
    EXPECT_EQ(s->flag.get().kind, TakeSession::Flag::Kind::asking);
    h.advance(1);
    EXPECT_EQ(s->flag.get(),
              (TakeSession::Flag{TakeSession::Flag::Kind::failed, ShelfFailure::offline("norvane.test").message()}));
    EXPECT_EQ(s->sending.get().kind, TakeSession::Sending::Kind::sent);

    h.venue->offline = false;
    // A failed flag can be raised again on the same session, and the second request brings the
    // total to two.
    s->markSomethingOff();
    h.advance(1);
    EXPECT_EQ(s->flag.get().kind, TakeSession::Flag::Kind::flagged);
    // The preview now carries the outcome that something is off, replacing the earlier sent state,
    // so the person sees this report before it goes out as well.
    EXPECT_EQ(s->sending.get(), (TakeSession::Sending{TakeSession::Sending::Kind::preview,
                                                      quendalkit::TakeReport::Outcome::somethingOff}));
    const auto flags = h.venue->to("api/shelf/flag");
    ASSERT_EQ(flags.size(), 2u);
    auto body = support::json::parse(*flags[1].body);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body->object()->find("id")->string(), "v-1");
    EXPECT_EQ(*body->object()->find("pass")->string(), "pass-1");

    // A file has no item at the venue to flag, so the state stays at none and the number of
    // requests stays at two.
    auto f = file(deskSetup());
    f->markSomethingOff();
    h.advance(1);
    EXPECT_EQ(f->flag.get().kind, TakeSession::Flag::Kind::none);
    EXPECT_EQ(h.venue->to("api/shelf/flag").size(), 2u);
}

TEST_F(ReportFixture, QuitLeavesNoReportOrFlagRunning) {
    start();
    auto s = shelf(deskSetup());
    take(*s);
    s->sending.set(TakeSession::Sending{TakeSession::Sending::Kind::preview});
    s->sendReport();
    // Started while the report is still on its way, so two tasks are alive when the session is let
    // go.
    s->markSomethingOff();
    std::weak_ptr<TakeSession> weak = s;
    venue->take.set(nullptr);
    // With the controller's reference cleared above and this one gone, only the running tasks can
    // keep the session alive.
    s.reset();
    EXPECT_FALSE(weak.expired()); // the tasks hold the session
    venue->stop();
    h.rt.runUntilIdle();
    // Stopping must end both tasks and release what they hold. A task left behind would keep the
    // session and show up here.
    EXPECT_TRUE(weak.expired());
}

// ---- One part as saved copies ----

struct PartFixture : TakeFixture {
    std::unique_ptr<quendalkit::PresetLibrary> library;
    bool applyWorks = true;
    std::vector<std::string> appliedCopies, displayTries;
    void SetUp() override {
        TakeFixture::SetUp();
        library = std::make_unique<quendalkit::PresetLibrary>(h.dir / "presets.json");
        h.takes.presets = [this] { return library.get(); };
        // Answers with the place where the copy went on, or with nothing when applyWorks is false.
        // That answer decides whether the copy becomes the selected one.
        h.takes.applyCopy = [this](const std::string& key,
                                   const support::Data&) -> std::optional<quendalkit::PresetLocation> {
            appliedCopies.push_back(key);
            if (!applyWorks) return std::nullopt;
            return quendalkit::PresetLocation(key);
        };
        h.takes.applyDisplayPreset = [this](const std::string& name, const std::string& key) {
            displayTries.push_back(name + "@" + key);
            return true;
        };
    }
    // Opens the picker first, as requestPart() is a step within it, and then lets the request to
    // the venue finish.
    void keep(TakeSession& s, const std::string& part, bool tryNow) {
        s.openPartPicker();
        s.requestPart(part, tryNow);
        h.rt.runUntilIdle();
        h.advance(1);
    }
    std::vector<std::string> names(const std::string& control) const {
        std::vector<std::string> out;
        for (const auto& p : library->presets(control)) out.push_back(p.name);
        return out;
    }
};

TEST_F(PartFixture, APartBecomesSavedCopiesNamedAfterTheSetupAndItsCook) {
    start();
    auto s = shelf(deskSetup());
    keep(*s, "windows", false);
    EXPECT_EQ(s->stage.get(), Stage::partPicker());
    // The copy's name joins the setup's title and the card's handle: "Evening desk" and "mira"
    // give "Evening desk from mira".
    EXPECT_EQ(names("windows"), std::vector<std::string>{"Evening desk from mira"});
    ASSERT_TRUE(s->presetNote.get());
    EXPECT_TRUE(s->presetNote.get()->starts_with("Added to Saved by you: "));
    EXPECT_TRUE(s->presetNote.get()->ends_with("“Evening desk from mira”."));
    EXPECT_TRUE(appliedCopies.empty());
    ASSERT_EQ(takes().size(), 1u);
    EXPECT_EQ(*support::json::parse(*takes()[0].body)->object()->find("part")->string(), "windows");
    const auto record = recordOf("v-1");
    ASSERT_TRUE(record);
    // The take is recorded with the venue although no recipe exists, so the record names none.
    EXPECT_FALSE(record->recipeID);
    EXPECT_TRUE(h.recipes->recipes().empty());

    // Taken again: the same-named copy is replaced, not doubled.
    keep(*s, "windows", false);
    EXPECT_EQ(names("windows").size(), 1u);

    // Without a handle on the card the name is the title alone, even though the venue's reply
    // names mira.
    auto noHandle = shelf(deskSetup(), cardOf("v-2", ""));
    keep(*noHandle, "clipboard", false);
    EXPECT_EQ(names("clipboard"), std::vector<std::string>{"Evening desk"});
    auto fromFile = file(deskSetup("Filed desk"), "ola");
    keep(*fromFile, "windows", false);
    // The file's copy has another title and so another name. It is added beside the first one
    // instead of replacing it.
    EXPECT_EQ(names("windows").size(), 2u);
    EXPECT_EQ(library->presets("windows").size(), 2u);
}

TEST_F(PartFixture, TryNowSelectsTheCopyOnlyWhenItWentOn) {
    start();
    auto s = shelf(deskSetup());
    keep(*s, "windows", true);
    ASSERT_EQ(appliedCopies, std::vector<std::string>{"windows"});
    EXPECT_TRUE(s->presetNote.get()->ends_with(". It is on now."));
    const auto saved = library->presets("windows");
    ASSERT_EQ(saved.size(), 1u);
    // The selection goes by the id of the saved copy and not by its name, so renaming the copy
    // would not lose it.
    EXPECT_EQ(library->selectedID(quendalkit::PresetLocation("windows")), quendalkit::PresetID::personal(saved[0].id));

    applyWorks = false;
    keep(*s, "clipboard", true);
    // The copy is kept although it could not be put on; only the selection is left out, so the
    // library never shows a copy as in use when it is not.
    EXPECT_EQ(library->presets("clipboard").size(), 1u);
    EXPECT_FALSE(library->selectedID(quendalkit::PresetLocation("clipboard")));
    EXPECT_TRUE(s->presetNote.get()->ends_with(". It is on now.")); // the note follows the choice
}

TEST_F(PartFixture, TheDisplayPartGoesToTheMatchedMonitorOrAddsNothing) {
    start();
    auto s = shelf(monitorSetup());
    keep(*s, "display", true);
    EXPECT_EQ(presetsMade, std::vector<std::string>{"Evening desk@mon-7"});
    EXPECT_EQ(displayTries, std::vector<std::string>{"Evening desk@mon-7"});
    // The display copy is a preset of the display model, and its name is the setup's title without
    // the author.
    EXPECT_EQ(s->presetNote.get(), "Added to Saved by you: External displays: “Evening desk”. It is on now.");

    // Without the author's monitor on this Mac nothing is added and nothing recorded.
    h.mac.gear = {kHeadset};
    // A new id, so that the absent record below cannot be confused with the one the first session
    // left for "v-1".
    auto none = shelf(monitorSetup(), cardOf("v-9"));
    keep(*none, "display", false);
    EXPECT_EQ(none->presetNote.get(), std::string(TakeSession::nothingAdded));
    EXPECT_FALSE(recordOf("v-9"));
    EXPECT_EQ(presetsMade.size(), 1u);
}

TEST_F(PartFixture, AKeptDisplayPartIsThePersonsOwnAndATakeLetsAPutBackNoticeGo) {
    std::vector<vennickapp::PlacedDisplayPreset> stored;
    h.takes.addSharedPreset = [&](const std::string& name, const std::string& key,
                                  const std::map<std::string, std::int64_t>&,
                                  const support::UUID& id) -> std::optional<std::string> {
        // Keeps the id as well, unlike the fixture's own hook, because the launch's clearing
        // compares presets by id.
        stored.push_back({name, key, id});
        return name;
    };
    h.takes.removeSharedPreset = [&](const vennickapp::PlacedDisplayPreset& p) {
        presetsRemoved.push_back(p.name);
        return true;
    };
    h.takes.sharedPresets = [&] { return std::optional(stored); };
    start();
    // The store still says the setup was put back earlier; taking it again makes that untrue.
    h.recipes->setNotice("Put everything back. “Evening desk” is off this Mac.");
    auto s = shelf(monitorSetup());
    keep(*s, "display", false);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name + "@" + stored[0].displayKey, "Evening desk@mon-7");
    // The notice about the earlier put-back went with the take. Left standing, it would still
    // claim that the setup is off this Mac.
    EXPECT_FALSE(h.recipes->notice());
    // The saved copy is the person's own: nothing holds it for a launch to remove, nor does
    // the take's record name it, though no recipe does.
    EXPECT_FALSE(h.onDisk().pendingPresets);
    ASSERT_TRUE(recordOf("v-1"));
    EXPECT_FALSE(recordOf("v-1")->presetID);
    // Plays the next launch. The copy looks just like one left by a killed take, with no recipe
    // naming it, and only the absence of a hold and of a record entry saves it.
    venue->clearLeftPresets();
    EXPECT_TRUE(presetsRemoved.empty());
}

// ---- A take or put-back the recipe store refuses ----

TEST_F(TakeFixture, ATakeWhoseSwitchIsRefusedTakesBackItsRecipeRecordAndPresetAndSaysSoInView) {
    std::vector<std::string> revealed;
    h.takes.reveal = [&](const std::string& key) { revealed.push_back(key); };
    start();
    auto s = shelf(monitorSetup());
    // The switch into the taken recipe is refused (here the save bar cannot save first).
    h.recipes->beforeReplacingSettings = [] { return false; };
    // The recipe, its record and the preset are all stored before the switch is tried, so a
    // refusal has three things to take back.
    take(*s);
    EXPECT_EQ(s->stage.get(), Stage::review());
    EXPECT_EQ(s->message.get(), std::string(TakeSession::couldNotSaveRecipe));
    EXPECT_FALSE(s->applied.get()) << "nothing says it is on";
    EXPECT_TRUE(h.recipes->recipes().empty());
    // A store opened anew on the file, to show that the recipe was removed on disk and not only in
    // memory.
    EXPECT_TRUE(RecipeStore(h.dir / "recipes.json").recipes().empty()) << "nor on disk";
    const auto record = recordOf("v-1");
    EXPECT_FALSE(record && record->recipeID);
    ASSERT_EQ(presetsMade, std::vector<std::string>{"Evening desk@mon-7"});
    EXPECT_EQ(presetsRemoved, presetsMade);
    // Counts the failed presses. The number goes into the key of the message, so a second failure
    // with the same text still gets a new key and is scrolled to again.
    EXPECT_EQ(s->failures.get(), 1);
    EXPECT_EQ(revealed, std::vector<std::string>{TakeSession::messageKey(1)}) << "scrolled into view";

    // Once the switch can go through the take works from the same review.
    h.recipes->beforeReplacingSettings = nullptr;
    // Nothing of the refused attempt may be in the way: the second press makes its recipe afresh,
    // and exactly one exists afterwards.
    take(*s);
    EXPECT_EQ(s->stage.get(), Stage::done());
    EXPECT_FALSE(s->message.get());
    EXPECT_EQ(h.recipes->recipes().size(), 1u);
}

TEST_F(TakeFixture, APutBackThatCannotBeWrittenSaysSoWhereItWasPressedAndADoneOneSaysItOnTheReview) {
    start();
    auto s = shelf(deskSetup());
    take(*s);
    ASSERT_EQ(s->stage.get(), Stage::done());
    // From here on the store refuses to replace live settings, which is the first thing a put-back
    // needs.
    h.recipes->beforeReplacingSettings = [] { return false; };
    s->putEverythingBack();
    // The stage and the applied result stay as they were, so the button is still there and can be
    // pressed again.
    EXPECT_EQ(s->stage.get(), Stage::done());
    EXPECT_TRUE(s->applied.get());
    EXPECT_EQ(s->message.get(), std::string(RecipeStore::kRefusedToReplace));
    // From the notice of the take: the refusal on that notice.
    ShelfNotice notice;
    notice.id = "n-1";
    notice.kind = quendalkit::ShelfNoticeKind::removed;
    notice.vennickId = "v-1";
    notice.title = "Evening desk";
    // Goes by the setup id in the notice to the record, and reports a refusal on that notice
    // instead of in the session.
    venue->putBack(notice);
    ASSERT_TRUE(venue->putBackProblem.get());
    EXPECT_EQ(venue->putBackProblem.get()->noticeID, "n-1");
    EXPECT_EQ(venue->putBackProblem.get()->text, std::string(RecipeStore::kRefusedToReplace));
    EXPECT_EQ(h.recipes->recipes().size(), 1u);

    h.recipes->beforeReplacingSettings = nullptr;
    s->putEverythingBack();
    EXPECT_EQ(s->stage.get(), Stage::review());
    EXPECT_FALSE(s->message.get());
    const std::string said = "Put everything back. “Evening desk” is off this Mac.";
    // The session's own note and the store's notice carry the same sentence, and the notice is not
    // marked as a failure, so the earlier refusal leaves no trace in either.
    EXPECT_EQ(s->putBackNote.get(), said) << "said on the review it returns to";
    EXPECT_EQ(h.recipes->notice(), said);
    EXPECT_FALSE(h.recipes->noticeIsFailure());
}

TEST_F(TakeFixture, ATakesPresetGoesByItsIdAndItsRecordKeepsItUntilItIsGone) {
    // Starts as false, which plays a presets file that cannot be written during the put-back; it
    // is set to true for the launch.
    bool removable = false;
    std::vector<vennickapp::PlacedDisplayPreset> shared;
    h.takes.addSharedPreset = [&](const std::string& name, const std::string& key,
                                  const std::map<std::string, std::int64_t>&,
                                  const support::UUID& id) -> std::optional<std::string> {
        presetsMade.push_back(name + "@" + key);
        shared.push_back({name, key, id});
        return name;
    };
    h.takes.removeSharedPreset = [&](const vennickapp::PlacedDisplayPreset& p) {
        // The monitor is unplugged: only the id finds the preset, and the write may fail.
        if (!p.id || !removable) return false;
        // Only the preset with that id goes; another with the same name would stay.
        std::erase_if(shared, [&](const auto& each) { return each.id == p.id; });
        return true;
    };
    h.takes.sharedPresets = [&] { return std::optional(shared); };
    start();
    auto s = shelf(monitorSetup());
    take(*s);
    ASSERT_EQ(s->stage.get(), Stage::done());
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(recordOf("v-1")->presetID, shared[0].id);

    // presets.json cannot be written at the put-back: the record keeps naming the preset.
    s->putEverythingBack();
    // The put-back counts as done even though the preset could not be removed. Recipe and settings
    // are back, and the preset is left for the next launch.
    ASSERT_EQ(s->stage.get(), Stage::review());
    ASSERT_EQ(shared.size(), 1u);
    auto record = recordOf("v-1");
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->recipeID);
    EXPECT_EQ(record->presetName, "Evening desk");
    // Name and id stay in the record as long as the preset exists. Without them the launch would
    // have no reason to remove it and would take it for the person's own.
    EXPECT_EQ(record->presetID, shared[0].id);

    // The next launch clears it, and a stray preset a killed take held pending, but never one
    // a recipe names in any of its versions, nor one nothing held (the person's saved copy).
    shared.push_back({"Stray", "mon-7", support::UUID::random()});
    // Held like the preset of a take that was killed before its recipe named it, so the launch may
    // remove it.
    ASSERT_TRUE(venue->holdPreset(*shared.back().id));
    auto kept = recipeNamed("Kept");
    // Only the previous version of this recipe names the preset. Going back to that version has to
    // work, so the launch must look through earlier versions too.
    kept.previous = quendalkit::RecipeVersion{
        {{"display", testing_support::part(R"({"preset":"Named"})")}}, Date{1}, Date{2}, false};
    ASSERT_TRUE(h.recipes->addTaken(kept));
    shared.push_back({"Named", "mon-7", support::UUID::random()});
    ASSERT_TRUE(venue->holdPreset(*shared.back().id));
    // Not held and not in a record, and therefore the person's own; it must survive although no
    // recipe names it.
    shared.push_back({"Own", "mon-7", support::UUID::random()});
    removable = true;
    venue->clearLeftPresets();
    std::vector<std::string> left;
    for (const auto& p : shared) left.push_back(p.name);
    // "Evening desk" went through the record and "Stray" through its hold. "Named" was held as
    // well, but a recipe still names it, so only its hold is dropped.
    EXPECT_EQ(left, (std::vector<std::string>{"Named", "Own"}));
    EXPECT_FALSE(h.onDisk().pendingPresets) << "every hold settled";
    record = recordOf("v-1");
    EXPECT_FALSE(record->presetName);
    EXPECT_FALSE(record->presetID);
}

TEST_F(SectionFixture, PuttingASectionBackLeavesTheRecipeAsItWasAndTakesItsPresetAway) {
    h.mac.gear = {kHeadset, kBuiltIn, kMonitor};
    const quendalkit::RecipeVersion earlier{
        {{"windows", testing_support::part(R"({"gapPoints":1})")}}, Date{100}, Date{200}, false};
    // Both recipes already have an earlier version. Adding a section overwrites it with the state
    // before the add, so a put-back that only removed the section would lose this one.
    other.previous = earlier;
    live.previous = earlier;
    open(live.id);
    for (const auto* into : {&other, &live}) {
        SCOPED_TRACE(into->name);
        const auto before = *h.recipes->recipe(into->id);
        // The other recipe gets the display section, with a preset to take away again. The active
        // one gets the windows section, which goes through the save bar.
        auto s = shelf(into == &other ? displayOnly() : windowsOnly(), cardOf(into == &other ? "v-d" : "v-w"));
        presetsMade.clear();
        presetsRemoved.clear();
        add(*s, into->id);
        ASSERT_EQ(s->stage.get(), Stage::done()) << s->message.get().value_or("");
        // Makes sure that the take really replaced the earlier version; otherwise finding it again
        // below would prove nothing.
        ASSERT_NE(h.recipes->recipe(into->id)->previous, earlier);
        s->putSectionBack();
        EXPECT_EQ(s->message.get(), std::string(TakeSession::putBackEarlier));
        const auto after = *h.recipes->recipe(into->id);
        EXPECT_EQ(after.sections, before.sections);
        EXPECT_EQ(after.previous, earlier) << "the earlier version is still the one to go back to";
        // Even the time of the last change returns to its old value, so the recipe does not look
        // edited after the put-back.
        EXPECT_EQ(after.updatedAt, before.updatedAt);
        // For the windows section both lists are empty; for the display one each holds the same
        // entry.
        EXPECT_EQ(presetsRemoved, presetsMade) << "the section's monitor preset goes with it";
    }
}

// A section taken into the active recipe over file surfaces, then put back with a child killed
// at each step: the next launch has the section or the recipe as it was, live as stored.
struct SectionCrashFixture : SectionFixture {
    // Starts a round from clean files: no venue state, no interrupted switch and no save bar
    // draft. The file surface comes after start(), so it takes over from the fake one, and the bar
    // is made last, on the final set of surfaces.
    void openOnFiles() {
        for (const auto& name : {"vennick.json", "recipe-switch-in-progress.json", "save-draft.json"})
            std::filesystem::remove(h.dir / name);
        h.dir.write("windows.json", live.sections.at("windows").bytes);
        h.seedRecipes({live, other}, live.id);
        start();
        h.recipes->registerSurface(
            std::make_shared<testing_support::FileSurface>("windows", "Windows", h.dir / "windows.json"));
        bar = quendalkit::SaveBarController::make(*h.recipes, nullptr, h.dir / "save-draft.json");
        bar->start(quendalkit::SaveBarSurfaces::sections());
    }
};

TEST_F(SectionCrashFixture, AChildKilledAtEachStepOfASectionPutBackLeavesTheSectionOrTheRecipeAsItWas) {
    int killed = 0;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE(killAt);
        std::shared_ptr<TakeSession> s;
        std::optional<support::Data> taken;
        const int status = testing_support::killedAtStep(
            killAt, [&] { s->putSectionBack(); },
            [&] {
                openOnFiles();
                s = shelf(windowsOnly());
                add(*s, live.id);
                // A failed assertion in the child would not reach the parent, so the child ends
                // with a status of its own. _exit() skips the exit handlers and buffers inherited
                // from the parent.
                if (s->stage.get() != Stage::done() || !s->undoSection) ::_exit(3);
            });
        // This has to come first, because status 3 also counts as a normal exit and would
        // otherwise be taken for the end of the loop.
        ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "the section was not taken";
        RecipeStore next(h.dir / "recipes.json");
        next.registerSurface(
            std::make_shared<testing_support::FileSurface>("windows", "Windows", h.dir / "windows.json"));
        // As at a real launch, the surface is registered before the recovery, which may have to
        // write windows.json.
        EXPECT_TRUE(next.recoverInterruptedSwitch());
        EXPECT_FALSE(std::filesystem::exists(h.dir / "recipe-switch-in-progress.json"));
        const auto recipe = next.recipe(live.id);
        ASSERT_TRUE(recipe);
        EXPECT_EQ(next.activeID(), live.id);
        // Whichever version the recipe ended up with, the live file has to hold the same one. A
        // mix of old and new would look like an edit the person never made.
        EXPECT_EQ(testing_support::part(h.dir.read("windows.json")), recipe->sections.at("windows"))
            << "live as stored";
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
            // Asked only of the undisturbed round. After a kill the section may still be there or
            // already be gone.
            EXPECT_EQ(recipe->sections, live.sections) << "put back whole";
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ++killed;
    }
    EXPECT_GE(killed, 5);
}

// The same put-back with a write failing at each step: the section stays taken, live and stored,
// the step says it could not save the recipe (not that the recipe changed), and "Put back" still
// works once the write lands.
TEST_F(SectionCrashFixture, APutBackWithAWriteFailingAtAnyStepChangesNothingAndCanBeTriedAgain) {
    int refused = 0;
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(failAt);
        openOnFiles();
        auto s = shelf(windowsOnly());
        add(*s, live.id);
        ASSERT_EQ(s->stage.get(), Stage::done()) << s->message.get().value_or("");
        const auto taken = stored(live.id, "windows");
        // The taken section must differ from the recipe's own, or the checks below could not tell
        // a put-back from a refusal.
        ASSERT_NE(taken, live.sections.at("windows"));
        int steps = 0;
        {
            testing_support::StepFaults faults;
            faults.failAt = [&](int n) { return n == failAt; };
            s->putSectionBack();
            steps = faults.calls;
        }
        if (s->message.get() == std::string(TakeSession::putBackEarlier)) {
            EXPECT_EQ(stored(live.id, "windows"), live.sections.at("windows"));
            if (failAt > steps) break;
            // The put-back went through although a step failed, so that step was not needed for
            // the result. The loop goes on until failAt lies beyond the last step.
            continue;
        }
        ++refused;
        // A write that fails has its own message. couldNotPutBack would say that the recipe was
        // changed since, and the person would not think of trying again.
        EXPECT_EQ(s->message.get(), std::string(TakeSession::couldNotSavePutBack));
        EXPECT_EQ(stored(live.id, "windows"), taken);
        EXPECT_EQ(testing_support::part(h.dir.read("windows.json")), *taken) << "live as stored";
        ASSERT_TRUE(s->undoSection) << "the way back stays";
        // The faults ended with the block above, so this attempt runs on working files. It can
        // only succeed if the refused one left both the undo and the save bar's state whole.
        s->putSectionBack();
        EXPECT_EQ(s->message.get(), std::string(TakeSession::putBackEarlier)) << "and works with room";
        EXPECT_EQ(stored(live.id, "windows"), live.sections.at("windows"));
        EXPECT_EQ(testing_support::part(h.dir.read("windows.json")), live.sections.at("windows"));
    }
    // A lower bound again: unless at least three different steps lead to a refusal, the faults
    // have missed the files that this test is about.
    EXPECT_GE(refused, 3) << "the journal, windows.json and recipes.json each fail once";
}

} // namespace
