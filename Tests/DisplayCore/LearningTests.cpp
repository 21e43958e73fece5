/*
 * Follows a vendor-specific monitor control from discovery to storage: a full scan finds the codes
 * that answer, two rescans around a change made on the monitor are compared, and the finding is
 * kept in a JSON file. The scans go through a DisplayController on a test runtime, first over a
 * fake transport whose values the test sets, then over HardwareTransport against a simulated desk.
 * The store tests share a fixture with its own folder and look at the bytes on disk as well as at
 * the returned values, because a refused operation has to leave the file as it was.
 */
#include "DisplayCore/HardwareTransport.h"
#include "DisplayCore/LearnedStore.h"
#include "DisplayCore/ScanDiff.h"
#include "Platform/Displays/DemoDesk.h"
#include "Support/Files.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace displaycore;
namespace pd = platform::displays;
using displaycore::testsupport::runTask;

// The stream is a temporary that closes at the end of the statement, so the bytes are on disk
// before the next line reads them. It does not create folders, so the parent folder must exist
// first.
void writeFile(const std::filesystem::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }
std::string readFile(const std::filesystem::path& p) { return support::files::read(p).value(); }

TEST(Scans, ADisplayThatAnswersNothing) {
    runtime::TestRuntime rt;
    auto ext = testsupport::externalDisplay();
    auto fake = std::make_shared<FakeTransport>(std::vector{ext});
    auto log = std::make_shared<DiagnosticsLog>();
    auto controller = DisplayController::create(fake, std::make_shared<ConnectionGeneration>(), log);
    auto snap = runTask(rt, controller->refresh());
    const auto t = DisplayController::target(ext, snap).value();
    std::vector<int> progress;
    auto result = runTask(rt, controller->scanAll(t, [&](int code) { progress.push_back(code); }));
    EXPECT_TRUE(result.empty());
    // Progress is reported for codes that do not answer too, hence 256 calls for 0 to 255. The
    // check is an ASSERT because front() and back() on an empty vector are undefined.
    ASSERT_EQ(progress.size(), 256u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 255);
    ASSERT_EQ(log->events().size(), 1u) << "reads of a scan are not logged";
    EXPECT_EQ(log->events()[0].message, "full scan: 0 codes answered");
    EXPECT_EQ(log->events()[0].kind, DiagnosticEvent::Kind::info);
    // One read per code and none from the refresh: a silent code is not tried again at this level.
    EXPECT_EQ(fake->readCount(), 256);

    EXPECT_TRUE(runTask(rt, controller->rescan({}, t)).empty());
    fake->setValue({1, 10}, Control(0xE0), ext.uuid);
    // The hook runs before each operation. The reads go 0xE0, 0x10, 0xE0, so the value turns from
    // 1 to 2 just before the middle read: the first read sees 1 and the last sees 2. 0x10 was
    // given no value and so has no entry in the result.
    int reads = 0;
    fake->setBeforeOperation([&] {
        if (++reads == 2) fake->setValue({2, 10}, Control(0xE0), ext.uuid);
    });
    auto twice = runTask(rt, controller->rescan({0xE0, 0x10, 0xE0}, t));
    EXPECT_EQ(twice.size(), 1u);
    EXPECT_EQ(twice[0xE0].current, 2) << "the later read wins";
}

TEST(Scans, LearningAnOSDItemOnTheDemoMonitor) {
    runtime::TestRuntime rt;
    auto displays = pd::demo::makeDesk();
    pd::installDisplays(displays);
    auto log = std::make_shared<DiagnosticsLog>();
    auto controller = DisplayController::create(std::make_shared<HardwareTransport>(50000, 4),
                                                std::make_shared<ConnectionGeneration>(), log);
    auto snap = runTask(rt, controller->refresh());
    // Index 1 relies on the order of the demo desk, where the external monitor comes second.
    const auto t = DisplayController::target(snap.displays[1], snap).value();

    const auto full = runTask(rt, controller->scanAll(t));
    EXPECT_EQ(full.size(), pd::demo::externalDisplay().features.size());
    EXPECT_EQ(log->events().back().message, "full scan: 22 codes answered");
    // Only the codes that answered are read again, 22 instead of 256, and both rescans use the
    // same list so that their results can be compared code by code.
    std::vector<std::uint8_t> codes;
    for (const auto& [code, v] : full) codes.push_back(code);

    const auto before = runTask(rt, controller->rescan(codes, t));
    auto monitor = displays->monitor(pd::demo::externalID);
    monitor->osdSet(0xDC, 3); // the user picks another picture mode in the monitor's menu
    monitor->osdSet(0x02, 2); // which also raises the never-written "new control value" flag
    const auto after = runTask(rt, controller->rescan(codes, t));
    const auto changes = ScanDiff::changes(before, after);
    // Two values were changed on the monitor but one change is reported: 0xDC going from 0 to 3
    // with maximum 8. The flag at 0x02 is left out, otherwise a menu action would seem to have
    // moved two controls.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (ScanDiffItem{0xDC, 0, 3, 8}));

    // The installed displays are process-wide and would reach later tests. A default-built set
    // replaces the desk, one scan runs against it, and then the pointer is cleared.
    pd::installDisplays(std::make_shared<pd::SimulatedDisplays>());
    HardwareTransport(0, 1).scan();
    pd::installDisplays(nullptr);
}

// 0x10 and 0x30 are reported because their current values differ. 0x12 keeps the value 1 and
// changes only its maximum, 0x20 and 0x21 each occur in one scan only, and 0x04 is left out
// although it went from 0 to 1. For 0x10 the reported maximum is 100 from the first scan, not 50
// from the second.
TEST(ScanDiff, Changes) {
    ScanResult before{{0x10, {50, 100}}, {0x12, {1, 100}}, {0x04, {0, 1}}, {0x20, {5, 10}}, {0x30, {7, 100}}};
    ScanResult after{{0x10, {60, 50}}, {0x12, {1, 90}}, {0x04, {1, 1}}, {0x21, {5, 10}}, {0x30, {8, 100}}};
    EXPECT_EQ(ScanDiff::changes(before, after), (std::vector<ScanDiffItem>{{0x10, 50, 60, 100}, {0x30, 7, 8, 100}}));
    EXPECT_TRUE(ScanDiff::changes({}, after).empty());
}

class LearnedStoreTest : public ::testing::Test {
  protected:
    // Members are initialised in the order they are declared, and url needs dir just as store
    // needs url, so the order must stay. The subfolder in url is not created here; the first save
    // has to do it.
    std::filesystem::path dir = testsupport::freshFolder("learned");
    std::filesystem::path url = dir / "Pellowrand" / "learned.json";
    LearnedStore store{url};
    DisplayIdentity alpha{1, 2, 0, "ABC123", "Monitor"};
    DisplayIdentity numeric{1, 2, 4660, std::nullopt, "Monitor"};
};

TEST_F(LearnedStoreTest, Ids) {
    EXPECT_EQ((LearnedSetting{alpha, 16, "x", {}, 0}).id(), "ABC123-16");
    EXPECT_EQ((LearnedSetting{numeric, 220, "x", {}, 0}).id(), "4660-220");
    // The empty text is assigned to the member directly. The id then starts with the dash and does
    // not fall back to the numeric serial 4660.
    DisplayIdentity empty = numeric;
    empty.alphaSerial = std::string("");
    EXPECT_EQ((LearnedSetting{empty, 220, "x", {}, 0}).id(), "-220")
        << "an empty alphanumeric serial counts as present";
    EXPECT_EQ((LearnedSetting{numeric, 220, "x", {}, 0}).control(), Control(220));
}

TEST_F(LearnedStoreTest, SaveMergesByIdAndDeleteRewrites) {
    // No file yet counts as an empty list, not as an error.
    EXPECT_TRUE(store.load().value().empty());
    ASSERT_TRUE(store.save({numeric, 0xDC, "Picture mode", {10, 20}, 8}));
    ASSERT_TRUE(store.save({numeric, 0xE0, "Eye saver", {5, 5}, 1}));
    EXPECT_EQ(store.load().value()[1].observed, (std::vector<std::int64_t>{5, 5}))
        << "a new id keeps its list as given";
    // The id 4660-220 exists already, so the entry keeps its place in the list, takes the new name
    // and maximum, and merges the observed values: 10, 20 with 30, 10 gives 10, 20, 30, the
    // repeated 10 once.
    ASSERT_TRUE(store.save({numeric, 0xDC, "Mode", {30, 10}, 9}));
    auto list = store.load().value();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (LearnedSetting{numeric, 0xDC, "Mode", {10, 20, 30}, 9}));

    auto renamed = numeric;
    renamed.productName = "Other name";
    EXPECT_EQ(store.settings(renamed).size(), 2u) << "the product name plays no part";
    EXPECT_TRUE(store.settings(alpha).empty());

    // Another monitor with the same serial shares the ids and replaces the entry, identity too.
    DisplayIdentity twin{9, 9, 4660, std::nullopt, "Twin"};
    ASSERT_TRUE(store.save({twin, 0xDC, "Twin mode", {1}, 8}));
    EXPECT_EQ(store.load().value()[0].identity, twin);

    // An unknown id is a success, and the file holds the same bytes afterwards.
    const std::string beforeDelete = readFile(url);
    ASSERT_TRUE(store.remove("no-such-id"));
    EXPECT_EQ(readFile(url), beforeDelete);
    ASSERT_TRUE(store.remove("4660-220"));
    EXPECT_EQ(store.load().value().size(), 1u);

    const std::string text = readFile(url);
    // The blank before the colon belongs to the indented output format. In the next check a
    // missing "settings" gives npos, the largest value, so that comparison fails as well.
    EXPECT_NE(text.find("\"version\" : 1"), std::string::npos) << text;
    EXPECT_LT(text.find("\"settings\""), text.find("\"version\""));
}

TEST_F(LearnedStoreTest, DeletingWithoutAFileCreatesAnEmptyOne) {
    ASSERT_TRUE(store.remove("x"));
    // Both sides are parsed first, so layout and blanks do not matter here.
    EXPECT_EQ(support::parseJSON(readFile(url)).value(), support::parseJSON(R"({"settings":[],"version":1})").value());
}

TEST_F(LearnedStoreTest, VersionsAndUnreadableFiles) {
    std::filesystem::create_directories(url.parent_path());
    const std::string setting =
        R"({"code":220,"identity":{"vendor":1,"model":2,"serial":4660,"productName":"M"},"maximum":8,"name":"n","observed":[1]})";
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<PresetStoreError> error; // absent: readable
    };
    // The version is judged before the settings. In the version 2 case "settings" is a text, which
    // would be unreadable by itself, yet the error names the version, so a file with a newer
    // layout is told apart from a damaged one.
    const Case cases[] = {
        {"version 0 is read", R"({"version":0,"settings":[)" + setting + "]}", std::nullopt},
        {"unknown keys are ignored", R"({"version":1,"extra":[],"settings":[)" + setting + "]}", std::nullopt},
        {"no version", R"({"settings":[]})", PresetStoreError::unreadable()},
        {"a newer version", R"({"version":2,"settings":"anything"})", PresetStoreError::unsupportedVersion(2)},
        {"a code beyond 255",
         R"({"version":1,"settings":[{"code":256,"identity":{"vendor":1,"model":2,"serial":0,"productName":"M"},"maximum":8,"name":"n","observed":[]}]})",
         PresetStoreError::unreadable()},
        {"a missing member",
         R"({"version":1,"settings":[{"code":1,"identity":{"vendor":1,"model":2,"serial":0,"productName":"M"},"maximum":8,"name":"n"}]})",
         PresetStoreError::unreadable()},
        {"not JSON", "{", PresetStoreError::unreadable()},
        {"a fractional version", R"({"version":1.5,"settings":[]})", PresetStoreError::unreadable()},
    };
    for (const auto& c : cases) {
        writeFile(url, c.bytes);
        auto decoded = LearnedStore::decode(c.bytes);
        auto loaded = store.load();
        // An ASSERT, because the branches below use error() or the value and need the result to be
        // in the matching state.
        ASSERT_EQ(loaded.has_value(), !c.error) << c.name;
        EXPECT_EQ(decoded.has_value(), !c.error) << c.name;
        if (c.error) {
            ASSERT_TRUE(std::holds_alternative<PresetStoreError>(loaded.error())) << c.name;
            EXPECT_EQ(std::get<PresetStoreError>(loaded.error()), *c.error) << c.name;
            // Saving or removing must fail when the file cannot be read. Starting from an empty
            // list instead would overwrite entries that a newer version may still understand.
            EXPECT_FALSE(store.save({numeric, 1, "x", {}, 1})) << c.name;
            EXPECT_FALSE(store.remove("x")) << c.name;
            EXPECT_EQ(readFile(url), c.bytes) << c.name << ": left untouched";
            // settings() has no way to report the error and gives an empty list, so a caller who
            // must tell the two apart needs load().
            EXPECT_TRUE(store.settings(numeric).empty()) << c.name;
        } else {
            EXPECT_EQ(loaded->size(), 1u) << c.name;
        }
    }
}

TEST(LearnedStoreLocation, BesideThePresets) {
    // Just the last two parts of the path are compared, since what comes before them depends on
    // the account and the machine.
    EXPECT_EQ(LearnedStore::defaultURL().filename(), "learned.json");
    EXPECT_EQ(LearnedStore::defaultURL().parent_path().filename(), "Pellowrand");
}

} // namespace
