/*
 * Exercises the JSON file behind PresetStore: where it lives, what survives a round trip, which
 * documents are refused and what a failed save leaves on disk. The fixture gives a test its own
 * folder and a store aimed at a file in a subfolder that does not exist yet. Tests act through
 * load, save, replace and remove, then compare reloaded presets or the raw bytes, the latter to
 * show that a refused act wrote nothing. The fault hook and the write check act through
 * support::files without being handed to the store, so a test that sets one has to end it again.
 */
#include "DisplayCore/PresetStore.h"
#include "Support/Files.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace {

using namespace displaycore;

// Puts bytes on disk without going through the store, which lets a test plant documents the store
// would not write itself. The stream is a temporary, so it is flushed and closed at the end of its
// statement and the bytes are there when the function returns.
void writeFile(const std::filesystem::path& p, std::string_view bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}
std::string readFile(const std::filesystem::path& p) { return support::files::read(p).value(); }

// Yields nullopt when the error holds another alternative, such as a file error, so a comparison
// with an expected PresetStoreError fails as a plain mismatch instead of throwing from the
// variant.
std::optional<PresetStoreError> presetError(const StoreError& e) {
    if (auto* p = std::get_if<PresetStoreError>(&e)) return *p;
    return std::nullopt;
}

// Sets an environment variable for one scope.
class ScopedEnv {
  public:
    // The old value is copied into a string before the variable changes, because the pointer from
    // getenv may stop being valid after setenv or unsetenv. A null value means the variable is
    // unset for the scope, which differs from setting it to an empty string.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    // A variable that did not exist before is removed again, not left behind as an empty string.
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* name_;
    std::optional<std::string> old_;
};

class PresetStoreTest : public ::testing::Test {
  protected:
    // Builds through fromControls and then swaps in the given values. The maximums keep both
    // controls, so they can name a control that values does not.
    Preset make(std::string name, std::map<std::string, std::int64_t> values = {{"brightness", 50}}) {
        Preset p = Preset::fromControls(support::UUID::random(), std::move(name), support::Date{760000000}, identity,
                                        {{Control::brightness, 50}, {Control(0xE0), 3}},
                                        {{Control::brightness, 100}, {Control(0xE0), 8}}, "");
        p.values = std::move(values);
        return p;
    }
    // The hook outlives a test body, so it is cleared here as well in case a test ends before its
    // own reset.
    void TearDown() override { support::files::setFaultHook({}); }

    // Declaration order matters from here: url is built from dir and store from url, and members
    // are initialised in the order they are declared.
    std::filesystem::path dir = testsupport::freshFolder("presets");
    std::filesystem::path url = dir / "Pellowrand" / "presets.json";
    PresetStore store{url};
    DisplayIdentity identity{20171, 29746, 0, "H4ZR900123", "Strandvik 27Q", "SVK"};
};

TEST(PresetStoreLocation, FollowsTheDataFolderRule) {
    {
        ScopedEnv data("QUENDAL_DATA_DIR", "/tmp/quendal-data");
        EXPECT_EQ(PresetStore::defaultURL(), "/tmp/quendal-data/Pellowrand/presets.json");
    }
    {
        // Set to an empty string on purpose, not unset, so the lookup has to test the content and
        // not just whether the variable exists.
        ScopedEnv data("QUENDAL_DATA_DIR", "");
        ScopedEnv xdg("XDG_DATA_HOME", "/tmp/xdg");
        EXPECT_EQ(PresetStore::defaultURL(), "/tmp/xdg/Pellowrand/presets.json") << "empty counts as unset";
    }
    {
        ScopedEnv data("QUENDAL_DATA_DIR", nullptr);
        ScopedEnv xdg("XDG_DATA_HOME", "/tmp/xdg");
        EXPECT_EQ(PresetStore::defaultURL(), "/tmp/xdg/Pellowrand/presets.json");
    }
}

TEST_F(PresetStoreTest, AFreshSystemGetsItsFolderAndFile) {
    EXPECT_TRUE(store.load().value().empty());
    // The fixture made dir but not the subfolder, so this would catch a load that creates folders
    // as a side effect.
    EXPECT_FALSE(std::filesystem::exists(url.parent_path())) << "loading creates nothing";
    // The second control has a value but no maximum, so the round trip also covers a preset whose
    // two maps have different keys.
    Preset p =
        Preset::fromControls(support::UUID::random(), "Evening", support::Date{760000000}, identity,
                             {{Control::brightness, 30}, {Control(0xE0), 1}}, {{Control::brightness, 100}}, "dim");
    ASSERT_TRUE(store.save(p));
    EXPECT_EQ(store.load().value(), std::vector<Preset>{p});
    auto tree = support::parseJSON(readFile(url)).value();
    EXPECT_EQ(*tree["version"], support::JSONValue(1));
    ASSERT_EQ((*tree["presets"]).array()->size(), 1u);
    const auto& stored = (*(*tree["presets"]).array())[0];
    // Seconds count from the start of 2001 in UTC: 760000000 is 8796 days and 25600 seconds, which
    // lands on 31 January 2025 at 07:06:40.
    EXPECT_EQ(*stored["createdAt"], support::JSONValue("2025-01-31T07:06:40Z"));
    EXPECT_EQ(*stored["id"], support::JSONValue(p.id.string()));
    EXPECT_EQ(*(*stored["values"])["vcpe0"], support::JSONValue(1)) << "keys that name no catalogue control stay";
    const std::string text = readFile(url);
    // Compares text positions because a parsed tree would not show the order in which members were
    // written.
    EXPECT_LT(text.find("\"createdAt\""), text.find("\"id\""));
    EXPECT_LT(text.find("\"presets\""), text.find("\"version\""));
}

TEST_F(PresetStoreTest, SaveReplacesTheFirstOfAnIdAndDeleteRemovesAll) {
    Preset a = make("A");
    Preset b = make("B");
    ASSERT_TRUE(store.save(a));
    ASSERT_TRUE(store.save(b));
    // A file with the same id twice.
    std::string text = readFile(url);
    Preset dup = a;
    dup.name = "A again";
    auto list = store.load().value();
    list.push_back(dup);
    // Written around the store, since save replaces an entry with the same id and so cannot
    // produce a duplicate. The file now holds A, B, A again.
    writeFile(url, support::encodeJSON(PresetFile{1, list}, {.pretty = true}).value());
    Preset renamed = a;
    renamed.name = "A renamed";
    // Replaces index 0 in place, giving A renamed, B, A again: the position is kept and the later
    // duplicate is untouched. The remove below then takes out both entries with that id and leaves
    // B.
    ASSERT_TRUE(store.save(renamed));
    list = store.load().value();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "A renamed");
    EXPECT_EQ(list[2].name, "A again");
    ASSERT_TRUE(store.remove(a.id));
    list = store.load().value();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, b.id);
}

// The first argument is what the caller believes is stored, the second what should take its place.
// A mismatch is a successful result holding false, not an error, so callers must look at the value
// as well as at the result.
TEST_F(PresetStoreTest, ReplaceIsACompareAndSwap) {
    EXPECT_FALSE(store.replace(make("x"), make("y")).value()) << "no file: false";
    EXPECT_FALSE(std::filesystem::exists(url));
    Preset a = make("A");
    ASSERT_TRUE(store.save(a));
    const std::string before = readFile(url);
    Preset other = make("B");
    EXPECT_FALSE(store.replace(a, other).value()) << "different ids";
    // The three stale copies share the stored id but differ in name, in one additional value and
    // in the date by one second. Matching on the id alone would let them overwrite a preset that
    // has changed since it was read.
    Preset changed = a;
    changed.name = "Not what is stored";
    Preset next = a;
    next.notes = "new";
    EXPECT_FALSE(store.replace(changed, next).value());
    Preset extra = a;
    extra.values["contrast"] = 1;
    EXPECT_FALSE(store.replace(extra, next).value());
    Preset later = a;
    later.createdAt.seconds += 1;
    EXPECT_FALSE(store.replace(later, next).value());
    EXPECT_EQ(readFile(url), before) << "nothing written when false";
    EXPECT_TRUE(store.replace(a, next).value());
    EXPECT_EQ(store.load().value()[0].notes, "new");
    // Works because next is now exactly what is stored, so the same pair with its arguments
    // reversed restores the earlier preset.
    EXPECT_TRUE(store.replace(next, a).value()) << "an undo swaps them back";
}

TEST_F(PresetStoreTest, FractionalSecondsDoNotSurviveTheFile) {
    Preset p = make("Fractional");
    // A quarter is exact in binary floating point, so the difference found below comes from the
    // file format, which keeps whole seconds, and not from rounding in memory.
    p.createdAt.seconds = 760000000.25;
    ASSERT_TRUE(store.save(p));
    const Preset back = store.load().value()[0];
    EXPECT_NE(back, p);
    EXPECT_EQ(back.createdAt.seconds, 760000000);
    // Edits have to start from the loaded copy. The preset handed to save still carries .25
    // seconds, so it no longer equals the stored one and the swap is turned down.
    Preset edited = back;
    edited.name = "Edited";
    EXPECT_FALSE(store.replace(p, edited).value()) << "the in-memory copy is not what is stored";
    EXPECT_TRUE(store.replace(back, edited).value());
}

TEST_F(PresetStoreTest, NewerVersionsAreNeverOverwritten) {
    // The entry is not a valid preset in the current format, so getting unsupportedVersion instead
    // of unreadable shows that the version is judged before the presets are decoded.
    const std::string v2 = R"({"version": 2, "presets": [{"future": true}]})";
    writeFile(url, v2);
    const Preset p = make("A");
    auto expectV2 = [&](const StoreError& e) { EXPECT_EQ(presetError(e), PresetStoreError::unsupportedVersion(2)); };
    expectV2(store.load().error());
    expectV2(store.save(p).error());
    // Expected and replacement are the same preset, yet the version error still comes back, not a
    // plain false.
    expectV2(store.replace(p, p).error());
    expectV2(store.remove(p.id).error());
    expectV2(PresetStore::decode(v2).error());
    EXPECT_EQ(readFile(url), v2);
    EXPECT_NE(describe(store.load().error()).find("newer version"), std::string::npos);
}

TEST_F(PresetStoreTest, OldVersionsAreReadAndRewrittenAsOne) {
    const Preset p = make("A");
    // Encoded by hand with version 0, since a save through the store writes version 1.
    auto doc = support::encode(PresetFile{0, {p}});
    writeFile(url, support::writeJSON(doc).value());
    EXPECT_EQ(store.load().value(), std::vector<Preset>{p});
    ASSERT_TRUE(store.save(make("B")));
    EXPECT_EQ(*support::parseJSON(readFile(url)).value()["version"], support::JSONValue(1));
    writeFile(url, R"({"version": -3, "presets": []})");
    EXPECT_TRUE(store.load().value().empty());
}

TEST_F(PresetStoreTest, UnreadableDocumentsAreUnreadableAsAWhole) {
    const Preset p = make("A");
    // Compact output, without spaces around the colons. The text edits below search for exact
    // fragments such as the quoted key, colon and brace, which the pretty form written by the
    // store would not contain.
    const std::string good = support::writeJSON(support::encode(p)).value();
    auto without = [&](std::string_view key) {
        auto tree = support::encode(p);
        tree.object()->erase(key);
        return support::writeJSON(tree).value();
    };
    // Cuts from the values member to the first closing brace after it and puts other JSON there.
    // This relies on values being a flat object; a nested one would end the cut too early.
    auto withValue = [&](std::string_view json) {
        std::string s = good;
        const auto at = s.find("\"values\":{");
        return s.substr(0, at) + "\"values\":" + std::string(json) + s.substr(s.find('}', at) + 1);
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"no presets member", R"({"version":1})"},
        {"no version", R"({"presets":[]})"},
        {"a string version", R"({"version":"1","presets":[]})"},
        {"not an object", R"([1])"},
        {"not JSON", "version 1"},
        {"a preset without notes", R"({"version":1,"presets":[)" + good + "," + without("notes") + "]}"},
        {"a preset without maximums", R"({"version":1,"presets":[)" + without("maximums") + "]}"},
        {"a fractional value", R"({"version":1,"presets":[)" + withValue(R"({"brightness":50.5})") + "]}"},
        {"a date with fractional seconds", R"({"version":1,"presets":[)" +
                                               [&] {
                                                   std::string s = good;
                                                   const auto at = s.find("Z\"");
                                                   // Turns 07:06:40Z into 07:06:40.5Z by inserting
                                                   // before the zone letter.
                                                   return s.substr(0, at) + ".5" + s.substr(at);
                                               }() +
                                               "]}"},
        {"a date without a zone", R"({"version":1,"presets":[)" +
                                      [&] {
                                          std::string s = good;
                                          const auto at = s.find("Z\"");
                                          return s.substr(0, at) + s.substr(at + 1);
                                      }() +
                                      "]}"},
        {"an id that is not a UUID", R"({"version":1,"presets":[)" +
                                         [&] {
                                             std::string s = good;
                                             const auto at = s.find("\"id\":\"") + 6;
                                             // The 6 skips the quoted key, the colon and the
                                             // opening quote; the 36 is the length of a UUID in
                                             // text form, so just the id itself is exchanged.
                                             return s.substr(0, at) + "nope" + s.substr(at + 36);
                                         }() +
                                         "]}"},
    };
    for (const auto& c : cases) {
        writeFile(url, c.bytes);
        auto loaded = store.load();
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(presetError(loaded.error()), PresetStoreError::unreadable()) << c.name;
        // A save must not treat a file it cannot read as an empty list, or it would replace the
        // whole content with one preset.
        EXPECT_FALSE(store.save(p)) << c.name;
        EXPECT_EQ(readFile(url), c.bytes) << c.name;
    }
    writeFile(url, R"({"version":1,"extra":{"x":1},"presets":[)" + good + "]}");
    EXPECT_EQ(store.load().value().size(), 1u) << "unknown members are ignored";
}

TEST_F(PresetStoreTest, PresetsFromTextKeysHaveNoMaximums) {
    Preset p = Preset::fromKeys(support::UUID::random(), "Shared", support::Date{0}, identity,
                                {{"brightness", 40}, {"vcpE0", 2}, {"whatever", 1}}, "");
    EXPECT_TRUE(p.maximums.empty());
    EXPECT_EQ(p.values.at("vcpE0"), 2) << "keys are kept as given";
    ASSERT_TRUE(store.save(p));
    EXPECT_NE(readFile(url).find("\"maximums\" : {}"), std::string::npos);
    EXPECT_EQ(store.load().value()[0], p);
}

// The hook is asked with the name of a step and makes that step fail by returning true. Each round
// starts from a folder holding just A, then tries to add B with one step broken.
TEST_F(PresetStoreTest, AFailureAtAnyStepOfASaveLeavesTheOldFileOrTheNewOneWhole) {
    const Preset a = make("A");
    const Preset b = make("B");
    for (const char* step : {"mkdir", "open", "write", "fsync", "rename", "fsync-dir"}) {
        std::filesystem::remove_all(url.parent_path());
        ASSERT_TRUE(store.save(a));
        const std::string old = readFile(url);
        support::files::setFaultHook([&](std::string_view s) { return s == step; });
        auto saved = store.save(b);
        support::files::setFaultHook({});
        // A failed sync of the folder is the one fault that save does not report; the other five
        // must come back as a file error.
        const bool reported = std::string_view(step) != "fsync-dir";
        EXPECT_EQ(!saved.has_value(), reported) << step;
        if (!saved) {
            EXPECT_TRUE(std::holds_alternative<support::files::FileError>(saved.error())) << step;
        }
        const auto list = store.load().value();
        // One preset means the save did not take effect, so the bytes must equal the old ones.
        // Otherwise both presets must be there in order, which rules out a partly written file.
        if (list.size() == 1) {
            EXPECT_EQ(readFile(url), old) << step;
        } else {
            EXPECT_EQ(list, (std::vector<Preset>{a, b})) << step;
        }
        std::size_t leftovers = 0;
        for (const auto& e : std::filesystem::directory_iterator(url.parent_path())) leftovers += e.path() != url;
        EXPECT_EQ(leftovers, 0u) << step << ": no temporary file left behind";
    }
    // Without a folder, a failed folder creation leaves nothing at all.
    std::filesystem::remove_all(url.parent_path());
    support::files::setFaultHook([](std::string_view s) { return s == "mkdir"; });
    EXPECT_FALSE(store.save(a));
    support::files::setFaultHook({});
    EXPECT_FALSE(std::filesystem::exists(url));
}

} // namespace

// A presets file held behind a check (a restore's settings from before waiting to be put back
// over it): every act of the store reads the file only after the check, so it writes back what
// was put back, never what it read before. The file half restored here is gone (the restore
// removed it); the check puts the person's copy back. A check that cannot put it right refuses
// the act with its error, and the file stays as it is.
TEST_F(PresetStoreTest, EveryActOnAHeldFileReadsItOnlyOnceItIsPutRight) {
    const Preset mine = make("Mine");
    ASSERT_TRUE(store.save(mine));
    const std::string before = readFile(url);
    struct Case {
        const char* act;
        std::function<StoreResult<>()> run;
        std::vector<std::string> names;
    };
    const Preset night = make("Night");
    Preset changed = mine;
    changed.values = {{"brightness", 70}};
    const Case cases[] = {
        {"save", [&] { return store.save(night); }, {"Mine", "Night"}},
        {"remove", [&] { return store.remove(mine.id); }, {}},
        {"replace",
         [&]() -> StoreResult<> {
             auto r = store.replace(mine, changed);
             if (!r) return std::unexpected(r.error());
             // A false would vanish in a result without a value and look like success, so it is
             // turned into an error. It would occur if replace read the file before the check had
             // put it back.
             if (!*r) return std::unexpected(StoreError(PresetStoreError::unreadable()));
             return {};
         },
         {"Mine"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.act);
        // Leaves the folder in place but no file, so an act that reads too early sees no presets:
        // save would then write Night alone and lose Mine.
        writeFile(url, before);
        std::filesystem::remove(url);
        int answer = ENOSPC;
        // Declared before it is assigned because the check's own function refers to it, to empty
        // it once the file is back.
        support::files::WriteCheck held;
        held = support::files::WriteCheck({url}, [&] {
            if (answer) return answer;
            EXPECT_TRUE(support::files::writeAtomic(url, before));
            held = {};
            return 0;
        });
        auto refused = c.run();
        ASSERT_FALSE(refused);
        ASSERT_TRUE(std::holds_alternative<support::files::FileError>(refused.error()));
        EXPECT_EQ(std::get<support::files::FileError>(refused.error()).code, ENOSPC);
        EXPECT_FALSE(std::filesystem::exists(url)) << "nothing written while it cannot be put right";
        // The function captured answer by reference, so the same check that refused with ENOSPC
        // now restores the file and lets the act go on.
        answer = 0;
        ASSERT_TRUE(c.run());
        std::vector<std::string> names;
        const auto list = store.load().value();
        for (const auto& p : list) names.push_back(p.name);
        EXPECT_EQ(names, c.names);
    }
}
