// The recipe store's side of saved copies linked to a recipe part: computing a change,
// undoing it, committing it only onto the version it was computed from, and the
// two-phase commit with presets.json, run with a file failure at every step.

#include "QuendalKit/Recipes/RecipeStore.h"

#include "../RecipeStoreHarness.h"

#include <gtest/gtest.h>

using namespace quendalkit;
using namespace testing_support;

// A small stand-in for the preset library: a catalog of one saved-copy name per control,
// kept in presets.json with the pending record of a two-phase commit.
namespace fakelibrary {

using Catalog = std::map<std::string, std::string>;

// What a commit in progress leaves in presets.json: the catalog to go back to, and the edit whose
// after-version shows whether the recipe write took place.
struct Pending {
    Catalog previous;
    PresetRecipeEdit recipe;
};

// While pending is set, catalog already holds the new names. Resolving the record therefore means
// either dropping it or putting previous back.
struct PresetDocument {
    Catalog catalog;
    std::optional<Pending> pending;
};

} // namespace fakelibrary

template <> struct support::Record<fakelibrary::Pending> {
    using T = fakelibrary::Pending;
    static constexpr auto fields = std::make_tuple(required("previous", &T::previous), required("recipe", &T::recipe));
};

template <> struct support::Record<fakelibrary::PresetDocument> {
    using T = fakelibrary::PresetDocument;
    static constexpr auto fields = std::make_tuple(required("catalog", &T::catalog), optional("pending", &T::pending));
};

namespace fakelibrary {

// The file runs ahead of the catalog in memory during a commit: memory takes the new names only
// once the commit has succeeded. The recipe link is passed to each call and not kept, so a library
// can outlive the store it was opened with.
class Library {
  public:
    // The load happens in the constructor body, when store_ is already built. A null link is
    // accepted and leaves a pending record unresolved.
    Library(std::filesystem::path url, PresetRecipeLink* recipes) : store_(std::move(url)) { reload(recipes); }

    Catalog catalog;

    // Reads the file and resolves a pending record against the recipe store.
    void reload(PresetRecipeLink* recipes) {
        PresetDocument doc = store_.load(PresetDocument{});
        catalog = doc.catalog;
        // Without a recipe store there is nothing to judge the record by, so it stays in the file
        // and the new catalog is shown.
        if (doc.pending && recipes) {
            // The stored recipe decides. If it is at the after-version, the recipe write landed
            // and the new catalog stands; otherwise the previous one returns. The save that
            // follows drops the record, and if it fails, the next reload asks the same question
            // again.
            if (!recipes->hasPresetVersion(doc.pending->recipe.after)) catalog = doc.pending->previous;
            (void)store_.save(PresetDocument{catalog, std::nullopt});
        }
    }

    // With a recipe edit this takes three steps: presets.json with a pending record, then the
    // recipe commit, then presets.json without the record. The recipe commit is the turning point:
    // a stop before it resolves to the old pair, a stop after it to the new one. Lacking a link or
    // an edit, a single write is enough.
    bool commit(const Catalog& next, PresetRecipeLink* recipes, const std::optional<PresetRecipeEdit>& edit,
                bool apply) {
        if (recipes && edit) {
            // The member catalog still holds the old names here, which is what the record must
            // carry. If this write fails, the method returns before the recipe is touched.
            if (!store_.save(PresetDocument{next, Pending{catalog, *edit}})) return false;
            if (recipes->commitPresetEdit(*edit, apply)) {
                // From here the change counts as made. The result of the next save is ignored
                // because a leftover record would be resolved in favour of next anyway.
                catalog = next;
                (void)store_.save(PresetDocument{next, std::nullopt});
                return true;
            }
            (void)store_.save(PresetDocument{catalog, std::nullopt});
            // The recipe commit was refused, so the old catalog was written back and memory never
            // changed. Should that write fail too, reload finds no after-version in the recipe
            // store and returns to previous.
            return false;
        }
        // Only one file changes on this path, so no record is needed to keep two files in step.
        if (!store_.save(PresetDocument{next, std::nullopt})) return false;
        catalog = next;
        return true;
    }

    // Gives the control's copy a new name and saves the live part into the active recipe.
    std::optional<PresetRecipeEdit> update(const std::string& control, const std::string& name,
                                           PresetRecipeLink& recipes, const std::string& part) {
        // Works on a copy, so a refused commit leaves the catalog in memory as it was.
        Catalog next = catalog;
        next[control] = name;
        std::optional<PresetRecipeEdit> edit;
        if (auto active = recipes.active())
            edit = recipes.presetSave(*active, part, [](const Data& live, const Data&) { return live; });
        // Apply is false because the merge keeps the live part: the settings already are what gets
        // saved. An empty return has two causes: the commit failed, or there was no recipe edit
        // and just the catalog was saved.
        if (!commit(next, &recipes, edit, false)) return std::nullopt;
        return edit;
    }

    // Puts the control's former name back and swaps the recipe back.
    bool undo(const std::string& control, const std::string& formerName, const PresetRecipeEdit& made,
              PresetRecipeLink& recipes, bool applyRecipe) {
        // The recipe is asked first. If it has moved on since the change was made, the undo ends
        // here with neither file written.
        auto edit = recipes.presetUndo(made);
        if (!edit) return false;
        Catalog next = catalog;
        next[control] = formerName;
        return commit(next, &recipes, edit, applyRecipe);
    }

    // Decodes the file's bytes directly instead of using the catalog in memory, so tests can see a
    // pending record still lying there. Absent when the file cannot be read or decoded.
    std::optional<PresetDocument> onDisk() const {
        auto bytes = support::files::read(store_.url());
        if (!bytes) return std::nullopt;
        auto doc = support::decodeJSON<PresetDocument>(*bytes);
        if (!doc) return std::nullopt;
        return *doc;
    }

  private:
    JSONStore<PresetDocument> store_;
};

} // namespace fakelibrary

namespace {

// The stored and live audio parts differ in gain, 1 against 7, so this one part is enough to tell
// which version of a recipe is in place.
const Data kStored = part(R"({"gain":1})");
const Data kLive = part(R"({"gain":7})");

// Two recipes with the same audio part, either of which can be active. A test can thus edit Desk
// while Sofa is the active one and still have a difference between live and stored audio.
struct Desk {
    Harness h;
    Recipe desk = recipeNamed("Desk", {{"audio", kStored}, {"windows", part(R"({"snap":true})")}}, 300);
    Recipe sofa = recipeNamed("Sofa", {{"audio", kStored}}, 300);

    explicit Desk(bool deskActive = true) {
        // The baseline starts equal to the stored audio part. The live settings are changed after
        // seeding, so they differ from both the recipe and the baseline.
        h.seed({desk, sofa}, deskActive ? desk.id : sofa.id, {{"audio", kStored}});
        h.audio->settings = kLive; // an edit the user now saves into a saved copy
        h.advance(20);             // the store's clock reads 1020
    }
    // The lookup is dereferenced unchecked, so the recipe must still be in the store.
    Recipe stored(const Recipe& r) const { return *h.store->recipe(r.id); }
};

// A merge that takes the live part whole and ignores the stored one.
PresetRecipeLink::PartMerge keepLive() {
    return [](const Data& live, const Data&) { return live; };
}

} // namespace

// ---------------------------------------------------------------- same version

TEST(PresetLink, HasPresetVersionComparesPartsDateAndOtherVersionOnly) {
    Desk w;
    Recipe same = w.desk;
    same.name = "Renamed";
    same.symbol = "star";
    same.autoApply = true;
    EXPECT_TRUE(w.h.store->hasPresetVersion(same)) << "name, symbol and the rest are not compared";

    // Each of these four copies departs from the stored recipe in a single respect: the date (301
    // against 300), the audio part, the presence of another version, or the id. An id the store
    // does not hold gives false.
    Recipe laterDate = w.desk;
    laterDate.updatedAt = Date{301};
    Recipe otherParts = w.desk;
    otherParts.sections["audio"] = kLive;
    Recipe withVersion = w.desk;
    withVersion.previous = RecipeVersion{{}, Date{1}, Date{2}, false};
    Recipe unknown = w.desk;
    unknown.id = UUID::random();
    for (const Recipe* r : {&laterDate, &otherParts, &withVersion, &unknown})
        EXPECT_FALSE(w.h.store->hasPresetVersion(*r));
}

// ---------------------------------------------------------------- computing a change

TEST(PresetLink, PresetSaveAsTheTableSays) {
    struct Case {
        const char* name;
        std::optional<std::string> partKey;
        bool withMerge;
        std::optional<Data> mergeAnswer; // absent: the merge answers absent
        bool liveEqualsStored;
        bool given; // an edit comes back
        // Compared only in rows where an edit comes back; the others leave it empty.
        PartMap afterSections;
    } cases[] = {
        {"merge of one part",
         "audio",
         true,
         part("merged"),
         false,
         true,
         {{"audio", part("merged")}, {"windows", part(R"({"snap":true})")}}},
        {"merge answers absent", "audio", true, std::nullopt, false, false, {}},
        {"merge for a part the recipe lacks", "input", true, part("merged"), false, false, {}},
        {"merge without a part key", std::nullopt, true, part("merged"), false, false, {}},
        {"no merge recaptures every part, also with a key",
         "windows",
         false,
         std::nullopt,
         false,
         true,
         {{"audio", kLive}, {"windows", part(R"({"snap":true})")}}},
        {"no merge, nothing changed", std::nullopt, false, std::nullopt, true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desk w;
        if (c.liveEqualsStored) w.h.audio->settings = kStored;
        // The recapture row expects just audio and windows, so the input surface is left with
        // nothing to report.
        w.h.input->settings.reset();
        std::vector<std::pair<Data, Data>> mergeCalls;
        PresetRecipeLink::PartMerge merge;
        // Without this assignment merge stays an empty function, which asks for a recapture of
        // every part. That is why the row with the key "windows" still expects audio to go from
        // gain 1 to gain 7.
        if (c.withMerge)
            merge = [&](const Data& live, const Data& stored) {
                mergeCalls.emplace_back(live, stored);
                return c.mergeAnswer;
            };
        // Taken before the call to show that presetSave computes an edit and leaves the file
        // alone.
        std::string before = w.h.bytes();

        auto edit = w.h.store->presetSave(w.desk, c.partKey, merge);

        ASSERT_EQ(edit.has_value(), c.given);
        EXPECT_EQ(w.h.bytes(), before) << "nothing is written";
        EXPECT_EQ(w.stored(w.desk), w.desk) << "nothing is published";
        EXPECT_EQ(w.h.changes, 0);
        // Comparing the whole list checks the argument order and also that the merge ran exactly
        // once.
        if (c.partKey == "audio" && c.withMerge) {
            EXPECT_EQ(mergeCalls, (std::vector<std::pair<Data, Data>>{{kLive, kStored}})) << "(live, stored)";
        }
        if (!edit) continue;
        EXPECT_EQ(edit->before, w.desk);
        Recipe expected = w.desk;
        expected.sections = c.afterSections;
        expected.updatedAt = Date{1020};
        // The replaced version keeps its own date, 300, and gets the time it was replaced, 1020,
        // which is also the new version's date. The last flag is false for a save and true for an
        // undo.
        expected.previous = RecipeVersion{w.desk.sections, Date{300}, Date{1020}, false};
        EXPECT_EQ(edit->after, expected);
    }
}

TEST(PresetLink, PresetUndoSwapsBackOnlyTheVersionTheChangeMade) {
    Desk w;
    auto edit = w.h.store->presetSave(w.desk, "audio", keepLive());
    ASSERT_TRUE(edit);
    // The undo is checked against the stored version, so the change has to be committed before it
    // can be undone.
    ASSERT_TRUE(w.h.store->commitPresetEdit(*edit, false));
    w.h.advance(5);

    auto undo = w.h.store->presetUndo(*edit);
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo->before, edit->after);
    EXPECT_EQ(undo->after.sections, w.desk.sections);
    // The old parts return with their old date, 300, not with the time of the undo. That time,
    // 1025 after the clock moved on by 5, appears only in the version swapped out.
    EXPECT_EQ(undo->after.updatedAt.seconds, 300);
    EXPECT_EQ(undo->after.previous, (RecipeVersion{edit->after.sections, Date{1020}, Date{1025}, true}));

    // Saved again since: the change is no longer the stored version.
    w.h.audio->settings = part(R"({"gain":9})");
    // Gain 9 becomes a third version, so the stored recipe no longer matches the after side of the
    // edit.
    ASSERT_TRUE(w.h.store->saveSections({{"audio", part(R"({"gain":9})")}}, {}, false));
    EXPECT_FALSE(w.h.store->presetUndo(*edit));

    // A stored version without an other version cannot be swapped.
    Desk fresh;
    // Both sides equal the stored recipe, so the version check passes and the missing other
    // version is what refuses the undo.
    PresetRecipeEdit noVersion{fresh.desk, fresh.desk};
    EXPECT_FALSE(fresh.h.store->presetUndo(noVersion));
}

// ---------------------------------------------------------------- committing

TEST(PresetLink, CommitAsTheTableSays) {
    struct Case {
        const char* name;
        bool active;
        bool apply;
        std::optional<PartMap> baseline;
        bool result;
        bool applied;          // the live settings received the new parts
        // Names the expected baseline: the one from before, the recipe's new parts, the one passed
        // in, or what the surfaces report after applying.
        const char* baseAfter; // "kept", "after", "given", "captured"
    } cases[] = {
        {"active, no baseline, no apply", true, false, std::nullopt, true, false, "after"},
        {"active with a baseline", true, false, PartMap{{"audio", part("given")}}, true, false, "given"},
        {"active with apply", true, true, std::nullopt, true, true, "captured"},
        {"not active, apply is ignored", false, true, std::nullopt, true, false, "kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desk w(c.active);
        PartMap baselineBefore = w.h.store->applied();
        // Gain 5 is neither the stored 1 nor the live 7, so wherever it turns up it came from this
        // edit.
        auto edit =
            w.h.store->presetSave(w.desk, "audio", [](const Data&, const Data&) { return part(R"({"gain":5})"); });
        ASSERT_TRUE(edit);
        // What applying leaves the surface reporting differs from the part it was given.
        w.h.audio->adjust = [](const Data& d) { return part(d.bytes + " "); };
        int asked = 0;
        // Counts the question and always agrees, since the counter is at least 1 when compared.
        w.h.store->beforeReplacingSettings = [&] { return ++asked > 0; };

        EXPECT_EQ(w.h.store->commitPresetEdit(*edit, c.apply, c.baseline), c.result);

        EXPECT_EQ(asked, c.active && c.apply ? 1 : 0) << "the save bar is asked only to apply the active recipe";
        // With apply, the surface reports the part with a trailing space. The recipe must keep the
        // exact part from the edit, while the baseline takes the reported one.
        EXPECT_EQ(w.stored(w.desk), edit->after) << "the after-version, unaltered";
        EXPECT_EQ(w.h.audio->appliedParts.size(), c.applied ? 1u : 0u);
        // The passed baseline is dereferenced only in the "given" row, the one that sets it. The
        // "captured" row differs from the after-version by the space that adjust adds.
        PartMap expected = std::string(c.baseAfter) == "kept"    ? baselineBefore
                           : std::string(c.baseAfter) == "after" ? edit->after.sections
                           : std::string(c.baseAfter) == "given"
                               ? *c.baseline
                               : PartMap{{"audio", part(R"({"gain":5} )")}, {"windows", part(R"({"snap":true})")}};
        EXPECT_EQ(w.h.store->applied(), expected);
        auto disk = w.h.onDisk();
        EXPECT_EQ(disk.recipes.at(0), edit->after);
        EXPECT_EQ(disk.appliedSections, expected) << "the file holds the baseline in use";
        // A commit is announced once, even when it also applies the settings.
        EXPECT_EQ(w.h.changes, 1);
    }
}

TEST(PresetLink, CommitRefusesAndPublishesNothing) {
    struct Case {
        const char* name;
        // Gets the edit by reference because one row spoils the edit itself and not the store.
        std::function<void(Desk&, PresetRecipeEdit&)> between; // what happens between computing and committing
        bool apply;
    } cases[] = {
        {"the save bar wrote into the recipe since",
         [](Desk& w, PresetRecipeEdit&) {
             // Gives the stored recipe other parts than the before side of the edit, so the commit
             // would overwrite a version it was not computed from.
             w.h.store->saveSections({{"audio", part("saved")}}, {}, false);
         },
         false},
        {"the save bar refuses to let the active recipe be applied",
         [](Desk& w, PresetRecipeEdit&) { w.h.store->beforeReplacingSettings = [] { return false; }; }, true},
        {"the two sides name different recipes", [](Desk& w, PresetRecipeEdit& e) { e.after.id = w.sofa.id; }, false},
        {"the recipe is gone", [](Desk& w, PresetRecipeEdit&) { w.h.store->deleteRecipe(w.desk.id); }, false},
        {"recipes.json cannot be written",
         [](Desk&, PresetRecipeEdit&) {
             // Makes the "rename" step fail, so the new file never takes its place. The recipes in
             // memory must then stay old as well.
             support::files::setFaultHook([](std::string_view s) { return s == "rename"; });
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desk w;
        auto edit = w.h.store->presetSave(w.desk, "audio", keepLive());
        ASSERT_TRUE(edit);
        c.between(w, *edit);
        // Snapshots come after the step in between, because a save or a deletion there writes the
        // file and announces changes itself. Only what the commit does is compared.
        std::string before = w.h.bytes();
        auto recipes = w.h.store->recipes();
        auto applied = w.h.store->applied();
        int changes = w.h.changes;

        EXPECT_FALSE(w.h.store->commitPresetEdit(*edit, c.apply));
        // The hook stays set until replaced, so it is cleared here; otherwise it would also break
        // the writes of the next case.
        support::files::setFaultHook({});

        EXPECT_EQ(w.h.bytes(), before);
        EXPECT_EQ(w.h.store->recipes(), recipes);
        EXPECT_EQ(w.h.store->applied(), applied);
        EXPECT_EQ(w.h.changes, changes);
        // Matters most for the row with apply: a refusal must come before the live settings are
        // touched.
        EXPECT_TRUE(w.h.audio->appliedParts.empty());
    }
}

// A file in a newer format may be read around but not overwritten. Recipes can still be created
// and edits computed in memory, while the commit is refused and the file keeps its bytes.
TEST(PresetLink, CommitIsRefusedWhileTheFileMayNotBeWritten) {
    Harness h;
    h.dir.write("recipes.json", fixture("recipes/newer-v3.json"));
    h.open();
    ASSERT_FALSE(h.store->loadOutcome().allowsWrites());
    Recipe made = *h.store->create("Desk", "house", {"audio"});
    // Changed after creating the recipe, so that the recapture below finds a difference and
    // returns an edit.
    h.audio->settings = kLive;
    auto edit = h.store->presetSave(made, std::nullopt, nullptr);
    ASSERT_TRUE(edit);
    EXPECT_FALSE(h.store->commitPresetEdit(*edit, false));
    EXPECT_EQ(h.store->recipe(made.id)->sections, made.sections);
    EXPECT_EQ(h.bytes(), fixture("recipes/newer-v3.json"));
}

// ---------------------------------------------------------------- the two-phase commit with presets.json

namespace {

using fakelibrary::Catalog;
// The old name belongs with gain 1 and the new name with gain 7; expectConsistent relies on this
// pairing.
const Catalog kOldCatalog{{"audio.eq", "Warm"}};
const Catalog kNewCatalog{{"audio.eq", "Warm room"}};

enum class Operation { update, undoApplying };

// A desk with a saved copy; for the undo, the update has been made already.
struct LinkedDesk {
    // Members are built in this order, and the path below is taken from the harness folder, so the
    // desk has to come first.
    Desk w;
    std::filesystem::path presets = w.h.dir / "presets.json";
    std::unique_ptr<fakelibrary::Library> library;
    std::optional<PresetRecipeEdit> update;

    explicit LinkedDesk(Operation op) {
        library = std::make_unique<fakelibrary::Library>(presets, w.h.store.get());
        // A null link takes the single-write path, so presets.json starts with the old catalog, no
        // pending record and an untouched recipe.
        EXPECT_TRUE(library->commit(kOldCatalog, nullptr, std::nullopt, false));
        if (op == Operation::undoApplying) {
            // Done during construction, before a test sets up its faults, so these writes are
            // neither counted nor made to fail.
            update = library->update("audio.eq", "Warm room", *w.h.store, "audio");
            EXPECT_TRUE(update);
            // Applying reports the part a little differently, so the fresh baseline is written too.
            w.h.audio->adjust = [](const Data& d) { return part(d.bytes + " "); };
            w.h.advance(10);
        }
    }

    // Must be given the same operation as the constructor: the undo dereferences the edit that
    // only the constructor's undo branch stores.
    bool run(Operation op) {
        if (op == Operation::update) return library->update("audio.eq", "Warm room", *w.h.store, "audio").has_value();
        return library->undo("audio.eq", "Warm", *update, *w.h.store, true);
    }

    // The two files agree: old catalog with the old recipe, or new with new.
    void expectConsistent(const char* when) {
        SCOPED_TRACE(when);
        // The stored part can be compared exactly because adjust alters only what the surface
        // reports. A failed assertion here leaves this helper, not the calling test.
        const Data audio = w.stored(w.desk).sections.at("audio");
        ASSERT_TRUE(audio == kStored || audio == kLive) << audio.bytes;
        EXPECT_EQ(library->catalog, audio == kLive ? kNewCatalog : kOldCatalog);
    }

    // Starts again on the files as they are: a new store, and a library that resolves a pending record.
    void reopen() {
        // The recipe store has to be read from disk first, since the new library asks it whether
        // the after-version is there.
        w.h.open();
        library = std::make_unique<fakelibrary::Library>(presets, w.h.store.get());
    }
};

} // namespace

TEST(PresetLinkTwoPhase, EveryStepThatFailsLeavesBothFilesOldOrNew) {
    for (Operation op : {Operation::update, Operation::undoApplying}) {
        int steps = 0;
        {
            LinkedDesk probe(op);
            StepFaults counting;
            EXPECT_TRUE(probe.run(op));
            // A run without faults gives the number of file steps, and the loop below then fails
            // each of them in turn. The check on a minimum keeps the loop from passing with
            // nothing to do.
            steps = counting.calls;
            probe.expectConsistent("without a fault");
        }
        // Two files, both written whole twice or once: the steps of at least three writes.
        ASSERT_GE(steps, 18);

        for (int n = 1; n <= steps; ++n) {
            SCOPED_TRACE((op == Operation::update ? "update" : "undo") + std::string(", failing step ") +
                         std::to_string(n));
            LinkedDesk d(op);
            bool result = false;
            {
                StepFaults fault;
                // Exactly one call fails and later ones work, so the write that puts the old
                // catalog back gets its chance to run.
                fault.failAt = [n](int call) { return call == n; };
                result = d.run(op);
            }
            d.expectConsistent("in memory");
            // Landed means gain 7 for the update but gain 1 for the undo, which goes back to the
            // stored part.
            bool landed = d.w.stored(d.w.desk).sections.at("audio") == (op == Operation::update ? kLive : kStored);
            // This includes a failure in the last write, which drops the record: the recipe is
            // already committed, so the run must still report success.
            EXPECT_EQ(result, landed) << "success is reported exactly when the change landed";

            d.reopen();
            d.expectConsistent("after starting again");
            EXPECT_EQ(d.w.stored(d.w.desk).sections.at("audio") == (op == Operation::update ? kLive : kStored), landed)
                << "the files hold what the run reported";
            auto doc = d.library->onDisk();
            ASSERT_TRUE(doc);
            EXPECT_FALSE(doc->pending) << "the pending record is resolved";
            // The full listing also shows that no temporary file was left behind by the failed
            // step.
            EXPECT_EQ(d.w.h.dir.names(), (std::set<std::string>{"presets.json", "recipes.json"}));
        }
    }
}

TEST(PresetLinkTwoPhase, ACrashAtEveryStepLeavesBothFilesOldOrNew) {
    for (Operation op : {Operation::update, Operation::undoApplying}) {
        int steps = 0;
        {
            LinkedDesk probe(op);
            StepFaults counting;
            EXPECT_TRUE(probe.run(op));
            steps = counting.calls;
        }
        std::set<bool> outcomes;
        // The extra round puts the crash after the last step, so the run completes. Together with
        // a crash at step 1, where nothing is written, both outcomes are sure to be tried.
        for (int n = 1; n <= steps + 1; ++n) {
            SCOPED_TRACE((op == Operation::update ? "update" : "undo") + std::string(", crash at step ") +
                         std::to_string(n));
            LinkedDesk d(op);
            {
                // The process dies at step n: nothing from there on reaches the disk.
                StepFaults crash;
                // Every call from n on fails, including the writes that would tidy up, so a
                // pending record can stay behind for reopen to resolve.
                crash.failAt = [n](int call) { return call >= n; };
                (void)d.run(op);
            }
            d.reopen();
            d.expectConsistent("after starting again");
            auto doc = d.library->onDisk();
            ASSERT_TRUE(doc);
            EXPECT_FALSE(doc->pending);
            // True when the change survived the restart. The run's own result is ignored, as a
            // process that died reports nothing.
            outcomes.insert(d.w.stored(d.w.desk).sections.at("audio") == (op == Operation::update ? kLive : kStored));
        }
        EXPECT_EQ(outcomes, (std::set<bool>{false, true})) << "early crashes keep the old pair, late ones the new";
    }
}

TEST(PresetLinkTwoPhase, APendingRecordIsResolvedAgainstTheRecipeFile) {
    // The first write of the library is on disk, the recipe write is not: the old catalog returns.
    {
        LinkedDesk d(Operation::update);
        auto active = d.w.h.store->active();
        auto edit = d.w.h.store->presetSave(*active, "audio", keepLive());
        ASSERT_TRUE(edit);
        // Writes by hand what the first step of commit leaves behind. The recipe store never
        // receives the edit, so it cannot confirm the after-version.
        JSONStore<fakelibrary::PresetDocument>(d.presets).save({kNewCatalog, fakelibrary::Pending{kOldCatalog, *edit}});
        d.reopen();
        EXPECT_EQ(d.library->catalog, kOldCatalog);
        EXPECT_FALSE(d.library->onDisk()->pending);
    }
    // Both writes are on disk: the new catalog stands.
    {
        LinkedDesk d(Operation::update);
        auto active = d.w.h.store->active();
        auto edit = d.w.h.store->presetSave(*active, "audio", keepLive());
        ASSERT_TRUE(edit);
        JSONStore<fakelibrary::PresetDocument>(d.presets).save({kNewCatalog, fakelibrary::Pending{kOldCatalog, *edit}});
        // Commits the recipe directly, past the library, so the step that drops the record does
        // not happen and reopen finds it still pending.
        ASSERT_TRUE(d.w.h.store->commitPresetEdit(*edit, false));
        d.reopen();
        EXPECT_EQ(d.library->catalog, kNewCatalog);
        EXPECT_EQ(d.library->onDisk()->catalog, kNewCatalog);
        EXPECT_FALSE(d.library->onDisk()->pending);
    }
}
