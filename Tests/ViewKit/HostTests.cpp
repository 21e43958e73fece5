// The host: identities and what a rebuild reports, view state by identity, the environment,
// lifecycle hooks, jobs and timelines in virtual time, and presentations.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Published.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

namespace {

using namespace viewkit;

// The shared observable object of these tests. Setting a property changes the page from outside,
// without a gesture, and the rebuild comes later, when the runtime gets to run. In Shapes, flag
// adds a view above the others, count switches one place between two kinds, and items supplies the
// keyed rows.
class Model final : public runtime::ObservableObject {
  public:
    runtime::Published<int> count{this, 0};
    runtime::Published<bool> flag{this, false};
    runtime::Published<std::vector<std::string>> items{this, {}};
};

// A view with a counter of its own.
class Counter final : public View {
  public:
    explicit Counter(std::string name) : name_(std::move(name)) {}
    // The count belongs to the view's identity in the host, not to this object. A rebuild
    // constructs a new Counter, which picks the old count up again as long as the identity is the
    // same.
    State<int> taps{this, 0};
    Element body() const override {
        // The count is part of the title, so tests read the state from there and look the button
        // up by the part that does not change.
        return Button(name_ + " " + std::to_string(*taps), [this] { taps.set(*taps + 1); });
    }

  private:
    std::string name_;
};

// Lays out whatever the model says, to exercise identities.
class Shapes final : public View {
  public:
    Environment<Model> model{this};
    Element body() const override {
        std::vector<Element> rows;
        // The string is both the text and the id, so a row is recognised by its content wherever
        // it stands, and two equal strings collide.
        for (const auto& s : model->items.get()) rows.push_back(Text(s).id(s));
        // Empty() keeps the banner's place while there is no banner. The siblings below stay at
        // their positions and so keep their identity when it comes or goes.
        return VStack({
            model->flag.get() ? Text("banner") : Empty(),
            Counter("first"),
            model->count.get() % 2 == 0 ? Text("even") : Button("odd", [] {}),
            VStack(rows),
        });
    }
};

// The model and the runtime belong to the fixture, so they outlive the hosts that the tests create
// as locals. A host is not built on construction: that leaves time to put the model into the
// environment before the first lookup or render.
class HostTest : public ::testing::Test {
  protected:
    runtime::TestRuntime rt;
    Model model;
};

// An equal id before and after a rebuild means that the host kept the node and did not replace it.
NodeId idOf(TestHost& h, const Query& q) { return h.find(q).id(); }

TEST_F(HostTest, ConditionalContentKeepsItsSiblingsIdentityAndState) {
    TestHost host(rt, make<Shapes>());
    host.environmentObject(model);
    // Two presses give the counter a state worth losing: had it been made anew, its title would
    // read "first 0" further down.
    host.press(q::containing("first"));
    host.press(q::containing("first"));
    const NodeId counter = idOf(host, q::containing("first"));
    const NodeId even = idOf(host, q::text("even"));

    model.flag.set(true); // a view appears above them
    // Setting the property just schedules the rebuild. Without settling, the checks would look at
    // the old tree and the old patch.
    host.settle();
    EXPECT_EQ(idOf(host, q::containing("first")), counter);
    EXPECT_EQ(idOf(host, q::text("even")), even);
    EXPECT_EQ(host.find(q::containing("first")).title(), "first 2");
    EXPECT_EQ(host.host().lastPatch().inserted.size(), 1u); // just the banner
    EXPECT_TRUE(host.host().lastPatch().removed.empty());
}

TEST_F(HostTest, AnotherKindAtTheSamePlaceIsANewView) {
    TestHost host(rt, make<Shapes>());
    host.environmentObject(model);
    // This lookup also builds the page while count is still 0, which gives the next patch
    // something to differ from.
    const NodeId even = idOf(host, q::text("even"));
    // An odd count puts a button where the text stood. The kinds differ, so the node is not
    // updated in place but removed, and a new one is inserted.
    model.count.set(1);
    host.settle();
    const Patch& p = host.host().lastPatch();
    ASSERT_EQ(p.removed.size(), 1u);
    EXPECT_EQ(p.removed[0], even);
    ASSERT_EQ(p.inserted.size(), 2u); // the button and its label
    // The parent comes before its child in the patch.
    EXPECT_EQ(p.inserted[0]->kind, Kind::button);
}

TEST_F(HostTest, KeyedChildrenKeepTheirIdentityWhenTheyMove) {
    // Set before the host exists, so the first build already has three rows.
    model.items.set({"a", "b", "c"});
    TestHost host(rt, make<Shapes>());
    host.environmentObject(model);
    const NodeId a = idOf(host, q::text("a"));
    const NodeId c = idOf(host, q::text("c"));
    // One change that drops b and swaps the order of the other two.
    model.items.set({"c", "a"});
    host.settle();
    EXPECT_EQ(idOf(host, q::text("a")), a);
    EXPECT_EQ(idOf(host, q::text("c")), c);
    const Patch& p = host.host().lastPatch();
    EXPECT_EQ(p.removed.size(), 1u); // "b"
    // Both survivors changed place: a went from first to second and c from third to first. A move
    // by itself is not an update, as the empty list below shows.
    EXPECT_EQ(p.moved.size(), 2u);
    EXPECT_TRUE(p.inserted.empty());
    EXPECT_TRUE(p.updated.empty());
}

TEST_F(HostTest, DuplicateIdsAreReportedAndStillShown) {
    // Two rows with the same id. The host shows both and leaves a warning that quotes the id, so
    // the mistake is noticed without losing content.
    model.items.set({"x", "x"});
    TestHost host(rt, make<Shapes>());
    host.environmentObject(model);
    EXPECT_EQ(host.count(q::text("x")), 2u);
    ASSERT_FALSE(host.host().warnings().empty());
    EXPECT_NE(host.host().warnings()[0].find("\"x\""), std::string::npos);
}

TEST_F(HostTest, UnchangedRebuildKeepsEveryNodeAndAChangedTextIsOneUpdate) {
    TestHost host(rt, make<Shapes>());
    host.environmentObject(model);
    const std::size_t total = host.host().lastPatch().inserted.size();
    // Forces a rebuild although nothing changed. The views are made again, but the result is
    // compared with the existing nodes, which are all kept without an update.
    host.host().rebuild();
    EXPECT_EQ(host.host().lastPatch().kept, total);
    EXPECT_TRUE(host.host().lastPatch().updated.empty());
    host.press(q::containing("first"));
    const Patch& p = host.host().lastPatch();
    // The new count alters the button's title, and the patch carries that as a single entry.
    ASSERT_EQ(p.updated.size(), 1u);
    EXPECT_EQ(p.updated[0]->displayText(), "first 1");
}

TEST_F(HostTest, AChangedIdStartsTheViewAfresh) {
    struct Page final : View {
        Environment<Model> model{this};
        // The model's count is the counter's id, so a test can change the identity without
        // touching anything else on the page.
        Element body() const override { return Element(Counter("c")).id(model->count.get()); }
    };
    TestHost host(rt, make<Page>());
    host.environmentObject(model);
    // The press leaves 1 in the counter's state, which the two changes below either keep or drop.
    host.press(q::containing("c "));
    EXPECT_EQ(host.find(q::containing("c ")).title(), "c 1");
    model.flag.set(true); // not the id: state stays
    host.settle();
    EXPECT_EQ(host.find(q::containing("c ")).title(), "c 1");
    // The id goes from 0 to 5. The host sees another view at that place, and its state begins
    // again at 0.
    model.count.set(5);
    host.settle();
    EXPECT_EQ(host.find(q::containing("c ")).title(), "c 0");
}

TEST_F(HostTest, ObservedChangesCoalesceIntoOneRebuildPerTurn) {
    TestHost host(rt, make<Shapes>());
    host.environmentObject(model);
    // The first build has to be over before counting starts, or it would be included in the
    // difference.
    host.render();
    const auto before = host.host().buildCount();
    model.count.set(2);
    model.count.set(4);
    model.flag.set(true);
    // Three changes are waiting at this point. They share one scheduled rebuild, which reads the
    // final values.
    rt.runUntilIdle();
    EXPECT_EQ(host.host().buildCount(), before + 1);
}

// The error is raised when the page is built, not when the host is constructed, and its text names
// both the view and the type it lacks.
TEST_F(HostTest, AMissingEnvironmentObjectIsAClearError) {
    TestHost host(rt, make<Shapes>());
    try {
        host.render();
        FAIL() << "expected an error";
    } catch (const ViewKitError& e) {
        EXPECT_NE(std::string(e.what()).find("Shapes needs a Model in the environment"), std::string::npos) << e.what();
    }
}

// The second argument is the default, which a reader gets when no container around it sets the
// key.
inline const EnvironmentKey<bool> isMainWindowKey{"isMainWindow", false};

TEST_F(HostTest, EnvironmentValuesAndObjectsComeFromTheNearestContainer) {
    // Packs its three lookups into one line of text, so a single comparison shows where each value
    // came from.
    struct Reader final : View {
        Environment<Model> model{this};
        EnvironmentValue<bool> isMain{this, isMainWindowKey};
        EnvironmentValue<bool> enabled{this, env::isEnabled};
        Element body() const override {
            return Text(std::to_string(model->count.get()) + (*isMain ? " main" : " drawer") +
                        (*enabled ? "" : " disabled"));
        }
    };
    // Declared before the host that refers to it, so it is destroyed after the host.
    Model inner;
    inner.count.set(7);
    TestHost host(rt, VStack({
                          Reader(),
                          Element(Reader()).environmentObject(inner).environment(isMainWindowKey, true),
                          Element(Reader()).disabled(),
                      }));
    host.environmentObject(model);
    // The first reader gets the host's model and the key's default. The second finds the nearer
    // model with 7 and the value set beside it. The third differs from the first by the disabled
    // flag, which travels through the environment as well.
    EXPECT_EQ(host.text(), "0 drawer\n7 main\n0 drawer disabled\n");
}

// The hooks write to one log, so the test checks their order as well as their number.
TEST_F(HostTest, AppearDisappearAndChangeHooksRunAfterTheBuild) {
    std::vector<std::string> log;
    struct Page final : View {
        Environment<Model> model{this};
        std::vector<std::string>* log;
        explicit Page(std::vector<std::string>* l) : log(l) {}
        Element body() const override {
            return VStack({
                              model->flag.get() ? Text("extra")
                                                      .onAppear([this] { log->push_back("extra appears"); })
                                                      .onDisappear([this] { log->push_back("extra disappears"); })
                                                : Empty(),
                          })
                .onAppear([this] { log->push_back("page appears"); })
                .onChange(model->count.get(), [this](const int& o, const int& n) {
                    // Gets the old and the new value: the host remembers the value of the previous
                    // build and compares it with the one passed this time.
                    log->push_back("count " + std::to_string(o) + "→" + std::to_string(n));
                });
        }
    };
    TestHost host(rt, make<Page>(&log));
    host.environmentObject(model);
    host.render();
    EXPECT_EQ(log, (std::vector<std::string>{"page appears"})); // no change hook for the first value
    // Both changes land in the same rebuild, and the log shows the new child's appearance ahead of
    // the page's change hook.
    model.flag.set(true);
    model.count.set(3);
    host.settle();
    // The new body no longer contains the text or its hook, so the host has to run the one it kept
    // from the build before.
    model.flag.set(false);
    host.settle();
    EXPECT_EQ(log, (std::vector<std::string>{"page appears", "extra appears", "count 0→3", "extra disappears"}));
}

// The job loops without end, so cancellation is its one way out, and the finished counter tells
// whether that happened.
TEST_F(HostTest, JobsRunWhileShownAndAreCancelledWhenTheViewGoes) {
    struct Poller final : View {
        State<int> ticks{this, 0};
        int* finished;
        explicit Poller(int* f) : finished(f) {}
        Element body() const override {
            return Text("ticks " + std::to_string(*ticks)).task([this]() -> runtime::Task<void> {
                // Lives in the coroutine's frame and counts when that frame is destroyed. The
                // lambda's captures are not in the frame but in the lambda object, so the host has
                // to keep that object for as long as the job runs.
                struct Done {
                    int* f;
                    ~Done() { ++*f; }
                } done{finished};
                for (;;) {
                    co_await runtime::sleepFor(runtime::seconds(1.0));
                    // Changes the view's state, so the text is rebuilt with the new count while
                    // the job itself carries on.
                    ticks.set(*ticks + 1);
                }
            });
        }
    };
    int finished = 0;
    TestHost host(rt, make<Poller>(&finished));
    // The sleeps end at 1, 2 and 3 seconds; the fourth is still pending.
    host.advance(3.5);
    EXPECT_TRUE(host.exists("ticks 3"));
    // Replaces the whole page, which takes the poller's node away and its job with it.
    host.host().setRoot(Text("gone"));
    host.settle();
    EXPECT_EQ(finished, 1); // cancelled: the sleep threw and the frame unwound
    // Lets enough virtual time pass for five more ticks, to show that nothing of the job is left.
    host.advance(5);
    EXPECT_TRUE(host.exists("gone"));
}

// The job is attached to a view that stays. It has to end because the new body no longer asks for
// it, not because the node went away.
TEST_F(HostTest, ATimerNoLongerAskedForStopsWhileTheViewStays) {
    struct Page final : View {
        Environment<Model> model{this};
        int* ticks;
        explicit Page(int* t) : ticks(t) {}
        Element body() const override {
            Element text = Text("page");
            // Both branches return the same text; the timer is the one difference between them.
            return model->flag.get() ? text : text.every(1.0, [this] { ++*ticks; });
        }
    };
    int ticks = 0;
    TestHost host(rt, make<Page>(&ticks));
    host.environmentObject(model);
    host.advance(2.5);
    EXPECT_EQ(ticks, 2);
    // There is no settle here: the rebuild runs as time advances, before the third tick is due at
    // 3 seconds.
    model.flag.set(true);
    host.advance(5);
    EXPECT_EQ(ticks, 2);
    // The timer is gone from the runtime's queue, not merely ignored when it fires.
    EXPECT_EQ(rt.pendingCount(), 0u);
}

// The key given with the job decides whether a rebuild leaves it running or starts another in its
// place.
TEST_F(HostTest, AJobWithAnIdRestartsWhenTheIdChanges) {
    struct Loader final : View {
        Environment<Model> model{this};
        std::vector<int>* loads;
        explicit Loader(std::vector<int>* l) : loads(l) {}
        Element body() const override {
            // Captured by value, so a load reports the file it was started for, even if the model
            // has moved on since.
            const int file = model->count.get();
            return Text("file").task(
                [this, file]() -> runtime::Task<void> {
                    co_await runtime::sleepFor(runtime::seconds(0.5));
                    loads->push_back(file);
                },
                Key(file));
        }
    };
    std::vector<int> loads;
    TestHost host(rt, make<Loader>(&loads));
    host.environmentObject(model);
    host.render();
    // The load for file 0 has started and still has its half second to go. The new key cancels it,
    // so 0 does not reach the list.
    model.count.set(1); // before the first load ends: it is cancelled
    host.settle();
    host.advance(1);
    // The key is still 1. Had the job been restarted, the list would hold 1 twice.
    model.flag.set(true); // a rebuild with the same id keeps the job
    host.advance(1);
    EXPECT_EQ(loads, (std::vector<int>{1}));
}

// The redraws fall on 95.5 plus whole seconds, whatever the time of the first render. The content
// depends on the time handed to it, so it changes at a redraw and not in between.
TEST_F(HostTest, TimelineRebuildsOnItsScheduleFromItsStart) {
    // Starts the clock at 100, which is 4.5 s after the timeline's start. The two are not aligned,
    // so a schedule counted from the render would redraw at 125 and 126 and miss the change at
    // 125.5.
    rt.manualClock().setNow(100.0);
    TestHost host(rt, TimelineView(
                          1.0, [](double now) { return Text(now - 95.5 >= 30 ? "hint" : "waiting"); }, 95.5));
    host.render();
    host.advance(24.4); // 124.4; the last redraw was at 123.5
    EXPECT_TRUE(host.exists("waiting"));
    host.advance(1.0); // 125.4; redrawn at 124.5, 29 s after the start
    EXPECT_TRUE(host.exists("waiting"));
    host.advance(0.1); // 125.5: the redraw 30 s after the start
    EXPECT_TRUE(host.exists("hint"));
}

// The binding works both ways: the page sets it to show the alert, and the host clears it once a
// button answers. That is why the second "Ask" can open the alert again.
TEST_F(HostTest, DeclarativeAlertsFollowTheirBinding) {
    struct Page final : View {
        State<bool> asking{this, false};
        State<std::string> result{this, "none"};
        Element body() const override {
            return VStack({Text(*result), Button("Ask", [this] { asking.set(true); })})
                .alert("Remove all?", asking.binding(),
                       {AlertButton("Cancel", ButtonRole::cancel),
                        AlertButton(
                            "Remove", [this] { result.set("removed"); }, ButtonRole::destructive)},
                       "This cannot be undone.");
        }
    };
    TestHost host(rt, make<Page>());
    host.press("Ask");
    ASSERT_TRUE(host.hasAlert());
    EXPECT_EQ(host.alert().messageText, "Remove all?");
    EXPECT_EQ(host.alert().informativeText, "This cannot be undone.");
    // The cancel button has no action, so the alert closes and the result stays "none".
    host.pressEscape(); // "Cancel" answers Escape
    EXPECT_FALSE(host.hasAlert());
    EXPECT_TRUE(host.exists("none"));
    host.press("Ask");
    // Answers by title: the button's action runs and the alert closes as well.
    host.answerAlert("Remove");
    EXPECT_FALSE(host.hasAlert());
    EXPECT_TRUE(host.exists("removed"));
}

// The state starts out true, so the alert is up as soon as the page is built.
TEST_F(HostTest, AHostGoingAwayWithAnAlertUpTakesItDown) {
    struct Page final : View {
        State<bool> asking{this, true};
        Element body() const override { return Text("page").alert("Quit?", asking.binding(), {"OK"}); }
    };
    // Held by pointer so that the test can destroy the host at a chosen moment, while the runtime
    // is still there.
    auto host = std::make_unique<TestHost>(rt, make<Page>());
    ASSERT_TRUE(host->hasAlert());
    host.reset(); // must not reach back into a half-destroyed host
}

TEST_F(HostTest, AnAlertWhoseBindingClearsIsTakenDown) {
    struct Page final : View {
        Environment<Model> model{this};
        Element body() const override {
            // The binding is written by hand over the model's flag, so the test can clear it from
            // outside, without a button being pressed.
            return Text("page").confirmationDialog(
                "Switch recipe?",
                Binding<bool>([this] { return model->flag.get(); }, [this](bool v) { model->flag.set(v); }),
                {AlertButton("Switch"), AlertButton("Stay", ButtonRole::cancel)});
        }
    };
    TestHost host(rt, make<Page>());
    host.environmentObject(model);
    model.flag.set(true);
    host.settle();
    ASSERT_TRUE(host.hasAlert());
    EXPECT_EQ(host.alert().kind, AlertRequest::Kind::confirmationDialog);
    // No one has answered. The rebuild finds the binding false and takes the dialog down.
    model.flag.set(false);
    host.settle();
    EXPECT_FALSE(host.hasAlert());
}

// A disabled alert button takes neither a click nor Return; it follows its view while the
// alert stays up, and once enabled it answers and acts.
TEST_F(HostTest, ADisabledAlertButtonFollowsItsViewWhileTheAlertIsUp) {
    struct Page final : View {
        Environment<Model> model{this};
        State<bool> asking{this, true};
        // Counts the button's action, which tells a press that did nothing from one that acted.
        State<int> checks{this, 0};
        Element body() const override {
            return Text("checks " + std::to_string(*checks))
                .alert("Update to open this file", asking.binding(),
                       {AlertButton("Check", [this] { checks.set(*checks + 1); }).disabled(!model->flag.get()),
                        AlertButton("Cancel", ButtonRole::cancel)});
        }
    };
    TestHost host(rt, make<Page>());
    host.environmentObject(model);
    host.settle();
    ASSERT_TRUE(host.hasAlert());
    // Buttons keep the order in which they were declared: "Check" first, "Cancel" second.
    EXPECT_FALSE(host.alert().buttons.at(0).enabled);
    EXPECT_TRUE(host.alert().buttons.at(1).enabled);
    // Choosing a disabled button by title throws, whereas Return, a key that may find nothing to
    // do, is ignored and leaves the alert up.
    EXPECT_THROW(host.answerAlert("Check"), ViewKitError);
    host.pressReturn();
    ASSERT_TRUE(host.hasAlert()) << "Return does not reach a disabled button";
    EXPECT_TRUE(host.exists("checks 0"));

    // The rebuild makes new button descriptions, and the alert already on screen has to take over
    // their enabled flag.
    model.flag.set(true);
    host.settle();
    ASSERT_EQ(host.alertCount(), 1u) << "the alert shown is updated, not shown again";
    EXPECT_TRUE(host.alert().buttons.at(0).enabled);
    // Return now reaches "Check": its action runs once and the alert closes like after a click.
    host.pressReturn();
    EXPECT_FALSE(host.hasAlert());
    EXPECT_TRUE(host.exists("checks 1"));
}

// Covers the two ways of closing from outside: using another control and pressing Escape.
TEST_F(HostTest, PopoversCloseWhenSomethingElseIsUsed) {
    struct Page final : View {
        State<bool> showing{this, false};
        State<int> other{this, 0};
        Element body() const override {
            return VStack({
                Button("Mark", [this] { showing.set(!*showing); })
                    .popover(showing.binding(), Edge::bottom, [] { return Text("Changes"); }),
                Button("Other " + std::to_string(*other), [this] { other.set(*other + 1); }),
            });
        }
    };
    TestHost host(rt, make<Page>());
    host.press("Mark");
    ASSERT_TRUE(host.hasPopover());
    EXPECT_TRUE(host.popovers()[0].contains(q::text("Changes")));
    // The press closes the popover and still does its own work, so the title counts up as well.
    host.press("Other 0");
    EXPECT_FALSE(host.hasPopover());
    EXPECT_TRUE(host.exists("Other 1"));
    // The action toggles the flag, so the popover opens again just if closing it has written false
    // into the binding.
    host.press("Mark");
    host.pressEscape();
    EXPECT_FALSE(host.hasPopover());
}

// The refusal is part of the sheet's content and follows the page's state, so it can be lifted
// while the sheet is up.
TEST_F(HostTest, SheetsThatRefuseDismissalStayUntilAllowed) {
    struct Page final : View {
        State<bool> open{this, true};
        State<bool> busy{this, true};
        int* dismissed;
        explicit Page(int* d) : dismissed(d) {}
        Element body() const override {
            // The content closure reads busy, so a change of busy rebuilds the sheet's button with
            // a new setting. The last closure runs on dismissal.
            return Text("page").sheet(
                open.binding(),
                [this] { return Button("Finish", [this] { busy.set(false); }).interactiveDismissDisabled(*busy); },
                [this] { ++*dismissed; });
        }
    };
    int dismissed = 0;
    TestHost host(rt, make<Page>(&dismissed));
    ASSERT_TRUE(host.hasSheet());
    // Asking for dismissal directly is an error while it is refused; Escape is quietly ignored.
    EXPECT_THROW(host.dismissSheet(), ViewKitError);
    host.pressEscape();
    EXPECT_TRUE(host.hasSheet());
    // Clears busy and nothing more. The sheet stays up until the next Escape.
    host.press("Finish");
    host.pressEscape();
    EXPECT_FALSE(host.hasSheet());
    // The ignored Escape did not count as a dismissal.
    EXPECT_EQ(dismissed, 1);
}

// The panel's answer arrives after the object that asked for it has been replaced, so its callback
// must still have a live view to write through.
TEST_F(HostTest, AViewStaysAliveForThePanelItOpenedAfterBeingRebuilt) {
    struct Page final : View {
        Environment<Model> model{this};
        // The test puts just the model into the environment; the presenter comes from the host
        // itself.
        Environment<Presenter> window{this};
        State<std::string> chosen{this, "nothing"};
        Element body() const override {
            return VStack({
                Text(std::to_string(model->count.get())),
                Text(*chosen),
                Button("Add app",
                       [this] {
                           OpenPanelRequest r;
                           r.allowedContentTypes = {"com.apple.application"};
                           r.directory = "/Applications";
                           // The callback captures this and outlives the button's action, so the
                           // host has to keep the view object until the panel is answered.
                           window->runOpenPanel(r, [this](std::optional<std::vector<std::string>> urls) {
                               // Without a result, or with an empty one, the earlier choice stays.
                               if (urls && !urls->empty()) chosen.set(urls->front());
                           });
                       }),
            });
        }
    };
    TestHost host(rt, make<Page>());
    host.environmentObject(model);
    host.press("Add app");
    ASSERT_TRUE(host.hasOpenPanel());
    EXPECT_EQ(host.openPanel().directory, "/Applications");
    model.count.set(9); // the page is rebuilt: the view that opened the panel is replaced
    host.settle();
    host.answerOpenPanel({"/Applications/Notes.app"});
    // The old view wrote this and the new one shows it: both reach the same state through their
    // shared identity.
    EXPECT_TRUE(host.exists("/Applications/Notes.app"));
    EXPECT_TRUE(host.exists("9"));
}

TEST_F(HostTest, AStateObjectLivesAsLongAsItsPresentation) {
    struct SheetModel {
        // Counts constructions through the pointer, so the test sees how often a model is made.
        explicit SheetModel(int* made) { ++*made; }
        int steps = 0;
    };
    struct Sheet final : View {
        int* made;
        explicit Sheet(int* m) : made(m) {}
        // Has to stay below made: members are initialised in declaration order, and this
        // initialiser reads that pointer.
        StateObject<SheetModel> model{this, made};
        // The model is a plain struct, and changing its steps tells no one. Setting this state
        // after the step is what gets the button rebuilt with the new number.
        State<int> redraws{this, 0};
        Element body() const override {
            return Button("Step " + std::to_string(model->steps), [this] {
                ++model->steps;
                redraws.set(*redraws + 1);
            });
        }
    };
    struct Page final : View {
        State<bool> open{this, false};
        int* made;
        explicit Page(int* m) : made(m) {}
        Element body() const override {
            return Button("Add a TV", [this] { open.set(true); }).sheet(open.binding(), [this] { return Sheet(made); });
        }
    };
    int made = 0;
    TestHost host(rt, make<Page>(&made));
    host.press("Add a TV");
    host.press("Step 0");
    host.press("Step 1");
    EXPECT_EQ(made, 1); // made once for the presentation, not per rebuild
    // Dismissal ends the model's life. The next presentation makes a second one, which begins at
    // step 0.
    host.dismissSheet();
    host.press("Add a TV");
    EXPECT_TRUE(host.exists("Step 0"));
    EXPECT_EQ(made, 2);
}

// Turns on components, layout and styles together and compares the text exactly, so a change to
// the dump's format shows up here.
TEST_F(HostTest, DumpOptionsShowLayoutStylesAndComponents) {
    TestHost host(
        rt,
        VStack(
            leading, 14,
            {
                SectionLabel("Rules"),
                Button("Add rule", [] {}).buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)).help("Adds a rule"),
                Spacer(4),
                Button("Step 2", [] {}).accessibilitySelected(),
            })
            .padding(12));
    const std::string dumped = host.dump({.components = true, .layout = true, .styles = true});
    // Compares everything before the last button. That button's own line is checked separately
    // below for one detail.
    EXPECT_EQ(dumped.substr(0, dumped.find("  Button \"Step 2\"")),
              "VStack (leading, spacing 14) .padding(12)\n"
              "  <SectionLabel>\n"
              "    Text \"RULES\" {12 semibold rounded, secondary}\n"
              "  Button \"Add rule\" help \"Adds a rule\" {13 regular, BrandButtonStyle(primary)}\n"
              "    Text \"Add rule\" {14 semibold rounded, white} .padding(h 13, v 6) .background .opacity(1)\n"
              "  Spacer (min 4)\n");
    // A selected node says so once.
    const auto step = dumped.find("  Button \"Step 2\"");
    ASSERT_NE(step, std::string::npos);
    const std::string stepLine = dumped.substr(step, dumped.find('\n', step) - step);
    EXPECT_NE(stepLine.find(" (selected)"), std::string::npos) << stepLine;
    // The first and the last occurrence are at the same position, so there is exactly one.
    EXPECT_EQ(stepLine.find(" (selected)"), stepLine.rfind(" (selected)")) << stepLine;
}

// A button whose action changes what its page shows, has the page rebuilt at once (as bringing
// a window forward does), and then reads what it captured.
class Rebuilds final : public View {
  public:
    Environment<Model> model{this};
    std::vector<std::string>* seen = nullptr;
    // Supplied by the test, because the view cannot reach the host that has to settle.
    std::function<void()> rebuildNow;
    explicit Rebuilds(std::vector<std::string>* out, std::function<void()> rebuild)
        : seen(out), rebuildNow(std::move(rebuild)) {}
    Element body() const override {
        const int n = model->count.get();
        // The forty dots make the string longer than common in-object buffers, so its text lives
        // on the heap and goes away when the lambda holding it is destroyed.
        const std::string word = "captured " + std::to_string(n) + std::string(40, '.');
        // Odd and even counts give pages of different shape, so the button is replaced on a
        // rebuild and not updated. Its old action, still running, is then no longer the one on the
        // page.
        if (n % 2 == 1) return VStack({Text("odd"), Button("Go", [this, word] { run(word); })});
        return Button("Go", [this, word] { run(word); });
    }
    // Runs from inside the button's action. After rebuildNow() it still uses this and word, so the
    // view and the lambda that holds the string must both last until the action returns.
    void run(const std::string& word) const {
        model->count.set(model->count.get() + 1);
        rebuildNow();
        seen->push_back(word); // the action's own copy, after the rebuild replaced its button
    }
};

TEST_F(HostTest, AnActionThatRebuildsItsOwnViewStillHasWhatItCaptured) {
    std::vector<std::string> seen;
    TestHost* hostPtr = nullptr;
    // The callback needs a host that is still being constructed, so it captures the pointer
    // variable by reference and reads it when called. The next line fills it in before the first
    // press.
    TestHost host(rt, make<Rebuilds>(&seen, [&hostPtr] { hostPtr->settle(); }));
    hostPtr = &host;
    host.environmentObject(model);
    host.press("Go");
    // Presses the button of the odd page, a different one from before: it captured 1 and raises
    // the count to 2, which brings the even page back.
    host.press("Go");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].substr(0, 10), "captured 0");
    EXPECT_EQ(seen[1].substr(0, 10), "captured 1");
    EXPECT_TRUE(host.exists("odd") == false) << "the page shows the count of two";
}

} // namespace
