/*
 * Checks the defaults stores, one held in memory and one backed by a JSON file, through typed
 * reads that tell a missing key from a wrong type. Most file tests set values through one
 * FileDefaults and open a second on the same path to see what really reached the disk. Injected
 * faults make single file steps fail, showing what stays in memory and what stays on disk. The
 * fault hook, the environment and the standard store are shared by the whole process, so tests
 * that change them put them back.
 */
#include "Platform/Defaults/UserDefaults.h"

#include "Support/Files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::defaults;
using support::JSONArray;
using support::JSONValue;
namespace fs = std::filesystem;

namespace {

// Owns a fresh folder for one test. mkdtemp fills in the X characters in place, hence the writable
// string. The destructor restores the owner's permissions first, because a locked folder could not
// be emptied, and passes an error_code so that a failed cleanup does not throw.
struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string tmpl = (fs::temp_directory_path() / "quendal-defaults-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempFolder() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, ec);
        fs::remove_all(path, ec);
    }
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next line opens it.
void spit(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

} // namespace

TEST(UserDefaults, TypedReadsTellMissingFromWrongType) {
    MemoryDefaults d({
        {"texts", JSONValue::strings({"a", "b"})},
        {"mixed", JSONValue(JSONArray{JSONValue("a"), JSONValue(1)})},
        {"text", JSONValue("audio")},
        {"flag", JSONValue(true)},
        {"count", JSONValue(3)},
        {"empty", JSONValue(JSONArray{})},
    });
    EXPECT_EQ(d.stringArray("texts").value(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(d.stringArray("empty").value(), std::vector<std::string>{});
    EXPECT_EQ(d.stringArray("absent").error(), Problem::missing);
    // One element of another type fails the whole typed read, while the untyped array read below
    // still returns both elements.
    EXPECT_EQ(d.stringArray("mixed").error(), Problem::wrongType);
    EXPECT_EQ(d.stringArray("text").error(), Problem::wrongType);
    EXPECT_EQ(d.stringArray("count").error(), Problem::wrongType);
    EXPECT_EQ(d.array("mixed").value().size(), 2u);
    EXPECT_EQ(d.boolean("flag").value(), true);
    EXPECT_EQ(d.boolean("count").error(), Problem::wrongType); // numbers are not booleans
    EXPECT_EQ(d.number("flag").error(), Problem::wrongType);   // nor booleans numbers
    EXPECT_EQ(d.number("count").value(), 3);
    EXPECT_EQ(d.string("text").value(), "audio");

    // The initial values do not count as writes, but the removal below does.
    EXPECT_EQ(d.writeCount(), 0u);
    d.set("text", JSONValue(nullptr)); // null removes
    EXPECT_EQ(d.string("text").error(), Problem::missing);
    EXPECT_EQ(d.writeCount(), 1u);
}

TEST(UserDefaults, FileStoreLastsAcrossInstances) {
    TempFolder dir;
    const fs::path file = dir.path / "config" / "Quendal" / "defaults.json";
    {
        FileDefaults d(file);
        EXPECT_EQ(d.stringArray("quendal.enabledFeatures").error(), Problem::missing);
        EXPECT_FALSE(fs::exists(file)); // nothing written until something is set
        EXPECT_TRUE(d.setStrings("quendal.enabledFeatures", {"audio", "clipboard"}));
        EXPECT_TRUE(d.set("gg.varn.norvane.welcomed", JSONValue(true)));
    }
    // Keys come out sorted, not in the order they were set.
    EXPECT_EQ(slurp(file),
              "{\n  \"gg.varn.norvane.welcomed\" : true,\n  \"quendal.enabledFeatures\" : [\n    \"audio\",\n"
              "    \"clipboard\"\n  ]\n}");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits, leaving owner read and write only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    FileDefaults again(file);
    EXPECT_EQ(again.stringArray("quendal.enabledFeatures").value(), (std::vector<std::string>{"audio", "clipboard"}));
    EXPECT_TRUE(again.remove("gg.varn.norvane.welcomed"));
    // Removing a key that was never set also succeeds.
    EXPECT_TRUE(again.remove("never.there"));
    EXPECT_EQ(FileDefaults(file).boolean("gg.varn.norvane.welcomed").error(), Problem::missing);
}

TEST(UserDefaults, AnUnreadableFileIsSetAsideNeverOverwritten) {
    TempFolder dir;
    const fs::path file = dir.path / "defaults.json";
    // The first text is cut off; the other two are valid JSON but not an object at the top, and
    // are treated just the same.
    for (const char* bad : {"{\"a\": tru", "[1, 2]", "\"just text\""}) {
        spit(file, bad);
        FileDefaults d(file);
        EXPECT_EQ(d.boolean("a").error(), Problem::missing);
        EXPECT_TRUE(d.set("a", JSONValue(true)));
        fs::remove(file);
    }
    // Each rejected file gets its own name, so a later one does not replace an earlier one.
    EXPECT_EQ(slurp(dir.path / "defaults.json.bad"), "{\"a\": tru");
    EXPECT_EQ(slurp(dir.path / "defaults.json.bad-2"), "[1, 2]");
    EXPECT_EQ(slurp(dir.path / "defaults.json.bad-3"), "\"just text\"");
}

TEST(UserDefaults, AFileThatCannotBeSetAsideIsLeftAloneAndTheStoreWorksInMemory) {
    TempFolder dir;
    const fs::path file = dir.path / "defaults.json";
    spit(file, "not json");
    // The unreadable file is moved aside while the store is constructed, so the hook is needed
    // only around that line. The set below fails even with the hook cleared, because the original
    // file is still in place.
    support::files::setFaultHook([](std::string_view step) { return step == "rename" || step == "link"; });
    FileDefaults d(file);
    support::files::setFaultHook({});
    EXPECT_FALSE(d.lastError().empty());
    EXPECT_FALSE(d.set("a", JSONValue(1)));
    EXPECT_EQ(d.number("a").value(), 1); // kept for this run
    EXPECT_EQ(slurp(file), "not json");
    EXPECT_FALSE(fs::exists(dir.path / "defaults.json.bad"));

    // A folder where the file should be cannot be read either, and is left alone.
    const fs::path folder = dir.path / "folder.json";
    fs::create_directory(folder);
    FileDefaults onFolder(folder);
    EXPECT_FALSE(onFolder.lastError().empty());
    EXPECT_FALSE(onFolder.set("a", JSONValue(1)));
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST(UserDefaults, AFailedWriteIsReportedAndKeepsTheValueInMemory) {
    TempFolder dir;
    const fs::path file = dir.path / "defaults.json";
    FileDefaults d(file);
    ASSERT_TRUE(d.set("kept", JSONValue("old")));
    // Only the final rename fails, so the new contents never take the old file's place.
    support::files::setFaultHook([](std::string_view step) { return step == "rename"; });
    EXPECT_FALSE(d.set("kept", JSONValue("new")));
    support::files::setFaultHook({});
    EXPECT_NE(d.lastError(), "");
    EXPECT_EQ(d.string("kept").value(), "new");
    EXPECT_EQ(FileDefaults(file).string("kept").value(), "old"); // the old file survives whole
    // A save writes the whole store, so this one also carries the "kept" value that failed to
    // reach the disk before, and it clears the error.
    EXPECT_TRUE(d.set("other", JSONValue(2)));
    EXPECT_EQ(d.lastError(), "");
    EXPECT_EQ(FileDefaults(file).string("kept").value(), "new");
}

TEST(UserDefaults, StandardPathFollowsXDGConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied because the setenv calls below may invalidate the pointer from getenv.
    std::string keep = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-config", 1);
    EXPECT_EQ(FileDefaults::standardPath(), "/tmp/xdg-config/Quendal/defaults.json");
    ::setenv("XDG_CONFIG_HOME", "", 1);
    // An empty variable counts as unset, so the path falls back to a .config folder; going up
    // twice from defaults.json passes Quendal and reaches it.
    EXPECT_EQ(FileDefaults::standardPath().filename(), "defaults.json");
    EXPECT_EQ(FileDefaults::standardPath().parent_path().parent_path().filename(), ".config");
    if (saved) ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");

    auto memory = std::make_shared<MemoryDefaults>();
    // Installing returns the store that was standard before, which is put back at the end for
    // later tests.
    auto previous = installStandard(memory);
    EXPECT_EQ(standard(), memory);
    installStandard(previous);
}

// A value that cannot be written (NaN, infinity, inside a tree too) is refused at once and
// never stands in memory, so later saves of other values still succeed.
TEST(UserDefaults, NonFiniteValuesAreRefusedAndLaterSavesStillWork) {
    TempFolder dir;
    const fs::path file = dir.path / "defaults.json";
    FileDefaults d(file);
    MemoryDefaults m;
    // JSON has no number for NaN or infinity. The last case hides one inside an array, so the
    // check has to go through the tree.
    const JSONValue bad[] = {
        JSONValue(std::nan("")), JSONValue(std::numeric_limits<double>::infinity()),
        JSONValue(support::JSONArray{JSONValue(1), JSONValue(-std::numeric_limits<double>::infinity())})};
    for (const auto& v : bad) {
        EXPECT_FALSE(d.set("volume", v));
        // Unlike a value whose save failed, a refused value is not kept in memory, where it would
        // spoil every later save of the whole store.
        EXPECT_FALSE(d.object("volume"));
        EXPECT_FALSE(m.set("volume", v));
        EXPECT_FALSE(m.object("volume"));
    }
    EXPECT_TRUE(d.set("welcomed", JSONValue(true)));
    EXPECT_EQ(d.lastError(), "");
    EXPECT_EQ(FileDefaults(file).object("welcomed"), JSONValue(true));
}
