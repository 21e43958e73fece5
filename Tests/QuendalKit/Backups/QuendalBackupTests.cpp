// The backup document: its compact sorted form, what decoding refuses and with which problem,
// the readers of its recipes, saved copies and draft, and when two components match.

#include "QuendalKit/Backups/QuendalBackup.h"

#include "BackupWith.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quendalkit;
using C = QuendalBackup::Component;
using Problem = QuendalBackup::Problem;

namespace {

using kittest::backupWith;

} // namespace

TEST(QuendalBackup, EncodesCompactSortedAndDecodesBack) {
    auto b = backupWith({{C::audio, R"({"a/b":1})"}, {C::recipes, "{}"}});
    auto bytes = b.encoded();
    ASSERT_TRUE(bytes);
    // Neither the keys nor the fixture's strings hold a space, so any space found here would come
    // from the encoder's own layout.
    EXPECT_EQ(bytes->find(' '), std::string::npos);
    // rfind with position 0 can match only at the start, so this is a prefix test. The 100.5 is
    // the fixed date backupWith puts into each document.
    EXPECT_EQ(bytes->rfind("{\"appVersion\":\"1.0\",\"createdAt\":100.5,\"files\":{\"audio\":", 0), 0u) << *bytes;
    EXPECT_LT(bytes->find("\"formatVersion\":1"), bytes->find("\"madeWithKeyID\""));
    auto back = QuendalBackup::decode(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, b);
    EXPECT_EQ((*back)[C::audio], Data(std::string(R"({"a/b":1})")));
    // A component that was never put in comes back as absent, not as empty bytes.
    EXPECT_FALSE((*back)[C::input]);
}

TEST(QuendalBackup, DecodingRefusesWithTheRightProblem) {
    // Every key except formatVersion, without braces, so a case can put a version in front or,
    // with "{" + rest + "}", leave it out.
    const std::string rest = R"("madeWithKeyID":"x","appVersion":"1","createdAt":1,"files":{})";
    // A case without a problem must decode; the others must fail with exactly the problem given.
    struct Case {
        std::string bytes;
        std::optional<Problem> problem;
    };
    // The version is judged before anything else: a bare version 2, and a 7 whose files is a
    // string, both count as newer rather than unreadable. Zero, negative, quoted and missing
    // versions are unreadable. An unknown top-level key is tolerated, but an unknown name under
    // files is refused, and names are case-sensitive, so "Audio" fails.
    const Case cases[] = {
        {"{\"formatVersion\":1," + rest + "}", std::nullopt},
        {"{\"formatVersion\":1," + rest + ",\"extra\":[1]}", std::nullopt},
        {"{\"formatVersion\":2}", Problem::newer(2)},
        {"{\"formatVersion\":7,\"files\":\"nonsense\"}", Problem::newer(7)},
        {"{\"formatVersion\":\"1\"," + rest + "}", Problem::unreadable()},
        {"{\"formatVersion\":0," + rest + "}", Problem::unreadable()},
        {"{\"formatVersion\":-1," + rest + "}", Problem::unreadable()},
        {"{" + rest + "}", Problem::unreadable()},
        {"[1]", Problem::unreadable()},
        {"not json", Problem::unreadable()},
        {R"({"formatVersion":1,"madeWithKeyID":"","appVersion":"1","createdAt":1,"files":{}})", Problem::unreadable()},
        {R"({"formatVersion":1,"madeWithKeyID":"x","appVersion":"1","createdAt":1,"files":{"Audio":"e30="}})",
         Problem::unreadable()},
        {R"({"formatVersion":1,"madeWithKeyID":"x","appVersion":"1","createdAt":1,"files":{"other":"e30="}})",
         Problem::unreadable()},
        {R"({"formatVersion":1,"madeWithKeyID":"x","appVersion":"1","createdAt":1,"files":{"audio":"%%%"}})",
         Problem::unreadable()},
        {R"({"formatVersion":1,"madeWithKeyID":"x","appVersion":"1","files":{}})", Problem::unreadable()},
    };
    for (const auto& c : cases) {
        auto d = QuendalBackup::decode(c.bytes);
        if (!c.problem) {
            EXPECT_TRUE(d) << c.bytes;
            continue;
        }
        // error() may be read only from a failed result, so an unexpected success has to stop the
        // test here.
        ASSERT_FALSE(d) << c.bytes;
        EXPECT_EQ(d.error(), *c.problem) << c.bytes;
    }
    EXPECT_EQ(Problem::newer(2).description(), "Update Norvane to open this file.");
    EXPECT_EQ(Problem::unreadable().description(), "Norvane could not read this backup.");
}

// A format past 32 bits, or past any 64-bit number, still names a newer format; a component
// past the caller's cap makes the document unreadable.
TEST(QuendalBackup, AnyLargerVersionNeedsANewerAppAndAComponentPastTheCapIsUnreadable) {
    // Starts with a comma and closes the object, so the raw version text can be spliced in right
    // after its key.
    const std::string rest = R"(,"madeWithKeyID":"x","appVersion":"1","createdAt":1,"files":{}})";
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* version;
        Problem problem;
    };
    // Versions are kept as JSON text because some fit no integer type. Narrowing to 32 bits would
    // turn 4294967297 (2^32 + 1) into 1, the current format, and -2147483649 into a large positive
    // number. Anything above the 64-bit maximum is reported as that maximum, so
    // 9223372036854775808 gives newer(9223372036854775807). 2.5 is above 1 but not whole, so it is
    // unreadable.
    const Case cases[] = {
        {"2147483647", Problem::newer(2147483647)},
        {"2147483648", Problem::newer(2147483648LL)},
        {"4294967297", Problem::newer(4294967297LL)},
        {"9223372036854775807", Problem::newer(largest)},
        {"9223372036854775808", Problem::newer(largest)},
        {"18446744073709551616", Problem::newer(largest)},
        {"1e300", Problem::newer(largest)},
        {"-2147483649", Problem::unreadable()},
        {"-1e300", Problem::unreadable()},
        {"2.5", Problem::unreadable()},
    };
    for (const auto& c : cases) {
        auto d = QuendalBackup::decode(std::string("{\"formatVersion\":") + c.version + rest);
        ASSERT_FALSE(d) << c.version;
        EXPECT_EQ(d.error(), c.problem) << c.version;
        // The recipes inside a backup follow the same reading.
        auto inside = backupWith({{C::recipes, std::string("{\"formatVersion\":") + c.version + "}"}}).recipeContents();
        ASSERT_FALSE(inside) << c.version;
        // A newer version must be reported exactly, even though this recipes text has no recipes
        // key. For the remaining versions it is enough that reading fails, whatever the problem.
        if (c.problem.kind == Problem::Kind::newerVersion) {
            EXPECT_EQ(inside.error(), c.problem) << c.version;
        }
    }

    // The cap is inclusive and applies to each component's own bytes, not to the document: audio
    // holds 10, so a cap of 10 passes and 9 refuses.
    const std::string bytes = *backupWith({{C::audio, std::string(10, ' ')}, {C::input, "{}"}}).encoded();
    EXPECT_TRUE(QuendalBackup::decode(bytes, 10));
    EXPECT_EQ(QuendalBackup::decode(bytes, 9).error(), Problem::unreadable());
}

TEST(QuendalBackup, ReadersOfItsComponents) {
    // An absent component is a normal state: no recipes, zero presets and a valid draft, none of
    // them an error.
    auto empty = backupWith({});
    EXPECT_TRUE(empty.recipeContents() && empty.recipeContents()->empty());
    EXPECT_EQ(empty.presetCount(), std::size_t{0});
    EXPECT_TRUE(empty.validateDraft());

    const std::string recipe = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Desk","symbol":"house",)"
                               R"("devices":[],"sections":{},"createdAt":1,"updatedAt":1,"autoApply":false})";
    // Unlike the backup document, a recipes file without formatVersion is still read.
    auto current = backupWith({{C::recipes, "{\"appliedSections\":{},\"recipes\":[" + recipe + "]}"}});
    auto read = current.recipeContents();
    ASSERT_TRUE(read) << read.error().description();
    EXPECT_EQ(read->size(), 1u);
    // The recipes value has the wrong type, yet the newer version is what gets reported, since it
    // is checked first.
    EXPECT_EQ(backupWith({{C::recipes, R"({"formatVersion":3,"recipes":"whatever"})"}}).recipeContents().error(),
              Problem::newer(3));
    EXPECT_EQ(backupWith({{C::recipes, "{\"appliedSections\":{},\"recipes\":[" + recipe + "," + recipe + "]}"}})
                  .recipeContents()
                  .error(),
              Problem::unreadable())
        << "two recipes with one id";
    EXPECT_EQ(
        backupWith({{C::recipes,
                     "{\"appliedSections\":{},\"activeID\":\"00000000-0000-0000-0000-000000000001\",\"recipes\":[" +
                         recipe + "]}"}})
            .recipeContents()
            .error(),
        Problem::unreadable())
        << "an active id naming no recipe";
    // Only the kind is compared, so the wording of the message stays free to change.
    EXPECT_EQ(backupWith({{C::recipes, "[]"}}).recipeContents().error().kind, Problem::Kind::other);

    // The count runs over the lists of all keys: one entry under "a" and none under "b" make 1.
    auto presets =
        backupWith({{C::presets,
                     R"({"a":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"W","date":1,"data":""}],"b":[]})"}});
    EXPECT_EQ(presets.presetCount(), std::size_t{1});
    // A value that is not a list gives no count at all, which differs from the 0 of an absent
    // component.
    EXPECT_FALSE(backupWith({{C::presets, "{\"catalog\":1}"}}).presetCount());

    // A draft may be null or an object; an array is refused.
    EXPECT_TRUE(backupWith({{C::saveDraft, "null"}}).validateDraft());
    EXPECT_TRUE(backupWith({{C::saveDraft, R"({"baseline":{},"landOnEdit":false})"}}).validateDraft());
    EXPECT_FALSE(backupWith({{C::saveDraft, "[]"}}).validateDraft());
}

TEST(QuendalBackup, MatchesBySettingsNotBytes) {
    // Audio differs in key order and spacing only, input by one leading space before a bare
    // number.
    auto a = backupWith({{C::audio, R"({"x":1,"y":[1,2]})"}, {C::input, "7"}});
    auto b = backupWith({{C::audio, "{ \"y\" : [1, 2],\n \"x\" : 1 }"}, {C::input, " 7"}});
    EXPECT_TRUE(a.matches(C::audio, &b));
    EXPECT_FALSE(a.matches(C::input, &b)) << "bare values match only byte for byte";
    EXPECT_TRUE(a.matches(C::windows, &b)) << "both absent";
    // A null other backup behaves like one with no components: audio, present here, differs, while
    // windows, absent here, matches.
    EXPECT_FALSE(a.matches(C::audio, nullptr));
    EXPECT_TRUE(a.matches(C::windows, nullptr));
    // One differing component, input, is enough to make the settings differ as a whole.
    EXPECT_FALSE(a.hasSameSettings(b));
    EXPECT_TRUE(backupWith({}).hasSameSettings(backupWith({})));
}

// The bounds agree: a backup of every component at the largest a store writes encodes within
// the file bound and opens under the component bound, so any backup the app exports opens again.
TEST(QuendalBackup, ABackupOfEveryLargestSettingsFileOpensAgain) {
    std::map<C, Data> files;
    // The filler is not JSON, which works because neither encoding nor decoding parses a
    // component's contents.
    for (C c : QuendalBackup::allComponents) files.emplace(c, Data(std::string(maxSettingsFileBytes, 'x')));
    const QuendalBackup full("local-restore-point", "1.0", Date(0), files);
    auto bytes = full.encoded();
    ASSERT_TRUE(bytes);
    // The file bound has to hold all components together in their encoded form, while the
    // component bound below applies to each one alone.
    EXPECT_LE(bytes->size(), QuendalBackup::maxOpenedFileBytes);
    EXPECT_LE(maxSettingsFileBytes, QuendalBackup::maxOpenedComponentBytes);
    auto opened = QuendalBackup::decode(*bytes, QuendalBackup::maxOpenedComponentBytes);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, full);
}
