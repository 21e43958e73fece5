// Pairs of backups as data (Fixtures/comparison/pairs/<pair>/{current,target}/<component>.json)
// with the lines their comparison must show (lines.tsv: title, now, after, device, tab-separated).
// After a deliberate change of wording, bless the tables again with
//
//     QUENDAL_BLESS=1 build/asan/Tests/QuendalKit/QuendalKitTests --gtest_filter='BackupComparisonPairs.*'
//
// and read the difference before committing it. Over every pair the comparison must also keep
// two promises: restoring one line and comparing again leaves exactly the other lines, and any
// picked set installs files that read as their records.

#include "QuendalKit/Backups/BackupComparison.h"

#include "../TempFolder.h"
#include "AudioCore/AudioSettings.h"
#include "BackupComparisonProbe.h"
#include "ClipboardCore/ClipboardSettings.h"
#include "DisplayCore/LearnedStore.h"
#include "DisplayCore/Preset.h"
#include "InputCore/InputSettings.h"
#include "QuendalKit/Backups/QuendalBackupFiles.h"
#include "Support/Coding.h"
#include "WindowCore/WindowSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

using namespace quendalkit;
using BC = BackupComparison;
using C = QuendalBackup::Component;
namespace fs = std::filesystem;

namespace {

// Fixed, because the wording depends on the locale and lines.tsv is compared byte for byte; the
// machine's own locale must not enter into it.
const RecipeWording::Locale kPairsLocale{"en_US"};
const Date kPairsNow{9000};

fs::path pairsFolder() { return fs::path(QUENDAL_FIXTURES) / "comparison" / "pairs"; }

// The order in which directory_iterator yields entries is unspecified, so the names are sorted to
// keep the order of the tests the same on each machine. Files lying loose beside the pair folders
// are ignored.
std::vector<std::string> pairNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(pairsFolder()))
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Binary mode keeps line ends as they are on disk. A file that can't be opened reads as an empty
// string, so a new pair without lines.tsv shows up as a difference and can be blessed.
std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A side whose folder is missing becomes a backup with no components. Key, version and date are
// equal on both sides, so two sides can differ only in their files.
QuendalBackup side(const std::string& pair, const char* which) {
    std::map<C, Data> files;
    const fs::path folder = pairsFolder() / pair / which;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder)) {
            // A stem that names no component fails the test and is left out, so a misspelt fixture
            // can't pass unnoticed.
            auto c = QuendalBackup::component(entry.path().stem().string());
            EXPECT_TRUE(c) << entry.path();
            if (c) files[*c] = Data(readBytes(entry.path()));
        }
    return QuendalBackup(std::string(QuendalBackup::localKeyID), "1.0", Date{1}, files);
}

// When make fails, the error is recorded as a test failure and an empty comparison returned, so
// the caller can go on without dereferencing a failed result.
BC comparePair(const QuendalBackup& now, const QuendalBackup& target) {
    auto c = BC::make(now, target, BC::standardDefaults(), kPairsLocale);
    EXPECT_TRUE(c) << (c ? std::string() : c.error().description() + " " + c.error().message);
    return c ? std::move(*c) : BC({}, kPairsLocale);
}

std::string table(const BC& c) {
    std::string out;
    for (const auto& l : c.lines())
        out += l.title + "\t" + l.now + "\t" + l.after + "\t" + l.device.value_or("-") + "\n";
    return out;
}

// Title and device: what identifies a line between two comparisons.
using Key = std::pair<std::string, std::optional<std::string>>;
// Ids stay out of the key because the two lists come from separate comparisons. With no id given,
// l.id != without holds for each line, since a number differs from an empty optional, and nothing
// is dropped. The lines keep their order, so comparing two lists compares order too.
std::vector<Key> keysOf(const BC& c, std::optional<std::int64_t> without = std::nullopt) {
    std::vector<Key> out;
    for (const auto& l : c.lines())
        if (l.id != without) out.emplace_back(l.title, l.device);
    return out;
}

// An absent component counts as no problem and gives the same empty string as one that decodes;
// otherwise the text holds the component's raw name and the decoder's error.
template <class T> std::string decodes(const QuendalBackup& b, C c) {
    auto bytes = b[c];
    if (!bytes) return {};
    auto r = support::decodeJSON<T>(bytes->view(), {.allowFragments = true});
    return r ? std::string() : std::string(QuendalBackup::rawValue(c)) + ": " + r.error().describe();
}

// Empty when every component of the backup reads as its record (and the active recipe is one
// of the recipes); else what does not.
std::string readsAsRecords(const QuendalBackup& b) {
    if (auto r = b.recipeContents(); !r) return "recipes: " + r.error().description() + " " + r.error().message;
    if (auto r = b.presetCount(); !r) return "presets: " + r.error().message;
    if (auto r = b.validateDraft(); !r) return "saveDraft: " + r.error().message;
    // All six decodes run before the loop starts; the first text that isn't empty is returned.
    for (const std::string& problem :
         {decodes<audiocore::AudioSettings>(b, C::audio), decodes<inputcore::InputSettings>(b, C::input),
          decodes<windowcore::WindowSettings>(b, C::windows),
          decodes<clipboardcore::ClipboardSettings>(b, C::clipboard),
          decodes<displaycore::PresetFile>(b, C::displayPresets),
          decodes<displaycore::LearnedFile>(b, C::displayLearned)})
        if (!problem.empty()) return problem;
    return {};
}

std::string describe(const std::set<std::int64_t>& ids) {
    std::string out;
    for (auto id : ids) out += std::to_string(id) + " ";
    return out;
}

class BackupComparisonPairs : public ::testing::TestWithParam<std::string> {};

} // namespace

TEST_P(BackupComparisonPairs, ShowTheExpectedLines) {
    const std::string pair = GetParam();
    BC c = comparePair(side(pair, "current"), side(pair, "target"));
    const fs::path expectedFile = pairsFolder() / pair / "lines.tsv";
    const std::string got = table(c);
    const std::string expected = readBytes(expectedFile);
    // Blessing writes the file only when the table differs, then returns before the checks below.
    if (got != expected && std::getenv("QUENDAL_BLESS")) {
        std::ofstream(expectedFile, std::ios::binary | std::ios::trunc) << got;
        return;
    }
    EXPECT_EQ(got, expected) << "bless with QUENDAL_BLESS=1 after a deliberate change";
    // A missing lines.tsv and a comparison without lines both give an empty string and would count
    // as equal, so an empty table has to fail here.
    EXPECT_FALSE(c.lines().empty());
}

TEST_P(BackupComparisonPairs, RestoringOneLineLeavesExactlyTheOthers) {
    const std::string pair = GetParam();
    const QuendalBackup target = side(pair, "target");
    BC c = comparePair(side(pair, "current"), target);
    std::set<std::int64_t> ids;
    // restoring picks by id, so two lines sharing one could not be restored separately and the
    // loop below would prove nothing about either.
    for (const auto& l : c.lines()) EXPECT_TRUE(ids.insert(l.id).second) << "ids are unique: " << l.id;
    for (const auto& l : c.lines()) {
        // Each round starts again from c, so restored lines don't add up. The remaining lines must
        // match in order as well as in content.
        BC again = comparePair(c.restoring({l.id}, kPairsNow), target);
        EXPECT_EQ(keysOf(again), keysOf(c, l.id)) << pair << ": restored " << l.title << "\n" << table(again);
    }
}

TEST_P(BackupComparisonPairs, EveryPickedSetReadsAsTheRecords) {
    const std::string pair = GetParam();
    const QuendalBackup current = side(pair, "current");
    const QuendalBackup target = side(pair, "target");
    // Both fixtures have to read as records first, or a failure below couldn't be put down to
    // restoring.
    ASSERT_EQ(readsAsRecords(current), "");
    ASSERT_EQ(readsAsRecords(target), "");
    BC c = comparePair(current, target);
    std::vector<std::int64_t> ids;
    for (const auto& l : c.lines()) ids.push_back(l.id);
    // Every subset of up to twelve lines; beyond that, each single line, each line left out,
    // and a few hundred sets drawn at random (the same every run).
    std::vector<std::set<std::int64_t>> sets;
    // Twelve lines give 4096 sets, the empty one included. Thirteen take the other branch: 13
    // single lines, 13 sets with one line left out and 300 random ones, 326 in all.
    if (ids.size() <= 12) {
        for (std::uint32_t mask = 0; mask < (1u << ids.size()); ++mask) {
            std::set<std::int64_t> s;
            // Bit i stands for ids[i]: mask 5, binary 101, picks ids[0] and ids[2].
            for (std::size_t i = 0; i < ids.size(); ++i)
                if (mask & (1u << i)) s.insert(ids[i]);
            sets.push_back(std::move(s));
        }
    } else {
        // The standard fixes the sequence of mt19937 for a given seed. Taking its raw low bit
        // avoids the distributions, whose results may differ between libraries.
        std::mt19937 random(41);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            sets.push_back({ids[i]});
            std::set<std::int64_t> allBut(ids.begin(), ids.end());
            allBut.erase(ids[i]);
            sets.push_back(std::move(allBut));
        }
        for (int n = 0; n < 300; ++n) {
            std::set<std::int64_t> s;
            for (auto id : ids)
                if (random() & 1) s.insert(id);
            sets.push_back(std::move(s));
        }
    }
    for (const auto& picked : sets) {
        QuendalBackup restored = c.restoring(picked, kPairsNow);
        ASSERT_EQ(readsAsRecords(restored), "") << pair << ": picked " << describe(picked);
        // Restoring with its default arguments and the plain form must give the same files for
        // each set, so a patch missed or applied out of turn by one of them shows up here.
        ASSERT_EQ(restored.files, BackupComparisonProbe::plainly(c, picked, kPairsNow).files) << describe(picked);
    }
}

// The settings installed on disk and captured again, as the backup controller does it.
TEST_P(BackupComparisonPairs, InstallingTwoPickedLinesAndCapturingAgainLeavesTheOthers) {
    const std::string pair = GetParam();
    const QuendalBackup current = side(pair, "current");
    const QuendalBackup target = side(pair, "target");
    BC c = comparePair(current, target);
    if (c.lines().size() < 3) GTEST_SKIP() << "fewer than three lines";
    TempFolder dir;
    auto files = QuendalBackupFiles::standard(dir.path, dir / "Displays" / "presets.json");
    ASSERT_TRUE(files.install(current, nullptr));
    const auto& lines = c.lines();
    // The first two lines, the two ends, and the second line with the middle one. With three lines
    // the last pair is {1, 1}: the picked set then holds one id, and the filter below drops one
    // line to match.
    for (auto [i, j] : {std::pair<std::size_t, std::size_t>{0, 1}, {0, lines.size() - 1}, {1, lines.size() / 2}}) {
        auto live = files.capture(std::string(QuendalBackup::localKeyID), "1.0", kPairsNow);
        ASSERT_TRUE(live);
        // Capturing what was just installed must give back the settings of current; otherwise the
        // rest of the round would measure a lossy round trip instead of the restore.
        ASSERT_TRUE(live->hasSameSettings(current));
        QuendalBackup picked = c.restoring({lines[i].id, lines[j].id}, kPairsNow);
        ASSERT_TRUE(files.restore(picked, *live, dir / "recovery.norvane-backup"));
        auto captured = files.capture(std::string(QuendalBackup::localKeyID), "1.0", kPairsNow);
        ASSERT_TRUE(captured);
        BC again = comparePair(*captured, target);
        std::vector<Key> others;
        for (const auto& l : lines)
            if (l.id != lines[i].id && l.id != lines[j].id) others.emplace_back(l.title, l.device);
        EXPECT_EQ(keysOf(again), others) << pair << ": restored " << lines[i].title << " and " << lines[j].title;
        // Puts current back on disk, since the next round begins by checking the disk against it.
        ASSERT_TRUE(files.install(current, nullptr));
    }
}

// The folder name becomes the name of the test, and googletest accepts only letters, digits and
// underscores there, so a pair's folder can't have a dash or a space in its name.
INSTANTIATE_TEST_SUITE_P(Fixtures, BackupComparisonPairs, ::testing::ValuesIn(pairNames()),
                         [](const auto& info) { return info.param; });
