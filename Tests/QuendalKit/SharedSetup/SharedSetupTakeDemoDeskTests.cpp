// On the demo desk's gear: a setup of the desk's own models fitted, graded in the take report,
// and its Logitech button rules waiting while the Logitech gear is away and switched on once
// it is back.

#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "QuendalKit/SharedSetup/TakeReport.h"

#include "../DemoDeskGear.h"
#include "SetupTrees.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quendalkit;

namespace {

std::vector<std::string> deskRuleIDs(const PartMap& sections) {
    std::vector<std::string> out;
    auto tree = support::json::parse(sections.at("input").view());
    for (const auto& r : *(*tree)["rules"]->array()) out.push_back(*r["id"]->string());
    return out;
}

} // namespace

TEST(SharedSetupTakeDemoDesk, TheDeskSetupFitsAndItsLogitechRulesWaitForTheGear) {
    const auto devices = kittest::demoDeskGear();
    std::vector<SharedGear> gear;
    for (const auto& d : devices) gear.emplace_back(d);
    const auto setup = SharedSetup::make("Desk", "The demo desk", {"keys"}, gear, {}, {{"keys", tree(kSoundKeys)}});

    ReceiverEnvironment desk;
    desk.gear = devices;
    desk.macOS = "15.5";
    ReceiverEnvironment away = desk;
    std::erase_if(away.gear, [](const DeviceSignature& d) { return d.kind == DeviceSignature::Kind::logitech; });
    ASSERT_LT(away.gear.size(), desk.gear.size());

    // Taken with the Logitech gear away: the button rules wait.
    const auto plan = SharedSetupFit::plan(setup, away);
    const auto taken = SharedSetupFit::fit(setup, plan, away, std::nullopt, support::Date{});
    ASSERT_EQ(taken.recipe.skipped().size(), 1u);
    EXPECT_EQ(taken.recipe.skipped()[0].id, "keys.logitech");
    EXPECT_FALSE(SharedSetupFit::switchOn("keys.logitech", taken.recipe, away).has_value());

    // Plugged in again: switched on, with the same ids in the recipe and the author's version.
    const auto on = SharedSetupFit::switchOn("keys.logitech", taken.recipe, desk);
    ASSERT_TRUE(on.has_value());
    EXPECT_TRUE(on->recipe.skipped().empty());
    const auto ids = deskRuleIDs(on->recipe.sections);
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_EQ(deskRuleIDs(on->recipe.authorsOriginal->fittedSections), ids);

    // The take report grades the desk's own MX Keys S as a tested model.
    GearScan scan;
    scan.mac = {"Mac14,2", true, "15.5"};
    const auto report =
        TakeReport::text("2.1", scan, SharedSetupFit::plan(setup, desk), {}, TakeReport::Outcome::works);
    EXPECT_NE(report.find("\nMX Keys S: keyboard (tested)"), std::string::npos) << report;
}
