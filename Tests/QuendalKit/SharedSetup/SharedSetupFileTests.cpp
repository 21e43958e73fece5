// Shared-setup files: reading and writing the envelope with its order of checks, the label,
// the folder, and free file names that are always one safe path component.

#include "QuendalKit/SharedSetup/SharedSetupFile.h"

#include "QuendalKit/SharedSetup/SharedSetupLimits.h"
#include "Support/Unicode.h"

#include "../TempFolder.h"
#include "SetupTrees.h"

#include <gtest/gtest.h>

#include <set>

using namespace quendalkit;
using Problem = SharedSetupFile::Problem;
namespace fs = std::filesystem;

namespace {

// Parses the fixture text again on every call, so a test can change the copy it gets, as the
// writing test does with the title, without touching the other cases.
SharedSetup sound() { return *SharedSetup::fromJSON(soundSetup()); }

// Pastes its arguments in as raw JSON, with no quoting or escaping. A label must therefore bring
// its own quotes, and leaving them out is how the cases produce a number where text belongs. The
// extra text lands after the setup, so it has to start with its own comma.
std::string envelope(std::string_view version, std::string_view madeBy, std::string_view setup,
                     std::string_view extra = "") {
    return R"({"fileVersion": )" + std::string(version) + R"(, "madeBy": )" + std::string(madeBy) + R"(, "setup": )" +
           std::string(setup) + std::string(extra) + "}";
}

// Puts the spaces just before the last byte, the closing brace, where JSON ignores them, so only
// the size of the envelope changes and not its meaning. The input must not be empty or already
// longer than the wanted size, because the subtraction is unsigned and would wrap.
std::string padded(std::string bytes, std::size_t size) {
    bytes.insert(bytes.size() - 1, size - bytes.size(), ' ');
    return bytes;
}

// Gives the quotes and escapes that envelope() leaves to its caller.
std::string quotedJSON(const std::string& s) { return support::json::encoded(JSONValue(s), false); }

} // namespace

TEST(SharedSetupFile, Reading) {
    const std::string setup(kSoundSetup);
    // The text case and the deeply nested list below both expect this one list: a value that is no
    // object gets the same violations whatever its kind.
    const auto notASetup = SharedSetupLimits::check(JSONValue("text")).violations;
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<Problem> problem;
        bool madeBy; // the label was taken from the envelope
    };
    // The cases pin the order of checks: size first, then JSON, version, members and label, and
    // the setup last. An oversized file is refused even when its JSON is sound, and version 2 is
    // reported even beside a broken label, setup and extra member. The label limit counts UTF-16
    // units, two to an emoji here, so 100 emoji make exactly 200 and 101 make 202. For nesting,
    // the envelope itself is one level: 509 lists inside it give 510.
    const std::vector<Case> cases{
        {"sound", envelope("1", R"("Ann")", setup), std::nullopt, true},
        {"66,560 bytes", padded(envelope("1", R"("Ann")", setup), 66560), std::nullopt, true},
        {"66,561 bytes, not parsed", padded(envelope("1", R"("Ann")", setup), 66561), Problem::tooBig(), false},
        {"66,561 bytes of nothing", std::string(66561, 'x'), Problem::tooBig(), false},
        {"version 2 alone", R"({"fileVersion": 2})", Problem::newerFile(2), false},
        {"version 2.0 and a number for madeBy", R"({"fileVersion": 2.0, "madeBy": 5})", Problem::newerFile(2), false},
        {"version 2 beside a broken setup", envelope("2", "5", "7", R"(, "x": 1)"), Problem::newerFile(2), false},
        {"version 1.5", envelope("1.5", R"("Ann")", setup), Problem::unreadable(), false},
        {"version \"1\"", envelope(R"("1")", R"("Ann")", setup), Problem::unreadable(), false},
        {"version 0", envelope("0", R"("Ann")", setup), Problem::unreadable(), false},
        {"version -3", envelope("-3", R"("Ann")", setup), Problem::unreadable(), false},
        {"version 1.0", envelope("1.0", R"("Ann")", setup), std::nullopt, true},
        {"no version", R"({"madeBy": "Ann", "setup": {}, "x": 1})", Problem::unreadable(), false},
        {"a fourth member", envelope("1", R"("Ann")", setup, R"(, "note": "hi")"), Problem::unreadable(), false},
        {"no madeBy", R"({"fileVersion": 1, "setup": {}, "note": ""})", Problem::unreadable(), false},
        {"madeBy a number", envelope("1", "5", setup), Problem::unreadable(), false},
        {"madeBy of 201 units", envelope("1", quotedJSON(repeated("a", 201)), setup), Problem::unreadable(), false},
        {"madeBy of 200 units", envelope("1", quotedJSON(repeated("a", 200)), setup), std::nullopt, true},
        {"madeBy of 100 emoji", envelope("1", quotedJSON(repeated("😀", 100)), setup), std::nullopt, true},
        {"madeBy of 101 emoji", envelope("1", quotedJSON(repeated("😀", 101)), setup), Problem::unreadable(), false},
        {"madeBy holding a line feed is opened", envelope("1", R"("Ann\nB")", setup), std::nullopt, true},
        {"an empty madeBy", envelope("1", R"("")", setup), std::nullopt, true},
        {"a setup that is text", envelope("1", R"("Ann")", R"("a setup")"), Problem::violated(notASetup), true},
        {"a setup that breaks a limit", envelope("1", R"("Ann")", R"({"formatVersion": 2})"),
         Problem::violated({{"formatVersion", "format",
                             "This setup was made with a newer Norvane. Update Norvane to open it.", false}}),
         true},
        {"not JSON", "{\"fileVersion\": 1,", Problem::unreadable(), false},
        {"a list at the top", "[1]", Problem::unreadable(), false},
        {"a bare number", "1", Problem::unreadable(), false},
        {"empty", "", Problem::unreadable(), false},
        {"513 levels", envelope("1", R"("Ann")", std::string(512, '[') + std::string(512, ']')), Problem::unreadable(),
         false},
        {"100,000 levels", std::string(66000, '['), Problem::unreadable(), false},
        {"510 levels are read, then judged", envelope("1", R"("Ann")", std::string(509, '[') + std::string(509, ']')),
         Problem::violated(notASetup), true},
    };
    for (const auto& c : cases) {
        const auto opened = SharedSetupFile::decode(c.bytes);
        EXPECT_EQ(opened.problem, c.problem) << c.name;
        // A setup is handed out exactly when there is no problem, so callers never receive a
        // half-accepted one.
        EXPECT_EQ(opened.setup.has_value(), !c.problem) << c.name;
        // The label can be present beside a problem: once the envelope has passed, a setup that
        // breaks limits is refused but its maker is still known.
        EXPECT_EQ(opened.madeBy.has_value(), c.madeBy) << c.name;
        if (c.problem && c.problem->kind == Problem::Kind::violations) {
            EXPECT_EQ(opened.report.violations, c.problem->violations) << c.name;
        } else if (c.problem) {
            // The earlier failures stop before the setup is judged, so the report must still be in
            // its default state.
            EXPECT_EQ(opened.report, SharedSetupReport{}) << c.name;
        }
        if (!c.problem) {
            EXPECT_EQ(*opened.setup, sound()) << c.name;
        }
    }
    // Reading keeps the line feed as it stands, although encode() would refuse to write such a
    // label.
    EXPECT_EQ(SharedSetupFile::decode(envelope("1", R"("Ann\nB")", setup)).madeBy, "Ann\nB");
}

// Checks that decode() judges the raw JSON tree just as a direct check does. The inputs include a
// fractional format version, a missing one and a list in place of an object, so the violations
// must be found even where no setup object could be built.
TEST(SharedSetupFile, AFileAndItsTreeGiveTheSameViolations) {
    const std::string broken[] = {
        R"({"formatVersion": 1, "title": "", "parts": ["display", "audio"], "gear": [3, {"role": "Mic"}]})",
        R"({"formatVersion": 1.5})",
        R"({"title": "No version", "typingLanguage": {"id": "x\n"}})",
        R"([1, 2])",
    };
    for (const auto& setup : broken) {
        const auto expected = SharedSetupLimits::check(tree(setup));
        // Guards the comparison: a fixture that broke no limit would make the rest of the loop
        // pointless.
        ASSERT_FALSE(expected.ok()) << setup;
        const auto opened = SharedSetupFile::decode(envelope("1", R"("Ann")", setup));
        EXPECT_EQ(opened.problem, Problem::violated(expected.violations)) << setup;
        EXPECT_EQ(opened.report, expected) << setup;
        EXPECT_EQ(opened.madeBy, "Ann") << setup;
    }
}

TEST(SharedSetupFile, WritingAndReadingBack) {
    auto bytes = SharedSetupFile::encode(sound(), "Ann / Studio");
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->starts_with(R"({"fileVersion":1,"madeBy":"Ann / Studio","setup":{"formatVersion":1,"gear":)"))
        << *bytes;
    // The setup sits in the envelope as exactly the bytes its own encoded() gives, with no spaces
    // between the members and the slash in the label left unescaped.
    EXPECT_EQ(*bytes, R"({"fileVersion":1,"madeBy":"Ann / Studio","setup":)" + sound().encoded() + "}");
    const auto opened = SharedSetupFile::decode(*bytes);
    // Compares the whole result, which shows that a successful read also carries the report of the
    // limits check, not only the setup and label.
    EXPECT_EQ(opened,
              (SharedSetupFile::Opened{sound(), "Ann / Studio", SharedSetupLimits::check(sound()), std::nullopt}));
}

TEST(SharedSetupFile, WritingChecksTheSetupThenTheLabel) {
    auto broken = sound();
    // One letter too many for the title. The assertion below makes sure this breaks a single
    // limit, so the expected problem is not blurred by other violations.
    broken.title = repeated("t", 61);
    const auto violations = SharedSetupLimits::check(broken).violations;
    ASSERT_EQ(violations.size(), 1u);
    struct Case {
        std::string name;
        SharedSetup setup;
        std::string madeBy;
        std::optional<Problem> problem;
    };
    // Writing is stricter than reading: line feed, tab and NUL in a label are refused here, while
    // DEL passes. The NUL case gives the length 5 explicitly, since a plain literal would end at
    // the NUL and become just "Ann". In the last case both parts are bad, and the violations win
    // over the label's problem.
    const std::vector<Case> cases{
        {"200 units", sound(), repeated("a", 200), std::nullopt},
        {"201 units", sound(), repeated("a", 201), Problem::unreadable()},
        {"100 emoji", sound(), repeated("😀", 100), std::nullopt},
        {"101 emoji", sound(), repeated("😀", 101), Problem::unreadable()},
        {"a line feed", sound(), "Ann\nB", Problem::unreadable()},
        {"a tab", sound(), "Ann\tB", Problem::unreadable()},
        {"NUL", sound(), std::string("Ann\0B", 5), Problem::unreadable()},
        {"DEL is allowed", sound(), "Ann\x7F", std::nullopt},
        {"empty", sound(), "", std::nullopt},
        {"a broken setup with a long label: the setup decides", broken, repeated("a", 300),
         Problem::violated(violations)},
    };
    for (const auto& c : cases) {
        auto bytes = SharedSetupFile::encode(c.setup, c.madeBy);
        EXPECT_EQ(bytes.has_value(), !c.problem) << c.name;
        if (c.problem) {
            EXPECT_EQ(bytes.error(), *c.problem) << c.name;
        } else {
            // Whatever encode() accepts, decode() must open again with the same setup and label,
            // including labels of exactly 200 units.
            const auto opened = SharedSetupFile::decode(*bytes);
            EXPECT_EQ(opened.setup, c.setup) << c.name;
            EXPECT_EQ(opened.madeBy, c.madeBy) << c.name;
        }
    }
    // A setup that cannot be written is checked as null.
    auto infinite = sound();
    // JSON has no way to write infinity, so this setup has no tree to check. The violations
    // expected are those of a JSON null, and the call fails with an ordinary problem instead of
    // producing bytes.
    infinite.settings["display"] = JSONValue(std::numeric_limits<double>::infinity());
    auto refused = SharedSetupFile::encode(infinite, "Ann");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), Problem::violated(SharedSetupLimits::check(JSONValue(nullptr)).violations));
}

TEST(SharedSetupFile, ProblemMessages) {
    const SharedSetupViolation first{"title", "shape", "The title must be text.", true};
    const SharedSetupViolation second{"line", "text-length", "Later.", false};
    // For violations the message is that of the first entry, so their order matters to what the
    // user reads. An empty list has no first entry and falls back to a general sentence.
    const std::pair<Problem, std::string_view> cases[] = {
        {Problem::newerFile(7), "This file was made with a newer Norvane. Update Norvane to open it."},
        {Problem::violated({}), "This setup breaks Norvane’s limits."},
        {Problem::violated({first, second}), "The title must be text."}, // the message, not the review wording
        {Problem::unreadable(), "This file is not a shared setup that Norvane can read."},
        {Problem::tooBig(), "This file is too big to be a shared setup."},
    };
    for (const auto& [problem, message] : cases) EXPECT_EQ(problem.message(), message);
    // The message leaves the version number out, but equality must not, or the reading cases that
    // expect version 2 would accept any newer version.
    EXPECT_NE(Problem::newerFile(2), Problem::newerFile(3));
}

TEST(SharedSetupFiles, Folder) {
    const fs::path home = "/home/ann";
    EXPECT_EQ(SharedSetupFiles::folder({}, home), "/home/ann/Norvane");
    // An empty variable counts as unset. Otherwise the folder would be built on an empty path
    // instead of the home folder.
    EXPECT_EQ(SharedSetupFiles::folder({{"QUENDAL_DATA_DIR", ""}}, home), "/home/ann/Norvane");
    // With the variable set, the home folder plays no part and the files go into a subfolder of
    // the given directory.
    EXPECT_EQ(SharedSetupFiles::folder({{"QUENDAL_DATA_DIR", "/tmp/q"}}, home), "/tmp/q/Files");
    EXPECT_EQ(SharedSetupFiles::folder({{"QUENDAL_DATA_DIR", "/tmp/q/"}}, home), "/tmp/q/Files");
    EXPECT_EQ(SharedSetupFiles::folder({{"QUENDAL_DATA_DIR", "/srv/quendal data"}}, home), "/srv/quendal data/Files");
}

TEST(SharedSetupFiles, FreeNames) {
    struct Case {
        std::string name;
        std::string wished;
        std::set<std::string> taken;
        std::string expected;
    };
    const std::string ext = ".norvane-setup";
    // The wished name is cleaned before it is tested, so "Mix: Night/Day" collides with an
    // existing "Mix- Night-Day" and gets a 2. Slash, colon, NUL and control characters become one
    // hyphen each. Numbers start at 2, take the first gap and go before the last dot, unless that
    // dot opens or ends the name. Empty, "." and ".." turn into hyphens, as they would not name a
    // file, while "../../x" may keep its dots once its slashes are gone.
    const std::vector<Case> cases{
        {"free", "My setup" + ext, {}, "My setup" + ext},
        {"taken twice", "My setup" + ext, {"My setup" + ext, "My setup 2" + ext}, "My setup 3" + ext},
        {"a gap is filled", "My setup" + ext, {"My setup" + ext, "My setup 3" + ext}, "My setup 2" + ext},
        {"slash and colon", "Mix: Night/Day" + ext, {"Mix- Night-Day" + ext}, "Mix- Night-Day 2" + ext},
        {"no extension", "name", {}, "name"},
        {"no extension, taken", "name", {"name"}, "name 2"},
        {"no extension, taken twice", "name", {"name", "name 2"}, "name 3"},
        {"NUL", std::string("a\0b", 3) + ext, {}, "a-b" + ext},
        {"control characters", "a\nb\tc\x7F\x1F" + ext, {}, "a-b-c--" + ext},
        {"the dot of a hidden name is no extension", ".profile", {".profile"}, ".profile 2"},
        {"a final dot is no extension", "name.", {"name."}, "name. 2"},
        {"empty", "", {}, "-"},
        {"this folder", ".", {}, "-"},
        {"the parent folder", "..", {}, "--"},
        {"a path upwards", "../../x", {}, "..-..-x"},
        {"only slashes", "//", {}, "--"},
        {"the last dot splits", "a.b.c", {"a.b.c"}, "a.b 2.c"},
    };
    for (const auto& c : cases) {
        const auto url = SharedSetupFiles::freeURL(
            "/data/Files", c.wished, [&](const fs::path& p) { return c.taken.contains(p.filename().string()); });
        ASSERT_TRUE(url) << c.name;
        // Shows that the wish added a single component: a slash that survived, or a bare "..",
        // would move the file out of the folder.
        EXPECT_EQ(url->parent_path(), "/data/Files") << c.name;
        EXPECT_EQ(url->filename().string(), c.expected) << c.name;
    }
}

TEST(SharedSetupFiles, LongNamesAreCutBetweenCharacters) {
    const std::string ext = ".norvane-setup";
    auto name = [](const std::optional<fs::path>& url) {
        return url ? url->filename().string() : std::string("(none)");
    };
    auto none = [](const fs::path&) { return false; };
    // Reports a name as taken until it carries the number 2, which forces exactly one numbered
    // try.
    auto first = [](const fs::path& p) { return p.filename().string().find(" 2.") == std::string::npos; };

    // 300 bytes of two-byte letters before the extension.
    const std::string accents = repeated("é", 150);
    // A file name may have 255 bytes and the extension uses 14, leaving 241. Two-byte letters fill
    // 240 of them, so 120 fit and one byte stays unused rather than splitting a letter.
    EXPECT_EQ(name(SharedSetupFiles::freeURL("/f", accents + ext, none)), repeated("é", 120) + ext);
    // The number comes out of the same budget: " 2" takes two bytes, 239 remain, and 119 letters
    // fit.
    EXPECT_EQ(name(SharedSetupFiles::freeURL("/f", accents + ext, first)), repeated("é", 119) + " 2" + ext);
    // Emoji with a skin tone stay whole: 8 bytes a character.
    const std::string thumbs = repeated("\U0001F44D\U0001F3FD", 70);
    // Of the 241 bytes left for the name, 30 whole characters use 240.
    EXPECT_EQ(name(SharedSetupFiles::freeURL("/f", thumbs + ext, none)), repeated("\U0001F44D\U0001F3FD", 30) + ext);
    // 300 bytes without an extension.
    EXPECT_EQ(name(SharedSetupFiles::freeURL("/f", repeated("a", 300), none)), repeated("a", 255));
    // An extension too long to leave room for a name is taken as part of the name.
    const std::string longExt = "a." + repeated("x", 300);
    EXPECT_EQ(name(SharedSetupFiles::freeURL("/f", longExt, none)), longExt.substr(0, 255));
    for (const auto& wished : {accents + ext, thumbs + ext, repeated("a", 300), longExt}) {
        for (int n = 1; n <= 3; ++n) {
            int asked = 0;
            // Answers "taken" for the first n - 1 names and "free" for the nth, so the loop covers
            // the plain name and the numbers 2 and 3 for each long wish.
            auto url = SharedSetupFiles::freeURL("/f", wished, [&](const fs::path&) { return ++asked < n; });
            ASSERT_TRUE(url);
            const std::string file = url->filename().string();
            EXPECT_LE(file.size(), 255u) << file;
            // A cut inside a character would leave broken UTF-8, which the JSON writer refuses, so
            // writing the name serves as the test for whole characters.
            EXPECT_TRUE(support::writeJSON(JSONValue(file))) << "not UTF-8: " << file;
        }
    }
}

// With every name taken, the search must end with no result instead of running on. The plain name
// is the first try and the numbers 2 to 10000 are the other 9,999.
TEST(SharedSetupFiles, FreeNamesGiveUpAfterTenThousand) {
    int asked = 0;
    std::set<std::string> names;
    auto url = SharedSetupFiles::freeURL("/f", "Busy.norvane-setup", [&](const fs::path& p) {
        ++asked;
        names.insert(p.filename().string());
        return true;
    });
    EXPECT_FALSE(url);
    EXPECT_EQ(asked, 10000);
    // As many different names as questions: no try is wasted on a name already refused.
    EXPECT_EQ(names.size(), 10000u);
    EXPECT_TRUE(names.contains("Busy 10000.norvane-setup"));
    // The last name still free is found.
    auto last = SharedSetupFiles::freeURL("/f", "Busy.norvane-setup",
                                          [](const fs::path& p) { return p.filename() != "Busy 10000.norvane-setup"; });
    EXPECT_EQ(last, fs::path("/f/Busy 10000.norvane-setup"));
}

// Leaves out the predicate, so freeURL() falls back to its own look at the file system. The plain
// name and number 2 exist, which makes 3 the first free one.
TEST(SharedSetupFiles, TheDefaultTestLooksAtTheDisk) {
    TempFolder folder;
    folder.write("Desk.norvane-setup", "x");
    std::filesystem::create_directory(folder / "Desk 2.norvane-setup"); // a folder counts as taken too
    EXPECT_EQ(SharedSetupFiles::freeURL(folder.path, "Desk.norvane-setup"), folder / "Desk 3.norvane-setup");
}
