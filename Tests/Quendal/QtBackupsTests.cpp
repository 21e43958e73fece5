// Backups with the real runtime and Qt's windows: quitting right after a change still writes
// the editing visit's restore point before the quit path ends (the point queue runs on its own
// thread and is drained).
#include <gtest/gtest.h>

#include "../ViewKitQt/QtTestApp.h"
#include "ShellSetup.h"

#include <QApplication>

#include <filesystem>

#include "AudioCore/AudioSettings.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Backups/BackupController.h"
#include "Quendal/Shell/QtWindowSystem.h"
#include "Quendal/Shell/Shared.h"
#include "Runtime/Runtime.h"
#include "ViewKitQt/MainQueueBridge.h"
#include "ViewKitQt/StatusItem.h"

using namespace shell;
using namespace seams;

TEST(QtBackupsTest, QuittingRightAfterAChangeStillWritesTheAfterEditingPoint) {
    qttest::app();
    const auto dir = shelltest::freshDataDir("quendal-qt-backups");
    {
        runtime::RealRuntime rt;
        runtime::install(&rt);
        {
            viewkitqt::MainQueueBridge bridge(rt);
            viewkitqt::StatusItem item("Quendal");
            QtWindowSystem windows(&item);
            Shared::configure(shelltest::demoSetup(&windows, dir));
            ASSERT_TRUE(Shared::launch());
            Shared::showWindow(AppPage::audio(), true);
            auto sound = Shared::audio().settings();
            ASSERT_NE(sound.mic.gainDB, 7);
            sound.mic.gainDB = 7;
            Shared::audio().setSettings(sound);
            Shared::quit(); // at once: no turn of the event loop in between
            EXPECT_EQ(Shared::window(), nullptr);
        }
        runtime::install(nullptr);
    }
    auto points = backupsapp::BackupController::pointsIn(dir).list();
    ASSERT_TRUE(points) << points.error().message;
    ASSERT_EQ(points->size(), 1u);
    EXPECT_EQ((*points)[0].reason, "After editing");
    ASSERT_TRUE((*points)[0].backup());
    auto audio = support::decodeJSON<audiocore::AudioSettings>(
        (*(*points)[0].backup())[quendalkit::QuendalBackup::Component::audio]->view());
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->mic.gainDB, 7);
    std::filesystem::remove_all(dir);
}
