// The desk's external monitor in the running app, driven as a person does: values stepped on
// the desk's Monitors card (the monitor's own buttons) and set on the Displays page outlast a
// restart of the app on the same data folder, and a maker's code stepped on the desk is what
// the Displays page's Learn tab finds and learns.
#include "ShellFixture.h"

#include "Platform/Displays/DemoDesk.h"
#include "Platform/Displays/SimulatedDisplays.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Seams/AppPage.h"
#include "ViewKit/Query.h"
#include "ViewKit/TestHost.h"

using namespace shell;
using namespace seams;
namespace q = viewkit::q;
namespace pd = platform::displays;

namespace {

struct DeskMonitors : shelltest::ShellFixture {
    void start() {
        configure();
        ASSERT_TRUE(Shared::launch());
        Shared::showDesk();
        ASSERT_NE(deskWindow(), nullptr);
        ASSERT_TRUE(
            until([] { return Shared::displayModel().controlsEnabled() && !Shared::displayModel().busy.get(); }));
    }
    // The app quits and starts again on the same data folder.
    void restart() {
        Shared::quit();
        start();
    }
    shelltest::HeadlessWindow* deskWindow() { return dynamic_cast<shelltest::HeadlessWindow*>(Shared::desk()); }
    viewkit::TestHost& desk() {
        auto& host = deskWindow()->host();
        host.settle();
        return host;
    }
    viewkit::TestHost& page() {
        auto& host = mainWindow().host();
        host.settle();
        return host;
    }
    // A click on the desk, and the second the desk takes to read the monitor again.
    void click(const viewkit::Query& query) {
        desk().press(query);
        rt.advance(runtime::seconds(1.5));
    }
    // Virtual time in tenths of a second until `done` holds, for at most `seconds` of it.
    bool until(const std::function<bool()>& done, double seconds = 10) {
        for (double t = 0; t < seconds; t += 0.1) {
            if (done()) return true;
            rt.advance(runtime::seconds(0.1));
        }
        return done();
    }
    bool displayIdle(double seconds = 10) {
        return until([] { return !Shared::displayModel().busy.get(); }, seconds);
    }
    static std::optional<std::uint16_t> onMonitor(std::uint8_t code) {
        auto m = Shared::demoMac().displays->monitor(pd::demo::externalID);
        return m ? m->value(code) : std::nullopt;
    }
    void showDisplays() {
        Shared::showWindow(AppPage::display(), true);
        rt.advance(runtime::seconds(0.5));
    }
};

} // namespace

// Brightness slid to 43 on the Displays page and the red gain stepped down twice on the desk
// (as the camera match moves the gains): after a restart the monitor holds both, the page reads
// them back and the desk shows them.
TEST_F(DeskMonitors, ValuesSetOnTheDeskAndOnTheDisplaysPageOutlastARestart) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    showDisplays();
    ASSERT_EQ(onMonitor(0x10), std::optional<std::uint16_t>(70));
    auto sliders = page().findAll(q::slider());
    ASSERT_FALSE(sliders.empty());
    sliders.front().slide(43); // brightness is the first control
    ASSERT_TRUE(until(
        [] { return onMonitor(0x10) == std::optional<std::uint16_t>(43) && !Shared::displayModel().busy.get(); }));

    ASSERT_TRUE(desk().exists(q::label("Step down Red gain on Strandvik 27Q")));
    EXPECT_FALSE(desk().find(q::label("Step up Red gain on Strandvik 27Q")).isEnabled()) << "at its maximum";
    click(q::label("Step down Red gain on Strandvik 27Q"));
    click(q::label("Step down Red gain on Strandvik 27Q"));
    EXPECT_EQ(onMonitor(0x16), std::optional<std::uint16_t>(98));
    EXPECT_TRUE(desk().exists(q::text("98 of 100")));

    restart();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(onMonitor(0x10), std::optional<std::uint16_t>(43));
    EXPECT_EQ(onMonitor(0x16), std::optional<std::uint16_t>(98));
    EXPECT_EQ(onMonitor(0x12), std::optional<std::uint16_t>(75)) << "what nobody changed is the factory's";
    EXPECT_TRUE(desk().exists(q::text("43 of 100")));
    EXPECT_TRUE(desk().exists(q::text("98 of 100")));
    showDisplays();
    page().press(q::button("Read from display"));
    ASSERT_TRUE(displayIdle());
    EXPECT_TRUE(page().exists("43 / 100")) << page().text();
    EXPECT_TRUE(page().exists("98 / 100"));
}

// Learn on the Displays page: scan, "before", a maker's code stepped up on the desk's Monitors
// card as the monitor's own buttons would, then Compare finds it; named and saved, it is learned.
TEST_F(DeskMonitors, AMakersCodeSteppedOnTheDeskIsFoundAndLearned) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    showDisplays();
    page().find(q::picker("")).pick("Learn");
    page().press(q::button("1 · Scan display"));
    ASSERT_TRUE(displayIdle(120));
    ASSERT_TRUE(Shared::displayModel().fullScan.get());
    page().press(q::button("2 · Take “before”"));
    ASSERT_TRUE(displayIdle(120));

    ASSERT_EQ(onMonitor(0xE2), std::optional<std::uint16_t>(10));
    click(q::label("Step up Maker's code 0xE2 on Strandvik 27Q"));
    EXPECT_EQ(onMonitor(0xE2), std::optional<std::uint16_t>(11));
    EXPECT_TRUE(desk().exists(q::text("11 of 20")));

    page().press(q::button("4 · Compare"));
    ASSERT_TRUE(displayIdle(120));
    ASSERT_TRUE(page().exists("VCP 0xE2 changed 10 → 11 (max 20)")) << page().text();
    EXPECT_FALSE(page().exists("Nothing changed. That OSD item may not be reachable over DDC."));
    page().find(q::textField("Name it (e.g. Game mode)")).type("Eco dimming");
    page().press(q::button("Save"));
    ASSERT_TRUE(displayIdle());
    EXPECT_EQ(Shared::displayModel().status.get(), "Learned “Eco dimming”. It now appears under Control.");
    const auto learned = Shared::displayModel().learned.get();
    ASSERT_EQ(learned.size(), 1u);
    EXPECT_EQ(learned[0].code, 0xE2);
    EXPECT_EQ(learned[0].name, "Eco dimming");
}
