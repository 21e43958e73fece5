// The saved-copy library on a real presets.json and a real recipe store: missing and
// unreadable files, pending edits resolved at load, every operation with its refusals and
// undo checks, and the two-phase commit with a failure or a crash at every write step.

#include "QuendalKit/Recipes/PresetLibrary.h"

#include "../RecipeStoreHarness.h"

#include <gtest/gtest.h>

using namespace quendalkit;
using namespace testing_support;

namespace {

// The two parts differ in the gain alone, so a check of the stored part tells at once whether the
// old or the live version landed.
const Data kStoredPart = part(R"({"gain":1})");
const Data kLivePart = part(R"({"gain":7})");
const std::string kEQ = "audio.eq";

// The merge returns the live part whole and ignores its second argument, so a recipe saved through
// it ends up holding exactly kLivePart.
PresetRecipeLink::PartMerge keepLivePart() {
    return [](const Data& live, const Data&) { return live; };
}

// A desk recipe store (Desk active, its audio part stored, the live audio edited since) and a
// library on presets.json beside recipes.json.
struct Library {
    // Member order matters. The file path is built from the harness's directory, so the harness
    // comes first; the library holds a raw pointer to its store and reads the clock, so it comes
    // last and is destroyed first.
    Harness h;
    Recipe desk = recipeNamed("Desk", {{"audio", kStoredPart}}, 300);
    std::filesystem::path file = h.dir / "presets.json";
    // The clock names the copies of unreadable files: 5000 seconds are 1 hour, 23 minutes and 20
    // seconds, hence "01-23-20" in the expected names.
    Date clock{5000};
    std::unique_ptr<PresetLibrary> lib;

    Library() {
        // The recipe is seeded with the old part before the live settings change, so the store and
        // the live audio differ when a test begins. Without that gap, a saved recipe would look
        // the same as an untouched one.
        h.seed({desk}, desk.id, {{"audio", kStoredPart}});
        h.audio->settings = kLivePart;
        h.advance(20);
        open();
    }
    void open() {
        // The library asks for the time through this object, so a test can move the clock after
        // opening. The lambda holds this pointer, so the object must stay where it was built.
        lib = std::make_unique<PresetLibrary>(file, h.store.get(), [this] { return clock; });
    }
    // Reads the file without going through the library, so that tests can compare memory with
    // disk. A missing and an unreadable file both give nullopt, so callers check the result before
    // using it.
    std::optional<PresetFile> onDisk() const {
        auto bytes = support::files::read(file);
        if (!bytes) return std::nullopt;
        auto doc = support::decodeJSON<PresetFile>(*bytes);
        if (!doc) return std::nullopt;
        return *doc;
    }
    // The desk recipe must still be stored and have an audio part: the result is dereferenced
    // without a check, and at throws when the key is missing.
    Data storedAudio() const { return h.store->recipe(desk.id)->sections.at("audio"); }
    // This is the entry a menu would hand back. update compares it with the stored copy, so tests
    // change one field of it to play a caller with an outdated view.
    PresetEntry entry(const SavedPreset& p) const { return PresetEntry{PresetID::personal(p.id), p.name, p.data}; }
};

} // namespace

TEST(PresetLibrary, AMissingFileStartsEmptyAndWritesNothing) {
    Library l;
    EXPECT_FALSE(l.lib->preservesUnreadableFile());
    EXPECT_EQ(l.lib->catalog(), PresetCatalog{});
    EXPECT_FALSE(l.lib->hasPersonalPresets());
    // Opening must not create the file; it appears with the first change.
    EXPECT_FALSE(support::files::exists(l.file));
    EXPECT_EQ(l.h.dir.names(), (std::set<std::string>{"recipes.json"}));
}

TEST(PresetLibrary, AnUnreadableFileIsCopiedAsideAndEveryChangeRefused) {
    // A file of zero bytes counts as unreadable, not as missing. Treating it as missing would let
    // the next change overwrite it.
    for (std::string bytes : {std::string(), std::string("not json")}) {
        SCOPED_TRACE(bytes);
        Library l;
        l.h.dir.write("presets.json", bytes);
        l.open();
        l.open(); // the same second: the second copy gets "-2"
        EXPECT_TRUE(l.lib->preservesUnreadableFile());
        EXPECT_EQ(l.h.dir.names(),
                  (std::set<std::string>{"recipes.json", "presets.json", "presets.json.unreadable-2001-01-01T01-23-20Z",
                                         "presets.json.unreadable-2001-01-01T01-23-20Z-2"}));
        EXPECT_EQ(l.h.dir.read("presets.json.unreadable-2001-01-01T01-23-20Z"), bytes);

        int published = 0;
        // The count stays at zero to the end of the refusals, so subscribing does not itself
        // publish and a refused change does not either.
        auto sub = l.lib->subscribeCatalog([&](const PresetCatalog&) { ++published; });
        EXPECT_FALSE(l.lib->select(std::nullopt, PresetLocation(kEQ)));
        EXPECT_FALSE(l.lib->save("Warm", kLivePart, kEQ));
        EXPECT_FALSE(l.lib->saveCopy("Warm", kLivePart, kEQ));
        EXPECT_FALSE(l.lib->saveNew("Warm", kLivePart, PresetLocation(kEQ)));
        EXPECT_FALSE(l.lib->setHidden(true, "flat", kEQ));
        EXPECT_FALSE(l.lib->restoreFactory("flat", kEQ));
        // create is handed a working recipe store, yet it must refuse before touching it; the
        // stored audio part is checked below for that reason.
        EXPECT_FALSE(l.lib->create("Warm", kLivePart, PresetLocation(kEQ), "audio", l.h.store.get(), keepLivePart()));
        EXPECT_EQ(published, 0);
        EXPECT_EQ(l.h.dir.read("presets.json"), bytes) << "the file is never touched";
        EXPECT_EQ(l.storedAudio(), kStoredPart);

        // A readable file put in its place (a backup restore) makes the library writable again.
        l.h.dir.write("presets.json", R"({"catalog":{"yours":{},"overrides":{},"selections":[]}})");
        // The same library object reads the path again and drops its refusal, so callers need not
        // build a new one after a restore.
        l.lib->reloadAfterBackup(l.h.store.get());
        EXPECT_FALSE(l.lib->preservesUnreadableFile());
        EXPECT_TRUE(l.lib->saveCopy("Warm", kLivePart, kEQ));
        EXPECT_TRUE(l.lib->hasPersonalPresets());
    }
}

TEST(PresetLibrary, ADanglingLinkIsUnreadableAndCopiedAsALink) {
    Library l;
    // An existence check that follows links reports a dangling one as absent. The library must
    // notice the link itself, or it would start empty and write over it.
    std::filesystem::create_symlink(l.h.dir / "gone.json", l.file);
    l.open();
    EXPECT_TRUE(l.lib->preservesUnreadableFile());
    auto copy = l.h.dir / "presets.json.unreadable-2001-01-01T01-23-20Z";
    EXPECT_TRUE(std::filesystem::is_symlink(copy));
    EXPECT_EQ(std::filesystem::read_symlink(copy), l.h.dir / "gone.json");
}

TEST(PresetLibrary, APendingEditIsResolvedAgainstTheRecipeStore) {
    struct Case {
        const char* name;
        bool recipeLanded;
        bool withStore;
    };
    for (Case c : {Case{"landed", true, true}, Case{"never landed", false, true}, Case{"no store", false, false}}) {
        SCOPED_TRACE(c.name);
        Library l;
        ASSERT_TRUE(l.lib->saveCopy("Old", kStoredPart, kEQ));
        PresetCatalog previous = l.lib->catalog();
        // The next catalog is built by hand because a normal commit would run through to its end.
        // The file is then written as it stands between the two phases.
        PresetCatalog next = previous;
        next.save("New", kLivePart, kEQ, false, l.clock);
        // presetSave works out the recipe edit without storing it; commitPresetEdit stores it.
        // That split is what lets the "never landed" case keep the old recipe.
        auto edit = l.h.store->presetSave(*l.h.store->active(), std::string("audio"), keepLivePart());
        ASSERT_TRUE(edit);
        // The first write of a two-phase commit reached the disk, and maybe the recipe write too.
        ASSERT_TRUE(JSONStore<PresetFile>(l.file).save(PresetFile{next, PresetFile::Pending{previous, *edit}}));
        if (c.recipeLanded) {
            ASSERT_TRUE(l.h.store->commitPresetEdit(*edit, false));
        }

        l.lib =
            std::make_unique<PresetLibrary>(l.file, c.withStore ? l.h.store.get() : nullptr, [&] { return l.clock; });
        auto doc = l.onDisk();
        ASSERT_TRUE(doc);
        // Without the recipe store there is no way to tell whether the recipe write landed. The
        // new catalog is shown, but the pending edit stays on disk so that a later load can
        // decide.
        if (!c.withStore) {
            EXPECT_EQ(l.lib->catalog(), next);
            EXPECT_TRUE(doc->pending) << "left for a load that has the recipe store";
            continue;
        }
        // A recipe that landed keeps the new catalog, and one still in its earlier version brings
        // the previous catalog back. Either way the file is rewritten without the pending edit.
        EXPECT_EQ(l.lib->catalog(), c.recipeLanded ? next : previous);
        EXPECT_FALSE(doc->pending);
        EXPECT_EQ(doc->catalog, l.lib->catalog());
    }
}

// ---------------------------------------------------------------- plain changes

TEST(PresetLibrary, PlainChanges) {
    Library l;
    int published = 0;
    auto sub = l.lib->subscribeCatalog([&](const PresetCatalog&) { ++published; });

    EXPECT_TRUE(l.lib->select(std::nullopt, PresetLocation(kEQ))) << "removing no selection still writes";
    EXPECT_TRUE(support::files::exists(l.file));

    auto warm = l.lib->save("Warm", kStoredPart, kEQ);
    ASSERT_TRUE(warm);
    l.clock = Date{6000};
    auto warmAgain = l.lib->save("Warm", kLivePart, kEQ);
    ASSERT_TRUE(warmAgain);
    EXPECT_EQ(warmAgain->id, warm->id) << "save replaces the same name in place";
    EXPECT_EQ(l.lib->presets(kEQ).size(), 1u);
    EXPECT_TRUE(l.lib->saveCopy("Warm", kLivePart, kEQ));
    EXPECT_EQ(l.lib->presets(kEQ).size(), 2u) << "saveCopy adds a second one";

    PresetLocation speakers(kEQ, "speakers"), headset(kEQ, "headset");
    // The headset is given a selection so that the check after saveNew can show that saving at one
    // device selects the new copy there and nowhere else.
    ASSERT_TRUE(l.lib->select(PresetID::personal(warm->id), headset));
    EXPECT_TRUE(l.lib->saveNew("Bright", kLivePart, speakers));
    // presets returns the list sorted by name, so Bright comes first although it was stored last.
    // The catalog's own list, read below for the rename, keeps the stored order.
    auto bright = l.lib->presets(kEQ)[0];
    EXPECT_EQ(bright.name, "Bright");
    EXPECT_EQ(l.lib->selectedID(speakers), PresetID::personal(bright.id));
    EXPECT_EQ(l.lib->selectedID(headset), PresetID::personal(warm->id)) << "the other device is untouched";

    // Renaming keeps the date and the place in the stored list.
    Date dated = l.lib->catalog().yours.at(kEQ)[0].date;
    EXPECT_TRUE(l.lib->rename(PresetID::personal(warm->id), "Cosy", kEQ));
    EXPECT_EQ(l.lib->catalog().yours.at(kEQ)[0].name, "Cosy");
    EXPECT_EQ(l.lib->catalog().yours.at(kEQ)[0].date, dated);

    // Duplicating a built-in takes the data from the entry passed in and adds a personal copy at
    // the end of the stored list.
    EXPECT_TRUE(l.lib->duplicate(PresetEntry{PresetID::factory("flat"), "Flat", part("F"), false}, "My flat", kEQ));
    EXPECT_EQ(l.lib->catalog().yours.at(kEQ).back().data, part("F"));

    EXPECT_TRUE(l.lib->remove(bright.id, kEQ));
    // The removed copy was selected at the speakers, so its selection goes with it and no location
    // is left pointing at a missing id.
    EXPECT_FALSE(l.lib->selectedID(speakers));
    EXPECT_TRUE(l.lib->setHidden(true, "flat", kEQ));
    EXPECT_TRUE(l.lib->restoreFactory("flat", kEQ));

    // What was published is what the file holds.
    auto doc = l.onDisk();
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->catalog, l.lib->catalog());
    // One publish for each accepted change: two selects, two saves, saveCopy, saveNew, rename,
    // duplicate, remove, setHidden and restoreFactory make 11. saveNew adds and selects, but
    // counts once.
    EXPECT_EQ(published, 11);
}

TEST(PresetLibrary, RenameRefusesBuiltInsAndIdsNoLongerStored) {
    Library l;
    ASSERT_TRUE(l.lib->saveCopy("Warm", kLivePart, kEQ));
    std::string before = l.h.dir.read("presets.json");
    l.clock = Date{9999};
    EXPECT_FALSE(l.lib->rename(PresetID::factory("flat"), "Mine", kEQ));
    // An id that is not stored is refused outright, unlike removing a selection that is not there,
    // which succeeds and writes.
    EXPECT_FALSE(l.lib->rename(PresetID::personal(UUID::random()), "Mine", kEQ));
    EXPECT_EQ(l.h.dir.read("presets.json"), before) << "nothing written";
}

TEST(PresetLibrary, AFailedWritePublishesNothing) {
    Library l;
    ASSERT_TRUE(l.lib->saveCopy("Warm", kLivePart, kEQ));
    PresetCatalog before = l.lib->catalog();
    // The fault lasts until the end of the test, so both the plain save and the first phase of
    // create fail. As presets.json is written before the recipe, create stops with the recipe
    // unchanged.
    FaultAt fault("rename");
    EXPECT_FALSE(l.lib->saveCopy("Bright", kLivePart, kEQ));
    EXPECT_FALSE(l.lib->create("Bright", kLivePart, PresetLocation(kEQ), "audio", l.h.store.get(), keepLivePart()));
    EXPECT_EQ(l.lib->catalog(), before);
    EXPECT_EQ(l.storedAudio(), kStoredPart);
}

// ---------------------------------------------------------------- changes with undo

TEST(PresetLibrary, CreateSavesTheRecipePartAndUndoCreationPutsBothBack) {
    Library l;
    PresetLocation loc(kEQ, "speakers");
    ASSERT_TRUE(l.lib->saveNew("Old", kStoredPart, loc));
    auto old = l.lib->selectedID(loc);

    auto made = l.lib->create("Warm room", kLivePart, loc, "audio", l.h.store.get(), keepLivePart());
    ASSERT_TRUE(made);
    // The creation remembers what was selected before it, so that undoing can put that selection
    // back.
    EXPECT_EQ(made->previous, old);
    EXPECT_TRUE(made->recipeEdit);
    EXPECT_EQ(l.storedAudio(), kLivePart) << "the live part went into the active recipe";
    EXPECT_EQ(l.lib->selectedID(loc), PresetID::personal(made->preset.id));
    EXPECT_FALSE(l.onDisk()->pending);

    // Picking another preset makes the creation stale.
    ASSERT_TRUE(l.lib->select(old, loc));
    // Undoing requires the created preset to be the one still selected at its location. Otherwise
    // it would override a choice made since.
    EXPECT_FALSE(l.lib->undoCreation(*made, l.h.store.get()));
    // Selecting it again makes the undo valid, so the check looks at the present state and not at
    // what happened in between.
    ASSERT_TRUE(l.lib->select(PresetID::personal(made->preset.id), loc));
    EXPECT_FALSE(l.lib->undoCreation(*made, nullptr)) << "a recipe change needs the store to undo";

    // One undo takes back three things: the new copy, the selection and the recipe's audio part.
    EXPECT_TRUE(l.lib->undoCreation(*made, l.h.store.get()));
    EXPECT_EQ(l.lib->selectedID(loc), old);
    EXPECT_EQ(l.lib->presets(kEQ).size(), 1u);
    EXPECT_EQ(l.storedAudio(), kStoredPart);

    // Without a recipe store: no recipe change, and an undo that needs none.
    auto plain = l.lib->create("Plain", kLivePart, PresetLocation(kEQ), "audio", nullptr);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->recipeEdit);
    // The location without a device had no selection of its own, so previous is empty and undoing
    // clears the selection instead of setting one.
    EXPECT_FALSE(plain->previous);
    EXPECT_TRUE(l.lib->undoCreation(*plain, nullptr));
    EXPECT_FALSE(l.lib->selectedID(PresetLocation(kEQ)));
}

TEST(PresetLibrary, UpdateChecksTheEntryIsStillWhatIsStored) {
    Library l;
    PresetLocation loc(kEQ, "speakers");
    ASSERT_TRUE(l.lib->saveNew("Warm", kStoredPart, loc));
    auto warm = l.lib->presets(kEQ)[0];

    // A caller may hold an entry from before a rename or an edit. If the name or the data no
    // longer matches, the update is refused rather than written over the newer version.
    PresetEntry renamed = l.entry(warm);
    renamed.name = "Old name";
    EXPECT_FALSE(l.lib->update(renamed, kLivePart, loc, false, "audio", l.h.store.get(), keepLivePart()));
    PresetEntry redata = l.entry(warm);
    redata.data = part("{}");
    EXPECT_FALSE(l.lib->update(redata, kLivePart, loc, false, "audio", l.h.store.get(), keepLivePart()));

    // Built-ins: only an edited one, only when allowed, only while its override still holds that data.
    PresetEntry flat{PresetID::factory("flat"), "Flat", part("F"), false};
    // The fourth argument allows built-ins, but this entry is not marked as changed, so it is
    // refused all the same.
    EXPECT_FALSE(l.lib->update(flat, kLivePart, loc, true, std::nullopt, nullptr)) << "an unchanged built-in";
    // The override starts with a name and the hidden flag but no data, so the later check can show
    // that updating fills in the data and leaves the other two alone.
    ASSERT_TRUE(l.lib->change([](PresetCatalog& c) {
        c.overrides[kEQ]["flat"] = {std::string("Mine"), std::nullopt, true};
    }));
    PresetEntry edited{PresetID::factory("flat"), "Mine", part("F"), true};
    EXPECT_FALSE(l.lib->update(edited, kLivePart, loc, false, std::nullopt, nullptr));
    auto up = l.lib->update(edited, kLivePart, loc, true, std::nullopt, nullptr);
    ASSERT_TRUE(up);
    EXPECT_EQ(l.lib->catalog().overrides.at(kEQ).at("flat"),
              (PresetCatalog::Override{std::string("Mine"), kLivePart, true}))
        << "the override keeps its name and hidden flag";
    EXPECT_EQ(up->message, "“Mine” updated.");
}

TEST(PresetLibrary, UpdateSavesToTheRecipeOnlyWhenThePresetIsInUse) {
    Library l;
    PresetLocation loc(kEQ, "speakers");
    ASSERT_TRUE(l.lib->saveNew("Warm room", kStoredPart, loc));
    auto warm = l.lib->presets(kEQ)[0];
    // saveNew selected "Warm room" at the speakers; saveCopy adds without selecting, so "Other" is
    // stored but not in use.
    ASSERT_TRUE(l.lib->saveCopy("Other", kStoredPart, kEQ));
    auto other = l.lib->presets(kEQ)[0];
    ASSERT_EQ(other.name, "Other");

    // The part name, store and merge are passed just as for the preset in use. The selection alone
    // decides that the recipe stays untouched and goes unnamed in the message.
    auto notInUse = l.lib->update(l.entry(other), kLivePart, loc, false, "audio", l.h.store.get(), keepLivePart());
    ASSERT_TRUE(notInUse);
    EXPECT_EQ(notInUse->message, "“Other” updated.");
    EXPECT_FALSE(notInUse->recipeEdit);
    EXPECT_EQ(l.storedAudio(), kStoredPart);

    l.clock = Date{7000};
    auto first = l.lib->update(l.entry(warm), kLivePart, loc, false, "audio", l.h.store.get(), keepLivePart());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->message, "“Warm room” updated and saved to Desk.");
    EXPECT_EQ(l.storedAudio(), kLivePart);
    // Sorted by name, "Other" is first and "Warm room" second, hence index 1. Reading it again
    // gives the second update an entry that matches what is stored.
    auto stored = l.lib->presets(kEQ)[1];
    EXPECT_EQ(stored.data, kLivePart);
    EXPECT_EQ(stored.date, Date{7000});

    // Updated a second time: the first update's undo is stale, the second's is not.
    l.h.audio->settings = part(R"({"gain":9})");
    auto second =
        l.lib->update(l.entry(stored), part(R"({"gain":9})"), loc, false, "audio", l.h.store.get(), keepLivePart());
    ASSERT_TRUE(second);
    // The first undo expects the copy to hold gain 7, but the second update left gain 9, so
    // undoing it would throw away newer work.
    EXPECT_FALSE(l.lib->undo(*first, l.h.store.get(), false));
    EXPECT_TRUE(l.lib->undo(*second, l.h.store.get(), false));
    // Undoing the second update returns to the result of the first, gain 7 with date 7000, and not
    // to the original gain 1.
    EXPECT_EQ(l.lib->presets(kEQ)[1].data, kLivePart);
    EXPECT_EQ(l.lib->presets(kEQ)[1].date, Date{7000});
    EXPECT_EQ(l.storedAudio(), kLivePart);
}

// ---------------------------------------------------------------- failure and crash at every step

namespace {

// A saved copy in use at the speakers; the run updates it with the live part, saving the part
// into the active recipe (two files, written in two phases).
struct LinkedUpdate {
    Library l;
    PresetLocation loc{kEQ, "speakers"};
    SavedPreset warm;

    LinkedUpdate() {
        // EXPECT is used because GoogleTest's ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(l.lib->saveNew("Warm", kStoredPart, loc));
        warm = l.lib->presets(kEQ)[0];
    }
    // The entry is the copy as it was first saved, so a run can succeed once per object; a second
    // run would find other data stored and be refused.
    bool run() {
        return l.lib->update(l.entry(warm), kLivePart, loc, false, "audio", l.h.store.get(), keepLivePart())
            .has_value();
    }
    // Old preset with the old recipe, or new with new.
    bool expectConsistent(const char* when) {
        // The saved copy and the recipe part use the same bytes in both versions, so one
        // comparison exposes a mixed pair. The result is true when the new version landed.
        SCOPED_TRACE(when);
        Data audio = l.storedAudio();
        EXPECT_TRUE(audio == kStoredPart || audio == kLivePart) << audio.bytes;
        EXPECT_EQ(l.lib->presets(kEQ)[0].data, audio);
        return audio == kLivePart;
    }
    void reopen() {
        // The recipe store is opened first: opening the library takes the store's pointer and
        // settles any pending edit against the recipe found there.
        l.h.open();
        l.open();
    }
};

} // namespace

TEST(PresetLibraryTwoPhase, EveryStepThatFailsLeavesBothFilesOldOrNew) {
    int steps = 0;
    {
        // A run without faults counts the steps. The fixture is built before the counter, so its
        // own setup writes are not included.
        LinkedUpdate probe;
        StepFaults counting;
        EXPECT_TRUE(probe.run());
        steps = counting.calls;
        EXPECT_TRUE(probe.expectConsistent("without a fault"));
    }
    // The three writes are presets.json with the pending edit, then recipes.json, then
    // presets.json without the pending edit. The bound asks for six steps or more per write on
    // average.
    ASSERT_GE(steps, 18) << "three whole writes";
    for (int n = 1; n <= steps; ++n) {
        SCOPED_TRACE("failing step " + std::to_string(n));
        LinkedUpdate d;
        bool result = false;
        {
            StepFaults fault;
            // Only step n fails and the later ones work, so the library still gets the chance to
            // put things back, unlike in the crash test.
            fault.failAt = [n](int call) { return call == n; };
            result = d.run();
        }
        bool landed = d.expectConsistent("in memory");
        // If a step of the last write fails, the recipe has already landed, so the result is
        // success even though the file still holds the pending edit.
        EXPECT_EQ(result, landed) << "success is reported exactly when the change landed";
        d.reopen();
        EXPECT_EQ(d.expectConsistent("after starting again"), landed);
        auto doc = d.l.onDisk();
        ASSERT_TRUE(doc);
        // Starting again settles the pending edit and writes the file clean, and the directory
        // holds no leftover temporary file after a failed step.
        EXPECT_FALSE(doc->pending);
        EXPECT_EQ(d.l.h.dir.names(), (std::set<std::string>{"presets.json", "recipes.json"}));
    }
}

TEST(PresetLibraryTwoPhase, ACrashAtEveryStepLeavesBothFilesOldOrNew) {
    int steps = 0;
    {
        LinkedUpdate probe;
        StepFaults counting;
        EXPECT_TRUE(probe.run());
        steps = counting.calls;
    }
    std::set<bool> outcomes;
    // The extra round, one past the last step, meets no fault, so it covers a process that dies
    // just after finishing.
    for (int n = 1; n <= steps + 1; ++n) {
        SCOPED_TRACE("crash at step " + std::to_string(n));
        LinkedUpdate d;
        {
            // The process dies at step n: nothing from there on reaches the disk.
            StepFaults crash;
            crash.failAt = [n](int call) { return call >= n; };
            (void)d.run();
        }
        // There is no check in memory here, as a dead process has none: what counts is what the
        // next start makes of the files.
        d.reopen();
        outcomes.insert(d.expectConsistent("after starting again"));
        auto doc = d.l.onDisk();
        ASSERT_TRUE(doc);
        EXPECT_FALSE(doc->pending);
    }
    EXPECT_EQ(outcomes, (std::set<bool>{false, true})) << "early crashes keep the old pair, late ones the new";
}

TEST(PresetLibraryTwoPhase, AFailedFinalWriteIsRetriedAndALaterRecipeSaveKeepsTheSavedCopy) {
    // How many renames a whole run makes: the last one is the final write of presets.json.
    int renames = 0;
    {
        LinkedUpdate probe;
        // The predicate returns false, so nothing fails; it is there to count the renames, of
        // which each whole write is expected to make at least one.
        FaultAt counting([&](std::string_view step) {
            if (step == "rename") ++renames;
            return false;
        });
        ASSERT_TRUE(probe.run());
    }
    ASSERT_GE(renames, 3);
    // The count lives with the caller and must outlive the fault. Steps other than renames do not
    // raise it: with three renames in a run, the first two pass and the third fails.
    auto failingFinalWrite = [renames](int& seen) {
        return [&seen, renames](std::string_view step) { return step == "rename" && ++seen == renames; };
    };

    enum class Then { laterRecipeSave, nextChange, quit };
    for (Then then : {Then::laterRecipeSave, Then::nextChange, Then::quit}) {
        SCOPED_TRACE(static_cast<int>(then));
        LinkedUpdate d;
        int seen = 0;
        {
            FaultAt fault(failingFinalWrite(seen));
            ASSERT_TRUE(d.run()) << "the recipe change landed; only the last write failed";
        }
        // The library remembers that the last write is owed, so the pending edit can be cleared
        // without waiting for the next start.
        EXPECT_TRUE(d.l.lib->finalWriteOwed());
        ASSERT_TRUE(d.l.onDisk());
        EXPECT_TRUE(d.l.onDisk()->pending) << "the file still holds the pending edit";
        EXPECT_EQ(d.l.storedAudio(), kLivePart);

        switch (then) {
        case Then::laterRecipeSave:
            // The recipe is saved again before the next start: its stored version is neither
            // the edit's before nor its after. The saved copy must not roll back.
            d.l.h.audio->settings = part(R"({"gain":9})");
            // This stores gain 9, so the recipe matches neither side of the edit. Rolling back is
            // right only while the recipe is still in its earlier version, so the load must keep
            // the new catalog.
            ASSERT_TRUE(d.l.h.store->save(d.l.desk.id));
            d.reopen();
            EXPECT_EQ(d.l.lib->presets(kEQ)[0].data, kLivePart);
            break;
        // An ordinary change writes the whole file without the pending edit, so it settles the
        // owed write as well.
        case Then::nextChange: EXPECT_TRUE(d.l.lib->saveCopy("Bright", part(R"({"gain":3})"), kEQ)); break;
        // Before quitting there may be no further change, so the owed write can also be asked for
        // on its own.
        case Then::quit: EXPECT_TRUE(d.l.lib->retryFinalWrite()); break;
        }
        EXPECT_FALSE(d.l.lib->finalWriteOwed());
        auto doc = d.l.onDisk();
        ASSERT_TRUE(doc);
        EXPECT_FALSE(doc->pending);
        EXPECT_EQ(doc->catalog, d.l.lib->catalog());
        // Opening once more shows that the file alone carries the result, whichever way the owed
        // write was settled.
        d.reopen();
        bool warmIsLive = false;
        // The copy is looked up by name because one path has added "Bright", which sorts ahead of
        // "Warm" and shifts its index.
        for (const auto& p : d.l.lib->presets(kEQ))
            if (p.name == "Warm") warmIsLive = p.data == kLivePart;
        EXPECT_TRUE(warmIsLive) << "the updated saved copy stands";
    }
}
