/*
 * Checks the driver installer from the text of its shell commands up to the model that runs it on
 * a simulated Mac. installLine() and removeLine() build a shell line, adminScript() wraps it in a
 * script, and the tests take both layers apart again to see that a path comes through unchanged.
 * The tests on SimulatedMac call the model and read its message, the installed folder and the
 * device list, which follows once the runtime has run. The remaining tests call the runner or the
 * installer functions directly, in temporary folders.
 */
#include "AudioModelTestSupport.h"
#include "SimulatedMac.h"

#include "AudioCore/CoreAudioSystem.h"
#include "AudioCore/MicChain.h"
#include "Platform/Audio/DemoDesk.h"

#include <sys/stat.h>

using namespace audiotest;
namespace DI = audioapp::DriverInstaller;

namespace {

const std::string D = "/Library/Audio/Plug-Ins/HAL/QuendalMic.driver";

// A small reading of POSIX shell: commands split at ';' and '||' outside quotes, words at
// blanks; single quotes keep everything up to the next single quote, a backslash outside
// quotes keeps the next character. Enough to check that each path stays one word.
std::vector<std::vector<std::string>> shellCommands(const std::string& line) {
    // Starts with one empty command so that back() is valid from the first word on.
    std::vector<std::vector<std::string>> out(1);
    std::string word;
    // Tells an empty quoted word from no word at all: '' sets it without adding a character, and
    // endWord() still stores the word.
    bool inWord = false;
    auto endWord = [&] {
        if (inWord) out.back().push_back(word);
        word.clear();
        inWord = false;
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\'') {
            // Quoted text is appended to the current word rather than ending it, so 'a'\''b' is
            // read in three pieces and comes out as the single word a'b.
            const auto close = line.find('\'', i + 1);
            if (close == std::string::npos) throw std::runtime_error("unterminated quote");
            word += line.substr(i + 1, close - i - 1);
            inWord = true;
            i = close;
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else if (c == ' ') {
            endWord();
        } else if (c == ';' || (c == '|' && i + 1 < line.size() && line[i + 1] == '|')) {
            endWord();
            if (c == '|') ++i;
            out.emplace_back();
        } else {
            word += c;
            inWord = true;
        }
    }
    endWord();
    return out;
}

} // namespace

TEST(DriverInstaller, QuotingAndEscapingAreExact) {
    // A single quote cannot be escaped inside single quotes, so the quoted part is closed, an
    // escaped quote is added and a new part is opened.
    EXPECT_EQ(DI::shellQuote("/a b/it's"), "'/a b/it'\\''s'");
    EXPECT_EQ(DI::shellQuote(""), "''");
    EXPECT_EQ(DI::appleScriptEscape("a\\b\"c"), "a\\\\b\\\"c");
    EXPECT_EQ(DI::appleScriptEscape("\\\""), "\\\\\\\"") << "backslashes first, so an escape is not doubled";
    // set -e ends the line at the first command that fails, before the service is restarted, while
    // || true keeps a failed killall from turning a finished copy into an error.
    EXPECT_EQ(DI::installLine("/App/Resources/QuendalMic.driver"),
              "set -e; rm -rf '" + D + "'; cp -R '/App/Resources/QuendalMic.driver' '" + D +
                  "'; chown -R root:wheel '" + D + "'; chmod -R go-w '" + D + "'; killall coreaudiod || true");
    // Has no set -e, so the restart follows whatever rm returns.
    EXPECT_EQ(DI::removeLine(), "rm -rf '" + D + "'; killall coreaudiod || true");
    EXPECT_EQ(DI::adminScript("echo \"hi\""), "do shell script \"echo \\\"hi\\\"\" with administrator privileges");
}

TEST(DriverInstaller, HostilePathsStayOneWordThroughTheShellAndTheScript) {
    const std::vector<std::string> paths = {
        "/Apps/Jo's Tools/QuendalMic.driver", "/Apps/say \"hi\"/QuendalMic.driver", "/Apps/back\\slash\\/x.driver",
        "/Apps/new\nline/QuendalMic.driver",  "/Apps/'; rm -rf / #/x.driver",       "/Apps/\\'\"'\\\"/ x .driver",
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p);
        const std::string line = DI::installLine(p);
        const auto seen = pp::adminScriptShellLine(DI::adminScript(line));
        ASSERT_TRUE(seen) << "the script compiles";
        EXPECT_EQ(*seen, line) << "the scripting system hands the shell the line as built";
        const auto commands = shellCommands(*seen);
        // Six semicolon parts, the last of which splits at || into killall and true. A separator
        // that slipped out of a path would raise the count.
        ASSERT_EQ(commands.size(), 7u);
        EXPECT_EQ(commands[0], (std::vector<std::string>{"set", "-e"}));
        EXPECT_EQ(commands[1], (std::vector<std::string>{"rm", "-rf", D}));
        EXPECT_EQ(commands[2], (std::vector<std::string>{"cp", "-R", p, D}));
        EXPECT_EQ(commands[3], (std::vector<std::string>{"chown", "-R", "root:wheel", D}));
        EXPECT_EQ(commands[4], (std::vector<std::string>{"chmod", "-R", "go-w", D}));
        EXPECT_EQ(commands[5], (std::vector<std::string>{"killall", "coreaudiod"}));
        EXPECT_EQ(commands[6], (std::vector<std::string>{"true"}));
    }
    EXPECT_FALSE(pp::adminScriptShellLine("do shell script \"a\"b\" with administrator privileges"))
        << "an unescaped quote does not compile";
}

// ---- on a simulated Mac ----

using Mac = SimulatedMac;

TEST_F(Mac, InstallingMakesNorvaneMicAppearAndRemovingMakesItGo) {
    EXPECT_FALSE(model->driverInstalled.get());
    EXPECT_FALSE(listed("Norvane Mic"));

    model->installDriver();
    EXPECT_EQ(model->installMessage.get(), std::nullopt);
    EXPECT_TRUE(model->driverInstalled.get());
    EXPECT_EQ(runner->promptCount(), 1u);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(runner->owner(D), "root:wheel");
    struct stat st {};
    ASSERT_EQ(::stat((installed() / "Contents/Info.plist").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u) << "no write access for group and others";
    // The installed flag is set as soon as the call returns, but the new device reaches the list
    // through work queued in the runtime.
    rt.runUntilIdle();
    EXPECT_TRUE(listed("Norvane Mic"));
    EXPECT_TRUE(model->micLoaded());
    EXPECT_EQ(model->name(std::string(QuendalMic::uid)), "Norvane Mic");
    // The installed device must not be offered as a source, or the microphone could be fed into
    // itself.
    EXPECT_TRUE(
        std::ranges::none_of(model->inputDevices(), [](const AudioDeviceInfo& d) { return d.uid == QuendalMic::uid; }));

    // The real microphone engine then runs into it, and the pinner holds it as the input.
    model->setActive(false, true);
    model->enableMic(true);
    rt.advance(runtime::seconds(0.1));
    EXPECT_EQ(model->settings().mic.sourceUID, std::string(pa::demo::usbHeadsetUID)) << "the USB microphone";
    EXPECT_TRUE(fs::exists(app.path / "audio.json")) << "saved in the data folder given";
    EXPECT_EQ(model->micState.get().kind, MicControl::State::Case::running);
    rt.advance(runtime::seconds(0.1));
    EXPECT_EQ(system->defaultInputUID(), std::string(QuendalMic::uid));
    model->enableMic(false);
    rt.advance(runtime::seconds(0.1));

    // Installing again replaces the old copy whole.
    std::ofstream(installed() / "Contents/stale.txt") << "old";
    // Copying over an existing folder would leave the stale file in place, so its absence below
    // shows that the old bundle is removed first.
    model->installDriver();
    EXPECT_EQ(model->installMessage.get(), std::nullopt);
    EXPECT_FALSE(fs::exists(installed() / "Contents/stale.txt"));

    model->uninstallDriver();
    EXPECT_EQ(model->installMessage.get(), std::nullopt);
    EXPECT_FALSE(model->driverInstalled.get());
    rt.runUntilIdle();
    EXPECT_FALSE(listed("Norvane Mic"));
    EXPECT_FALSE(model->micLoaded());

    // Removing with nothing installed succeeds and still restarts the service.
    const int before = restarts;
    model->uninstallDriver();
    EXPECT_EQ(model->installMessage.get(), std::nullopt);
    EXPECT_EQ(restarts, before + 1);
}

TEST_F(Mac, FailuresComeBackAsMessagesAndNeverAsSuccess) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string message;
        // Whether the failure comes after the administrator prompt; a missing bundle or a script
        // that does not compile ends before it.
        bool prompted;
    };
    // The order matters, as the cases share one Mac: the link case replaces the bundle for good,
    // and the last case then removes that link.
    const std::vector<Case> cases = {
        {"the user cancels the prompt", [&] { runner->setAnswer(pp::SimulatedPrivilegedRunner::Answer::cancel); },
         "Cancelled.", true},
        {"the script cannot be made", [&] { runner->failNextCompile(); }, "Installation failed.", false},
        {"the copy fails with a message", [&] { runner->failNext("cp", 1, "cp: disk full"); }, "cp: disk full", true},
        {"the copy fails without one", [&] { runner->failNext("cp", 1, ""); }, "Installation failed.", true},
        {"the bundle is a link to elsewhere",
         [&] {
             fs::rename(resources / "QuendalMic.driver", app.path / "elsewhere.driver");
             fs::create_directory_symlink(app.path / "elsewhere.driver", resources / "QuendalMic.driver");
         },
         "cp: " + (resources / "QuendalMic.driver").string() +
             ": refused: not a plain file or folder of the application's resources",
         true},
        {"the bundle is missing", [&] { fs::remove_all(resources / "QuendalMic.driver"); },
         std::string(DI::notBundledMessage), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t prompts = runner->promptCount();
        c.arrange();
        model->installDriver();
        EXPECT_EQ(model->installMessage.get(), c.message);
        EXPECT_FALSE(model->driverInstalled.get());
        EXPECT_FALSE(fs::exists(installed()));
        EXPECT_EQ(runner->promptCount(), prompts + (c.prompted ? 1 : 0));
        // Undoes the cancelling answer of the first case, which could otherwise hold for the next
        // ones.
        runner->setAnswer(pp::SimulatedPrivilegedRunner::Answer::approve);
        rt.runUntilIdle();
        EXPECT_FALSE(model->micLoaded());
    }
    EXPECT_EQ(restarts, 0) << "a failed line ends before the restart";
}

TEST(SimulatedPrivilegedRunner, RefusesSourcesOutsideTheResourcesAndPathsOutsideTheRoot) {
    TempFolder root{"quendal-mac-"}, app{"quendal-app-"}, other{"quendal-other-"};
    fs::create_directories(root.path / "Library/Audio/Plug-Ins/HAL");
    fs::create_directories(other.path / "QuendalMic.driver/Contents");
    auto runner = pp::SimulatedPrivilegedRunner::make(root.path, {app.path});
    // Passes the arguments straight to the runner with a dummy script, so the checks under test
    // are the runner's own and not the installer's quoting.
    auto run = [&](std::vector<std::string> argv) {
        pp::PrivilegedRequest r{DI::adminScript("x"), true, {{std::move(argv)}}};
        return runner->run(r);
    };
    auto outcome = run({"cp", "-R", (other.path / "QuendalMic.driver").string(), D});
    EXPECT_EQ(outcome.kind, pp::PrivilegedOutcome::Kind::failed);
    // The leading slash is dropped because joining an absolute path would replace the root and
    // look at the real system folder.
    EXPECT_FALSE(fs::exists(root.path / D.substr(1)));
    // The path begins with the allowed folder and leaves it through .., so comparing prefixes
    // without resolving the path would let it pass.
    outcome = run({"cp", "-R", (app.path / ".." / other.path.filename() / "QuendalMic.driver").string(), D});
    EXPECT_EQ(outcome.kind, pp::PrivilegedOutcome::Kind::failed) << "no way out through ..";
    // Whether this is refused or confined is left open; what counts is that the folder outside
    // still exists.
    outcome = run({"rm", "-rf", "/../../" + other.path.string()});
    EXPECT_TRUE(fs::exists(other.path / "QuendalMic.driver")) << "rm stays inside the root";
    fs::create_directory_symlink(other.path, root.path / "Library/Escape");
    outcome = run({"rm", "-rf", "/Library/Escape/QuendalMic.driver"});
    EXPECT_EQ(outcome.kind, pp::PrivilegedOutcome::Kind::failed);
    EXPECT_TRUE(fs::exists(other.path / "QuendalMic.driver")) << "nor through a link inside it";
    outcome = run({"sh", "-c", "echo"});
    EXPECT_EQ(outcome.kind, pp::PrivilegedOutcome::Kind::failed);
    EXPECT_EQ(outcome.errorNumber, 127);
}

TEST(DriverInstaller, TheSimulatedMacsInstallerLoadsAndUnloadsTheBuiltPlugIn) {
    runtime::TestRuntime rt(1000.0);
    TempFolder root{"quendal-mac-"};
    fs::create_directories(root.path / "Library/Audio/Plug-Ins/HAL");
    const auto resources = DI::defaultResources(std::nullopt);
    ASSERT_TRUE(resources);
    EXPECT_EQ(DI::defaultResources(fs::path()), resources) << "an empty folder is none";
    EXPECT_EQ(DI::defaultResources(fs::path("/opt/resources")), fs::path("/opt/resources"));
    // Compared in canonical form, so that a link or a different spelling of the same folder does
    // not matter.
    EXPECT_EQ(fs::canonical(*resources / "QuendalMic.driver"), fs::canonical(QUENDALMIC_BUNDLE));
    auto hw = pa::demo::makeDesk(pa::Clocking::manual, root.path);
    const auto env = DI::simulated(root.path, resources, hw);
    EXPECT_EQ(hw->deviceID(QuendalMic::uid), pa::kUnknownObject);
    EXPECT_EQ(DI::install(env), std::nullopt);
    EXPECT_TRUE(DI::isInstalled(env));
    EXPECT_NE(hw->deviceID(QuendalMic::uid), pa::kUnknownObject);
    EXPECT_EQ(DI::uninstall(env), std::nullopt);
    EXPECT_FALSE(DI::isInstalled(env));
    EXPECT_EQ(hw->deviceID(QuendalMic::uid), pa::kUnknownObject);
}

TEST(DriverInstaller, ASuccessThatLeftNoBundleBehindIsAFailure) {
    // Reports success without doing anything, and counts its calls.
    struct Silent : pp::PrivilegedRunner {
        int runs = 0;
        pp::PrivilegedOutcome run(const pp::PrivilegedRequest&) override { return ++runs, pp::PrivilegedOutcome::ok(); }
    };
    TempFolder root{"quendal-mac-"};
    auto runner = std::make_shared<Silent>();
    // The resources folder is the one that holds the built bundle, so the installer gets past its
    // check for it and reaches the runner.
    const DI::Environment env{root.path, fs::path(QUENDALMIC_BUNDLE).parent_path(), runner};
    // install() looks for the bundle after the runner reports success. uninstall() below passes
    // with the same runner, since no bundle is there to be left over.
    EXPECT_EQ(DI::install(env), "Installation failed.");
    EXPECT_EQ(runner->runs, 1);
    EXPECT_EQ(DI::uninstall(env), std::nullopt);
    // Without a runner the result is the general failure message, not a crash.
    EXPECT_EQ(DI::install({root.path, fs::path(QUENDALMIC_BUNDLE).parent_path(), nullptr}), "Installation failed.");
}
