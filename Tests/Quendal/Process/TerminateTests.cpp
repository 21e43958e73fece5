// The built app as a process, ended by SIGTERM as a session's end or a service manager ends it:
// on a finished data folder and the offscreen platform, at moments spread over its start-up.
// Each run ends by the app's own quit path (status 0) and leaves every store whole.
//
// Real time is inherent here, as the signal is to meet the start-up wherever it stands. The
// verdict does not depend on how fast the machine is: whenever the signal lands, once the
// process has begun to hold it, the run must end with 0. The moments count from that point,
// read from the process's own signal masks, and every wait is bounded.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../ShellSetup.h"
#include "AudioCore/AudioSettings.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/System/SystemInfo.h"
#include "QuendalKit/FeatureStore.h"
#include "QuendalKit/JSONStore.h"
#include "Support/JSONValue.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A data folder as a person leaves it who went through the setup and turned the equalizer on:
// the audio feature on, system audio recording granted on the simulated Mac, the equalizer on
// in audio.json, its user defaults on the simulated Mac's disk. So each start builds the output
// engine on its workers, and a quit meets that build wherever it stands.
void storeFinishedSetupWithTheEqualizerOn(const fs::path& dataDir) {
    shelltest::storeCompletedSetup(dataDir);
    auto defaults = std::make_shared<platform::defaults::FileDefaults>(dataDir / "Simulated Mac" / "defaults.json");
    quendalkit::FeatureStore features(defaults, platform::system::SimulatedSystem::demo());
    features.setEnabled(quendalkit::Feature::audio, true);
    platform::permissions::SimulatedPermissions::open(dataDir / "Simulated Mac", "gg.varn.quendal")
        ->set(platform::permissions::Grant::systemAudioRecording, platform::permissions::GrantState::granted);
    audiocore::AudioSettings sound;
    sound.eq.enabled = true;
    ASSERT_TRUE(quendalkit::JSONStore<audiocore::AudioSettings>(dataDir / "audio.json").save(sound));
}

// The app started with `dataDir` as its data folder, `config` as its configuration folder (kept
// empty: the machine's own is never read) and its output going to `log`; `preload`, when given, is preloaded into it.
pid_t startApp(const fs::path& dataDir, const fs::path& config, const fs::path& log, const char* preload = nullptr) {
    std::vector<std::string> env;
    std::string sanitizer = "ASAN_OPTIONS=";
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        if (v.starts_with("QUENDAL_") || v.starts_with("QT_QPA_PLATFORM=") || v.starts_with("DISPLAY=") ||
            v.starts_with("WAYLAND_DISPLAY=") || v.starts_with("XDG_CONFIG_HOME=") || v.starts_with("LD_PRELOAD="))
            continue;
        if (v.starts_with("ASAN_OPTIONS=")) sanitizer = std::string(v) + ":";
        else env.emplace_back(v);
    }
    env.push_back("QUENDAL_DATA_DIR=" + dataDir.string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("XDG_CONFIG_HOME=" + config.string());
    if (preload) {
        env.push_back(std::string("LD_PRELOAD=") + preload);
        // A preloaded library comes before the sanitizer's runtime, which would refuse to start.
        sanitizer += "verify_asan_link_order=0";
    }
    if (sanitizer.back() == ':') sanitizer.pop_back();
    if (sanitizer != "ASAN_OPTIONS=") env.push_back(sanitizer);
    std::vector<char*> envp, argv{const_cast<char*>(QUENDAL_APP_PROGRAM), nullptr};
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, QUENDAL_APP_PROGRAM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// One of the hexadecimal signal sets of /proc/<pid>/status ("SigBlk", "SigCgt"), if readable.
std::optional<std::uint64_t> signalSet(pid_t pid, std::string_view name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':')
            return std::stoull(line.substr(name.size() + 1), nullptr, 16);
    return std::nullopt;
}

// The process holds SIGTERM (blocked, from before its libraries start until its handler is in
// place) or takes it by its handler.
bool takesTerminateItself(pid_t pid) {
    const std::uint64_t term = std::uint64_t{1} << (SIGTERM - 1);
    const auto blocked = signalSet(pid, "SigBlk"), caught = signalSet(pid, "SigCgt");
    return (blocked && (*blocked & term)) || (caught && (*caught & term));
}

// The wait status once the process has ended, or nothing when `limit` passed first. Meanwhile
// `between` runs after each look.
std::optional<int> waitForEnd(pid_t pid, milliseconds limit, const std::function<void()>& between = {}) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        if (between) between();
        std::this_thread::sleep_for(milliseconds(10));
    }
    return std::nullopt;
}

std::string describe(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What in the data folder is not whole: a JSON file that does not parse, a file set aside as
// unreadable, a write's temporary left behind.
std::vector<std::string> brokenStores(const fs::path& dataDir) {
    std::vector<std::string> broken;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dataDir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string name = it->path().filename().string();
        const std::string where = fs::relative(it->path(), dataDir).string();
        if (name.find(".bad") != std::string::npos) broken.push_back(where + " (set aside)");
        else if (name.starts_with('.') && name.find(".tmp-") != std::string::npos)
            broken.push_back(where + " (a write's temporary)");
        else if (it->path().extension() == ".json" && !support::parseJSON(contents(it->path())))
            broken.push_back(where + " (does not parse)");
    }
    return broken;
}

// A finished data folder with the equalizer on, an empty configuration folder and the app's log
// beside it; removed after a test that passed, kept to be read after one that failed.
class AppProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::remove_all(config);
        storeFinishedSetupWithTheEqualizerOn(dir);
    }
    void TearDown() override {
        if (HasFailure()) return;
        fs::remove_all(dir);
        fs::remove_all(config);
        fs::remove(log);
    }
    const fs::path dir = shelltest::freshDataDir("quendal-terminate");
    const fs::path config = dir.parent_path() / (dir.filename().string() + "-config");
    const fs::path log = dir.parent_path() / (dir.filename().string() + ".log");
};

// SIGTERM sent from a shared library's initialiser, before any of the program's own code runs,
// as a signal comes at a random moment of a slow start: held until the app's handler takes it.
TEST_F(AppProcess, ASIGTERMWhileTheSharedLibrariesStartEndsTheAppByItsQuit) {
    fs::remove(log);
    const pid_t pid = startApp(dir, config, log, QUENDAL_TERMINATE_AT_LIBRARY_START);
    ASSERT_GT(pid, 0) << "the app did not start";
    const auto status = waitForEnd(pid, std::chrono::seconds(60));
    if (!status) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        FAIL() << "the app did not end within 60 s of the SIGTERM\n" << contents(log);
    }
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(*status) << "\n" << contents(log);
    EXPECT_EQ(brokenStores(dir), std::vector<std::string>{});
}

struct Moment {
    int afterHoldMs;
    bool askAgain; // SIGTERM again every 10 ms until the process has ended
};

TEST_F(AppProcess, ASIGTERMAtAnyMomentOfTheStartEndsTheAppByItsQuitWithEveryStoreWhole) {
    const std::vector<Moment> moments = {{0, false},   {50, false},  {150, false},  {300, false},
                                         {500, false}, {800, false}, {1300, false}, {2000, false},
                                         {100, true},  {700, true},  {1500, true}};
    for (const auto& m : moments) {
        SCOPED_TRACE("SIGTERM " + std::to_string(m.afterHoldMs) + " ms after the process began to hold it" +
                     (m.askAgain ? ", then again and again until it ended" : ""));
        fs::remove(log);
        const pid_t pid = startApp(dir, config, log);
        ASSERT_GT(pid, 0) << "the app did not start";
        // The moments count from the first sign that the process holds the signal or takes it.
        const auto started = Clock::now();
        while (!takesTerminateItself(pid) && Clock::now() - started < std::chrono::seconds(30))
            std::this_thread::yield();
        if (!takesTerminateItself(pid)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            FAIL() << "the app never held SIGTERM nor took it itself\n" << contents(log);
        }
        std::this_thread::sleep_until(Clock::now() + milliseconds(m.afterHoldMs));
        ::kill(pid, SIGTERM);
        const auto status = waitForEnd(pid, std::chrono::seconds(60), [&] {
            if (m.askAgain) ::kill(pid, SIGTERM);
        });
        if (!status) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            FAIL() << "the app did not end within 60 s of the SIGTERM\n" << contents(log);
        }
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(*status) << "\n" << contents(log);
        const auto broken = brokenStores(dir);
        EXPECT_TRUE(broken.empty()) << [&] {
            std::string s;
            for (const auto& b : broken) s += b + "\n";
            return s;
        }();
        if (HasFailure()) return;
    }
}

} // namespace
