/*
 * Checks the permission service when it is backed by a file on a simulated Mac disk. Grants,
 * prompt answers and resets made through one object must be seen by another opened on the same
 * root, which stands for a relaunch. The same states are also read back as the numbers used by the
 * platform's calls, and through a consent library that is loaded dynamically. Each disk is a
 * temporary directory that goes away with its test.
 */
#include "Platform/Permissions/Permissions.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace platform::permissions;
namespace fs = std::filesystem;

namespace {
// A private disk root for each test. mkdtemp replaces the X characters in place, so it needs a
// writable string and not a literal. The destructor uses the error_code overload, because a failed
// cleanup must not throw from there.
struct MacDisk {
    fs::path root;
    MacDisk() {
        std::string tmpl = (fs::temp_directory_path() / "quendal-mac-XXXXXX").string();
        root = ::mkdtemp(tmpl.data());
    }
    ~MacDisk() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Returns the raw text of the database, or an empty string if the file does not exist.
    std::string database() const {
        std::ifstream in(root / kPrivacyDatabasePath);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};
} // namespace

// The grants are kept on the Mac's disk: a database opened again (a relaunch) answers the same,
// and a line it cannot read is skipped without losing the others.
TEST(PrivacyDatabase, GrantsSurviveARelaunch) {
    MacDisk mac;
    {
        // The inner scope destroys this object before the disk is opened again, so the later
        // answers can come from the file alone.
        auto db = SimulatedPermissions::open(mac.root, "gg.varn.quendal");
        db->setPromptAnswer(Grant::camera, GrantState::granted);
        EXPECT_EQ(db->request(Grant::camera), GrantState::granted);
        db->set(Grant::accessibility, GrantState::granted);
        db->set(Grant::microphone, GrantState::restricted);
        db->set(Grant::inputMonitoring, GrantState::denied);
        db->setPasteboardAccessBehavior(7);
    }
    // Appends an unknown name, a name without a state and a name with an unknown state. The
    // temporary stream closes at the end of the statement, so the lines are on disk before the
    // database is reopened.
    std::ofstream(mac.root / kPrivacyDatabasePath, std::ios::app) << "Nonsense granted\nCamera\nListenEvent maybe\n";
    auto again = SimulatedPermissions::open(mac.root, "gg.varn.quendal");
    EXPECT_EQ(again->state(Grant::camera), GrantState::granted);
    EXPECT_TRUE(again->isProcessTrusted());
    EXPECT_EQ(again->state(Grant::microphone), GrantState::restricted);
    EXPECT_EQ(again->state(Grant::inputMonitoring), GrantState::denied);
    EXPECT_EQ(again->pasteboardAccessBehavior(), 7);
    // The stored 7 is returned as a number but matches no known choice, so as a grant it counts as
    // undecided.
    EXPECT_EQ(again->state(Grant::pasteboard), GrantState::notDetermined);
    // Prompt counts belong to the object and are not saved: the camera was asked about before the
    // relaunch, yet the new object starts at 0.
    EXPECT_EQ(again->promptCount(Grant::camera), 0u);
}

// The forms the platform's calls answer in.
TEST(PrivacyDatabase, AnswersInThePlatformsForms) {
    auto db = SimulatedPermissions::make();
    struct Row {
        GrantState state;
        int listen, capture;
    };
    // The two calls number the states differently. Listen access uses 0 for granted, 1 for both
    // denied and restricted, and 2 for undecided, while capture uses 0 undecided, 1 restricted, 2
    // denied and 3 granted. A 0 therefore means opposite things in the two.
    for (const Row& r : {Row{GrantState::notDetermined, 2, 0}, Row{GrantState::restricted, 1, 1},
                         Row{GrantState::denied, 1, 2}, Row{GrantState::granted, 0, 3}}) {
        db->set(Grant::inputMonitoring, r.state);
        db->set(Grant::microphone, r.state);
        EXPECT_EQ(db->listenAccess(), r.listen) << name(r.state);
        EXPECT_EQ(db->captureAuthorization(Grant::microphone), r.capture) << name(r.state);
    }
    // The last row left input monitoring granted, which allows listening. Posting events depends
    // on a separate grant that is still undecided.
    EXPECT_TRUE(db->preflightListenEvent());
    EXPECT_FALSE(db->preflightPostEvent());
    db->set(Grant::postEvent, GrantState::granted);
    EXPECT_TRUE(db->preflightPostEvent());

    // The pasteboard: the access behaviour is the grant; asking sets "always allow" or "always deny".
    EXPECT_EQ(db->pasteboardAccessBehavior(), 0);
    db->setPromptAnswer(Grant::pasteboard, GrantState::granted);
    EXPECT_EQ(db->request(Grant::pasteboard), GrantState::granted);
    EXPECT_EQ(db->pasteboardAccessBehavior(), 2);
    db->setPasteboardAccessBehavior(1);
    // Behaviour 1 means ask, so going back to it from 2 makes the grant undecided again.
    EXPECT_EQ(db->state(Grant::pasteboard), GrantState::notDetermined);
    db->setPasteboardAccessBehavior(3);
    EXPECT_EQ(db->state(Grant::pasteboard), GrantState::denied);

    // The trust check's prompt option asks only an untrusted process, and only once.
    EXPECT_FALSE(db->isProcessTrustedWithOptions(false));
    EXPECT_EQ(db->promptCount(Grant::accessibility), 0u);
    db->setPromptAnswer(Grant::accessibility, GrantState::granted);
    // The call reports trust as it was before the prompt, hence false. The prompt's answer is
    // stored, so the next call returns true without asking, and the count stays at 1.
    EXPECT_FALSE(db->isProcessTrustedWithOptions(true)); // the answer comes later
    EXPECT_TRUE(db->isProcessTrustedWithOptions(true));
    EXPECT_EQ(db->promptCount(Grant::accessibility), 1u);
}

// The reset tool clears one entry, and only for this database's application.
TEST(PrivacyDatabase, ResetClearsOnlyItsEntry) {
    MacDisk mac;
    auto db = SimulatedPermissions::open(mac.root, "gg.varn.quendal");
    db->set(Grant::camera, GrantState::denied);
    db->set(Grant::microphone, GrantState::granted);
    // A different application or an unknown service name makes the reset return false and leaves
    // the stored grants alone.
    EXPECT_FALSE(db->reset("Camera", "com.example.other"));
    EXPECT_FALSE(db->reset("Bluetooth", "gg.varn.quendal"));
    EXPECT_EQ(db->state(Grant::camera), GrantState::denied);
    EXPECT_TRUE(db->reset("Camera", "gg.varn.quendal"));
    EXPECT_EQ(db->state(Grant::camera), GrantState::notDetermined);
    EXPECT_EQ(db->state(Grant::microphone), GrantState::granted);
    EXPECT_EQ(SimulatedPermissions::open(mac.root, "gg.varn.quendal")->state(Grant::camera), GrantState::notDetermined);
    // The entry is removed from the file, not rewritten as undecided, so its name must be gone.
    EXPECT_EQ(mac.database().find("Camera"), std::string::npos);
}

// The consent library on the Mac's disk answers from the same database, loaded for real.
TEST(PrivacyDatabase, ConsentLibraryAnswersFromTheDatabase) {
    MacDisk mac;
    ASSERT_TRUE(installConsentLibrary(mac.root));
    auto db = SimulatedPermissions::open(mac.root, "gg.varn.quendal");
    auto previous = installPermissions(db);
    // The path is resolved after the service is installed, because the installed service decides
    // which disk it maps to; once the earlier one is back, the path comes out unchanged.
    const fs::path library = onMacDisk(kConsentLibraryPath);
    EXPECT_EQ(library, mac.root / "System/Library/PrivateFrameworks/TCC.framework/Versions/A/TCC");
    // Loads the library anew for each question and takes the answer before closing, since the
    // function pointer is good only while the handle is open. The values -100 and -101 lie outside
    // the answers 0 to 2, so a failed load or a missing symbol cannot pass for one.
    auto preflight = [&](const char* service) {
        void* handle = ::dlopen(library.c_str(), RTLD_NOW);
        if (!handle) return -100;
        auto fn = reinterpret_cast<int (*)(const char*, const void*)>(::dlsym(handle, "TCCAccessPreflight"));
        const int answer = fn ? fn(service, nullptr) : -101;
        ::dlclose(handle);
        return answer;
    };
    EXPECT_EQ(preflight("kTCCServiceAudioCapture"), 2);
    db->set(Grant::systemAudioRecording, GrantState::granted);
    EXPECT_EQ(preflight("kTCCServiceAudioCapture"), 0);
    db->set(Grant::systemAudioRecording, GrantState::denied);
    EXPECT_EQ(preflight("kTCCServiceAudioCapture"), 1);
    // The grant is denied at this point, which would give 1, so the 2 shows that the short name
    // was not matched to it.
    EXPECT_EQ(preflight("AudioCapture"), 2); // not a service name
    installPermissions(previous);
    EXPECT_EQ(onMacDisk(kConsentLibraryPath), fs::path(kConsentLibraryPath));
}

TEST(PrivacyDatabase, PromptAnswersAreKeptOnTheMacsDiskForTheNextRun) {
    MacDisk mac;
    {
        auto db = SimulatedPermissions::open(mac.root, "gg.varn.quendal");
        // Tells an answer that was chosen from the default refusal, which a request would return
        // just the same.
        EXPECT_FALSE(db->hasPromptAnswer(Grant::systemAudioRecording));
        db->setPromptAnswer(Grant::systemAudioRecording, GrantState::denied);
        db->setPromptAnswer(Grant::camera, GrantState::granted);
    }
    auto again = SimulatedPermissions::open(mac.root, "gg.varn.quendal");
    EXPECT_TRUE(again->hasPromptAnswer(Grant::systemAudioRecording));
    EXPECT_EQ(again->promptAnswer(Grant::systemAudioRecording), GrantState::denied);
    EXPECT_EQ(again->promptAnswer(Grant::camera), GrantState::granted);
    EXPECT_FALSE(again->hasPromptAnswer(Grant::microphone));
    EXPECT_EQ(again->request(Grant::systemAudioRecording), GrantState::denied) << "the kept answer is given";
    // The camera has a stored answer but was not requested, so no grant line may exist for it.
    EXPECT_EQ(mac.database().find("Camera"), std::string::npos) << "answers are not grants";
    auto memory = SimulatedPermissions::make();
    memory->setPromptAnswer(Grant::camera, GrantState::granted);
    // A service made without a disk has nowhere to keep answers, and its path is empty even after
    // one is set.
    EXPECT_TRUE(memory->answersFile().empty());
}
