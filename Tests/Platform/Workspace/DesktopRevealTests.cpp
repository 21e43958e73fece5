// Revealing a file: the workspace records the request and hands it to the desktop when one is
// set; the desktop asks the file manager on the bus with the file's URI and opens the folder
// with the opener (an argument vector) only when no file manager took the request, and tells
// the one asking whether either showed it.

#include "Platform/Workspace/DesktopReveal.h"
#include "Platform/Workspace/Workspace.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace platform::workspace;

namespace {

struct RevealBus final : FileManagerBus {
    std::vector<std::vector<std::string>> asked;
    std::function<void(bool)> pending;
    void showItems(const std::vector<std::string>& uris, std::function<void(bool answered)> answered) override {
        asked.push_back(uris);
        pending = std::move(answered);
    }
};

// The opener as a process of the simulated world: it runs for `runs` and ends with `status`;
// none starts while `starts` is false.
struct RevealOpener final : platform::processes::ChildProcesses {
    std::vector<std::vector<std::string>> started; // executable, then the arguments
    runtime::Duration runs = runtime::milliseconds(250);
    int status = 0;
    bool starts = true;
    std::shared_ptr<platform::processes::ChildProcess> start(const std::string& executable,
                                                             const std::vector<std::string>& arguments,
                                                             platform::processes::Output) override {
        std::vector<std::string> v{executable};
        v.insert(v.end(), arguments.begin(), arguments.end());
        started.push_back(std::move(v));
        return starts ? platform::processes::simulatedProcess(runs, status) : nullptr;
    }
};

// What the one asking heard: none while nothing answered yet.
struct Heard {
    std::vector<bool> answers;
    std::function<void(bool)> ear() {
        return [this](bool shown) { answers.push_back(shown); };
    }
};

} // namespace

TEST(DesktopReveal, TheWorkspaceRecordsRequestsAndHandsThemToTheDesktopOnlyWhenSet) {
    auto ws = SimulatedWorkspace::make();
    Heard heard;
    ws->revealFile("/tmp/a.norvane-setup", heard.ear());
    EXPECT_EQ(heard.answers, std::vector<bool>{true}) << "the simulated Mac's file manager shows it";
    std::vector<std::string> handed;
    ws->setDesktopReveal([&](const std::string& p, std::function<void(bool)> answered) {
        handed.push_back(p);
        answered(false);
    });
    ws->revealFile("/tmp/b c.norvane-setup", heard.ear());
    EXPECT_EQ(heard.answers, (std::vector<bool>{true, false})) << "the desktop's answer";
    ws->revealFile("/tmp/c"); // nobody to answer
    ws->setDesktopReveal(nullptr);
    ws->revealFile("/tmp/d");
    EXPECT_EQ(ws->revealedFiles(),
              (std::vector<std::string>{"/tmp/a.norvane-setup", "/tmp/b c.norvane-setup", "/tmp/c", "/tmp/d"}));
    EXPECT_EQ(handed, (std::vector<std::string>{"/tmp/b c.norvane-setup", "/tmp/c"}));
}

TEST(DesktopReveal, TheFileManagerIsAskedFirstAndTheFolderOpensOnlyWithoutAnAnswer) {
    runtime::TestRuntime rt;
    auto bus = std::make_shared<RevealBus>();
    auto opener = std::make_shared<RevealOpener>();
    DesktopReveal desktop(bus, opener, "/usr/bin/xdg-open");
    Heard heard;

    // A name that needs escaping in a URI, and a folder a shell would misread.
    desktop.reveal("/home/mira/Norvane $(x)/Night desk#2.norvane-setup", heard.ear());
    ASSERT_EQ(bus->asked.size(), 1u);
    EXPECT_EQ(bus->asked[0],
              std::vector<std::string>{"file:///home/mira/Norvane%20%24%28x%29/Night%20desk%232.norvane-setup"});
    bus->pending(true);
    EXPECT_TRUE(opener->started.empty()) << "the file manager took it";
    EXPECT_EQ(heard.answers, std::vector<bool>{true});

    desktop.reveal("/home/mira/Norvane $(x)/Night desk#2.norvane-setup", heard.ear());
    bus->pending(false);
    ASSERT_EQ(opener->started.size(), 1u);
    EXPECT_EQ(opener->started[0], (std::vector<std::string>{"/usr/bin/xdg-open", "/home/mira/Norvane $(x)"}));
    EXPECT_EQ(heard.answers.size(), 1u) << "not before the opener ends";
    rt.advance(runtime::seconds(1));
    EXPECT_EQ(heard.answers, (std::vector<bool>{true, true})) << "the opener ended well";

    // No bus at all: straight to the folder.
    DesktopReveal busless(nullptr, opener, "/usr/bin/xdg-open");
    busless.reveal("/srv/files/x.norvane-setup");
    ASSERT_EQ(opener->started.size(), 2u);
    EXPECT_EQ(opener->started[1], (std::vector<std::string>{"/usr/bin/xdg-open", "/srv/files"}));
    rt.advance(runtime::seconds(1));
}

// When neither the file manager nor the opener shows the file, the one asking hears so: no
// opener here, one that cannot start, or one that gives up. An opener still running when its
// time is up holds the file manager it started open, which shows the folder.
TEST(DesktopReveal, WhenNothingShowsTheFileTheAskerHearsIt) {
    runtime::TestRuntime rt;
    auto bus = std::make_shared<RevealBus>();
    auto opener = std::make_shared<RevealOpener>();
    struct Case {
        std::string name;
        std::string openerPath;
        bool starts;
        runtime::Duration runs;
        int status;
        bool shown;
    };
    const auto late = DesktopReveal::openerAnswerTime + runtime::seconds(5);
    const std::vector<Case> cases{
        {"no opener on this machine", "", true, runtime::milliseconds(10), 0, false},
        {"the opener does not start", "/usr/bin/xdg-open", false, runtime::milliseconds(10), 0, false},
        {"the opener finds no way to open it", "/usr/bin/xdg-open", true, runtime::milliseconds(300), 3, false},
        {"the opener fails", "/usr/bin/xdg-open", true, runtime::milliseconds(10), 4, false},
        {"the opener opened it", "/usr/bin/xdg-open", true, runtime::milliseconds(300), 0, true},
        {"the opener holds a file manager open", "/usr/bin/xdg-open", true, late, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opener->starts = c.starts;
        opener->runs = c.runs;
        opener->status = c.status;
        DesktopReveal desktop(bus, opener, c.openerPath);
        Heard heard;
        desktop.reveal("/srv/files/x.norvane-setup", heard.ear());
        bus->pending(false);
        rt.advance(DesktopReveal::openerAnswerTime + runtime::seconds(1));
        EXPECT_EQ(heard.answers, std::vector<bool>{c.shown});
        rt.advance(late);
        EXPECT_EQ(heard.answers.size(), 1u) << "answered once";
    }
}

TEST(DesktopReveal, TheOpenerIsFoundOnAbsoluteSearchFoldersOnly) {
    const auto dir = std::filesystem::temp_directory_path() / ("quendal-reveal-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_directories(dir / "plain");
    std::ofstream(dir / "bin" / "xdg-open") << "#!/bin/sh\n";
    std::ofstream(dir / "plain" / "xdg-open") << "not runnable\n";
    ::chmod((dir / "bin" / "xdg-open").c_str(), 0755);
    ::chmod((dir / "plain" / "xdg-open").c_str(), 0644);
    const std::string bin = (dir / "bin").string(), plain = (dir / "plain").string();
    EXPECT_EQ(DesktopReveal::findProgram("xdg-open", plain + ":" + bin), (dir / "bin" / "xdg-open").string());
    EXPECT_EQ(DesktopReveal::findProgram("xdg-open", plain), "");
    EXPECT_EQ(DesktopReveal::findProgram("xdg-open", ":bin:."), "") << "relative entries name the working folder";
    EXPECT_EQ(DesktopReveal::findProgram("../xdg-open", bin), "");
    std::filesystem::remove_all(dir);
}
