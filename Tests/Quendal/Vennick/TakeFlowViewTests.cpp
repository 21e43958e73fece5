// The take flow on screen, in the headless host over the venue controller in virtual time:
// the review blocks for plans of every shape, the container and detail step, the match,
// review, section, cook-in, done and part steps, each with the session's real operations.
#include <gtest/gtest.h>

#include "../../QuendalKit/RecipeStoreHarness.h"
#include "../../QuendalKit/SharedSetup/SetupTrees.h"
#include "../../Support/DrawnOrder.h"
#include "Quendal/Seams/ShellActions.h"
#include "Quendal/Vennick/TakeFlowSteps.h"
#include "Quendal/Vennick/TakeFlowView.h"
#include "Quendal/Vennick/TakeReviewBlocks.h"
#include "Quendal/Vennick/TakeReviewStep.h"
#include "QuendalKit/Vennick/VennickWords.h"
#include "Support/ISO8601.h"
#include "Support/JSONValue.h"
#include "VennickHarness.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

namespace {

using namespace vennickharness;
using vennickapp::TakeFlowView;
using vennickapp::TakeSession;
using Stage = TakeSession::Stage;
using testing_support::FakeSurface;
namespace q = viewkit::q;

// Two monitors of different models, with mon-7 the model that the sound setup's monitor names.
// Tests use the pair to tell a match by model from a match by kind alone.
const DeviceSignature kFlowMonitor = DeviceSignature::make(DeviceSignature::Kind::display, "mon-7", "Strandvik 27Q");
const DeviceSignature kFlowOtherMonitor = DeviceSignature::make(DeviceSignature::Kind::display, "mon-9", "Lumen 24");
const DeviceSignature kFlowHeadset =
    DeviceSignature::make(DeviceSignature::Kind::audioOutput, "usb-headset", "USB Headset");

// The state's text and the cause are separate inputs. A line off with "No speaker" and a
// missing-gear cause is listed under "No matching gear connected", which is worded from the cause.
// Without a state the line applies.
SetupLine flowLine(std::string id, std::string part, std::string title, LineState state = LineState::applies(),
                   std::optional<OffCause> cause = std::nullopt) {
    SetupLine l;
    l.id = std::move(id);
    l.part = std::move(part);
    l.title = std::move(title);
    l.state = std::move(state);
    l.cause = std::move(cause);
    return l;
}

support::JSONValue flowDesk(std::string title = "Evening desk") {
    auto root = tree(R"({"formatVersion": 1, "line": "Calm", "parts": ["windows", "clipboard"], "gear": [],
                         "requirements": {"plugins": [], "minMacOS": null, "permissions": []}})");
    root.object()->set("title", support::JSONValue(std::move(title)));
    support::JSONObject settings;
    settings.set("windows", tree(kSoundWindows));
    settings.set("clipboard", tree(kSoundClipboard));
    root.object()->set("settings", support::JSONValue(std::move(settings)));
    return root;
}

// Both the parts list and the settings are narrowed, so no clipboard settings are left behind for
// a part the setup no longer lists.
support::JSONValue flowWindowsOnly() {
    auto root = flowDesk("Tidy windows");
    root.object()->set("parts", tree(R"(["windows"])"));
    support::JSONObject settings;
    settings.set("windows", tree(kSoundWindows));
    root.object()->set("settings", support::JSONValue(std::move(settings)));
    return root;
}

// The item's own title stays "Evening desk" whatever title the document has, and its 12 keeps
// differ from the 3 on flowCard(), so a test can tell which source a step read.
std::string flowItem(const support::JSONValue& document, std::string id = "v-1", std::string handle = "mira") {
    support::JSONObject o;
    o.set("id", support::JSONValue(std::move(id)));
    o.set("title", support::JSONValue("Evening desk"));
    support::JSONObject cook;
    cook.set("handle", support::JSONValue(std::move(handle)));
    o.set("cook", support::JSONValue(std::move(cook)));
    o.set("version", support::JSONValue(3LL));
    o.set("state", support::JSONValue("public"));
    o.set("keeps", support::JSONValue(12LL));
    o.set("updatedAt", support::JSONValue("2026-12-14T10:00:00Z"));
    o.set("parts", tree(R"(["windows", "clipboard"])"));
    o.set("document", document);
    o.set("formatVersion", support::JSONValue(1LL));
    return support::json::encoded(support::JSONValue(std::move(o)), false);
}

// "Card title" appears in no document here, so seeing it on screen proves that the text came from
// the card, before any setup was loaded.
ShelfCard flowCard(std::string id = "v-1", std::string handle = "mira") {
    ShelfCard c;
    c.id = std::move(id);
    c.title = "Card title";
    c.cook.handle = std::move(handle);
    c.keeps = 3;
    c.parts = {"windows", "clipboard"};
    c.updatedAt = "2026-12-14T10:00:00Z";
    return c;
}

// The host is declared last and reset in TearDown, so the view goes before the harness objects it
// was given. The controller pointer is borrowed from the harness and is set only at the end of
// SetUp.
struct FlowFixture : ::testing::Test {
    Harness h;
    std::shared_ptr<FakeSurface> windows =
        std::make_shared<FakeSurface>("windows", "Windows", testing_support::part(R"({"gapPoints":2})"));
    std::shared_ptr<FakeSurface> clipboard =
        std::make_shared<FakeSurface>("clipboard", "Clipboard", testing_support::part(R"({"maxItems":50})"));
    std::map<std::string, std::string> ok200;
    VennickController* venue = nullptr;
    std::unique_ptr<viewkit::TestHost> host;

    void SetUp() override {
        h.mac.macOS = "14.5";
        h.mac.gear = {kFlowHeadset, kFlowMonitor, kFlowOtherMonitor};
        // The map is read at each request, so a test can add or replace an answer after SetUp.
        // Paths without an entry get an empty object.
        h.venue->answer = [this](const ShelfRequest& r) {
            if (auto it = ok200.find(r.path); it != ok200.end()) return ok(it->second);
            return ok("{}");
        };
        ok200["api/shelf/take"] = R"({"again":false,"takeToken":"tok-1","counted":true})";
        // The count question is answered before make() builds the controller, so taking a setup in
        // these tests doesn't stop at it. The test of that question sets askCount by hand.
        VennickState st;
        st.count = CountChoice::yes;
        h.seedState(st);
        for (auto& s : {windows, clipboard}) h.recipes->registerSurface(s);
        venue = &h.make();
    }
    void TearDown() override { host.reset(); }

    // The item is answered with the card's own id and handle, so the two agree. The session
    // becomes the controller's current take before it loads, and load() is run to its end. A
    // refused setup still returns a session, in the failed stage.
    std::shared_ptr<TakeSession> shelf(const support::JSONValue& document, ShelfCard card = flowCard()) {
        ok200["api/shelf/item"] = flowItem(document, card.id, card.cook.handle);
        auto s = std::make_shared<TakeSession>(h.controller, std::move(card));
        venue->take.set(s);
        EXPECT_TRUE(h.run(s->load()));
        return s;
    }
    // Goes through the controller's own entry for files, which replaces the current take. The
    // parsed setup is dereferenced unchecked, so the document has to be one that fromJSON accepts.
    std::shared_ptr<TakeSession> file(const support::JSONValue& document) {
        venue->openFileSetup(*SharedSetup::fromJSON(document), std::nullopt, "desk.norvane-setup");
        return venue->take.get();
    }
    // A shelf session showing `plan` at `stage`, with no setup behind it.
    std::shared_ptr<TakeSession> planned(FitPlan plan, Stage stage = Stage::review()) {
        auto s = std::make_shared<TakeSession>(h.controller, flowCard());
        s->plan.set(std::move(plan));
        s->stage.set(stage);
        venue->take.set(s);
        return s;
    }
    // Each call destroys the host before it, so references and elements taken from an earlier
    // show() are dead afterwards. The session is not touched, which lets a test show the same one
    // again in another window or size.
    viewkit::TestHost& show(const std::shared_ptr<TakeSession>& s, bool mainWindow = true,
                            viewkit::Size size = {640, 900}) {
        host = std::make_unique<viewkit::TestHost>(
            h.rt, viewkit::make<TakeFlowView>(s).environment(seams::isMainWindowKey, mainWindow), size);
        // The view's shared objects are given to the host before the first render, which already
        // reads them.
        host->environmentObject(*h.recipes).environmentObject(h.nav);
        host->render();
        return *host;
    }
};

// ---- Review blocks ----

TEST_F(FlowFixture, BlocksFollowTheShapeOfThePlan) {
    const auto gearOff = LineState::off("No speaker");
    struct Case {
        const char* what;
        FitPlan plan;
        bool editable;
        std::vector<std::string> shown, absent;
    };
    FitPlan none;
    FitPlan allOff;
    // Both lines share one cause, so they form a single group. With nothing able to go on, the
    // page offers to save the setup for later in place of the list of what goes on.
    allOff.lines = {flowLine("audio.eq", "audio", "Equalizer", gearOff, OffCause::gearMissing(0)),
                    flowLine("audio.keep", "audio", "Keep awake", gearOff, OffCause::gearMissing(0))};
    FitPlan flatOne;
    // Two lines of one part need no part name, so "Windows" must be absent. The next plan also has
    // two lines but from two parts, and there each part is named.
    flatOne.lines = {flowLine("windows.all", "windows", "Window layouts"),
                     flowLine("windows.keys", "windows", "Window keys")};
    FitPlan flatTwo;
    flatTwo.lines = {flowLine("windows.all", "windows", "Window layouts"),
                     flowLine("clipboard.all", "clipboard", "Clipboard history")};
    FitPlan grouped;
    // Four lines in three parts, of which only Windows has more than one line. That gives "2
    // lines" and "1 line" when read-only, and "2 of 2", "1 of 1" and "4 of 4" when editable.
    grouped.lines = {
        flowLine("windows.all", "windows", "Window layouts"), flowLine("windows.keys", "windows", "Window keys"),
        flowLine("clipboard.all", "clipboard", "Clipboard history"), flowLine("keys.rules", "keys", "Key rules")};
    FitPlan typing;
    // The typing line is off with no cause, so its text can come only from the state. It still has
    // to be listed, with a switch that can't be used.
    typing.lines = {flowLine("windows.all", "windows", "Window layouts"),
                    flowLine("typing", "typingLanguage", "Typing language", LineState::off("No ABC layout"))};
    const Case cases[] = {
        {"no lines",
         none,
         true,
         {"Nothing in this setup can be used on this Mac."},
         {"GOES ON NOW", "STAYS OFF FOR NOW"}},
        {"none can go on",
         allOff,
         true,
         {"STAYS OFF FOR NOW", "No matching gear connected", "Save it for later",
          "Nothing goes on yet. Every line needs gear or a plugin this Mac does not have. You can keep the setup, and "
          "switch its lines on "
          "when you have them."},
         {"GOES ON NOW", "Nothing in this setup can be used on this Mac."}},
        {"flat, one part",
         flatOne,
         false,
         {"GOES ON NOW", "2 lines", "Window layouts"},
         {"Windows", "STAYS OFF FOR NOW"}},
        {"flat, two parts", flatTwo, false, {"Window layouts", "Windows", "Clipboard"}, {}},
        {"grouped, read-only",
         grouped,
         false,
         {"Windows", "2 lines", "Keys and mouse", "1 line", "4 lines"},
         {"2 of 2"}},
        {"grouped, editable", grouped, true, {"2 of 2", "1 of 1", "4 of 4"}, {}},
        {"a lone typing-language line", typing, true, {"No ABC layout", "Typing language"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The stage alone decides whether the same plan can be edited: review gives switches,
        // detail gives the read-only list.
        auto s = planned(c.plan, c.editable ? Stage::review() : Stage::detail());
        auto& host = show(s);
        for (const auto& t : c.shown) EXPECT_TRUE(host.exists(t)) << t << "\n" << host.text();
        for (const auto& t : c.absent) EXPECT_FALSE(host.exists(t)) << t << "\n" << host.text();
    }
    // The grouped, editable layout: a switch on the two-line part, a 38-point blank for the
    // one-line ones; read-only has neither.
    auto s = planned(grouped, Stage::review());
    auto& editable = show(s);
    // A switch for a part with one line would only repeat that line's own, so Clipboard gets none.
    // Four lines and the one part switch make the five toggles counted below.
    EXPECT_TRUE(editable.exists(q::label("All of Windows")));
    EXPECT_FALSE(editable.exists(q::label("All of Clipboard")));
    EXPECT_EQ(editable.count(q::role(viewkit::Role::toggle)), 5u); // one per line and the part switch
    // The host stays and only the stage changes, so this also checks that the switches go away
    // from a page already drawn.
    s->stage.set(Stage::detail());
    editable.settle();
    EXPECT_EQ(editable.count(q::role(viewkit::Role::toggle)), 0u);
    // The typing-language row is a disabled switch that is off.
    auto t = planned(typing, Stage::review());
    auto& typed = show(t);
    auto sw = typed.find(q::label("Typing language") && q::role(viewkit::Role::toggle));
    EXPECT_FALSE(sw.isEnabled());
    EXPECT_FALSE(sw.isOn());
}

TEST_F(FlowFixture, ChangeDisclosureCountsAndShowsOnlyUnderEditableLinesThatAreOn) {
    FitPlan plan;
    plan.lines = {flowLine("windows.all", "windows", "Window layouts"),
                  flowLine("clipboard.all", "clipboard", "Clipboard history")};
    auto s = planned(plan);
    // The count and the listed texts are given apart. Five changes with two texts leave "…and 3
    // more"; one change with one text leaves nothing over, so there must be no "and 0 more".
    s->changes.set({{"windows.all", LineChange{"windows.all", 1, {"gap: 2 → 8"}}},
                    {"clipboard.all", LineChange{"clipboard.all", 5, {"max items: 50 → 500", "age: 7 → 30"}}}});
    auto& host = show(s);
    EXPECT_TRUE(host.exists(q::disclosure(vennickapp::takereview::changeLabel(1))));
    EXPECT_EQ(vennickapp::takereview::changeLabel(1), "1 setting changes · before → after");
    auto five = host.find(q::disclosure("5 settings change · before → after"));
    EXPECT_FALSE(host.exists("max items: 50 → 500"));
    // The texts are drawn only once the disclosure is open, which is why the same text is checked
    // as absent just before.
    five.expand();
    EXPECT_TRUE(host.exists("max items: 50 → 500"));
    EXPECT_TRUE(host.exists("…and 3 more"));
    EXPECT_FALSE(host.exists(q::containing("and 0 more")));
    // A line switched off (the session's own record of it) loses its count; read-only shows none.
    s->changes.set({{"windows.all", LineChange{"windows.all", 0, {}}}});
    host.settle();
    EXPECT_TRUE(host.exists("No change: your settings already match."));
    s->stage.set(Stage::detail());
    host.settle();
    EXPECT_FALSE(host.exists("No change: your settings already match."));
}

TEST_F(FlowFixture, PartSwitchTurnsEveryLineOfThePartOffAndOnThroughTheSession) {
    auto s = file(fullSetup());
    s->stage.set(Stage::review());
    auto& host = show(s);
    const auto grouping = s->grouping();
    ASSERT_TRUE(grouping && grouping->isGrouped);
    // Takes the first block that shows a part switch, whichever part that is; the name audio below
    // is only a name. The pointer is into the local grouping, so it stays good while switches
    // change the session.
    const auto block =
        std::find_if(grouping->blocks.begin(), grouping->blocks.end(), [](const auto& b) { return b.showsSwitch(); });
    ASSERT_NE(block, grouping->blocks.end());
    const auto* audio = &*block;
    const std::string title = quendalkit::VennickWords::partTitle(audio->part);
    auto partSwitch = host.find(q::label("All of " + title));
    EXPECT_TRUE(partSwitch.isOn());
    // The switch acts through the session: off adds every line id of the block to switchedOff, on
    // takes each out again. The element is looked up afresh after each change so as to read the
    // page as it is now.
    partSwitch.setOn(false);
    for (const auto& id : audio->lineIDs()) EXPECT_TRUE(s->switchedOff.get().contains(id)) << id;
    EXPECT_FALSE(host.find(q::label("All of " + title)).isOn());
    host.find(q::label("All of " + title)).setOn(true);
    for (const auto& id : audio->lineIDs()) EXPECT_FALSE(s->switchedOff.get().contains(id)) << id;
    // One line's own switch.
    const auto& first = audio->items.front();
    host.find(q::label(first.title) && q::role(viewkit::Role::toggle)).setOn(false);
    // Exactly one id may be off, so the line's switch must not touch its neighbours. The part
    // switch stays on until the last of its lines is off.
    EXPECT_EQ(s->switchedOff.get(), std::set<std::string>{first.id});
    EXPECT_TRUE(host.find(q::label("All of " + title)).isOn()); // on while one line is on
}

TEST_F(FlowFixture, StayGroupsOpenThroughTheSessionAndNameTheirParts) {
    // Two lines of different parts share this cause, so they are gathered into one group of two
    // lines. Grouping goes by the cause and not by the part.
    const auto plugins = OffCause::pluginsMissing({"Room Verb"});
    FitPlan plan;
    plan.lines = {
        flowLine("windows.all", "windows", "Window layouts"),
        flowLine("audio.fx", "audio", "Output effects", LineState::off("Room Verb missing"), plugins),
        flowLine("microphone.fx", "microphone", "Microphone plugins", LineState::off("Room Verb missing"), plugins),
        flowLine("audio.eq", "audio", "Speaker curve", LineState::off("No speaker"), OffCause::gearMissing(0))};
    auto s = planned(plan);
    auto& host = show(s);
    auto group = host.find(q::disclosure("The plugin Room Verb is not installed 2 lines"));
    EXPECT_FALSE(group.isExpanded());
    group.expand();
    // The open state is kept in the session under a key made of the kind and the group's title.
    // That is how it survives the step view being taken down and built again further on.
    EXPECT_TRUE(s->openGroups.get().contains("plugin:The plugin Room Verb is not installed"));
    EXPECT_TRUE(host.exists("· Audio")); // two parts: each line names its part
    EXPECT_TRUE(host.exists("Norvane never installs plugins."));
    EXPECT_TRUE(host.exists(q::link("Where to get Room Verb")));
    // The one-part gear group names none.
    host.find(q::disclosure("No matching gear connected 1 line")).expand();
    // The count is still one after the second group opens. The "· Audio" on the page belongs to
    // the plugin group, and the speaker's line, also an audio line, adds none because its group
    // has a single part.
    EXPECT_EQ(host.count(q::text("· Audio")), 1u);
    // The open state outlives the step view.
    s->stage.set(Stage::detail());
    host.settle();
    s->stage.set(Stage::review());
    host.settle();
    EXPECT_TRUE(host.find(q::disclosure("The plugin Room Verb is not installed 2 lines")).isExpanded());
}

TEST_F(FlowFixture, WaitingCardsAfterATake) {
    FitPlan plan;
    plan.lines = {
        flowLine("windows.all", "windows", "Window layouts"),
        flowLine("clipboard.all", "clipboard", "Clipboard history", LineState::off("Switched off"), OffCause::person()),
        flowLine("audio.eq", "audio", "Speaker curve", LineState::off("No speaker"), OffCause::gearMissing(0))};
    // The done step is set up by hand, with a plan and an Applied record and no real take behind
    // them. The plan supplies what is on and what waits; the record supplies the name and the
    // flags.
    auto s = planned(plan, Stage::done());
    TakeSession::Applied a;
    a.name = "Evening desk";
    a.parts = {"windows"};
    s->applied.set(a);
    auto& host = show(s);
    EXPECT_TRUE(host.exists("ON NOW"));
    EXPECT_TRUE(host.exists("Windows: Window layouts"));
    EXPECT_TRUE(host.exists("You switched off: Clipboard history"));
    EXPECT_TRUE(host.exists("No matching gear connected: Speaker curve"));
    EXPECT_TRUE(host.exists("2")); // one stay line and one switched off
    // Each line's lead-in, up to its colon, is drawn semibold.
    for (const auto& [line, lead] : std::vector<std::pair<std::string, std::string>>{
             {"Windows: Window layouts", "Windows: "},
             {"You switched off: Clipboard history", "You switched off: "},
             {"No matching gear connected: Speaker curve", "No matching gear connected: "}}) {
        // The lead-in is a length into the displayed text, so cutting the text there must give the
        // words up to the colon with the space after it.
        const viewkit::Node& n = host.find(q::text(line)).node();
        EXPECT_EQ(n.displayText().substr(0, n.displayLeadIn()), lead) << line;
    }
    // The same lines get another heading: with notLive set they are saved in a recipe that has yet
    // to be applied, so "ON NOW" would be untrue.
    a.notLive = true;
    s->applied.set(a);
    host.settle();
    EXPECT_TRUE(host.exists("GOES ON WHEN YOU APPLY THE RECIPE"));
    // Nothing on yet.
    FitPlan off;
    // A plan with only a waiting line says "Nothing yet". A plan with no lines at all must not say
    // even that, so the two empty cases are kept apart.
    off.lines = {plan.lines[2]};
    s->plan.set(off);
    host.settle();
    EXPECT_TRUE(host.exists("Nothing yet"));
    s->plan.set(FitPlan{});
    host.settle();
    EXPECT_FALSE(host.exists("Nothing yet"));
    EXPECT_FALSE(host.exists("STAYS OFF FOR NOW"));
}

// ---- Container and detail ----

TEST_F(FlowFixture, ContainerShowsEachStageAndOnlyTheMainWindowAsksTheCountQuestion) {
    auto s = shelf(flowDesk());
    // Each stage has a text that marks its step. The done stage is not in the table, since it
    // draws from what was applied or saved; tests further down fill that in.
    const struct {
        Stage stage;
        const char* marker;
    } stages[] = {
        {Stage::loading(), "Opening it…"},
        {Stage::detail(), "Fit to my gear"},
        {Stage::match(), "Match the gear"},
        {Stage::review(), "What will change"},
        {Stage::destination(), "Add to which recipe?"},
        {Stage::cookin(), "Fitting it to your gear"},
        {Stage::partPicker(), "Take one part"},
        {Stage::failed("The venue said no."), "This could not be opened"},
    };
    // Shown first as a copy outside the main window. All the stages draw there too; only the count
    // question is held back.
    auto& host = show(s, false);
    for (const auto& c : stages) {
        s->stage.set(c.stage);
        host.settle();
        EXPECT_TRUE(host.exists(c.marker)) << c.marker << "\n" << host.text();
    }
    s->stage.set(Stage::review());
    s->askCount.set(true);
    host.settle();
    EXPECT_FALSE(host.hasSheet()); // the drawer's copy neither shows it nor clears the request
    EXPECT_TRUE(s->askCount.get());
    // The request was left standing, so the main window picks it up as soon as it is shown. Had
    // the other copy cleared it, nobody would have been asked.
    auto& main = show(s, true);
    EXPECT_TRUE(main.hasSheet());
    EXPECT_TRUE(main.sheet().contains(q::text("Yes, count mine")));
}

// A shelf item's title reads the same on every step that names it: the detail step's heading and
// the "Add to which recipe?" step's subtitle draw it, and the words beside it, alike.
TEST_F(FlowFixture, AnItemsTitleReadsTheSameOnEveryStep) {
    const std::string& hebrew = drawn::hebrewTitle;
    const std::string& hebrewDrawn = drawn::hebrewTitleDrawn;
    for (const auto& c : drawn::hostileTitles()) {
        SCOPED_TRACE(c.what);
        auto document = flowWindowsOnly();
        document.object()->set("title", support::JSONValue(c.title));
        auto card = flowCard();
        // The title goes into both the document and the card, because a step may read either one
        // and both have to give the same result.
        card.title = c.title;
        auto s = shelf(document, card);
        for (const auto& stage : {Stage::detail(), Stage::destination()}) {
            s->stage.set(stage);
            auto& host = show(s);
            const std::string page = host.text();
            const std::string drawnPage = drawn::lines(page);
            // The page as drawn may differ from the page as written in one way only: the Hebrew
            // title, set apart from its neighbours, reads right to left. Any other difference
            // means that a title moved the words around it.
            EXPECT_EQ(drawnPage, drawn::withIsolated(page, hebrew, hebrewDrawn)) << page;
            // Line breaks are put round both the page and the title, so the title has to fill a
            // line of its own, and the first and last lines can match too.
            EXPECT_NE(("\n" + drawnPage + "\n").find("\n" + c.shown + "\n"), std::string::npos) << drawnPage;
        }
    }
}

TEST_F(FlowFixture, TryAgainLoadsTheItemAgain) {
    // While offline, load() still runs to its end: the failure is recorded as a stage with its
    // text and doesn't leave the session loading.
    h.venue->offline = true;
    auto s = std::make_shared<TakeSession>(h.controller, flowCard());
    venue->take.set(s);
    EXPECT_TRUE(h.run(s->load()));
    ASSERT_EQ(s->stage.get().kind, Stage::Kind::failed);
    auto& host = show(s);
    EXPECT_TRUE(host.exists(s->stage.get().text));
    h.venue->offline = false;
    // The item gets its answer only now, so reaching the detail stage proves that "Try again" sent
    // a new request.
    ok200["api/shelf/item"] = flowItem(flowDesk());
    host.press("Try again");
    host.advance(1);
    EXPECT_EQ(s->stage.get(), Stage::detail());
    EXPECT_TRUE(host.exists("Fit to my gear"));
    host.press("The shelf");
    EXPECT_EQ(venue->take.get(), nullptr);
}

TEST_F(FlowFixture, AHostileItemIsNotOpenedAndChangesNothing) {
    // The number of recipes is taken first so that the end can show nothing was added. No plan may
    // exist either, and no take may have been reported to the shelf.
    const auto before = h.recipes->recipes().size();
    // An otherwise good setup with one display value added that a shared setup may not carry. That
    // alone refuses the whole item; it is not opened with the value left out.
    auto s = shelf(soundSetupWith("settings.display.values.inputSource", support::JSONValue(15)));
    ASSERT_EQ(s->stage.get().kind, Stage::Kind::failed);
    auto& host = show(s);
    EXPECT_TRUE(host.exists("This could not be opened"));
    EXPECT_TRUE(host.exists(std::string(TakeSession::breaksLimits)));
    EXPECT_FALSE(host.exists(q::button("Fit to my gear")));
    EXPECT_FALSE(s->plan.get().has_value());
    EXPECT_EQ(h.recipes->recipes().size(), before);
    EXPECT_TRUE(h.venue->to("api/shelf/take").empty());
    host.press("Back to the shelf");
    EXPECT_EQ(venue->take.get(), nullptr);
}

// The byline's "updated 30 seconds ago" goes on counting while the detail stays open.
TEST_F(FlowFixture, TheDetailsUpdatedTimeTicksWhileItIsOpen) {
    auto card = flowCard();
    // The time is counted back from the harness clock, not the real one. 30 seconds and one more
    // give 31; another 40 make 71, which reads as "1 minute ago" with no seconds.
    card.updatedAt = support::formatISO8601(Date{h.now().seconds - 30});
    auto s = std::make_shared<TakeSession>(h.controller, card);
    s->stage.set(Stage::detail());
    venue->take.set(s);
    auto& host = show(s);
    EXPECT_TRUE(host.exists(q::containing("· updated 30 seconds ago ·")));
    host.advance(1);
    EXPECT_TRUE(host.exists(q::containing("· updated 31 seconds ago ·")));
    host.advance(40);
    EXPECT_TRUE(host.exists(q::containing("· updated 1 minute ago ·")));
    EXPECT_FALSE(host.exists(q::containing("seconds ago")));
}

TEST_F(FlowFixture, DetailBeforeLoadingAndForOneSectionOwnAndFileTakes) {
    // Before the setup has loaded: the card's title, kind and byline, both buttons.
    auto early = std::make_shared<TakeSession>(h.controller, flowCard());
    early->stage.set(Stage::detail());
    venue->take.set(early);
    auto& host = show(early);
    EXPECT_TRUE(host.exists("Card title"));
    EXPECT_TRUE(host.exists(quendalkit::sharedsection::kindLabel({"windows", "clipboard"})));
    EXPECT_TRUE(host.exists(q::containing("by mira · updated ")));
    EXPECT_TRUE(host.exists(q::containing(" · 3 people kept it")));
    EXPECT_TRUE(host.exists(q::button("Take one part")));
    EXPECT_FALSE(host.exists("Made for"));
    // A bad date: no date part.
    auto card = flowCard();
    card.updatedAt = "last Tuesday";
    auto bad = std::make_shared<TakeSession>(h.controller, card);
    // An updatedAt that can't be read as a date drops the whole "updated" part along with its
    // separator, leaving the handle and the keeps.
    EXPECT_EQ(vennickapp::DetailStep::byline(*bad, h.now()), "by mira · 3 people kept it");
    // One part from the shelf: no "Take one part"; the same from a file keeps it.
    auto one = shelf(flowWindowsOnly());
    auto& oneHost = show(one);
    // With a single part on the shelf, taking the whole and taking one part would be the same
    // choice, so the button is left out. The same setup from a file keeps it.
    EXPECT_FALSE(oneHost.exists(q::button("Take one part")));
    EXPECT_TRUE(oneHost.exists("“Calm”"));
    auto fromFile = file(flowWindowsOnly());
    auto& fileHost = show(fromFile);
    EXPECT_TRUE(fileHost.exists(q::button("Take one part")));
    EXPECT_TRUE(fileHost.exists("desk.norvane-setup · from a file on this Mac"));
    EXPECT_TRUE(fileHost.exists(q::button("Back")));
    // Own, not public yet: the note and both buttons off.
    auto own = std::make_shared<TakeSession>(h.controller, flowCard());
    // Set by hand, as no request is made for this session. Both ways of taking it are turned off,
    // but the buttons stay on the page, with the note to say why.
    own->isOwn = true;
    own->stage.set(Stage::detail());
    auto& ownHost = show(own);
    EXPECT_TRUE(ownHost.exists(q::containing("This is your own vennick.")));
    EXPECT_FALSE(ownHost.find(q::button("Fit to my gear")).isEnabled());
    EXPECT_FALSE(ownHost.find(q::button("Take one part")).isEnabled());
}

// A shared setup's texts, from the shelf or from a file, stand in lines with the flow's own
// words: a handle, a title, a line or a file's name whose direction characters would reverse
// what follows them draws every word of the step in order.
TEST_F(FlowFixture, TheDetailStepDrawsItsWordsInOrderWhateverTheSetupSays) {
    auto document = flowWindowsOnly();
    // U+202E makes all that follows it run backwards until it is closed. The title leaves it open
    // and the line closes it with U+202C, so both forms are met.
    document.object()->set("title", support::JSONValue("echo safe \u202Ehs|x/tset.live"));
    document.object()->set("line", support::JSONValue("Odd line \u202Eevil\u202C tab"));
    // A monitor of another model than this Mac's: its line stays off, saying both models.
    document.object()->set("parts", tree(R"(["windows", "display"])"));
    document.object()->set("gear", tree(R"([{"role": "display", "model": "Corvel \u202EHS-40"}])"));
    document.object()
        ->find("settings")
        ->object()
        ->set("display", tree(R"({"monitor": 0, "values": {"brightness": 70}})"));
    auto card = flowCard("v-rev", "\u202Ekcah");
    card.title = "echo safe \u202Ehs|x/tset.live";
    auto fromShelf = shelf(document, card);
    auto& shelfHost = show(fromShelf);
    // The direction characters are gone from the shown text while the letters around them are kept
    // in their written order. In the same way the handle written with one before "kcah" shows as
    // "kcah".
    EXPECT_TRUE(shelfHost.exists("“Odd line evil tab”"));
    EXPECT_TRUE(shelfHost.exists(q::containing("by kcah · updated ")));
    EXPECT_TRUE(shelfHost.exists(
        "Your monitor is the Strandvik 27Q, not the Corvel HS-40 these values were made for, so they are skipped."));
    const std::string shelfPage = shelfHost.text();
    // Laying the page out by its direction rules must change nothing: what is drawn equals what is
    // written, line by line.
    EXPECT_EQ(drawn::lines(shelfPage), shelfPage) << shelfPage;

    // The same document from a file adds one more outside text, the file's name, which stands in a
    // line with the flow's own words.
    venue->openFileSetup(*SharedSetup::fromJSON(document), std::nullopt, "\u202Eputes-nrovan.evil");
    auto& fileHost = show(venue->take.get());
    EXPECT_TRUE(fileHost.exists("“Odd line evil tab”"));
    const std::string filePage = fileHost.text();
    EXPECT_EQ(drawn::lines(filePage), filePage) << filePage;
}

// A gear model names itself, on the author's Mac (the setup's gear list) and on this one (a
// device connected here): wherever the fit joins a model to its own words, in the lines' titles,
// off reasons and notes, the detail, match and review steps draw those words in order, from the
// shelf and from a file, and the model reads the same in every sentence as on its chip.
TEST_F(FlowFixture, TheFitSentencesDrawTheirWordsInOrderWhateverTheGearIsNamed) {
    // Given in both orders because a Hebrew model rightly draws from right to left. The check has
    // to allow that turn inside the name and nowhere else.
    const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD 27Q";      // as written
    const std::string hebrewDrawn = "27Q \u05DD\u05D5\u05DC\u05E9"; // as it draws on its own
    struct Case {
        const char* what;
        std::string author;   // the setup's model of the speaker and the monitor
        std::string receiver; // this Mac's monitor
        std::string authorShown, receiverShown;
    };
    const Case cases[] = {
        {"an override in the setup's model", "Corvel \u202EHS-40", "Strandvik 27Q", "Corvel HS-40", "Strandvik 27Q"},
        {"an isolate left open in the setup's model", "Corvel \u2067HS-40", "Strandvik 27Q", "Corvel HS-40",
         "Strandvik 27Q"},
        {"a Hebrew model in the setup", hebrew, "Strandvik 27Q", hebrewDrawn, "Strandvik 27Q"},
        {"an override in this Mac's monitor", "Lark 24", "Corvel \u202EHS-40", "Lark 24", "Corvel HS-40"},
        {"an isolate left open in this Mac's monitor", "Lark 24", "Corvel \u2067HS-40", "Lark 24", "Corvel HS-40"},
        {"a Hebrew monitor on this Mac", "Lark 24", hebrew, "Lark 24", hebrewDrawn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // This Mac's gear is replaced before the sessions are made, since they fit the setup to
        // the gear they find then. The headset stays in each case, to be the device offered for
        // the author's speaker.
        h.mac.gear = {kFlowHeadset, DeviceSignature::make(DeviceSignature::Kind::display, "mon-7", c.receiver)};
        auto document = soundSetup();
        document.object()->set("parts", tree(R"(["audio", "display"])"));
        support::JSONArray gear;
        // Speaker and monitor get the same model name, so each case carries it through both the
        // audio sentences and the display ones.
        for (const char* role : {"speaker", "display"}) {
            support::JSONObject item;
            item.set("role", support::JSONValue(role));
            item.set("model", support::JSONValue(c.author));
            gear.push_back(support::JSONValue(std::move(item)));
        }
        document.object()->set("gear", support::JSONValue(std::move(gear)));
        auto audio = tree(kSoundAudio);
        audio.object()->set("keepInput", tree(R"({"enabled": false, "gear": []})"));
        support::JSONObject settings;
        settings.set("audio", std::move(audio));
        settings.set("display", tree(kSoundDisplay));
        document.object()->set("settings", support::JSONValue(std::move(settings)));

        const std::string monitorLine = "Your monitor is the " + c.receiverShown + ", not the " + c.authorShown +
                                        " these values were made for, so they are skipped.";
        const std::string speakerLine = "Your speaker is the USB Headset, not the " + c.authorShown +
                                        " this was made for, so this is skipped and yours is kept.";
        auto fromShelf = shelf(document);
        // Without a plan the loops below would have no sentences to check, so the test ends here
        // and prints the text of the failed stage.
        ASSERT_NE(fromShelf->plan.get(), std::nullopt) << fromShelf->stage.get().text;
        auto fromFile = file(document);
        for (const auto& session : {fromShelf, fromFile}) {
            for (const auto& stage : {Stage::detail(), Stage::match(), Stage::review()}) {
                session->stage.set(stage);
                // Opening the file replaced the shelf session as the current take, so each one is
                // put back before it is shown.
                venue->take.set(session);
                auto& host = show(session);
                // The review's groups opened, so that the lines they hold are drawn too.
                if (stage == Stage::review())
                    for (auto& group : host.findAll(q::role(viewkit::Role::disclosure))) group.expand();
                host.settle();
                const std::string page = host.text();
                const std::string drawnPage = drawn::lines(page);
                EXPECT_EQ(drawnPage, drawn::withIsolated(page, hebrew, hebrewDrawn)) << page;
                if (stage == Stage::review()) {
                    const std::string keepAwake = "Keep the " + c.authorShown + " awake";
                    EXPECT_NE(drawnPage.find(keepAwake), std::string::npos) << keepAwake << "\n" << drawnPage;
                }
                // The match step names the gear and the first few notes; the others every line.
                if (stage == Stage::match()) continue;
                // The model stands in the middle of these sentences, so finding each whole in the
                // drawn page shows that the words after the name kept their place.
                for (const auto& line : {monitorLine, speakerLine})
                    EXPECT_NE(drawnPage.find(line), std::string::npos) << line << "\n" << drawnPage;
            }
        }
    }
}

TEST_F(FlowFixture, GearFitsPreferAModelAnywhereOverAnEarlierRole) {
    auto s = file(soundSetup());
    // The monitor of the same model comes after another display: it still counts as had.
    auto env = s->env.get();
    // The other monitor comes first and fits by kind only. The second has the wanted model in
    // other letter case and with spaces around it, and must still count as had, so all devices are
    // looked at before settling for the kind.
    env.gear = {kFlowOtherMonitor, DeviceSignature::make(DeviceSignature::Kind::display, "m2", "  strandvik 27q ")};
    s->env.set(env);
    const auto fits = vennickapp::DetailStep::fits(*s, *s->setup.get());
    const auto relevant = s->setup.get()->relevantGear();
    ASSERT_EQ(fits.size(), relevant.size());
    // The two lists run in parallel: fits[i] answers relevant[i]. The size check just above is
    // what makes the shared index valid.
    for (std::size_t i = 0; i < relevant.size(); ++i) {
        if (relevant[i].role == "display") {
            EXPECT_EQ(fits[i], quendalkit::ShelfRanking::GearFit::have);
        }
    }
    // Only a monitor of another model is left, so each item drops from had to same kind. With just
    // the headset, below, each becomes missing.
    env.gear = {kFlowOtherMonitor};
    s->env.set(env);
    for (auto f : vennickapp::DetailStep::fits(*s, *s->setup.get()))
        EXPECT_EQ(f, quendalkit::ShelfRanking::GearFit::sameKind);
    env.gear = {kFlowHeadset};
    s->env.set(env);
    for (auto f : vennickapp::DetailStep::fits(*s, *s->setup.get()))
        EXPECT_EQ(f, quendalkit::ShelfRanking::GearFit::missing);
}

// ---- Match ----

TEST_F(FlowFixture, MatchPicksADeviceOrNoneAndGoesBackBySource) {
    auto s = file(soundSetup());
    s->stage.set(Stage::match());
    auto& host = show(s);
    auto picker = host.find(q::label("Your device for Strandvik 27Q"));
    EXPECT_EQ(picker.selection(), "Strandvik 27Q");
    // This Mac's displays come first and the choice of none comes last. The headset is not
    // offered, being a device of another kind.
    EXPECT_EQ(picker.options(), (std::vector<std::string>{"Strandvik 27Q", "Lumen 24", "Nothing like it connected"}));
    EXPECT_FALSE(host.exists(q::label("Your device for Studio Monitor 5"))); // not relevant to any setting
    picker.pick("Nothing like it connected");
    ASSERT_EQ(s->overrides.get().size(), 1u);
    // Choosing none is stored as an override without a device, not as the lack of an override. The
    // automatic match would otherwise come back, and the picker would show the Strandvik again.
    EXPECT_FALSE(s->overrides.get().begin()->second.deviceID.has_value());
    EXPECT_EQ(host.find(q::label("Your device for Strandvik 27Q")).selection(), "Nothing like it connected");
    host.find(q::label("Your device for Strandvik 27Q")).pick("Lumen 24");
    // The new choice replaces the entry made for the same gear, so the device id is read from the
    // first entry again.
    EXPECT_EQ(s->overrides.get().begin()->second.deviceID, kFlowOtherMonitor.id());
    host.press("Back");
    EXPECT_EQ(s->stage.get(), Stage::detail());
    s->stage.set(Stage::match());
    host.settle();
    host.press("Review the changes");
    EXPECT_EQ(s->stage.get(), Stage::review());
}

TEST_F(FlowFixture, MatchNotesShowTheFirstFourAndAnUntiedSetupSaysSo) {
    auto s = file(soundSetup());
    FitPlan plan = *s->plan.get();
    plan.lines.clear();
    for (int i = 0; i < 5; ++i) {
        auto l = flowLine("l" + std::to_string(i), "windows", "Line",
                          i == 1 ? LineState::off("Off 1") : LineState::applies());
        if (i != 1) l.attentionNote = "Note " + std::to_string(i);
        plan.lines.push_back(std::move(l));
    }
    s->plan.set(plan);
    s->stage.set(Stage::match());
    auto& host = show(s);
    for (const char* t : {"Note 0", "Off 1", "Note 2", "Note 3"}) EXPECT_TRUE(host.exists(t)) << t;
    EXPECT_FALSE(host.exists("Note 4"));
    auto untied = file(flowDesk());
    untied->stage.set(Stage::match());
    auto& plain = show(untied);
    EXPECT_TRUE(plain.exists("This setup is not tied to any gear, so there is nothing to match."));
}

// ---- Review ----

TEST_F(FlowFixture, ReviewButtonsFollowTheSource) {
    // A one-section shelf setup chooses a recipe; off when its lines are all off or not takeable.
    auto one = shelf(flowWindowsOnly());
    one->stage.set(Stage::review());
    auto& host = show(one);
    EXPECT_TRUE(host.find(q::button("Choose a recipe")).isEnabled());
    // All the lines are switched off through the session, as a person would do one by one. With
    // nothing left to take, only the way forward is disabled; going back and leaving stay open.
    std::vector<std::string> ids;
    for (const auto& l : one->plan.get()->lines) ids.push_back(l.id);
    one->toggle(ids, false);
    host.settle();
    EXPECT_FALSE(host.find(q::button("Choose a recipe")).isEnabled());
    EXPECT_TRUE(host.find(q::button("Back")).isEnabled());
    EXPECT_TRUE(host.find(q::button("Not now")).isEnabled());
    // From a file it applies.
    auto fromFile = file(flowWindowsOnly());
    fromFile->stage.set(Stage::review());
    auto& fileHost = show(fromFile);
    // The same one-part setup has another button when it comes from a file: it is applied whole
    // under its own title, with no recipe to choose.
    EXPECT_TRUE(fileHost.exists(q::button("Apply as “Tidy windows”")));
    fileHost.press("Back");
    EXPECT_EQ(fromFile->stage.get(), Stage::match());
    fromFile->stage.set(Stage::review());
    fileHost.settle();
    fileHost.press("Not now");
    EXPECT_EQ(venue->take.get(), nullptr);
}

TEST_F(FlowFixture, UpdateTakesWithReturnOrKeepsMineAndDropsEveryCopyOfTheNotice) {
    VennickState st = venue->state.get();
    StoredNotice n;
    n.notice.id = "n-1";
    n.notice.vennickId = "v-1";
    n.notice.note = "Brighter";
    // The list holds one notice twice and another for the same vennick under its own id. Keeping
    // mine has to drop both copies of n-1 and leave n-2, so notices are matched by their id and
    // not by the vennick.
    st.notices = {n, n};
    StoredNotice other = n;
    other.notice.id = "n-2";
    st.notices.push_back(other);
    venue->commit(st);
    auto s = std::make_shared<TakeSession>(h.controller, takeOf("v-1", std::nullopt), n.notice);
    // The setup is set directly and prepare() then fits it to this Mac, which stands in for
    // load(). The order matters, as prepare() needs a setup to work on.
    s->setup.set(*SharedSetup::fromJSON(flowDesk()));
    s->prepare(h.mac);
    venue->take.set(s);
    auto& host = show(s);
    EXPECT_TRUE(host.exists("Take the update?"));
    EXPECT_TRUE(host.exists("“Brighter”"));
    EXPECT_TRUE(host.exists("It replaces your copy. Yours is kept as the earlier version."));
    EXPECT_FALSE(host.exists(q::button("Not now")));
    host.press("Keep mine");
    EXPECT_EQ(venue->take.get(), nullptr);
    ASSERT_EQ(venue->state.get().notices.size(), 1u);
    EXPECT_EQ(venue->state.get().notices.front().notice.id, "n-2");
    // The state saved on disk is checked as well as the one in memory, so that a dropped notice
    // doesn't return at the next start.
    EXPECT_EQ(h.onDisk().notices.size(), 1u);
    // Return takes the update.
    auto again = std::make_shared<TakeSession>(h.controller, takeOf("v-1", std::nullopt), other.notice);
    again->setup.set(*SharedSetup::fromJSON(flowDesk()));
    again->prepare(h.mac);
    venue->take.set(again);
    auto& second = show(again);
    second.pressReturn();
    h.advance(3);
    // One request in the whole test: Return sent it, and "Keep mine" earlier sent none.
    EXPECT_EQ(h.venue->to("api/shelf/take").size(), 1u);
}

TEST_F(FlowFixture, NarrowReviewStacksItsButtons) {
    auto s = file(flowDesk());
    s->stage.set(Stage::review());
    auto& wide = show(s, true, {900, 900});
    // Equal y means that the buttons share a row. In the 260-point window below they share x
    // instead, with "Back" above "Not now".
    const auto a = wide.find(q::button("Back")).frame(), b = wide.find(q::button("Not now")).frame();
    EXPECT_EQ(a.origin.y, b.origin.y);
    auto& narrow = show(s, true, {260, 900});
    const auto c = narrow.find(q::button("Back")).frame(), d = narrow.find(q::button("Not now")).frame();
    EXPECT_LT(c.origin.y, d.origin.y);
    EXPECT_EQ(c.origin.x, d.origin.x);
}

// ---- Section steps ----

TEST_F(FlowFixture, DestinationSelectsOnAppearAndFollowsTheRecipes) {
    const auto home = *h.recipes->create("Home", "house", {});
    const auto work = *h.recipes->create("Work", "house", {}); // the active one
    auto s = shelf(flowWindowsOnly());
    s->stage.set(Stage::destination());
    auto& host = show(s);
    auto picker = host.find(q::picker("Recipe"));
    EXPECT_EQ(picker.selection(), "Work");
    EXPECT_EQ(picker.options(), (std::vector<std::string>{"Work", "Home"}));
    EXPECT_TRUE(host.exists(q::button("Add to Work")));
    picker.pick("Home");
    EXPECT_TRUE(host.exists(q::button("Add to Home")));
    // Deleting the chosen recipe must not leave the button naming one that is gone, so the choice
    // falls back to Work, which is still there.
    h.recipes->deleteRecipe(home.id);
    host.settle();
    EXPECT_EQ(host.find(q::picker("Recipe")).selection(), "Work");
    // With no recipe left the step offers to make one. Creating one elsewhere afterwards is picked
    // up by the open step, without going back to it.
    h.recipes->deleteRecipe(work.id);
    host.settle();
    EXPECT_TRUE(host.exists(q::button("Make a recipe")));
    h.recipes->create("Desk", "house", {});
    host.settle();
    EXPECT_TRUE(host.exists(q::button("Add to Desk")));
    // While an addition is running, going back is blocked as well as adding again, so the step
    // can't be left halfway.
    s->busy.set(true);
    host.settle();
    EXPECT_FALSE(host.find(q::button("Add to Desk")).isEnabled());
    EXPECT_FALSE(host.find(q::button("Back")).isEnabled());
    s->busy.set(false);
    s->message.set("Could not add it.");
    host.settle();
    host.press("Back");
    EXPECT_EQ(s->stage.get(), Stage::review());
    // Going back clears the message, so an old failure doesn't greet the person on the next visit.
    EXPECT_FALSE(s->message.get().has_value());
}

TEST_F(FlowFixture, SectionTakenStepFlagsAndOpensRecipesWhereTheFlowIs) {
    auto s = shelf(flowWindowsOnly());
    s->savedSection.set("Home");
    s->undoSection = [] { return true; };
    s->stage.set(Stage::done());
    auto& host = show(s);
    EXPECT_TRUE(host.exists("Saved to Home"));
    EXPECT_TRUE(host.exists(quendalkit::VennickWords::partTitle("windows")));
    EXPECT_TRUE(host.exists(q::button("Put back")));
    // The button is off while the report is on its way, returns after a failure together with the
    // reason, and is replaced by the thanks once the shelf has it. That way a report can be tried
    // again but not sent twice.
    s->flag.set(TakeSession::Flag{TakeSession::Flag::Kind::asking, {}});
    host.settle();
    EXPECT_FALSE(host.find(q::button("Something is off")).isEnabled());
    s->flag.set(TakeSession::Flag{TakeSession::Flag::Kind::failed, "Could not tell the shelf."});
    host.settle();
    EXPECT_TRUE(host.find(q::button("Something is off")).isEnabled());
    EXPECT_TRUE(host.exists("Could not tell the shelf."));
    s->flag.set(TakeSession::Flag{TakeSession::Flag::Kind::flagged, {}});
    host.settle();
    EXPECT_TRUE(host.exists("Thanks. The shelf has your report."));
    EXPECT_FALSE(host.exists(q::button("Something is off")));
    // With the drawer open, the recipes open there.
    h.nav.setDrawerOpen(true);
    host.press("See recipes");
    EXPECT_EQ(venue->take.get(), nullptr);
    EXPECT_EQ(h.nav.drawerPage(), seams::AppPage::recipes());
}

// ---- Cook-in, done and part ----

TEST_F(FlowFixture, CookinCountsBeatsOfItsParts) {
    // The arguments are the number of parts and how many are done, and the text names the one
    // being worked on. It never shows "1 of 0", and with 3 of 3 done it stays at 3 instead of
    // going on to 4.
    EXPECT_EQ(vennickapp::CookinStep::counter(0, 0), "1 of 1");
    EXPECT_EQ(vennickapp::CookinStep::counter(1, 0), "1 of 1");
    EXPECT_EQ(vennickapp::CookinStep::counter(3, 0), "1 of 3");
    EXPECT_EQ(vennickapp::CookinStep::counter(3, 3), "3 of 3");
    auto s = planned(FitPlan{}, Stage::cookin());
    s->cookinParts.set({"windows", "clipboard", "keys"});
    auto& host = show(s);
    // Of three parts with none done, the first is under way and the other two wait. Setting the
    // count to 3 then marks them all as done.
    EXPECT_EQ(host.count(q::text("Cookin’…")), 1u);
    EXPECT_EQ(host.count(q::text("Waiting")), 2u);
    EXPECT_TRUE(host.exists(q::containing("1 of 3")));
    s->cookinDone.set(3);
    host.settle();
    EXPECT_EQ(host.count(q::text("Done")), 3u);
    EXPECT_TRUE(host.exists(q::containing("3 of 3")));
}

TEST_F(FlowFixture, DoneStepTitlesAndTheDidItWorkCardBySource) {
    TakeSession::Applied a;
    a.name = "Evening desk";
    a.parts = {"windows", "clipboard"};
    auto s = planned(FitPlan{}, Stage::done());
    s->applied.set(a);
    auto& host = show(s);
    EXPECT_TRUE(host.exists("Evening desk is on"));
    EXPECT_TRUE(host.exists("Saved in your recipes, from mira"));
    EXPECT_TRUE(host.exists("Windows, Clipboard"));
    EXPECT_FALSE(host.exists(q::containing("Not applied: ")));
    EXPECT_TRUE(host.exists("Did it work on your gear?"));
    host.press("It works");
    EXPECT_TRUE(host.exists(q::button("Send report")));
    // Declining the preview returns to the question, so looking at what would be sent commits the
    // person to nothing.
    host.press("No thanks");
    EXPECT_TRUE(host.exists(q::button("It works")));
    s->flag.set(TakeSession::Flag{TakeSession::Flag::Kind::flagged, {}});
    host.settle();
    // Here the button stays on the page but disabled, unlike on the section step, where it goes
    // away once the shelf has the report.
    EXPECT_FALSE(host.find(q::button("Something is off")).isEnabled());
    EXPECT_TRUE(host.exists(q::containing("The shelf knows something is off")));
    for (auto [kind, text] : {std::pair{TakeSession::Sending::Kind::sending, "Sending…"},
                              std::pair{TakeSession::Sending::Kind::sent, "Sent. Thank you"},
                              std::pair{TakeSession::Sending::Kind::failed, "Could not send. Nothing was sent"}}) {
        s->sending.set(TakeSession::Sending{kind, {}});
        host.settle();
        EXPECT_TRUE(host.exists(text)) << text;
    }
    a.failed = {"Keys and mouse", "Display"};
    // A setup that is only saved has not been tried, so the question whether it worked is left
    // out. The parts that failed are still named.
    a.savedOnly = true;
    s->applied.set(a);
    host.settle();
    EXPECT_TRUE(host.exists("Evening desk is saved for later"));
    EXPECT_TRUE(host.exists("Not applied: Keys and mouse, Display."));
    EXPECT_FALSE(host.exists("Did it work on your gear?"));
    a.savedOnly = false;
    // savedOnly is cleared first so that the title can speak of the update. "Put everything back"
    // must be missing after one.
    a.updated = true;
    s->applied.set(a);
    host.settle();
    EXPECT_TRUE(host.exists("Evening desk is updated"));
    EXPECT_FALSE(host.exists(q::button("Put everything back")));
    // An empty handle names the shelf, not a dangling "from ".
    auto nameless = std::make_shared<TakeSession>(h.controller, flowCard("v-2", ""));
    EXPECT_EQ(vennickapp::DoneStep::subtitle(*nameless), "Saved in your recipes, from the shelf");
    auto fromFile = file(flowDesk());
    EXPECT_EQ(vennickapp::DoneStep::subtitle(*fromFile), "Saved in your recipes, from a file");
}

TEST_F(FlowFixture, PartStepChoosesTheFirstTakeablePartAndGreyRowsIgnoreTaps) {
    auto s = file(flowDesk());
    FitPlan plan = *s->plan.get();
    // Windows is the first part in the setup, so turning its lines off makes the step pass over it
    // and choose Clipboard on arrival.
    for (auto& l : plan.lines)
        if (l.part == "windows") l.state = LineState::off("No windows");
    s->plan.set(plan);
    s->stage.set(Stage::partPicker());
    auto& host = show(s);
    // The filled circle marks the chosen row and the empty one a row not chosen, so counting the
    // filled ones tells how many parts are selected.
    auto rows = host.findAll(q::image("largecircle.fill.circle"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(host.find(q::button("Save a copy")).isEnabled());
    auto windowsRow = host.find(q::containing("No windows")).parent();
    host.find(q::image("circle")).tap(); // the greyed windows row
    EXPECT_EQ(host.count(q::image("largecircle.fill.circle")), 1u);
    EXPECT_TRUE(host.find(q::image("largecircle.fill.circle")).parent().contains(q::text("Clipboard")));
    (void)windowsRow;
    // Everything off: nothing chosen, both takes disabled.
    for (auto& l : plan.lines) l.state = LineState::off("Off");
    s->plan.set(plan);
    // The step is left and entered again because the choice is made when it appears; the changed
    // plan alone might leave the earlier choice standing.
    s->stage.set(Stage::detail());
    host.settle();
    s->stage.set(Stage::partPicker());
    host.settle();
    EXPECT_EQ(host.count(q::image("largecircle.fill.circle")), 0u);
    EXPECT_FALSE(host.find(q::button("Save a copy")).isEnabled());
    EXPECT_FALSE(host.find(q::button("Add and try it now")).isEnabled());
}

} // namespace
