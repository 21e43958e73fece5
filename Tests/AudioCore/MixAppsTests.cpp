// Grouping process objects into apps, the playback history, tap plans and the three mixer
// transition decisions.
#include "AudioCore/MixApps.h"
#include "AudioCore/MixerTransitions.h"

#include <gtest/gtest.h>

using namespace audiocore;

namespace {

// An empty name falls back to the identifier, for the display name and the path alike: "com.x"
// gets "/Applications/com.x.app".
MixRunningApp app(std::int32_t pid, std::string id, std::string name = "") {
    return {pid, id, name.empty() ? id : name, "/Applications/" + (name.empty() ? id : name) + ".app"};
}

// A process whose own pid matches no running app can still join one through a pid in ancestors.
MixProcess proc(std::uint32_t object, std::int32_t pid, std::optional<std::string> bundle = std::nullopt,
                bool playing = false, std::vector<std::int32_t> ancestors = {}) {
    MixProcess p;
    p.objectID = object;
    p.pid = pid;
    p.bundleID = std::move(bundle);
    p.isPlaying = playing;
    p.ancestors = std::move(ancestors);
    return p;
}

std::vector<std::string> ids(const std::vector<MixApp>& apps) {
    std::vector<std::string> out;
    for (auto& a : apps) out.push_back(a.id);
    return out;
}

MixSettings levels(std::initializer_list<std::tuple<const char*, double, bool>> entries) {
    MixSettings m;
    for (auto& [id, v, muted] : entries) m.set(id, v, muted, id);
    return m;
}

} // namespace

// Ten process objects end in four rows, sorted by identifier. A process joins a running app by its
// own pid or through an ancestor's; otherwise a helper's own bundle can make a row. Being pid 50
// or descending from it excludes a process, whichever app it would have joined.
TEST(MixGrouping, HelpersJoinTheirResponsibleAppAndOwnProcessesNeverAppear) {
    const std::int32_t own = 50;
    std::vector<MixRunningApp> apps{app(300, "com.b.browser", "Browser"), app(200, "com.a.music", "Music"),
                                    app(own, "gg.varn.quendal", "Quendal")};
    std::vector<MixProcess> ps{
        proc(40, 777, "com.apple.WebKit.GPU", true, {300}),      // page renderer, browser responsible
        proc(12, 200, std::nullopt, false),                      // music's own object, bundle unreadable
        proc(13, 200, "com.a.music", true),                      // a second object of music
        proc(20, 901, "com.apple.WebKit.WebContent", false, {}), // renderer without a running owner
        proc(21, 902, "com.apple.coreaudiod", true),             // system process: no row
        proc(22, 903, std::nullopt, true),                       // no bundle, no owner: no row
        proc(23, 904, "com.other.Helper (Renderer)", false),     // "helper" in any case: own row
        proc(30, own, "gg.varn.quendal", true),                  // our own process
        proc(31, 905, "com.x.thing", true, {own}),               // descends from us
        proc(32, 906, "com.x.tool", true, {300, own}),           // responsible is another app, but we are an ancestor
    };
    auto out = groupMixProcesses(ps, apps, own);
    EXPECT_EQ(ids(out), (std::vector<std::string>{"com.a.music", "com.apple.WebKit.WebContent", "com.b.browser",
                                                  "com.other.Helper (Renderer)"}));
    // Both objects share pid 200. The first is silent and the second plays, and one playing object
    // is enough for the row.
    EXPECT_EQ(out[0].processIDs, (std::vector<std::uint32_t>{12, 13}));
    EXPECT_TRUE(out[0].isPlaying);
    EXPECT_EQ(out[0].name, "Music");
    // Without a running owner or a bundle URL the identifier stands in for the name.
    EXPECT_EQ(out[1].name, "com.apple.WebKit.WebContent");
    EXPECT_EQ(out[2].processIDs, (std::vector<std::uint32_t>{40}));
    EXPECT_TRUE(out[2].isPlaying);
    EXPECT_TRUE(out[2].hasPlayedAudio);
}

// A process without a running owner can make a row from its own bundle: the name is the bundle's
// folder name without .app, the identifier its bundle ID. The bundle under /System and the empty
// bundle ID give no row.
TEST(MixGrouping, UnownedAppsFromBundlesAndSystemBundlesDropped) {
    MixProcess inApps = proc(1, 10, "com.z.app");
    inApps.bundleURL = "/Applications/Zed Player.app";
    EXPECT_EQ(inApps.unownedApp()->name, "Zed Player");
    MixProcess system = proc(2, 11, "com.apple.Sound");
    system.bundleURL = "/System/Library/CoreServices/Sound.app";
    EXPECT_FALSE(system.unownedApp());
    EXPECT_FALSE(proc(3, 12, "").unownedApp());
    auto out = groupMixProcesses({system, inApps}, {}, 1);
    EXPECT_EQ(ids(out), (std::vector<std::string>{"com.z.app"}));
}

// Two of the apps share com.a and collapse into one row. The order is by identifier: sorted by
// name, Alpha would have come first.
TEST(MixGrouping, SilentRegularAppsAreListedAndSortedByIdentifier) {
    auto out = groupMixProcesses({}, {app(5, "com.z", "Alpha"), app(4, "com.a", "Zulu"), app(6, "com.a", "Dup")}, 1);
    ASSERT_EQ(ids(out), (std::vector<std::string>{"com.a", "com.z"}));
    EXPECT_EQ(out[0].name, "Zulu"); // the lower pid seeds the row
    EXPECT_TRUE(out[0].processIDs.empty());
    // No process objects, no playback and no level: nothing to tap.
    EXPECT_TRUE(MixTapPlan(MixSettings(), out).empty());
}

// The updates depend on each other. list() passes hasPlayedAudio as false, so a true in the result
// comes from playing now or from memory. The empty list makes the history forget the app, which
// then counts as new when it returns silent.
TEST(MixPlayback, HistoryRemembersUntilTheAppLeavesTheList) {
    MixPlaybackHistory h;
    auto list = [](bool playing) { return std::vector<MixApp>{MixApp("a", "A", std::nullopt, playing, {7}, false)}; };
    EXPECT_TRUE(h.update(list(true))[0].hasPlayedAudio);
    EXPECT_TRUE(h.update(list(false))[0].hasPlayedAudio);
    EXPECT_TRUE(h.update({}).empty());
    EXPECT_FALSE(h.update(list(false))[0].hasPlayedAudio);
}

// b is silent but has a level, a plays but has none, and c has neither and is left out. Apps and
// their process IDs come out sorted, {9, 3} as {3, 9}.
TEST(MixTapPlanTest, PlansAppsThatPlayedOrHaveALevel) {
    std::vector<MixApp> live{MixApp("b", "B", std::nullopt, false, {9, 3}, false),
                             MixApp("a", "A", std::nullopt, true, {5}, false),
                             MixApp("c", "C", std::nullopt, false, {4}, false)};
    auto mix = levels({{"b", 0.5, false}});
    MixTapPlan plan(mix, live);
    ASSERT_EQ(plan.apps.size(), 2u);
    EXPECT_EQ(plan.apps[0], (MixTapPlan::App{"a", {5}}));
    EXPECT_EQ(plan.apps[1], (MixTapPlan::App{"b", {3, 9}}));
    // Narrows the plan to apps with a level in the mix, which drops a.
    EXPECT_EQ(plan.adjusted(mix).apps, (std::vector<MixTapPlan::App>{{"b", {3, 9}}}));
}

TEST(MixerDecisions, UnprotectedWithoutFallback) {
    MixerRoute route;
    route.plan.apps = {{"a", {1, 2}}, {"b", {5}}};
    MixTapPlan next;
    next.apps = {{"a", {1, 2, 3}}, {"b", {5}}};
    MixSettings mix = levels({{"a", 0.5, false}, {"b", 0.5, false}});
    // Process 3 is new, so the route's {1, 2} falls short. The answer holds all of a's processes,
    // not just the new one.
    EXPECT_EQ(route.unprotected(next, {"a", "b"}, nullptr, mix).apps, (std::vector<MixTapPlan::App>{{"a", {1, 2, 3}}}));
    next.apps = {{"a", {1}}, {"b", {5}}};
    // A process that went away leaves no gap: {1} lies within {1, 2}.
    EXPECT_TRUE(route.unprotected(next, {"a", "b"}, nullptr, mix).empty());
    // b's tap failed: not routed.
    EXPECT_EQ(route.unprotected(next, {"a"}, nullptr, mix).apps, (std::vector<MixTapPlan::App>{{"b", {5}}}));
    EXPECT_TRUE(route.unprotected(MixTapPlan(), {}, nullptr, mix).empty());
}

// The route is empty, so the fallback's 0.4 decides alone. quiet at 0.3 would play too loud and
// muted should not be heard at all; loud at 0.5 merely plays too low, and free has no level to
// exceed.
TEST(MixerDecisions, UnprotectedUnderAFallbackOnlyWhenTheSharedLevelIsLouder) {
    MixerRoute route;
    MixerFallback fb;
    fb.sharedGain = 0.4f;
    MixTapPlan next;
    next.apps = {{"quiet", {1}}, {"loud", {2}}, {"muted", {3}}, {"free", {4}}};
    MixSettings mix = levels({{"quiet", 0.3, false}, {"loud", 0.5, false}, {"muted", 0.7, true}});
    auto out = route.unprotected(next, {}, &fb, mix);
    EXPECT_EQ(out.apps, (std::vector<MixTapPlan::App>{{"quiet", {1}}, {"muted", {3}}}));
}

// c is muted and goes to separate, so its stored 0.0 does not count towards the minimum. The rest
// are 0.8, 0.25 and d without a level, which makes 0.25 the shared one.
TEST(MixerDecisions, FallbackKeepsMutedApartAndPlaysTheRestAtTheQuietestLevel) {
    MixTapPlan plan;
    plan.apps = {{"a", {1}}, {"b", {2}}, {"c", {3}}, {"d", {4}}};
    MixerFallback f(plan, levels({{"a", 0.8, false}, {"b", 0.25, false}, {"c", 0.0, true}}));
    EXPECT_FLOAT_EQ(f.sharedGain, 0.25f);
    EXPECT_EQ(f.separate.apps, (std::vector<MixTapPlan::App>{{"c", {3}}}));
    // Leaves c and d, which have no level and so play at 1; the 0.3 of the muted b must not lower
    // them.
    MixerFallback allMuted(plan, levels({{"a", 1, true}, {"b", 0.3, true}}));
    EXPECT_FLOAT_EQ(allMuted.sharedGain, 1.0f);
    EXPECT_EQ(allMuted.separate.apps.size(), 2u);
}

TEST(MixerDecisions, HoldWindow) {
    using A = MixerHoldWindow::Action;
    MixerHoldWindow w{1'000'000'000};
    // The window runs from 1'000'000'000 to 2'500'000'000. At exactly its end it expires, and a
    // million earlier it still waits.
    const std::uint64_t end = w.started + 1'500'000'000;
    EXPECT_EQ(w.action(end, true, false), A::expire);
    EXPECT_EQ(w.action(end - 1'000'000, true, false), A::wait);
    EXPECT_EQ(w.action(end - 1'000'000, true, true), A::release);
    // A false second argument releases even after the end, where the window would otherwise
    // expire.
    EXPECT_EQ(w.action(end + 5, false, false), A::release);
}
