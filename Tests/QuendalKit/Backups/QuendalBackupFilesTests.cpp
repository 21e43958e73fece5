// The backup components on disk: what a capture takes and refuses, what a restore touches and
// leaves, the journal that makes a restore all or nothing (a failure at any step leaves every
// file as it was), and recovery from a journal an interrupted restore left.

#include "QuendalKit/Backups/QuendalBackupFiles.h"

#include "../TempFolder.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <utime.h>

using namespace quendalkit;
using C = QuendalBackup::Component;
namespace fs = std::filesystem;
namespace files = support::files;

namespace {

using Bytes = std::map<C, std::string>;

QuendalBackup backupOf(const Bytes& components, std::string keyID = std::string(QuendalBackup::localKeyID)) {
    std::map<C, Data> data;
    for (const auto& [c, s] : components) data[c] = Data(s);
    return QuendalBackup(std::move(keyID), "2.4", Date{800000000.25}, data);
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

unsigned modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

struct FaultCodes {
    explicit FaultCodes(std::function<int(std::string_view)> hook) { files::setFaultCodeHook(std::move(hook)); }
    ~FaultCodes() { files::setFaultCodeHook({}); }
};

// A data folder with the display folder inside it, as the shell sets it up for a test.
struct Disk {
    TempFolder dir;
    QuendalBackupFiles files = QuendalBackupFiles::standard(dir.path, dir.path / "Pellowrand" / "presets.json");

    fs::path url(C c) const { return files.urls.at(c); }
    void put(const Bytes& components) const {
        for (const auto& [c, s] : components) {
            fs::create_directories(url(c).parent_path());
            std::ofstream(url(c), std::ios::binary) << s;
        }
    }
    // Every component file as it is now (absent ones left out).
    Bytes now() const {
        Bytes out;
        for (const auto& [c, u] : files.urls)
            if (fs::exists(u)) out[c] = slurp(u);
        return out;
    }
    fs::path recovery() const { return QuendalBackupFiles::recoveryCopy(dir.path, Date{800000000}, UUID::random()); }
};

const Bytes kOld = {{C::recipes, R"({"formatVersion":2,"recipes":[]})"},
                    {C::audio, R"({"eq":{"enabled":true}})"},
                    {C::clipboard, R"({"maxItems":50})"},
                    {C::input, R"({"rules":[]})"},
                    {C::saveDraft, "null"}};
// Recipes changed, audio the same bytes, clipboard gone, windows and the display files new.
const Bytes kNew = {{C::recipes, R"({"formatVersion":2,"recipes":[],"x":1})"},
                    {C::audio, R"({"eq":{"enabled":true}})"},
                    {C::input, R"({"rules":[1]})"},
                    {C::windows, R"({"gap":4})"},
                    {C::displayPresets, R"({"presets":[],"version":1})"},
                    {C::displayLearned, R"({"settings":[],"version":1})"},
                    {C::saveDraft, "null"}};

} // namespace

TEST(QuendalBackupFiles, BindsTheNineComponentsToTheApplicationsFiles) {
    auto f = QuendalBackupFiles::standard("/data", "/display/presets.json");
    const std::map<C, fs::path> expected = {{C::recipes, "/data/recipes.json"},
                                            {C::presets, "/data/presets.json"},
                                            {C::audio, "/data/audio.json"},
                                            {C::input, "/data/input.json"},
                                            {C::windows, "/data/windows.json"},
                                            {C::clipboard, "/data/clipboard.json"},
                                            {C::displayPresets, "/display/presets.json"},
                                            {C::displayLearned, "/display/learned.json"},
                                            {C::saveDraft, "/data/save-draft.json"}};
    EXPECT_EQ(f.urls, expected);
    EXPECT_EQ(f.journal, fs::path("/data/backup-restore-in-progress.json"));
    // 2026-03-05T14:07:09Z, in UTC whatever the local zone.
    const UUID id = *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(QuendalBackupFiles::recoveryCopy("/data", Date::fromUnix(1772719629.75), id),
              fs::path("/data/Backup Recovery/Before restore 2026-03-05T14-07-09Z "
                       "E621E1F8-C36C-495A-93FC-0C247A3E6E5F.norvane-backup"));
}

TEST(QuendalBackupFiles, CaptureLeavesMissingFilesOutAndFailsOnAnUnreadableOne) {
    struct Case {
        const char* name;
        Bytes onDisk;
        std::function<void(const Disk&)> spoil; // makes one file unreadable
        int code;                               // 0: the capture succeeds
    };
    const std::vector<Case> cases = {
        {"every file", kNew, {}, 0},
        {"some missing", kOld, {}, 0},
        {"none at all", {}, {}, 0},
        {"a folder where audio.json goes", kOld,
         [](const Disk& d) {
             fs::remove(d.url(C::audio));
             fs::create_directory(d.url(C::audio));
         },
         EISDIR},
        {"a read that fails", kOld, {}, EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Disk d;
        d.put(c.onDisk);
        if (c.spoil) c.spoil(d);
        std::optional<FaultCodes> fault;
        if (c.code && !c.spoil) fault.emplace([](std::string_view step) { return step == "read" ? EIO : 0; });
        auto got = d.files.capture("maker", "2.4", Date{42});
        fault.reset();
        if (c.code) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().code, c.code);
            EXPECT_FALSE(got.error().problem);
            continue;
        }
        ASSERT_TRUE(got) << got.error().message;
        for (C comp : QuendalBackup::allComponents) {
            auto it = c.onDisk.find(comp);
            if (it == c.onDisk.end()) EXPECT_FALSE((*got)[comp]) << QuendalBackup::rawValue(comp);
            else EXPECT_EQ((*got)[comp], Data(it->second)) << QuendalBackup::rawValue(comp);
        }
        EXPECT_EQ(got->madeWithKeyID, "maker");
        EXPECT_EQ(got->appVersion, "2.4");
        EXPECT_EQ(got->createdAt, Date{42});
    }
}

TEST(QuendalBackupFiles, RestoreTouchesOnlyWhatDiffersAndLeavesAPrivateRecoveryCopy) {
    Disk d;
    d.put(kOld);
    // audio.json an hour old: identical bytes must not rewrite it.
    struct utimbuf old {
        1700000000, 1700000000
    };
    ASSERT_EQ(::utime(d.url(C::audio).c_str(), &old), 0);
    auto current = d.files.capture(std::string(QuendalBackup::localKeyID), "2.4", Date{7});
    ASSERT_TRUE(current);
    const fs::path copy = d.recovery();

    unsigned journalMode = 0;
    {
        // The journal is in place (owner-only) before the first settings file is touched.
        FaultCodes watch([&](std::string_view) {
            if (!journalMode && fs::exists(d.files.journal)) journalMode = modeOf(d.files.journal);
            return 0;
        });
        auto r = d.files.restore(backupOf(kNew), *current, copy, "exported-by-norvane");
        ASSERT_TRUE(r) << r.error().message;
    }
    EXPECT_EQ(journalMode, 0600u);
    EXPECT_EQ(d.now(), kNew);
    EXPECT_FALSE(fs::exists(d.url(C::clipboard))) << "a restore without clipboard deletes clipboard.json";
    struct stat st {};
    ASSERT_EQ(::stat(d.url(C::audio).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1700000000) << "identical audio bytes leave audio.json alone";
    EXPECT_FALSE(fs::exists(d.files.journal));

    // The recovery copy: the settings from before, as the given maker's, owner-only.
    EXPECT_EQ(modeOf(copy.parent_path()), 0700u);
    EXPECT_EQ(modeOf(copy), 0600u);
    auto saved = QuendalBackup::decode(slurp(copy));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->madeWithKeyID, "exported-by-norvane");
    QuendalBackup same = *saved;
    same.madeWithKeyID = current->madeWithKeyID;
    EXPECT_EQ(same, *current) << "the copy differs from the journal only in madeWithKeyID";
    EXPECT_EQ(*same.encoded(), *current->encoded());

    // Without a recovery identifier the copy is the journal's text itself.
    Disk e;
    e.put(kOld);
    auto before = e.files.capture(std::string(QuendalBackup::localKeyID), "2.4", Date{7});
    const fs::path plain = e.recovery();
    ASSERT_TRUE(e.files.restore(backupOf(kNew), *before, plain));
    EXPECT_EQ(slurp(plain), *before->encoded());
}

// A failure at any step of a restore leaves every settings file byte for byte as it was (or, for
// a lost folder sync that is not reported, the restore is whole), and never a journal.
TEST(QuendalBackupFiles, AFailureAtAnyStepLeavesEverySettingsFileAsItWas) {
    struct Case {
        const char* name;
        std::string step;
        int occurrence; // of that step, counted over the whole restore
    };
    // Steps in order: the recovery copy and the journal (mkdir, open, write, fsync, rename,
    // fsync-dir each), then recipes, input, windows written, clipboard removed, the display
    // folder made for presets.json (its parent looked at too), then learned.json, then the
    // journal removed. Every write asks "mkdir" first, even when its folder is there.
    const std::vector<Case> named = {
        {"the recovery copy's folder", "mkdir", 1}, {"the journal's write", "write", 2},
        {"the recipes write", "write", 3},          {"the windows rename", "rename", 5},
        {"clipboard.json's removal", "remove", 1},  {"the display folder", "mkdir", 6},
        {"the journal's deletion", "remove", 2},
    };
    for (const auto& c : named) {
        SCOPED_TRACE(c.name);
        Disk d;
        d.put(kOld);
        auto current = d.files.capture(std::string(QuendalBackup::localKeyID), "2.4", Date{7});
        ASSERT_TRUE(current);
        int seen = 0;
        QuendalBackupFiles::Result<> r;
        {
            FaultCodes fault([&](std::string_view step) {
                if (step != c.step || ++seen != c.occurrence) return 0;
                return ENOSPC;
            });
            r = d.files.restore(backupOf(kNew), *current, d.recovery(), "exported");
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, ENOSPC) << r.error().message;
        EXPECT_EQ(d.now(), kOld);
        EXPECT_FALSE(fs::exists(d.files.journal));
        if (c.step == "mkdir" && c.occurrence == 6) {
            EXPECT_FALSE(fs::exists(d.dir / "Pellowrand")) << "the folder was never made";
        }
    }

    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(failAt);
        Disk d;
        d.put(kOld);
        auto current = d.files.capture(std::string(QuendalBackup::localKeyID), "2.4", Date{7});
        ASSERT_TRUE(current);
        int calls = 0;
        std::string step;
        QuendalBackupFiles::Result<> r;
        {
            FaultCodes fault([&](std::string_view s) {
                if (++calls != failAt) return 0;
                step = s;
                return EIO;
            });
            r = d.files.restore(backupOf(kNew), *current, d.recovery(), "exported");
        }
        EXPECT_FALSE(fs::exists(d.files.journal)) << step;
        if (r) {
            EXPECT_EQ(d.now(), kNew) << step;
            if (calls < failAt) break; // every step ran: nothing was failed
            EXPECT_EQ(step, "fsync-dir");
        } else {
            EXPECT_EQ(d.now(), kOld) << step;
        }
    }
}

TEST(QuendalBackupFiles, RecoveryPutsBackTheJournalOnceAndKeepsOneItCannotRead) {
    Disk d;
    d.put(kNew); // what an interrupted restore had half written
    d.dir.write("backup-restore-in-progress.json", *backupOf(kOld).encoded());
    ASSERT_TRUE(d.files.recoverInterruptedRestore());
    EXPECT_EQ(d.now(), kOld) << "every journal component written, the others' files deleted";
    EXPECT_FALSE(fs::exists(d.files.journal));
    d.put({{C::audio, "{\"later\":1}"}});
    ASSERT_TRUE(d.files.recoverInterruptedRestore()) << "a second recovery has nothing to do";
    EXPECT_EQ(d.now().at(C::audio), "{\"later\":1}");

    struct Case {
        const char* name;
        std::string journal;
        QuendalBackup::Problem problem;
    };
    const std::vector<Case> cases = {
        {"newer", R"({"formatVersion":2,"whatever":true})", QuendalBackup::Problem::newer(2)},
        {"damaged", R"({"formatVersion":1,"files":)", QuendalBackup::Problem::unreadable()},
        {"empty maker", R"({"appVersion":"1","createdAt":1,"files":{},"formatVersion":1,"madeWithKeyID":""})",
         QuendalBackup::Problem::unreadable()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Disk e;
        e.put(kNew);
        e.dir.write("backup-restore-in-progress.json", c.journal);
        auto r = e.files.recoverInterruptedRestore();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().problem, c.problem);
        EXPECT_EQ(r.error().message, c.problem.description());
        EXPECT_EQ(e.dir.read("backup-restore-in-progress.json"), c.journal) << "the journal stays";
        EXPECT_EQ(e.now(), kNew);
        // A restore begins with the same recovery, so it refuses too and touches nothing.
        auto current = e.files.capture("x", "1", Date{});
        ASSERT_TRUE(current);
        EXPECT_FALSE(e.files.restore(backupOf(kOld), *current, e.recovery()));
        EXPECT_EQ(e.now(), kNew);
        EXPECT_FALSE(fs::exists(e.dir / "Backup Recovery"));
    }
}

// When putting back fails too, the journal stays for the next launch and its error is reported.
TEST(QuendalBackupFiles, AFailedPutBackKeepsTheJournalForTheNextLaunch) {
    Disk d;
    d.put(kOld);
    auto current = d.files.capture(std::string(QuendalBackup::localKeyID), "2.4", Date{7});
    ASSERT_TRUE(current);
    int writes = 0;
    QuendalBackupFiles::Result<> r;
    {
        // The recovery copy and the journal are written; every settings file write fails.
        FaultCodes fault([&](std::string_view step) { return step == "write" && ++writes > 2 ? EROFS : 0; });
        r = d.files.restore(backupOf(kNew), *current, d.recovery(), "exported");
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, EROFS);
    ASSERT_TRUE(fs::exists(d.files.journal));
    EXPECT_EQ(modeOf(d.files.journal), 0600u);
    ASSERT_TRUE(d.files.recoverInterruptedRestore());
    EXPECT_EQ(d.now(), kOld);
    EXPECT_FALSE(fs::exists(d.files.journal));
}
