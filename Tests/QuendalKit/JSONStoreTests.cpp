#include "QuendalKit/JSONStore.h"

#include "Support/Files.h"
#include "TempFolder.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct Settings {
    int level = 3;
    std::string name = "default";
    double gain = 0;
    bool operator==(const Settings&) const = default;
};

} // namespace

template <> struct support::Record<Settings> {
    static constexpr auto fields = std::make_tuple(
        required("level", &Settings::level), defaulted("name", &Settings::name), defaulted("gain", &Settings::gain));
};

using quendalkit::JSONStore;

TEST(JSONStore, DataFolderFollowsTheEnvironment) {
    const char* saved = std::getenv("QUENDAL_DATA_DIR");
    std::string keep = saved ? saved : "";
    ::setenv("QUENDAL_DATA_DIR", "", 1);
    ::setenv("XDG_DATA_HOME", "/tmp/xdg-home", 1);
    EXPECT_EQ(JSONStore<Settings>::directory(), "/tmp/xdg-home/Quendal");
    ::setenv("QUENDAL_DATA_DIR", "/srv/q", 1);
    EXPECT_EQ(JSONStore<Settings>::named("audio").url(), "/srv/q/audio.json");
    ::unsetenv("XDG_DATA_HOME");
    if (saved) ::setenv("QUENDAL_DATA_DIR", keep.c_str(), 1);
    else ::unsetenv("QUENDAL_DATA_DIR");
}

TEST(JSONStore, MissingFileGivesDefaultAndCreatesNothing) {
    TempFolder dir;
    JSONStore<Settings> store(dir / "missing" / "audio.json");
    Settings fallback{7, "x", 1};
    EXPECT_EQ(store.load(fallback), fallback);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(JSONStore, SaveCreatesFolderAndRoundTrips) {
    TempFolder dir;
    JSONStore<Settings> store(dir / "a" / "b" / "audio.json");
    Settings s{5, "path/with/slash", 0.25};
    ASSERT_TRUE(store.save(s));
    EXPECT_EQ(store.load({}), s);
    // Pretty, sorted, slashes escaped as the record coder does.
    EXPECT_EQ(dir.read("a/b/audio.json"),
              "{\n  \"gain\" : 0.25,\n  \"level\" : 5,\n  \"name\" : \"path\\/with\\/slash\"\n}");
    // Reading then writing is byte-identical.
    std::string before = dir.read("a/b/audio.json");
    ASSERT_TRUE(store.save(store.load({})));
    EXPECT_EQ(dir.read("a/b/audio.json"), before);
}

TEST(JSONStore, UndecodableFilesAreSetAsideInOrder) {
    TempFolder dir;
    JSONStore<Settings> store(dir / "audio.json");
    const char* bad[] = {"", "not json", "{\"name\":\"no level\"}", "{\"level\":2.5}", "{\"level\":true}"};
    std::string kept[] = {"audio.json.bad", "audio.json.bad-2", "audio.json.bad-3", "audio.json.bad-4",
                          "audio.json.bad-5"};
    for (int i = 0; i < 5; ++i) {
        dir.write("audio.json", bad[i]);
        EXPECT_EQ(store.load({}), Settings{}) << bad[i];
        EXPECT_FALSE(std::filesystem::exists(dir / "audio.json"));
        EXPECT_EQ(dir.read(kept[i]), bad[i]);
    }
    // Gaps are filled.
    std::filesystem::remove(dir / "audio.json.bad");
    dir.write("audio.json", "[");
    store.load({});
    EXPECT_EQ(dir.read("audio.json.bad"), "[");
}

TEST(JSONStore, UndeclaredKeysAreIgnoredAndDroppedOnSave) {
    TempFolder dir;
    dir.write("s.json", R"({"level": 4, "extra": [1,2]})");
    JSONStore<Settings> store(dir / "s.json");
    Settings s = store.load({});
    EXPECT_EQ(s.level, 4);
    EXPECT_EQ(s.name, "default");
    ASSERT_TRUE(store.save(s));
    EXPECT_EQ(dir.read("s.json").find("extra"), std::string::npos);
}

TEST(JSONStore, NonFiniteNumbersFailAndKeepThePreviousFile) {
    TempFolder dir;
    JSONStore<Settings> store(dir / "s.json");
    ASSERT_TRUE(store.save({1, "a", 0}));
    std::string before = dir.read("s.json");
    EXPECT_FALSE(store.save({1, "a", NAN}));
    EXPECT_FALSE(store.save({1, "a", INFINITY}));
    EXPECT_EQ(dir.read("s.json"), before);
}

TEST(JSONStore, AFailureAtAnyStepOfASaveLeavesTheOldFileWhole) {
    TempFolder dir;
    JSONStore<Settings> store(dir / "s.json");
    ASSERT_TRUE(store.save({1, "old", 0}));
    std::string before = dir.read("s.json");
    for (std::string step : {"mkdir", "open", "write", "fsync", "rename"}) {
        support::files::setFaultHook([&](std::string_view s) { return s == step; });
        EXPECT_FALSE(store.save({2, "new", 0})) << step;
        support::files::setFaultHook({});
        EXPECT_EQ(dir.read("s.json"), before) << step;
        EXPECT_EQ(dir.names(), std::set<std::string>{"s.json"}) << step;
    }
}

TEST(JSONStore, AFileThatCouldNotBeReadIsNeverOverwritten) {
    TempFolder dir;
    // A folder standing where the file should be cannot be read; the first save keeps it as .bad.
    std::filesystem::create_directory(dir / "s.json");
    dir.write("s.json/inside", "precious");
    JSONStore<Settings> store(dir / "s.json");
    EXPECT_EQ(store.load({}), Settings{});
    EXPECT_TRUE(std::filesystem::is_directory(dir / "s.json"));
    ASSERT_TRUE(store.save({9, "n", 0}));
    EXPECT_EQ(dir.read("s.json.bad/inside"), "precious");
    EXPECT_EQ(store.load({}).level, 9);
}

TEST(JSONStore, AnUndecodableFileThatCannotBeMovedBlocksSaves) {
    TempFolder dir;
    dir.write("s.json", "garbage");
    JSONStore<Settings> store(dir / "s.json");
    support::files::setFaultHook([](std::string_view s) { return s == "rename" || s == "link"; });
    EXPECT_EQ(store.load({}), Settings{});
    EXPECT_EQ(dir.read("s.json"), "garbage");
    EXPECT_FALSE(store.save({1, "x", 0}));
    EXPECT_EQ(dir.read("s.json"), "garbage");
    support::files::setFaultHook({});
    // Once it can be moved aside, the save goes through and the old bytes are kept.
    ASSERT_TRUE(store.save({1, "x", 0}));
    EXPECT_EQ(dir.read("s.json.bad"), "garbage");
}

// A FIFO in the settings file's place gives the fallback at once (never blocks the main
// thread) and is not replaced by a save; temporaries of a save a crash cut short are removed.
TEST(JSONStore, AFIFOIsNotReadAndStaleTemporariesAreCleaned) {
    TempFolder dir;
    const auto file = dir / "audio.json";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    JSONStore<Settings> store(file);
    Settings fallback{7, "x", 1};
    EXPECT_EQ(store.load(fallback), fallback);
    std::filesystem::remove(file);

    std::filesystem::create_directories(dir / "k");
    const auto kept = dir / "k" / "audio.json";
    JSONStore<Settings> other(kept);
    ASSERT_TRUE(other.save(Settings{5, "n", 0}));
    { std::ofstream(dir / "k" / ".audio.json.tmp-AbC123") << "{\"lev"; }
    std::filesystem::last_write_time(dir / "k" / ".audio.json.tmp-AbC123",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
    EXPECT_EQ(other.load(fallback), (Settings{5, "n", 0}));
    EXPECT_FALSE(std::filesystem::exists(dir / "k" / ".audio.json.tmp-AbC123"));
}

// A store never writes a settings file larger than a backup holds of it: a save past the bound
// fails and the file keeps what it held; one at the bound is written.
TEST(JSONStore, ASaveLargerThanABackupHoldsFailsAndKeepsThePreviousFile) {
    TempFolder dir;
    JSONStore<Settings> store(dir / "big.json");
    ASSERT_TRUE(store.save({1, "small", 0}));
    const std::string before = dir.read("big.json");
    // The pretty form is the name and some 40 bytes around it.
    const std::size_t around = before.size() - 5;
    EXPECT_FALSE(store.save({2, std::string(quendalkit::maxSettingsFileBytes - around + 1, 'n'), 0}));
    EXPECT_EQ(dir.read("big.json"), before);
    ASSERT_TRUE(store.save({3, std::string(quendalkit::maxSettingsFileBytes - around, 'n'), 0}));
    EXPECT_EQ(dir.read("big.json").size(), quendalkit::maxSettingsFileBytes);
}

// A failed save says why, and each cause reads as its own words: the data folder is named only
// when the app may not write there, and no path stands in place of words.
TEST(JSONStore, AFailedSaveCarriesItsCauseAndEachCauseReadsAsItsWords) {
    using Cause = support::WriteFailure::Cause;
    struct Row {
        const char* name;
        int code; // the errno the write's creation fails with; 0: the record is too large
        Cause cause;
        std::string words;
    };
    const Row rows[] = {
        {"no access", EACCES, Cause::noAccess, "Check that Norvane can write to the recipes file."},
        {"a read-only disk", EROFS, Cause::noAccess, "Check that Norvane can write to the recipes file."},
        {"a full disk", ENOSPC, Cause::diskFull, "The disk is full. Make room on it, then try again."},
        {"a disk error", EIO, Cause::failed, "The disk did not take the write (Input/output error)."},
        {"too large", 0, Cause::tooLarge,
         "It would make the recipes file larger than the 1 MB Norvane keeps there. Remove something from it to "
         "make room."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder dir;
        JSONStore<Settings> store(dir / "kept.json");
        ASSERT_TRUE(store.save({1, "small", 0}));
        const std::string before = dir.read("kept.json");
        support::files::setFaultCodeHook([&](std::string_view step) { return step == "open" ? row.code : 0; });
        const auto saved = store.save({2, std::string(row.code ? 10 : quendalkit::maxSettingsFileBytes, 'n'), 0});
        support::files::setFaultCodeHook({});
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().cause, row.cause);
        EXPECT_EQ(support::describe(saved.error(), "the recipes file"), row.words);
        EXPECT_EQ(dir.read("kept.json"), before);
    }
}
