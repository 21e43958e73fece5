/*
 * Runs the recipe store against fake audio, windows and input surfaces, a recipes.json of its own,
 * a clock the tests advance and a count of change notifications. A test typically seeds recipes,
 * an active id and a baseline, performs an operation, then compares memory, file and count. The
 * baseline, read through applied(), is what live settings are compared with to find unsaved
 * changes. Operations that replace live settings share a guard: the save bar may refuse
 * beforehand, and it is told once when the outermost replacement ends. A refused or failed
 * operation must leave the recipes, the active id and the file as they were.
 */
#include "QuendalKit/Recipes/RecipeStore.h"

#include "../RecipeStoreHarness.h"

#include <gtest/gtest.h>

using namespace quendalkit;
using namespace testing_support;
using Strings = std::vector<std::string>;

namespace {

// Both values differ from what the fake surfaces start with, gain 1 and snap true, so a capture of
// live settings can be told from a copy of the stored parts.
const char* kDeskAudio = R"({"gain":6})";
const char* kDeskWindows = R"({"snap":false})";

PartMap deskParts() { return {{"audio", part(kDeskAudio)}, {"windows", part(kDeskWindows)}}; }

} // namespace

// ---------------------------------------------------------------- registry and capture

TEST(RecipeStoreRegistry, LaterSurfaceReplacesEarlierAndListsSortByTitle) {
    Harness h;
    // This has the key of the harness's audio surface but another title, so it must take that
    // surface's place instead of joining it.
    auto replacement = std::make_shared<FakeSurface>("audio", "Sound", part("{}"));
    h.store->registerSurface(replacement);
    h.store->registerSurface(std::make_shared<FakeSurface>("clipboard", "Clipboard"));

    // The three surfaces of the harness plus clipboard make four; the second audio surface adds no
    // entry.
    EXPECT_EQ(h.store->surfaces().size(), 4u);
    EXPECT_EQ(h.store->surfaces().at("audio"), replacement);
    EXPECT_EQ(h.store->surfaceKeys(), (PartKeys{"audio", "clipboard", "input", "windows"}));
    // Sorting by key would put audio first. By title it comes third, as "Sound" follows
    // "Clipboard" and "Keys and mouse".
    std::vector<RecipeStore::SurfaceEntry> expected{
        {"clipboard", "Clipboard"}, {"input", "Keys and mouse"}, {"audio", "Sound"}, {"windows", "Windows"}};
    EXPECT_EQ(h.store->surfaceList(), expected);
    EXPECT_EQ(h.store->title("audio"), "Sound");
    // A key without a surface gets a general title, so parts left by an absent surface can still
    // be named.
    EXPECT_EQ(h.store->title("display"), "Other settings");
}

// The second argument chooses between the full capture and the cheaper live one. Keys without a
// surface and surfaces that give no data are left out of the result instead of appearing with an
// empty part.
TEST(RecipeStoreCapture, SnapshotPicksTheCaptureAndSkipsWhatIsMissing) {
    Harness h;
    // Gives the live capture an answer of its own, gain 2, while a full capture still reports gain
    // 1. The results thus show which of the two was used.
    h.audio->liveOnly = part(R"({"gain":2})");
    h.windows->settings.reset(); // gives nothing
    std::vector<bool> capturingDuringCalls;
    for (auto& s : {h.audio, h.windows, h.input})
        s->onCall = [&](const char*) { capturingDuringCalls.push_back(h.store->isCapturing()); };

    PartKeys keys{"audio", "windows", "input", "display"};
    PartMap full = h.store->snapshot(keys, true);
    PartMap live = h.store->snapshot(keys, false);

    EXPECT_EQ(full, (PartMap{{"audio", part(R"({"gain":1})")}, {"input", part(R"({"rules":[]})")}}));
    EXPECT_EQ(live, (PartMap{{"audio", part(R"({"gain":2})")}, {"input", part(R"({"rules":[]})")}}));
    EXPECT_EQ(h.audio->fullCaptures, 1);
    EXPECT_EQ(h.audio->liveCaptures, 1);
    // Three surfaces asked in two snapshots make six calls. Windows is asked as well, although it
    // has nothing to give, and the capturing flag is on during each call.
    EXPECT_EQ(capturingDuringCalls, std::vector<bool>(6, true));
    EXPECT_FALSE(h.store->isCapturing());
    EXPECT_TRUE(h.store->snapshot({"display", "tv"}, true).empty());
}

// restore is the bare step of handing parts to surfaces. It goes on past a failure, returns the
// failed titles, and leaves the active recipe, the notice and the file to its caller.
TEST(RecipeStoreCapture, RestoreAppliesPartsAndChangesNothingElse) {
    Harness h;
    h.windows->refuses = true;
    h.store->setNotice("kept");
    auto failures =
        h.store->restore({{"zeta", part("1")}, {"windows", part("{}")}, {"audio", part("{}")}, {"beta", part("2")}});
    // Part-key order: audio, beta (unavailable), windows (refused), zeta (unavailable, listed once).
    EXPECT_EQ(failures, (Strings{"an unavailable section", "Windows"}));
    EXPECT_EQ(h.audio->settings, part("{}"));
    EXPECT_FALSE(h.store->activeID());
    EXPECT_EQ(h.store->notice(), "kept");
    EXPECT_FALSE(h.written());
    EXPECT_EQ(h.changes, 0);
}

// ---------------------------------------------------------------- apply

// "Applied “Couch”" tells of the active recipe: it goes when another recipe becomes active (made
// from the settings in use, saved as new) or none is; a line that is not an apply's stays.
TEST(RecipeStoreApply, TheAppliedLineGoesWhenAnotherRecipeBecomesActive) {
    Harness h;
    Recipe couch = recipeNamed("Couch", deskParts());
    h.seed({couch});
    ASSERT_TRUE(h.store->apply(couch.id).empty());
    ASSERT_EQ(h.store->notice(), "Applied “Couch”");
    // The live settings still equal the recipe's parts here. What counts is that the active recipe
    // is the same afterwards, so the line about it remains true.
    h.store->save(couch.id);
    EXPECT_EQ(h.store->notice(), "Applied “Couch”") << "saving into the active recipe keeps it true";

    auto made = h.store->create("Desk", "desktopcomputer", {"audio"});
    ASSERT_TRUE(made);
    ASSERT_EQ(h.store->activeID(), made->id);
    EXPECT_EQ(h.store->notice(), std::nullopt) << "a new recipe is active";

    ASSERT_TRUE(h.store->apply(couch.id).empty());
    ASSERT_EQ(h.store->notice(), "Applied “Couch”");
    auto copy = h.store->saveAsNew(couch.id, "Couch 2");
    ASSERT_TRUE(copy);
    EXPECT_EQ(h.store->notice(), std::nullopt) << "saved as new";

    // Couch is applied again first, because saving as new made the copy active and took the line
    // away.
    ASSERT_TRUE(h.store->apply(couch.id).empty());
    ASSERT_TRUE(h.store->deleteRecipe(couch.id));
    EXPECT_EQ(h.store->notice(), std::nullopt) << "no recipe is active";

    // This line was not written by an apply, so making another recipe active must not remove it.
    h.store->setNotice("kept");
    ASSERT_TRUE(h.store->create("Den", "sofa", {"audio"}));
    EXPECT_EQ(h.store->notice(), "kept");
}

// Follows one apply through in order: parts to the surfaces, a fresh capture as the baseline, the
// apply hook, the file, then onChange. The recipe on disk stays as seeded, even though audio
// reports something other than what it was given; only the baseline takes up that report.
TEST(RecipeStoreApply, AppliesEachPartMakesItActiveAndSavesTheFile) {
    Harness h;
    Recipe desk = recipeNamed("Desk", deskParts());
    h.seed({desk});
    // The audio surface adjusts what it is given: the baseline must hold its own report.
    h.audio->adjust = [](const Data& d) { return part(d.bytes.substr(0, d.bytes.size() - 1) + R"(,"v":2})"); };
    std::vector<std::string> order;
    // The hook sees the new active id in memory, while hadActive tells of the time before the
    // apply. The file still names no active recipe at this point, so a hook must not rely on
    // reading it.
    h.store->onApplyRecipe = [&](const Recipe& r, bool automatic, bool hadActive) {
        order.push_back("applyHook");
        EXPECT_EQ(r.id, desk.id);
        EXPECT_FALSE(automatic);
        EXPECT_FALSE(hadActive);
        EXPECT_EQ(h.store->activeID(), desk.id);
        EXPECT_FALSE(h.onDisk().activeID) << "told before the file is written";
    };
    h.store->onChange = [&] {
        order.push_back("change");
        EXPECT_EQ(h.onDisk().activeID, desk.id) << "told after the file is written";
    };

    EXPECT_TRUE(h.store->apply(desk.id).empty());

    EXPECT_EQ(h.audio->appliedParts, std::vector<Data>{part(kDeskAudio)});
    EXPECT_EQ(h.windows->settings, part(kDeskWindows));
    // The recipe has no input part, so that surface must not be called at all.
    EXPECT_TRUE(h.input->appliedParts.empty());
    EXPECT_EQ(h.store->activeID(), desk.id);
    EXPECT_EQ(h.store->active()->name, "Desk");
    PartMap baseline{{"audio", part(R"({"gain":6,"v":2})")}, {"windows", part(kDeskWindows)}};
    EXPECT_EQ(h.store->activeBaseline(), baseline);
    EXPECT_EQ(h.store->applied(), baseline);
    EXPECT_EQ(h.store->notice(), "Applied “Desk”");
    EXPECT_EQ(order, (Strings{"applyHook", "change"}));

    auto disk = h.onDisk();
    EXPECT_EQ(disk.formatVersion, 2);
    EXPECT_EQ(disk.activeID, desk.id);
    EXPECT_EQ(disk.appliedSections, baseline);
    EXPECT_EQ(disk.recipes, std::vector<Recipe>{desk});
}

// The returned failures are the same for manual and automatic applies, but the notice differs. An
// automatic apply that fully succeeds shows nothing and even clears an earlier line; one with
// failures names them as a manual one does.
TEST(RecipeStoreApply, NoticeAndFailuresFollowTheOutcome) {
    struct Case {
        const char* name;
        bool automatic;
        bool windowsRefuses;
        // These are added to Desk's parts. Both lack a surface, yet "an unavailable section"
        // appears once, at the place of the first of them in key order: beta comes before windows,
        // so it is listed before "Windows".
        PartMap extra; // parts without a surface
        std::optional<std::string> earlierNotice;
        Strings failures;
        std::optional<std::string> notice;
    } cases[] = {
        {"manual, all applied", false, false, {}, std::nullopt, {}, "Applied “Desk”"},
        {"automatic, all applied, clears an earlier notice", true, false, {}, "Applied “Old”", {}, std::nullopt},
        {"manual with failures: long form in part-key order, unavailable once",
         false,
         true,
         {{"zeta", part("1")}, {"beta", part("2")}},
         std::nullopt,
         {"an unavailable section", "Windows"},
         "Applied “Desk”, except an unavailable section, Windows"},
        {"automatic with failures still names them",
         true,
         true,
         {},
         std::nullopt,
         {"Windows"},
         "Applied “Desk”, except Windows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        PartMap sections = deskParts();
        sections.insert(c.extra.begin(), c.extra.end());
        Recipe desk = recipeNamed("Desk", sections);
        h.seed({desk});
        h.windows->refuses = c.windowsRefuses;
        if (c.earlierNotice) h.store->setNotice(*c.earlierNotice);
        // Starts as the opposite of the expected value, so the check also fails if the hook is not
        // called.
        bool automaticSeen = !c.automatic;
        h.store->onApplyRecipe = [&](const Recipe&, bool automatic, bool) { automaticSeen = automatic; };

        EXPECT_EQ(h.store->apply(desk.id, c.automatic), c.failures);
        EXPECT_EQ(h.store->notice(), c.notice);
        EXPECT_EQ(automaticSeen, c.automatic);
        EXPECT_EQ(h.store->activeID(), desk.id);
        // Only keys with a surface that gave data are in the baseline.
        EXPECT_EQ(keysOf(h.store->applied()), (PartKeys{"audio", "windows"}));
    }
}

// A caller may hold an outdated copy of a recipe. Passing the whole value uses only its id, and
// the name and parts come from the store.
TEST(RecipeStoreApply, BothFormsLookTheStoredRecipeUp) {
    Harness h;
    Recipe desk = recipeNamed("Desk", deskParts());
    Recipe other = recipeNamed("Sofa", {});
    h.seed({desk, other});

    // Same id, but another name and an input part that Desk does not have, so use of the given
    // value would show in the notice or on the input surface.
    Recipe stale = desk;
    stale.name = "Renamed elsewhere";
    stale.sections = {{"input", part("{}")}};
    EXPECT_EQ(h.store->recipe(stale)->name, "Desk");
    EXPECT_EQ(h.store->recipe(desk.id), desk);
    EXPECT_FALSE(h.store->recipe(UUID::random()));

    EXPECT_TRUE(h.store->apply(stale, false).empty());
    EXPECT_EQ(h.store->notice(), "Applied “Desk”");
    EXPECT_TRUE(h.input->appliedParts.empty()) << "the stored parts are applied, not the given value's";

    bool hadActive = false;
    h.store->onApplyRecipe = [&](const Recipe&, bool, bool had) { hadActive = had; };
    h.store->apply(desk.id);
    EXPECT_TRUE(hadActive) << "applying the same recipe twice";
    // Applying the active recipe again is not skipped: its audio part is handed over a second
    // time, which puts back live settings edited in between.
    EXPECT_EQ(h.audio->appliedParts.size(), 2u);
}

// An unknown id returns an empty list, just as a full success does. Callers that need the
// difference must look the recipe up first.
TEST(RecipeStoreApply, UnknownIdDoesNothing) {
    Harness h;
    h.store->setNotice("kept");
    bool asked = false;
    // Records the question and would allow the replacement. It must not be reached, as the recipe
    // is looked up before the save bar is asked.
    h.store->beforeReplacingSettings = [&] { return asked = true; };
    EXPECT_TRUE(h.store->apply(UUID::random()).empty());
    EXPECT_FALSE(asked);
    EXPECT_EQ(h.store->notice(), "kept");
    EXPECT_FALSE(h.written());
    EXPECT_EQ(h.changes, 0);
}

// The save bar's refusal comes back as a single message in the failure list. It is not put into
// the notice, which keeps its earlier text, and both apply and putBack stop before a surface is
// called.
TEST(RecipeStoreApply, RefusedByTheSaveBarChangesNothing) {
    Harness h;
    Recipe desk = recipeNamed("Desk", deskParts());
    Recipe sofa = recipeNamed("Sofa", {{"audio", part("{}")}});
    h.seed({desk, sofa}, desk.id, {{"audio", part("baseline")}});
    std::string before = h.bytes();
    h.store->setNotice("earlier");
    h.store->beforeReplacingSettings = [] { return false; };
    int after = 0;
    h.store->afterReplacingSettings = [&] { ++after; };

    EXPECT_EQ(h.store->apply(sofa.id), Strings{"Could not save the current recipe."});
    EXPECT_EQ(h.store->putBack(desk.id), Strings{"Could not save the current recipe."});
    EXPECT_EQ(h.store->activeID(), desk.id);
    EXPECT_EQ(h.store->applied(), (PartMap{{"audio", part("baseline")}}));
    EXPECT_EQ(h.store->notice(), "earlier");
    EXPECT_TRUE(h.audio->appliedParts.empty());
    // The end of a replacement is told only if it began, so a refused one must not call the after
    // hook.
    EXPECT_EQ(after, 0);
    EXPECT_EQ(h.bytes(), before);
    EXPECT_EQ(h.changes, 0);
}

// The outermost replacement owns the two callbacks. The apply and putBack inside it run directly
// and rely on the answer already given; otherwise the save bar would be asked in the middle of a
// replacement.
TEST(RecipeStoreGuard, NestedReplacementAsksOnceAndTellsOnce) {
    Harness h;
    Recipe desk = recipeNamed("Desk", deskParts());
    h.seed({desk});
    int before = 0, after = 0;
    std::vector<bool> replacingDuringApply;
    h.audio->onCall = [&](const char* call) {
        // Captures come through this callback too, so the name is checked and just the two applies
        // are counted.
        if (std::string(call) == "apply") replacingDuringApply.push_back(h.store->isReplacingSettings());
    };
    h.store->beforeReplacingSettings = [&] { return ++before > 0; };
    h.store->afterReplacingSettings = [&] {
        ++after;
        // The flag is cleared before the callback, so code called from here can start a
        // replacement of its own.
        EXPECT_FALSE(h.store->isReplacingSettings());
    };

    bool ran = h.store->replaceLiveSettings([&] {
        EXPECT_TRUE(h.store->isReplacingSettings());
        h.store->apply(desk.id);
        h.store->putBack(desk.id);
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(replacingDuringApply, (std::vector<bool>{true, true}));

    h.store->apply(desk.id); // on its own: asks and tells again
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 2);
}

// An exception leaves replaceLiveSettings unchanged, but the flag is reset and the save bar is
// told first. A flag left on would make later replacements look nested, and they would no longer
// ask.
TEST(RecipeStoreGuard, FailingWorkResetsTheFlagAndPassesTheError) {
    Harness h;
    int after = 0;
    h.store->afterReplacingSettings = [&] { ++after; };
    EXPECT_THROW(h.store->replaceLiveSettings([] { throw std::runtime_error("restore failed"); }), std::runtime_error);
    EXPECT_FALSE(h.store->isReplacingSettings());
    EXPECT_EQ(after, 1);

    bool ran = false;
    h.store->beforeReplacingSettings = [] { return false; };
    // A refusal returns false without running the work. The after count stays at 1 from the
    // throwing call.
    EXPECT_FALSE(h.store->replaceLiveSettings([&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(after, 1);
}

// ---------------------------------------------------------------- writes that fail or may not happen

TEST(RecipeStoreWrites, FailedStrictWriteLeavesTheFileAndPublishesNothing) {
    // One row per strict operation, which prepares the new state, writes it and publishes it only
    // when the write has succeeded. The lambdas reduce their different results to success or
    // failure.
    struct Op {
        const char* name;
        std::function<bool(RecipeStore&, const Recipe& desk)> run; // true when the operation reported success
    } ops[] = {
        {"saveSections",
         [](RecipeStore& s, const Recipe&) {
             return s.saveSections({{"audio", part("new")}}, {{"audio", part("new")}}, false);
         }},
        {"save", [](RecipeStore& s, const Recipe& desk) { return s.save(desk.id, std::vector<DeviceSignature>{}); }},
        {"saveAsNew", [](RecipeStore& s, const Recipe& desk) { return s.saveAsNew(desk.id, "Desk 2").has_value(); }},
    };
    for (const auto& op : ops) {
        // The steps of a file write, each made to fail in turn. A failure as late as the rename
        // must still leave the old bytes and no temporary file.
        for (const char* step : {"mkdir", "open", "write", "fsync", "rename"}) {
            SCOPED_TRACE(std::string(op.name) + " failing at " + step);
            Harness h;
            Recipe desk = recipeNamed("Desk", deskParts());
            h.seed({desk}, desk.id, deskParts());
            // save and saveAsNew capture the live settings. With gain 9 against the stored 6, save
            // has changed parts and so reports true when it finally succeeds.
            h.audio->settings = part(R"({"gain":9})"); // live settings differ from the recipe
            std::string before = h.bytes();
            int published = 0;
            // Counts what list and active-id observers hear. The zero expected below also shows
            // that subscribing does not itself call back.
            auto s1 = h.store->subscribeRecipes([&](const auto&) { ++published; });
            auto s2 = h.store->subscribeActiveID([&](const auto&) { ++published; });
            {
                FaultAt fault(step);
                EXPECT_FALSE(op.run(*h.store, desk));
            }
            EXPECT_EQ(h.bytes(), before);
            EXPECT_EQ(h.dir.names(), std::set<std::string>{"recipes.json"}) << "no temporary file left";
            EXPECT_EQ(published, 0);
            EXPECT_EQ(h.changes, 0);
            EXPECT_EQ(h.store->recipes(), std::vector<Recipe>{desk});
            EXPECT_EQ(h.store->activeID(), desk.id);
            EXPECT_EQ(h.store->applied(), deskParts());

            // The same operation on the same store succeeds afterwards, so the failure has left
            // nothing behind that blocks it.
            EXPECT_TRUE(op.run(*h.store, desk)) << "succeeds once the file can be written";
            EXPECT_NE(h.bytes(), before);
            EXPECT_EQ(h.changes, 1);
        }
    }
}

// If the refused name stayed in memory, the next successful write would carry it to disk along
// with its own change. The rename is therefore undone in full, and the later setAutoApply stores
// the old name.
TEST(RecipeStoreWrites, AListEditThatCouldNotBeWrittenDoesNotRideOnTheNextWrite) {
    Harness h;
    Recipe desk = recipeNamed("Desk", deskParts());
    h.seed({desk});
    std::string before = h.bytes();
    {
        FaultAt fault("rename");
        EXPECT_FALSE(h.store->rename(desk.id, "Study"));
    }
    EXPECT_EQ(h.bytes(), before);
    EXPECT_EQ(h.store->recipe(desk.id)->name, "Desk");

    EXPECT_TRUE(h.store->setAutoApply(desk.id, true));
    auto disk = h.onDisk();
    EXPECT_EQ(disk.recipes.at(0).name, "Desk");
    EXPECT_TRUE(disk.recipes.at(0).autoApply);

    // A switch is no plain write: one that cannot be written does not happen.
    {
        FaultAt fault("rename");
        // The refusal comes back as a failure message, and afterwards neither the store nor the
        // file names an active recipe.
        EXPECT_EQ(h.store->apply(desk.id), RecipeStore::Failures{std::string(RecipeStore::kRefusedToReplace)});
    }
    EXPECT_FALSE(h.store->activeID());
    EXPECT_FALSE(h.onDisk().activeID);
}

// Three kinds of file must not be overwritten: one in a newer format, an old one whose migration
// could not be completed, and an unreadable one that could not be moved aside. The store then
// works in memory, but operations that promise a saved result report failure.
TEST(RecipeStoreWrites, BlockedFileIsNeverWritten) {
    struct Case {
        const char* name;
        std::string bytes;
        // The step that fails while the file is read. It is empty where the content alone is
        // enough to block writing.
        std::function<bool(std::string_view)> faultDuringLoad;
        RecipeLoadOutcome::Kind kind;
    } cases[] = {
        {"newer format", fixture("recipes/newer-v3.json"), {}, RecipeLoadOutcome::Kind::newerFormat},
        {"migration blocked", fixture("recipes/v1-no-version.json"), [](std::string_view s) { return s == "open"; },
         RecipeLoadOutcome::Kind::migrationBlocked},
        {"unreadable and not movable", "{broken", [](std::string_view s) { return s == "rename" || s == "link"; },
         RecipeLoadOutcome::Kind::unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.dir.write("recipes.json", c.bytes);
        {
            // An optional lets the fault exist just for rows that need one. It ends with this
            // block, so later operations are held back by the load outcome and not by a failing
            // step.
            std::optional<FaultAt> fault;
            if (c.faultDuringLoad) fault.emplace(c.faultDuringLoad);
            h.open();
        }
        ASSERT_EQ(h.store->loadOutcome().kind, c.kind);
        // Taken after loading, so files that loading itself may leave are part of the comparison
        // and only later additions would fail it.
        auto names = h.dir.names();

        // The store keeps working in memory.
        Recipe made = *h.store->create("Desk", "house", {"audio", "windows"});
        EXPECT_EQ(h.store->activeID(), made.id);
        Recipe sofa = *h.store->create("Sofa", "sofa", {"audio"});
        // The recipe was created while gain was 1. Moving the live value to 3 gives the apply
        // something to put back.
        h.audio->settings = part(R"({"gain":3})");
        EXPECT_TRUE(h.store->apply(made.id).empty());
        EXPECT_EQ(h.store->activeID(), made.id);
        EXPECT_EQ(h.audio->settings, part(R"({"gain":1})")) << "the live settings change";
        h.store->rename(made.id, "Desk at home", "house.fill");
        EXPECT_EQ(h.store->recipe(made.id)->name, "Desk at home");
        h.store->setAutoApply(made.id, true);
        h.store->setDevices(made.id, {});
        h.store->move({0}, 2);
        h.store->putBack(made.id);
        h.store->setInputSource(made.id, "com.example.keylayout.German", "German");
        // The input source is an exception among the edits: while the file is blocked it is not
        // changed even in memory, whereas the name above was.
        EXPECT_FALSE(h.store->recipe(made.id)->inputSourceID) << "left as it was";

        // Every strict write fails.
        EXPECT_FALSE(h.store->saveSections({{"audio", part("x")}}, {}, false));
        EXPECT_FALSE(h.store->save(made.id));
        EXPECT_FALSE(h.store->saveAsNew(made.id, "Copy"));
        // Deleting works on the list in memory. The checks that follow make sure that it does not
        // touch the file either.
        h.store->deleteRecipe(sofa.id);

        EXPECT_EQ(h.bytes(), c.bytes);
        EXPECT_EQ(h.dir.names(), names);
    }
}

// ---------------------------------------------------------------- creating

TEST(RecipeStoreCreate, CapturesAppendsAndMakesActive) {
    // Creating captures the live settings instead of replacing them. The save bar is told before
    // and after, since the active recipe changes, but its answer cannot stop the creation.
    Harness h;
    Recipe earlier = recipeNamed("Earlier", {});
    h.seed({earlier});
    std::vector<std::string> order;
    h.store->beforeReplacingSettings = [&] {
        order.push_back("before");
        return false; // not consulted
    };
    h.store->afterReplacingSettings = [&] { order.push_back("after"); };
    h.store->onChange = [&] { order.push_back("change"); };
    h.audio->onCall = [&](const char*) { order.push_back("capture"); };
    h.advance(12.5);

    // The display key has no surface, so the recipe ends up with audio only. The last argument
    // switches autoApply on.
    Recipe desk = *h.store->create("Desk", "house", {"audio", "display"}, {}, true);
    EXPECT_EQ(order, (Strings{"before", "capture", "change", "after"}));
    EXPECT_EQ(desk.sections, (PartMap{{"audio", part(R"({"gain":1})")}}));
    // The clock's starting 1000 plus 12.5; fractions of a second are kept.
    EXPECT_EQ(desk.createdAt.seconds, 1012.5);
    EXPECT_EQ(desk.updatedAt, desk.createdAt);
    EXPECT_TRUE(desk.autoApply);
    EXPECT_EQ(desk.symbol, "house");
    EXPECT_EQ(h.store->recipes().back(), desk);
    EXPECT_EQ(h.store->activeID(), desk.id);
    EXPECT_EQ(h.store->applied(), desk.sections);
    EXPECT_EQ(h.onDisk().recipes, (std::vector<Recipe>{earlier, desk}));

    // No keys at all is allowed: the recipe has no parts, becomes active, and takes the earlier
    // baseline away.
    Recipe bare = *h.store->create("Bare", "fork.knife", {});
    EXPECT_TRUE(bare.sections.empty());
    EXPECT_EQ(h.store->activeID(), bare.id);
    EXPECT_TRUE(h.store->applied().empty());
}

TEST(RecipeStoreCreate, InsideAReplacementTellsNeitherCallback) {
    Harness h;
    int before = 0, after = 0;
    h.store->beforeReplacingSettings = [&] { return ++before > 0; };
    h.store->afterReplacingSettings = [&] { ++after; };
    h.store->replaceLiveSettings([&] { h.store->create("Starter", "house", {"audio"}); });
    // Both calls belong to the outer replacement. With a pair from create as well, the counts
    // would be 2.
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
}

// ---------------------------------------------------------------- saving

TEST(RecipeStoreSave, RecapturesAsTheTableSays) {
    // These two values are what the rows are built from: the stored gain is 6, and a live gain of
    // 9 counts as an edit.
    const Data stored = part(kDeskAudio);
    const Data live = part(R"({"gain":9})");
    // The result says whether the parts changed, not whether a write took place: rows with equal
    // parts return false and are still written. A save captures the recipe's keys and the extra
    // ones anew, so a part whose surface is gone drops out and stays readable only in the other
    // version.
    struct Case {
        const char* name;
        bool active;
        std::optional<Data> liveAudio; // absent: the live settings equal the stored part
        PartMap extraStored;           // parts the recipe holds beside audio
        PartKeys including;
        std::optional<std::vector<DeviceSignature>> devices;
        // Expected from save. False here means equal parts; an unknown id and a failed write give
        // false as well.
        bool result;
        PartMap sections; // the recipe's parts afterwards
        bool previousTaken;
    } cases[] = {
        {"capture equals the stored parts",
         true,
         std::nullopt,
         {},
         {},
         std::nullopt,
         false,
         {{"audio", stored}},
         false},
        {"equal parts, new gear is written all the same",
         true,
         std::nullopt,
         {},
         {},
         std::vector<DeviceSignature>{DeviceSignature::make(DeviceSignature::Kind::display, "D1", "Studio Display")},
         false,
         {{"audio", stored}},
         false},
        {"changed live settings", true, live, {}, {}, std::nullopt, true, {{"audio", live}}, true},
        {"a part without a surface is dropped",
         true,
         std::nullopt,
         {{"legacy", part("[1]")}},
         {},
         std::nullopt,
         true,
         {{"audio", stored}},
         true},
        {"extra keys join the recipe",
         true,
         std::nullopt,
         {},
         {"input"},
         std::nullopt,
         true,
         {{"audio", stored}, {"input", part(R"({"rules":[]})")}},
         true},
        {"a recipe that is not active", false, live, {}, {}, std::nullopt, true, {{"audio", live}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        PartMap sections{{"audio", stored}};
        sections.insert(c.extraStored.begin(), c.extraStored.end());
        Recipe desk = recipeNamed("Desk", sections, 300);
        Recipe other = recipeNamed("Other", {});
        PartMap baseline{{"audio", part("baseline")}};
        h.seed({desk, other}, c.active ? desk.id : other.id, baseline);
        // Without a value in the row, the live audio is set to the stored part, as the fake's own
        // starting gain of 1 would count as an edit.
        h.audio->settings = c.liveAudio.value_or(stored);

        EXPECT_EQ(h.store->save(desk.id, c.devices, c.including), c.result);
        Recipe after = *h.store->recipe(desk.id);
        EXPECT_EQ(after.sections, c.sections);
        EXPECT_EQ(after.previous.has_value(), c.previousTaken);
        if (c.previousTaken) {
            EXPECT_EQ(after.previous->sections, sections) << "the old parts stay readable";
            EXPECT_EQ(after.previous->savedAt.seconds, 300);
            // The recipe's new date and the time its old parts were replaced are one and the same
            // moment.
            EXPECT_EQ(after.previous->replacedAt.seconds, h.now());
            EXPECT_FALSE(after.previous->isNewer);
            EXPECT_EQ(after.updatedAt.seconds, h.now());
        } else {
            EXPECT_EQ(after.updatedAt.seconds, 300);
        }
        EXPECT_EQ(after.devices, c.devices.value_or(std::vector<DeviceSignature>{}));
        // For the active recipe the captured parts become the baseline, even when they equal the
        // stored ones. Saving into another recipe must leave the baseline of the active one alone.
        EXPECT_EQ(h.store->applied(), c.active ? c.sections : baseline);
        auto disk = h.onDisk();
        EXPECT_EQ(disk.recipes.at(0), after);
        EXPECT_EQ(disk.appliedSections, h.store->applied());
        // One change is told in each row, also where save returned false.
        EXPECT_EQ(h.changes, 1);
    }
    Harness h;
    EXPECT_FALSE(h.store->save(UUID::random()));
    EXPECT_FALSE(h.written());
}

// The save bar's way of writing: the caller gives the recipe's new parts and the new baseline
// separately. The last argument keeps the existing other version, so that a series of small writes
// can be undone to the state before the first.
TEST(RecipeStoreSaveSections, WritesIntoTheActiveRecipeAsTheTableSays) {
    Harness h;
    Recipe desk = recipeNamed("Desk", deskParts(), 300);
    h.seed({desk}, desk.id, deskParts());

    // First write of a series: the old parts become the other version.
    h.advance(10);
    PartMap first{{"audio", part("a1")}, {"windows", part(kDeskWindows)}};
    ASSERT_TRUE(h.store->saveSections(first, {{"audio", part("live-a1")}}, false));
    // The pointer is taken again after each write, because a write may replace the list it points
    // into.
    const Recipe* r = &*h.store->recipes().begin();
    EXPECT_EQ(r->sections, first);
    EXPECT_EQ(r->previous, (RecipeVersion{deskParts(), Date{300}, Date{1010}, false}));
    EXPECT_EQ(r->updatedAt.seconds, 1010);
    EXPECT_EQ(h.store->applied(), (PartMap{{"audio", part("live-a1")}})) << "the baseline is the one given";
    EXPECT_EQ(h.onDisk().recipes.at(0), *r);
    EXPECT_EQ(h.onDisk().appliedSections, h.store->applied());

    // Second write, keeping the previous: the other version is still from before the first.
    h.advance(10);
    PartMap second{{"audio", part("a2")}};
    // With true, the parts of the first write are not kept anywhere. The other version still holds
    // Desk's seeded parts, but the date moves on to 1020.
    ASSERT_TRUE(h.store->saveSections(second, second, true));
    r = &h.store->recipes().front();
    EXPECT_EQ(r->sections, second);
    EXPECT_EQ(r->previous->sections, deskParts());
    EXPECT_EQ(r->updatedAt.seconds, 1020);

    // A write of equal parts leaves the versions and the date alone.
    h.advance(10);
    // The parts are equal, so the date stays 1020 although the clock is at 1030. The baseline is
    // still replaced by the empty one given.
    ASSERT_TRUE(h.store->saveSections(second, {}, false));
    r = &h.store->recipes().front();
    EXPECT_EQ(r->previous->sections, deskParts());
    EXPECT_EQ(r->updatedAt.seconds, 1020);
    EXPECT_TRUE(h.store->applied().empty());

    // Without keeping: the parts of the second write become the other version.
    ASSERT_TRUE(h.store->saveSections(first, first, false));
    EXPECT_EQ(h.store->recipes().front().previous->sections, second);
    // Four successful writes, four changes; the one with equal parts is included.
    EXPECT_EQ(h.changes, 4);

    // No active recipe: false, nothing written.
    h.store->deleteRecipe(desk.id);
    // Read after the deletion, which writes the file itself, so the comparison concerns the
    // refused saveSections alone.
    std::string before = h.bytes();
    EXPECT_FALSE(h.store->saveSections(first, first, false));
    EXPECT_EQ(h.bytes(), before);
}

// Covers the three meanings of the first argument: a known source, none at all, and an id that
// names no recipe. A copy takes its looks and gear from the source but its parts from the live
// settings, so unsaved edits end up in the copy.
TEST(RecipeStoreSaveAsNew, PlacesAndFillsTheCopyAsTheTableSays) {
    auto mic = DeviceSignature::make(DeviceSignature::Kind::audioInput, "USB-MIC", "Desk Mic");
    auto screen = DeviceSignature::make(DeviceSignature::Kind::display, "D1", "Studio Display");
    Harness h;
    Recipe a = recipeNamed("A", {{"audio", part(kDeskAudio)}}, 100);
    // The source has a microphone and the call below passes a screen. With a source, the passed
    // gear is ignored.
    a.devices = {mic};
    a.symbol = "music.note";
    a.inputSourceID = "com.example.German";
    a.inputSourceName = "German";
    Recipe b = recipeNamed("B", {}, 200);
    h.seed({a, b}, a.id, {{"audio", part(kDeskAudio)}});

    // With a source: right after it, the source's symbol, gear and input source; the
    // source's keys together with the extra ones, captured live.
    auto copy = h.store->saveAsNew(a.id, "A copy", {"windows"}, {screen});
    ASSERT_TRUE(copy);
    // Position 1 lies between A and B, directly after the source and not at the end.
    EXPECT_EQ(h.store->recipes().at(1), *copy);
    EXPECT_EQ(copy->symbol, "music.note");
    EXPECT_EQ(copy->devices, std::vector<DeviceSignature>{mic});
    EXPECT_EQ(copy->inputSourceID, "com.example.German");
    EXPECT_EQ(copy->inputSourceName, "German");
    EXPECT_FALSE(copy->autoApply);
    EXPECT_FALSE(copy->previous);
    // Live gain 1, not the 6 stored in A: the source decides which keys are captured, not their
    // values.
    PartMap captured{{"audio", part(R"({"gain":1})")}, {"windows", part(R"({"snap":true})")}};
    EXPECT_EQ(copy->sections, captured);
    EXPECT_EQ(copy->createdAt.seconds, 1000);
    EXPECT_EQ(copy->updatedAt, copy->createdAt);
    EXPECT_EQ(h.store->activeID(), copy->id);
    EXPECT_EQ(h.store->applied(), captured);
    EXPECT_EQ(h.store->recipe(a.id), a) << "the source stays as stored";
    auto disk = h.onDisk();
    EXPECT_EQ(disk.activeID, copy->id);
    EXPECT_EQ(disk.recipes.size(), 3u);

    // Without a source: at the end, "fork.knife", the given gear.
    auto fresh = h.store->saveAsNew(std::nullopt, "Fresh", {"input"}, {screen});
    ASSERT_TRUE(fresh);
    EXPECT_EQ(h.store->recipes().back(), *fresh);
    EXPECT_EQ(fresh->symbol, "fork.knife");
    EXPECT_EQ(fresh->devices, std::vector<DeviceSignature>{screen});
    EXPECT_EQ(fresh->sections, (PartMap{{"input", part(R"({"rules":[]})")}}));
    EXPECT_FALSE(fresh->inputSourceID);

    // A source that names no recipe: absent, nothing written.
    std::string before = h.bytes();
    EXPECT_FALSE(h.store->saveAsNew(UUID::random(), "Nobody"));
    EXPECT_EQ(h.bytes(), before);
    // A, its copy, B and Fresh; the refused call added none.
    EXPECT_EQ(h.store->recipes().size(), 4u);
}

// Edits may already have been written into the source when the user chooses to save as new.
// Passing the recipe as it was before them puts its parts, other version and date back, in the
// same operation that creates the copy.
TEST(RecipeStoreSaveAsNew, RestoringTheOriginalTakesTheEditsBackOutOfTheSource) {
    Harness h;
    Recipe a = recipeNamed("A", {{"audio", part(kDeskAudio)}}, 100);
    h.seed({a}, a.id, a.sections);
    Recipe original = a;

    // The save bar has already written an edit into A.
    h.advance(5);
    h.audio->settings = part(R"({"gain":9})");
    ASSERT_TRUE(h.store->saveSections({{"audio", part(R"({"gain":9})")}}, {{"audio", part(R"({"gain":9})")}}, false));
    ASSERT_TRUE(h.store->recipe(a.id)->previous);

    Recipe unrelated = recipeNamed("Elsewhere", {{"audio", part("nothing")}});
    unrelated.id = UUID::random();
    // The last argument has another id than the source, so it is ignored. Using it would write a
    // different recipe's parts into A.
    auto ignored = h.store->saveAsNew(a.id, "Copy 1", {}, {}, unrelated);
    ASSERT_TRUE(ignored);
    EXPECT_EQ(h.store->recipe(a.id)->sections.at("audio"), part(R"({"gain":9})"))
        << "another recipe's state is ignored";

    // Copy 1 is active by now, but the source is found by its id. The live gain is still 9, so the
    // edit goes into the new copy while A returns to 6.
    auto copy = h.store->saveAsNew(a.id, "Copy 2", {}, {}, original);
    ASSERT_TRUE(copy);
    Recipe restored = *h.store->recipe(a.id);
    EXPECT_EQ(restored.sections, original.sections);
    EXPECT_EQ(restored.previous, original.previous);
    EXPECT_EQ(restored.updatedAt, original.updatedAt);
    EXPECT_EQ(restored.name, "A");
    EXPECT_EQ(copy->sections.at("audio"), part(R"({"gain":9})")) << "the edits live only in the copy";
    EXPECT_EQ(h.onDisk().recipes.at(0), restored);
    // The new copy goes before the older one: the order is now A, Copy 2, Copy 1.
    EXPECT_EQ(h.store->recipes().at(1).id, copy->id) << "right after the source";
}

// The suggestion is the recipe's name with the lowest free number from 2 upwards. Desk beside Desk
// 3 gives Desk 2, filling the gap, and Desk beside Desk 2 gives Desk 3. An id that names no recipe
// starts from "Recipe", without a number if that name is free.
TEST(RecipeStoreSaveAsNew, SuggestedCopyNames) {
    struct Case {
        Strings names;
        int of; // index into names, or -1 for an id that names no recipe
        std::string expected;
    } cases[] = {
        {{"Desk", "Desk 2"}, 0, "Desk 3"},        {{"Desk"}, 0, "Desk 2"},
        {{"Desk", "Desk 3"}, 0, "Desk 2"},        {{"Desk"}, -1, "Recipe"},
        {{"Recipe", "Recipe 2"}, -1, "Recipe 3"}, {{"desk", "Desk "}, 0, "desk 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        Harness h;
        std::vector<Recipe> list;
        for (const auto& n : c.names) list.push_back(recipeNamed(n, {}));
        h.seed(list);
        // A negative index stands for an id the store does not hold.
        UUID id = c.of < 0 ? UUID::random() : list[static_cast<std::size_t>(c.of)].id;
        EXPECT_EQ(h.store->suggestedCopyName(id), c.expected);
    }
}

// ---------------------------------------------------------------- putting back and deleting

TEST(RecipeStorePutBack, AppliesTheStoredPartsWithoutChangingTheActiveRecipe) {
    // putBack hands a recipe's stored parts to the surfaces again. It differs from apply in that
    // it neither makes the recipe active, nor sets a notice, nor calls the apply hook.
    Harness h;
    Recipe desk = recipeNamed("Desk", deskParts());
    Recipe sofa = recipeNamed("Sofa", {{"audio", part("sofa")}, {"tv", part("1")}});
    h.seed({desk, sofa}, desk.id, {{"audio", part("old")}});
    h.store->setNotice("kept");
    bool hookTold = false;
    h.store->onApplyRecipe = [&](const Recipe&, bool, bool) { hookTold = true; };

    EXPECT_EQ(h.store->putBack(sofa.id), Strings{"an unavailable section"});
    EXPECT_EQ(h.audio->settings, part("sofa"));
    EXPECT_EQ(h.store->activeID(), desk.id);
    // Live audio now differs from the active recipe's baseline, which is intended: the baseline
    // follows only when the active recipe itself is put back.
    EXPECT_EQ(h.store->applied(), (PartMap{{"audio", part("old")}})) << "not active: the baseline stays";

    h.audio->adjust = [](const Data& d) { return part(d.bytes + " adjusted"); };
    EXPECT_TRUE(h.store->putBack(desk.id).empty());
    // The baseline is captured after the parts were applied, so it holds the surface's adjusted
    // report and gains the windows key that the seeded one lacked.
    EXPECT_EQ(h.store->applied(),
              (PartMap{{"audio", part(std::string(kDeskAudio) + " adjusted")}, {"windows", part(kDeskWindows)}}));
    EXPECT_EQ(h.store->notice(), "kept");
    EXPECT_FALSE(hookTold);
    EXPECT_EQ(h.onDisk().appliedSections, h.store->applied());
    EXPECT_EQ(h.changes, 2);
    EXPECT_TRUE(h.store->putBack(UUID::random()).empty());
    // Still 2, one for each known recipe; the unknown id told nothing.
    EXPECT_EQ(h.changes, 2);
}

// The store keeps a recipe's id in several places: the active id, both sides of a pending switch
// and the displaced recipe. Deleting must clear those that name the deleted recipe and leave the
// rest.
TEST(RecipeStoreDelete, RemovesEveryReference) {
    struct Case {
        const char* name;
        int deleted;         // index of the recipe deleted
        bool pendingNamesIt; // as candidate (or, for the active one, as current)
        bool displacedIsIt;
        bool afterTold;
    } cases[] = {
        {"a recipe that is not active", 1, false, false, false},
        {"the candidate of the pending switch", 1, true, true, false},
        {"the active recipe", 0, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        Recipe desk = recipeNamed("Desk", deskParts());
        Recipe sofa = recipeNamed("Sofa", {});
        Recipe bed = recipeNamed("Bed", {});
        h.seed({desk, sofa, bed}, desk.id, deskParts());
        // The pending switch goes from Desk, the current recipe, to Bed, the candidate. Deleting
        // the active Desk must clear it too, because one of its two sides is then gone.
        PendingSwitch pending{bed.id, "Bed", desk.id, "Desk", {}};
        if (c.pendingNamesIt && c.deleted == 1) pending.candidateID = sofa.id;
        RecipeStoreTestAccess::setPendingSwitch(*h.store, pending);
        // Bed is not deleted in these rows, so naming it means that the displaced id has to
        // survive.
        RecipeStoreTestAccess::setDisplaced(*h.store, c.displacedIsIt ? sofa.id : bed.id);
        int after = 0;
        h.store->afterReplacingSettings = [&] { ++after; };
        const Recipe& gone = c.deleted == 0 ? desk : sofa;

        h.store->deleteRecipe(gone.id);
        EXPECT_FALSE(h.store->recipe(gone.id));
        EXPECT_EQ(h.store->recipes().size(), 2u);
        EXPECT_EQ(h.store->activeID().has_value(), c.deleted != 0);
        EXPECT_EQ(h.store->applied().empty(), c.deleted == 0);
        EXPECT_EQ(h.store->pendingSwitch().has_value(), !c.pendingNamesIt);
        EXPECT_EQ(h.store->displacedRecipeID().has_value(), !c.displacedIsIt);
        // Only deleting the active recipe changes what the save bar deals with, so only then is it
        // told.
        EXPECT_EQ(after, c.afterTold ? 1 : 0);
        EXPECT_EQ(h.changes, 1);
        EXPECT_EQ(h.onDisk().recipes, h.store->recipes());
        EXPECT_EQ(h.audio->settings, part(R"({"gain":1})")) << "live settings stay";
    }
}

// On its own, deleting the active recipe tells the after hook. Inside a replacement the outer call
// does so at its end, and a second call from the deletion would make this 2.
TEST(RecipeStoreDelete, ActiveRecipeDeletedDuringAReplacementTellsOnlyTheOuterCall) {
    Harness h;
    Recipe desk = recipeNamed("Desk", deskParts());
    h.seed({desk}, desk.id);
    int after = 0;
    h.store->afterReplacingSettings = [&] { ++after; };
    h.store->replaceLiveSettings([&] { h.store->deleteRecipe(desk.id); });
    EXPECT_EQ(after, 1);
}

// ---------------------------------------------------------------- unsaved changes

TEST(RecipeStoreChanges, ChangedPartsCompareWithTheBaseline) {
    // Parts are compared in the audio surface's canonical form: spaces do not count.
    auto stripSpaces = [](const Data& d) {
        std::string s = d.bytes;
        std::erase(s, ' ');
        return part(s);
    };
    // Expected keys and titles are parallel lists in the same order, sorted by title and then by
    // key. The two unknown keys share "Other settings", so their keys put a-old before b-old.
    struct Case {
        const char* name;
        PartMap baseline;
        PartMap live;
        Strings changed;
        Strings titles;
    } cases[] = {
        {"equal", {{"audio", part("a")}}, {{"audio", part("a")}}, {}, {}},
        {"equal in canonical form", {{"audio", part(R"({"gain": 1})")}}, {{"audio", part(R"({"gain":1})")}}, {}, {}},
        {"different in canonical form", {{"audio", part("1")}}, {{"audio", part("2")}}, {"audio"}, {"Audio"}},
        {"no surface: any byte counts",
         {{"legacy", part(R"({"a": 1})")}},
         {{"legacy", part(R"({"a":1})")}},
         {"legacy"},
         {"Other settings"}},
        {"only one side holds it",
         {{"windows", part("w")}},
         {{"input", part("i")}},
         {"input", "windows"},
         {"Keys and mouse", "Windows"}},
        {"ordered by title, then key",
         {{"windows", part("1")}, {"b-old", part("1")}, {"a-old", part("1")}, {"audio", part("1")}},
         {{"windows", part("2")}, {"b-old", part("2")}, {"a-old", part("2")}, {"audio", part("2")}},
         {"audio", "a-old", "b-old", "windows"},
         {"Audio", "Other settings", "Other settings", "Windows"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.audio->canonicalForm = stripSpaces;
        Recipe desk = recipeNamed("Desk", deskParts());
        // The baseline given here need not match Desk's stored parts. Changes are measured against
        // the baseline alone, and a key found on one side only counts as changed.
        h.seed({desk}, desk.id, c.baseline);
        EXPECT_EQ(h.store->changedParts(c.live), c.changed);
        EXPECT_EQ(h.store->changedPartTitles(c.live), c.titles);
    }
}

// Without an argument the store captures the active recipe's keys itself. With no active recipe
// there is nothing to compare, so even a given live map yields no changes.
TEST(RecipeStoreChanges, WithoutALiveMapTheActiveRecipeIsCapturedInFull) {
    Harness h;
    Recipe desk = recipeNamed("Desk", deskParts());
    Recipe sofa = recipeNamed("Sofa", {});
    h.seed({desk, sofa});
    EXPECT_TRUE(h.store->changedParts(PartMap{{"audio", part("x")}}).empty()) << "no active recipe";
    EXPECT_FALSE(h.store->liveSnapshot());
    EXPECT_FALSE(h.store->isModified(desk.id));

    h.store->apply(desk.id);
    EXPECT_TRUE(h.store->changedParts().empty());
    EXPECT_FALSE(h.store->isModified(desk.id));

    h.windows->settings = part(R"({"snap":"edited"})");
    // If the cheap capture were used, this text would turn up in the snapshot below.
    h.windows->liveOnly = part("the cheap capture is not used");
    EXPECT_EQ(h.store->changedParts(), Strings{"windows"});
    EXPECT_TRUE(h.store->isModified(desk.id));
    // Only the active recipe can have unsaved edits, as the live settings belong to it.
    EXPECT_FALSE(h.store->isModified(sofa.id));
    EXPECT_EQ(h.store->liveSnapshot(),
              (PartMap{{"audio", part(kDeskAudio)}, {"windows", part(R"({"snap":"edited"})")}}));
    EXPECT_EQ(h.windows->liveCaptures, 0);
}

// ---------------------------------------------------------------- list edits

TEST(RecipeStoreEdits, EditsChangeOnlyTheirFields) {
    // List edits touch the recipe's description, not its parts: the date, the sections and the
    // other version stay, and onChange is not told. Observers of the list are told, once per field
    // that is set.
    Harness h;
    Recipe desk = recipeNamed("Desk", deskParts(), 300);
    h.seed({desk}, desk.id, deskParts());
    int published = 0;
    auto sub = h.store->subscribeRecipes([&](const auto&) { ++published; });
    h.advance(50);

    h.store->rename(desk.id, "Desk at home");
    EXPECT_EQ(h.store->recipes()[0].name, "Desk at home");
    EXPECT_EQ(h.store->recipes()[0].symbol, "house");
    EXPECT_EQ(published, 1);
    h.store->rename(desk.id, "  Desk  ", "house.fill");
    EXPECT_EQ(h.store->recipes()[0].name, "  Desk  ") << "stored unchanged";
    EXPECT_EQ(h.store->recipes()[0].symbol, "house.fill");
    EXPECT_EQ(published, 3) << "name and symbol are two changes";

    auto mouse = DeviceSignature::make(DeviceSignature::Kind::logitech, "L1", "MX Master 3S");
    h.store->setDevices(desk.id, {mouse});
    EXPECT_EQ(h.store->recipes()[0].devices, std::vector<DeviceSignature>{mouse});
    h.store->setDevices(desk.id, {});
    EXPECT_TRUE(h.store->recipes()[0].devices.empty());
    h.store->setAutoApply(desk.id, true);
    EXPECT_TRUE(h.store->recipes()[0].autoApply);

    // Taken after the edits are done, since an edit may replace the list this refers to. The clock
    // is 50 ahead by now, so an unwanted new date would show against 300.
    const Recipe& r = h.store->recipes()[0];
    EXPECT_EQ(r.updatedAt.seconds, 300);
    EXPECT_EQ(r.sections, deskParts());
    EXPECT_FALSE(r.previous);
    EXPECT_EQ(h.store->activeID(), desk.id);
    EXPECT_EQ(h.changes, 0) << "list edits do not tell onChange";
    EXPECT_EQ(h.onDisk().recipes.at(0), r);

    std::string before = h.bytes();
    h.store->rename(UUID::random(), "Nobody", "x");
    h.store->setAutoApply(UUID::random(), false);
    h.store->setDevices(UUID::random(), {});
    h.store->setInputSource(UUID::random(), "id", "name");
    EXPECT_EQ(h.bytes(), before);
    // One for the first rename, two for the second, two for the gear and one for autoApply make 6.
    // The four calls with unknown ids add none.
    EXPECT_EQ(published, 6);
}

// A name without an id would tie the recipe to nothing, so it is dropped, and an absent id clears
// both fields. An id without a name is kept. The old values are seeded to show that they do not
// linger.
TEST(RecipeStoreEdits, InputSourceIsTiedOnlyWithAnId) {
    struct Case {
        std::optional<std::string> sourceID;
        std::optional<std::string> name;
        std::optional<std::string> expectedID;
        std::optional<std::string> expectedName;
    } cases[] = {
        {"com.example.German", "German", "com.example.German", "German"},
        {"com.example.German", std::nullopt, "com.example.German", std::nullopt},
        {std::nullopt, "German", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sourceID.value_or("(none)") + " / " + c.name.value_or("(none)"));
        Harness h;
        Recipe desk = recipeNamed("Desk", {});
        desk.inputSourceID = "old";
        desk.inputSourceName = "Old";
        h.seed({desk});
        h.store->setInputSource(desk.id, c.sourceID, c.name);
        EXPECT_EQ(h.store->recipes()[0].inputSourceID, c.expectedID);
        EXPECT_EQ(h.store->recipes()[0].inputSourceName, c.expectedName);
        EXPECT_EQ(h.onDisk().recipes.at(0).inputSourceName, c.expectedName);
    }
}

// The target is a gap in the list as it was before the move. Moving position 0 to 2 in A, B, C
// puts A before C and gives B, A, C, while 0 and 1 both mean "stay". Several moved recipes keep
// their order in the list: {3, 1} to 0 gives B, D, A, C. One position outside the list cancels the
// whole move.
TEST(RecipeStoreEdits, MoveAsTheTableSays) {
    struct Case {
        Strings list;
        std::set<std::size_t> from;
        std::size_t to;
        Strings expected;
    } cases[] = {
        {{"A", "B", "C"}, {0}, 3, {"B", "C", "A"}},
        {{"A", "B", "C"}, {0}, 2, {"B", "A", "C"}},
        {{"A", "B", "C"}, {0}, 0, {"A", "B", "C"}},
        {{"A", "B", "C"}, {0}, 1, {"A", "B", "C"}},
        {{"A", "B", "C", "D"}, {0, 2}, 4, {"B", "D", "A", "C"}},
        {{"A", "B", "C", "D"}, {0, 2}, 1, {"A", "C", "B", "D"}},
        {{"A", "B", "C", "D"}, {3, 1}, 0, {"B", "D", "A", "C"}},
        {{"A", "B", "C"}, {1}, 99, {"A", "C", "B"}}, // past the end: at the end
        {{"A", "B", "C"}, {3}, 0, {"A", "B", "C"}},  // a position outside the list: nothing
        {{"A", "B", "C"}, {0, 7}, 2, {"A", "B", "C"}},
        {{}, {0}, 0, {}},
        {{"A", "B"}, {}, 0, {"A", "B"}},
    };
    for (const auto& c : cases) {
        Harness h;
        std::vector<Recipe> list;
        for (const auto& n : c.list) list.push_back(recipeNamed(n, {}));
        h.seed(list);
        h.store->move(c.from, c.to);
        Strings names, onDisk;
        for (const auto& r : h.store->recipes()) names.push_back(r.name);
        for (const auto& r : h.onDisk().recipes) onDisk.push_back(r.name);
        EXPECT_EQ(names, c.expected) << "case moving to " << c.to;
        EXPECT_EQ(onDisk, c.expected);
        EXPECT_EQ(h.changes, 0);
    }
}

// ---------------------------------------------------------------- reload

TEST(RecipeStoreReload, ReadsTheFileAgainAndClearsTheQuestions) {
    // Starts from a file in a newer format, so the store is blocked and its recipe exists in
    // memory only. Reloading must replace that state completely and judge the new file afresh.
    Harness h;
    h.dir.write("recipes.json", fixture("recipes/newer-v3.json"));
    h.open();
    ASSERT_FALSE(h.store->loadOutcome().allowsWrites());
    h.store->setNotice("note");
    Recipe made = *h.store->create("Desk", "house", {"audio"});
    // A displaced recipe and a pending switch both refer to the recipe in memory. They have to go,
    // because the reloaded list does not contain it.
    RecipeStoreTestAccess::setDisplaced(*h.store, made.id);
    RecipeStoreTestAccess::setPendingSwitch(*h.store, PendingSwitch{made.id, "Desk", made.id, "Desk", {}});
    int changesBefore = h.changes;

    // A backup restore put a readable file in place.
    Recipe restored = recipeNamed("Restored", deskParts());
    auto doc = RecipeFile::empty();
    doc.recipes = {restored};
    doc.activeID = restored.id;
    doc.appliedSections = deskParts();
    // Written through a separate JSONStore, past the recipe store, which may not write this file
    // and does not know of the change until it reloads.
    ASSERT_TRUE(JSONStore<RecipeFile>(h.file).save(doc));

    h.store->reloadAfterBackup();
    EXPECT_EQ(h.store->recipes(), std::vector<Recipe>{restored});
    EXPECT_EQ(h.store->activeID(), restored.id);
    EXPECT_EQ(h.store->applied(), deskParts());
    EXPECT_EQ(h.store->loadOutcome().kind, RecipeLoadOutcome::Kind::current);
    EXPECT_FALSE(h.store->notice());
    EXPECT_FALSE(h.store->pendingSwitch());
    EXPECT_FALSE(h.store->displacedRecipeID());
    // Reloading does not count as a change made through the store, so onChange is not told.
    EXPECT_EQ(h.changes, changesBefore);
    // Surfaces belong to the running app and not to the file, so the three registered ones stay.
    EXPECT_EQ(h.store->surfaces().size(), 3u);

    h.store->rename(restored.id, "Written again");
    EXPECT_EQ(h.onDisk().recipes.at(0).name, "Written again") << "the block is lifted";
}
