/*
 * Checks how permission statuses are worked out from a simulated privacy database, system and
 * pasteboard, and which consent prompts a request raises. LiveMac owns those parts and a temporary
 * disk, and the checker it hands out shares them, so a test changes the database, the system
 * version or the library file and reads the status again through the same checker. Requests go
 * straight to the database, which counts the prompts for each grant. A table-driven fake is
 * covered at the end.
 */
#include "QuendalKit/PermissionChecking.h"

#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/System/SystemInfo.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quendalkit;
namespace pm = platform::permissions;
using P = Permission;
using S = PermissionStatus;

namespace {

// A simulated Mac: its privacy database with the consent library on its disk, its system and its
// pasteboard, handed to the checker.
struct LiveMac {
    // Declared first because db opens on disk.path in its own initialiser, and members are built
    // in declaration order. It is also destroyed last, after the other members have let go of what
    // they hold.
    TempFolder disk;
    std::shared_ptr<pm::SimulatedPermissions> db = pm::SimulatedPermissions::open(disk.path, "gg.varn.quendal");
    std::shared_ptr<platform::pasteboard::SimulatedPasteboard> pasteboard =
        platform::pasteboard::SimulatedPasteboard::make();
    std::shared_ptr<platform::system::SimulatedSystem> system = platform::system::SimulatedSystem::demo();
    // Runs once both members are built, and gives the pasteboard the same database the checker
    // gets, so the two work from one set of grants.
    LiveMac() { pasteboard->usePrivacyDatabase(db); }
    // Each call makes a new checker over the same shared objects, so one taken early still sees
    // later changes to the database and the system.
    LivePermissionChecker checker() const { return LivePermissionChecker(db, system, pasteboard); }
    // The first character is cut because operator/ drops its left side when the right side is
    // absolute: with a leading slash kept, the path would leave the temporary disk.
    std::filesystem::path library() const { return disk.path / std::string(pm::kConsentLibraryPath).substr(1); }
    // Puts a library built for a test in the consent library's place. copy_file does not create
    // folders, so the parents come first; overwriting lets one build follow another.
    void putLibrary(const std::filesystem::path& built) const {
        std::filesystem::create_directories(library().parent_path());
        std::filesystem::copy_file(built, library(), std::filesystem::copy_options::overwrite_existing);
    }
};

// Searches the process's own memory map, in which Linux names the file behind each mapping. A
// library still loaded would be listed, so false after a status read means it was released.
bool libraryLoaded(const std::filesystem::path& path) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(path.string()) != std::string::npos) return true;
    return false;
}

} // namespace

TEST(LiveGrants, EachPermissionFromTheDatabase) {
    LiveMac mac;
    const LivePermissionChecker live = mac.checker();
    // Nothing decided yet: accessibility is never undetermined.
    EXPECT_EQ(live.status(P::accessibility), S::denied);
    EXPECT_EQ(live.status(P::inputMonitoring), S::notDetermined); // listen access 2
    EXPECT_EQ(live.status(P::camera), S::notDetermined);
    EXPECT_EQ(live.status(P::micDriver), S::unknown);
    EXPECT_EQ(live.status(P::systemAudio), S::unknown); // no consent library on this disk

    // One database write and the status it must lead to. The rows share one database and one
    // checker, so input monitoring goes from denied to granted between two reads. A restricted
    // grant must read as denied.
    struct Row {
        pm::Grant grant;
        pm::GrantState state;
        Permission permission;
        PermissionStatus expected;
    };
    for (const Row& r : {Row{pm::Grant::accessibility, pm::GrantState::granted, P::accessibility, S::granted},
                         Row{pm::Grant::inputMonitoring, pm::GrantState::denied, P::inputMonitoring, S::denied},
                         Row{pm::Grant::inputMonitoring, pm::GrantState::granted, P::inputMonitoring, S::granted},
                         Row{pm::Grant::camera, pm::GrantState::restricted, P::camera, S::denied},
                         Row{pm::Grant::microphone, pm::GrantState::restricted, P::microphone, S::denied},
                         Row{pm::Grant::microphone, pm::GrantState::granted, P::microphone, S::granted}}) {
        mac.db->set(r.grant, r.state);
        EXPECT_EQ(live.status(r.permission), r.expected) << id(r.permission) << " " << pm::name(r.state);
    }

    // Paste: the access behaviour from 15.4 on; granted below it whatever the database says.
    for (const auto& [behavior, expected] : std::vector<std::pair<int, S>>{
             {0, S::notDetermined}, {1, S::notDetermined}, {2, S::granted}, {3, S::denied}, {4, S::unknown}}) {
        // These rows need the demo system's starting version: the next loop lowers it for the rest
        // of the test, and the behaviour would then no longer count.
        mac.db->setPasteboardAccessBehavior(behavior);
        EXPECT_EQ(live.status(P::paste), expected) << behavior;
    }
    // Behaviour 4 is still set from the loop above and would read as unknown, so granted can come
    // only from the version. 15.3.9 lies just under the 15.4 limit.
    for (auto v : {platform::system::OSVersion{14, 6, 0}, platform::system::OSVersion{15, 3, 9}}) {
        mac.system->setOSVersion(v);
        EXPECT_EQ(live.status(P::paste), S::granted) << v.string();
    }

    // System audio through the consent library, loaded and closed again on each read.
    ASSERT_TRUE(pm::installConsentLibrary(mac.disk.path));
    // The library is there but the grant was never set: not determined, where the same read
    // without a library gave unknown.
    EXPECT_EQ(live.status(P::systemAudio), S::notDetermined);
    mac.db->set(pm::Grant::systemAudioRecording, pm::GrantState::granted);
    EXPECT_EQ(live.status(P::systemAudio), S::granted); // answered 0
    mac.db->set(pm::Grant::systemAudioRecording, pm::GrantState::denied);
    EXPECT_EQ(live.status(P::systemAudio), S::denied); // answered 1
    EXPECT_FALSE(libraryLoaded(mac.library()));
    // The grant is still denied, so the new status comes from the swapped file. That works only if
    // each read loads the library afresh.
    mac.putLibrary(CONSENT_ANSWERING_SEVEN);
    EXPECT_EQ(live.status(P::systemAudio), S::notDetermined);
    // Unknown although the database holds a denial: the same answer as with no library at all.
    mac.putLibrary(CONSENT_WITHOUT_PREFLIGHT);
    EXPECT_EQ(live.status(P::systemAudio), S::unknown);
    EXPECT_FALSE(libraryLoaded(mac.library())); // closed again
    std::filesystem::remove(mac.library());
    EXPECT_EQ(live.status(P::systemAudio), S::unknown);
}

// Requests the permissions one after another and checks the count of every listed grant after
// each, so a prompt raised for the wrong grant shows up as a count too high.
TEST(LiveGrants, EachRequestShowsOnlyItsOwnPrompt) {
    LiveMac mac;
    const std::vector<std::pair<Permission, pm::Grant>> prompted = {{P::accessibility, pm::Grant::accessibility},
                                                                    {P::inputMonitoring, pm::Grant::inputMonitoring},
                                                                    {P::camera, pm::Grant::camera},
                                                                    {P::microphone, pm::Grant::microphone}};
    const std::vector<pm::Grant> all = {
        pm::Grant::accessibility, pm::Grant::inputMonitoring,      pm::Grant::camera,
        pm::Grant::microphone,    pm::Grant::systemAudioRecording, pm::Grant::pasteboard};
    // System audio and paste have grants in the database, yet requesting them must raise no
    // prompt.
    for (Permission silent : {P::systemAudio, P::paste, P::micDriver}) PermissionRequester::request(silent, mac.db);
    for (pm::Grant g : all) EXPECT_EQ(mac.db->promptCount(g), 0u) << pm::name(g);
    for (const auto& [permission, grant] : prompted) {
        // Set before the request, since the request is what raises the prompt that uses it.
        mac.db->setPromptAnswer(grant, pm::GrantState::granted);
        PermissionRequester::request(permission, mac.db);
        for (pm::Grant g : all) {
            // A grant should have been asked for if its permission comes at or before the current
            // one in the enum, so `prompted` must follow the enum's order. At camera,
            // accessibility, input monitoring and camera expect 1, the other three 0.
            const bool askedSoFar =
                std::ranges::any_of(prompted, [&](const auto& pg) { return pg.second == g && pg.first <= permission; });
            EXPECT_EQ(mac.db->promptCount(g), askedSoFar ? 1u : 0u) << id(permission) << " / " << pm::name(g);
        }
    }
    // A trusted process is not asked again.
    PermissionRequester::request(P::accessibility, mac.db);
    EXPECT_EQ(mac.db->promptCount(pm::Grant::accessibility), 1u);
    EXPECT_EQ(mac.checker().status(P::accessibility), S::granted);

    // A permission without an entry in the table reads as not determined, so a test fills in only
    // those it cares about.
    FakePermissionChecker fake;
    for (Permission p : allPermissions) EXPECT_EQ(fake.status(p), S::notDetermined);
    fake.table[P::camera] = S::denied;
    EXPECT_EQ(fake.status(P::camera), S::denied);
}
