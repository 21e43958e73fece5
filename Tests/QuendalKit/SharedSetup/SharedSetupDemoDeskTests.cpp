// On the demo desk: the gear connected there, shared as roles and public models, saved as a
// shared-setup file in the data folder beside a file of the same name, and read back.

#include "QuendalKit/KnownGear.h"
#include "QuendalKit/Recipes/Gear.h"
#include "QuendalKit/SharedSetup/SharedSetupFile.h"
#include "QuendalKit/SharedSetup/SharedSetupLimits.h"
#include "Support/Files.h"
#include "Support/Paths.h"

#include "../DemoDeskGear.h"
#include "../TempFolder.h"
#include "SetupTrees.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quendalkit;

TEST(SharedSetupDemoDesk, TheDesksGearSavedBesideAFileOfTheSameName) {
    const auto devices = kittest::demoDeskGear();
    ASSERT_EQ(devices.size(), 8u);
    std::vector<SharedGear> gear;
    std::optional<std::size_t> monitor;
    for (const auto& d : devices) {
        gear.emplace_back(d);
        if (d.kind == DeviceSignature::Kind::display) monitor = gear.size() - 1;
    }
    ASSERT_TRUE(monitor);
    EXPECT_EQ(gear[*monitor], SharedGear("display", "Strandvik 27Q"));
    EXPECT_EQ(gear.front(), SharedGear("microphone", "Corvel HS-40 USB Headset"));

    support::JSONObject display;
    display.set("monitor", JSONValue(static_cast<long long>(*monitor)));
    display.set("values", tree(R"({"brightness": 64, "contrast": 55})"));
    const auto setup = SharedSetup::make("Desk: Night/Day", "The demo desk after dark", {"keys", "display"}, gear,
                                         SharedRequirements{{}, std::nullopt, {"accessibility"}},
                                         {{"keys", tree(kSoundKeys)}, {"display", JSONValue(display)}});
    ASSERT_TRUE(SharedSetupLimits::check(setup).ok());

    // Saved as the share flow saves: the folder from the environment, the title with "/"
    // made "-", a free name, and a new file that replaces nothing.
    TempFolder data;
    const auto folder = SharedSetupFiles::folder({{"QUENDAL_DATA_DIR", data.path.string()}}, support::homeDirectory());
    EXPECT_EQ(folder, data / "Files");
    ASSERT_TRUE(support::files::createDirectories(folder));
    ASSERT_TRUE(support::files::writeAtomic(folder / "Desk- Night-Day.norvane-setup", "someone else's file"));
    std::string title = setup.title;
    std::replace(title.begin(), title.end(), '/', '-');
    const auto url = SharedSetupFiles::freeURL(folder, title + "." + std::string(SharedSetupFile::fileExtension));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->filename(), "Desk- Night-Day 2.norvane-setup");
    const auto bytes = SharedSetupFile::encode(setup, "Ann");
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(support::files::writeExclusive(*url, *bytes));

    // Nothing of the gear but roles and public models left the desk: no device identifier
    // (a Logitech device's key is its public name, and that one is shared).
    for (const auto& d : devices) {
        if (d.kind != DeviceSignature::Kind::logitech) {
            EXPECT_EQ(bytes->find(d.key), std::string::npos) << d.key;
        }
        EXPECT_EQ(KnownGear::publicName(d.model), d.model);
    }
    EXPECT_EQ(bytes->find("’s "), std::string::npos);

    auto read = support::files::read(*url);
    ASSERT_TRUE(read);
    const auto opened = SharedSetupFile::decode(*read);
    EXPECT_FALSE(opened.problem) << opened.problem->message();
    EXPECT_EQ(opened.setup, setup);
    EXPECT_EQ(opened.madeBy, "Ann");
    EXPECT_EQ(support::files::read(folder / "Desk- Night-Day.norvane-setup").value_or(""), "someone else's file");
    EXPECT_EQ(data.names(), std::set<std::string>{"Files"});
}
