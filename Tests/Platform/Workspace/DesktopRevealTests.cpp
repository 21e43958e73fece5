// Revealing a file: the workspace records the request and hands it to the desktop when one is
// set; the desktop asks the file manager on the bus with the file's URI and opens the folder
// with the opener (an argument vector) only when no file manager took the request.

#include "Platform/Workspace/DesktopReveal.h"
#include "Platform/Workspace/Workspace.h"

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

struct RevealRunner final : platform::processes::ProcessRunner {
    std::vector<std::vector<std::string>> launched;  // executable, then the arguments
    platform::processes::ProcessResult run(const std::string&, const std::vector<std::string>&) override { return {}; }
    bool launch(const std::string& executable, const std::vector<std::string>& arguments) override {
        std::vector<std::string> v{executable};
        v.insert(v.end(), arguments.begin(), arguments.end());
        launched.push_back(std::move(v));
        return true;
    }
};

}  // namespace

TEST(DesktopReveal, TheWorkspaceRecordsRequestsAndHandsThemToTheDesktopOnlyWhenSet) {
    auto ws = SimulatedWorkspace::make();
    ws->revealFile("/tmp/a.norvane-setup");
    std::vector<std::string> handed;
    ws->setDesktopReveal([&](const std::string& p) { handed.push_back(p); });
    ws->revealFile("/tmp/b c.norvane-setup");
    ws->setDesktopReveal(nullptr);
    ws->revealFile("/tmp/d");
    EXPECT_EQ(ws->revealedFiles(), (std::vector<std::string>{"/tmp/a.norvane-setup", "/tmp/b c.norvane-setup", "/tmp/d"}));
    EXPECT_EQ(handed, std::vector<std::string>{"/tmp/b c.norvane-setup"});
}

TEST(DesktopReveal, TheFileManagerIsAskedFirstAndTheFolderOpensOnlyWithoutAnAnswer) {
    auto bus = std::make_shared<RevealBus>();
    auto runner = std::make_shared<RevealRunner>();
    DesktopReveal desktop(bus, runner, "/usr/bin/xdg-open");

    // A name that needs escaping in a URI, and a folder a shell would misread.
    desktop.reveal("/home/mira/Norvane $(x)/Night desk#2.norvane-setup");
    ASSERT_EQ(bus->asked.size(), 1u);
    EXPECT_EQ(bus->asked[0], std::vector<std::string>{"file:///home/mira/Norvane%20%24%28x%29/Night%20desk%232.norvane-setup"});
    bus->pending(true);
    EXPECT_TRUE(runner->launched.empty()) << "the file manager took it";

    desktop.reveal("/home/mira/Norvane $(x)/Night desk#2.norvane-setup");
    bus->pending(false);
    ASSERT_EQ(runner->launched.size(), 1u);
    EXPECT_EQ(runner->launched[0], (std::vector<std::string>{"/usr/bin/xdg-open", "/home/mira/Norvane $(x)"}));

    // No bus at all: straight to the folder; no opener either: nothing is started.
    DesktopReveal busless(nullptr, runner, "/usr/bin/xdg-open");
    busless.reveal("/srv/files/x.norvane-setup");
    ASSERT_EQ(runner->launched.size(), 2u);
    EXPECT_EQ(runner->launched[1], (std::vector<std::string>{"/usr/bin/xdg-open", "/srv/files"}));
    DesktopReveal bare(nullptr, runner, "");
    bare.reveal("/srv/files/x.norvane-setup");
    EXPECT_EQ(runner->launched.size(), 2u);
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
