// A shared-setup file handed to the app while the first-run setup stands in the main window: the
// setup says it waits, and the take opens on the venue page as the setup ends, also when the app
// restarted itself on the way.

#include "LogiDeskFile.h"
#include "ShellFixture.h"

#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Seams/AppPage.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/WebDesk.h"
#include "Quendal/Vennick/TakeSession.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/JSONStore.h"
#include "QuendalKit/Onboarding/SetupProgress.h"
#include "Support/StoreBounds.h"
#include "ViewKit/Query.h"

namespace {

using shell::Shared;
using shelltest::ShellFixture;
namespace q = viewkit::q;

struct FirstRunTake : ShellFixture {
    shell::WebDesk web;
    void SetUp() override {
        completedSetup = false;
        std::string error;
        ASSERT_TRUE(web.start(dir, error)) << error;
        configure();
        ASSERT_TRUE(Shared::launch());
        rt.advance(runtime::seconds(1));
    }
    void TearDown() override { web.stop(); }
    // The setup's restart: this run quits by its quit path and the app starts again on the same
    // data folder, its setup window opening as at any launch.
    void restart() {
        relaunchRun(1);
        rt.advance(runtime::seconds(2));
        ASSERT_NE(Shared::window(), nullptr) << "the setup opens again";
    }
    std::string waits(const std::string& name) const {
        return "“" + name + "” waits: it opens on the " + seams::AppPage::vennick().title() +
               " page when setup is done.";
    }
    viewkit::TestHost& main() {
        auto& host = mainWindow().host();
        host.settle();
        return host;
    }
};

TEST_F(FirstRunTake, AFileHandedDuringTheSetupWaitsOnItAndOpensWhenTheSetupEnds) {
    ASSERT_NE(Shared::window(), nullptr);
    ASSERT_TRUE(main().exists(q::button("Scan my setup"))) << "the setup's first step";

    Shared::openDocuments({shelltest::writeLogiDeskFile(dir)});
    rt.advance(runtime::seconds(1));
    ASSERT_NE(Shared::vennick().take.get(), nullptr);
    EXPECT_TRUE(main().exists(q::button("Scan my setup"))) << "the setup stays";
    EXPECT_TRUE(main().exists("“Logi desk.norvane-setup” waits: it opens on the " + seams::AppPage::vennick().title() +
                              " page when setup is done."))
        << main().text();

    main().press(q::button("Set up by hand"));
    rt.advance(runtime::seconds(1));
    EXPECT_EQ(Shared::nav().page(), seams::AppPage::vennick());
    EXPECT_TRUE(main().exists(q::button("Fit to my gear"))) << main().text();
}

TEST_F(FirstRunTake, AWaitingFileOutlivesTheSetupsRestartAndOpensOnceWhenTheSetupEnds) {
    Shared::openDocuments({shelltest::writeLogiDeskFile(dir)});
    rt.advance(runtime::seconds(1));
    ASSERT_TRUE(main().exists(waits("Logi desk.norvane-setup"))) << main().text();

    restart();
    EXPECT_EQ(Shared::vennick().take.get(), nullptr) << "nothing opens while the setup stands";
    ASSERT_TRUE(main().exists(q::button("Set up by hand"))) << main().text();
    EXPECT_TRUE(main().exists(waits("Logi desk.norvane-setup"))) << main().text();

    main().press(q::button("Set up by hand"));
    rt.advance(runtime::seconds(1));
    EXPECT_EQ(Shared::nav().page(), seams::AppPage::vennick());
    ASSERT_NE(Shared::vennick().take.get(), nullptr);
    const auto* from = std::get_if<vennickapp::TakeSession::FromFile>(&Shared::vennick().take.get()->source());
    ASSERT_NE(from, nullptr);
    EXPECT_EQ(from->name, "Logi desk.norvane-setup");
    EXPECT_TRUE(main().exists(q::button("Fit to my gear"))) << main().text();

    // Opened once: the next start has nothing waiting.
    relaunchRun(1);
    rt.advance(runtime::seconds(2));
    EXPECT_EQ(Shared::vennick().take.get(), nullptr);
    if (Shared::window()) {
        EXPECT_FALSE(main().exists(waits("Logi desk.norvane-setup"))) << main().text();
    }
}

// However many files are handed during the setup, its progress stays small enough to be saved:
// the first files kept wait through a restart, those beyond wait for this run only, and every
// one is named while the setup stands.
TEST_F(FirstRunTake, ManyFilesHandedDuringTheSetupLeaveItsProgressSavable) {
    // Each in a folder of a path as long as the system allows, so that all of them together
    // would fill the setup progress's file more than once.
    const auto logi = shelltest::writeLogiDeskFile(dir);
    auto deep = dir;
    while (deep.string().size() < 3800) deep /= std::string(250, 'w');
    std::filesystem::create_directories(deep);
    std::vector<std::filesystem::path> files;
    const std::size_t count = 2 * support::storebounds::settingsFileBytes / deep.string().size();
    for (std::size_t i = 0; i < count; ++i) {
        files.push_back(deep / (std::to_string(i) + ".norvane-setup"));
        std::filesystem::copy_file(logi, files.back());
    }
    Shared::openDocuments(files);
    rt.advance(runtime::seconds(1));
    EXPECT_EQ(Shared::setupController().heldForSetup().size(), count);
    const auto stored = quendalkit::JSONStore<quendalkit::SetupProgress>(dir / "onboarding.json").load({});
    EXPECT_EQ(stored.waitingFiles.size(), onboarding::SetupController::maxStoredWaitingFiles);

    restart();
    EXPECT_EQ(Shared::setupController().heldForSetup().size(), onboarding::SetupController::maxStoredWaitingFiles)
        << "the files kept wait again after the restart";
    main().press(q::button("Set up by hand"));
    rt.advance(runtime::seconds(1));
    EXPECT_TRUE(
        quendalkit::JSONStore<quendalkit::SetupProgress>(dir / "onboarding.json").load({}).waitingFiles.empty());
}

TEST_F(FirstRunTake, AWaitingFileGoneWhenTheSetupEndsIsSaidNotDropped) {
    const auto file = shelltest::writeLogiDeskFile(dir);
    Shared::openDocuments({file});
    rt.advance(runtime::seconds(1));
    restart();
    std::filesystem::remove(file);

    main().press(q::button("Set up by hand"));
    rt.advance(runtime::seconds(1));
    EXPECT_EQ(Shared::nav().page(), seams::AppPage::vennick());
    EXPECT_EQ(Shared::vennick().take.get(), nullptr);
    const auto& problem = Shared::vennick().fileProblem.get();
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->name, "Logi desk.norvane-setup");
    EXPECT_TRUE(main().exists(std::string(vennickapp::VennickController::unreadableFile))) << main().text();
}

} // namespace
