// The output dynamics view: its switches, slider lines and value texts, writing the settings'
// output dynamics.

#include "AudioPageSupport.h"
#include "Quendal/Audio/OutputDynamicsView.h"

namespace {

using namespace audiotest;
using namespace viewkit;

using Dynamics = PageFixture;

// The unit is joined on after a space, so a ratio passes ": 1" as its unit and 3 reads "3 : 1".
TEST(DynamicsText, WholeValuesWithoutDecimalsOthersWithOne) {
    EXPECT_EQ(OutputDynamicsView::valueText(3, ": 1"), "3 : 1");
    EXPECT_EQ(OutputDynamicsView::valueText(-20.5, "dB"), "-20.5 dB");
    EXPECT_EQ(OutputDynamicsView::valueText(7.4, "ms"), "7.4 ms");
    EXPECT_EQ(OutputDynamicsView::valueText(12, "dB"), "12 dB");
    EXPECT_EQ(OutputDynamicsView::valueText(150, "ms"), "150 ms");
}

// The number of sliders tells which parts are switched on: five for the compressor, two more for
// the limiter, none when both are off.
TEST_F(Dynamics, SwitchesShowTheirLinesAndEachSliderWritesItsOwnField) {
    auto host = page(make<OutputDynamicsView>());
    EXPECT_TRUE(host->exists("DYNAMICS"));
    EXPECT_EQ(host->count(q::slider()), 0u) << "both off: no slider";
    EXPECT_TRUE(host->exists(OutputDynamicsView::note));

    host->find(q::toggle("Compressor: even out loud and quiet parts")).setOn(true);
    EXPECT_TRUE(model->settings().eq.dynamics.compressor.enabled);
    // The saved settings are checked apart from the model's, since a switch could change the one
    // without reaching the other.
    EXPECT_TRUE(stored().eq.dynamics.compressor.enabled);
    EXPECT_EQ(host->count(q::slider()), 5u);
    for (const char* t : {"-20 dB", "3 : 1", "8 ms", "150 ms", "3 dB"}) EXPECT_TRUE(host->exists(t)) << t;
    host->find(q::label("Threshold") && q::slider()).slide(-7.4);
    EXPECT_DOUBLE_EQ(model->settings().eq.dynamics.compressor.thresholdDB, -7.4) << "no step";
    EXPECT_TRUE(host->exists("-7.4 dB"));
    host->find(q::toggle("Compressor: even out loud and quiet parts")).setOn(false);
    EXPECT_EQ(host->count(q::slider()), 0u);
    host->find(q::toggle("Compressor: even out loud and quiet parts")).setOn(true);
    EXPECT_TRUE(host->exists("-7.4 dB")) << "values are kept while off";

    host->find(q::toggle("Limiter: never louder than a ceiling")).setOn(true);
    EXPECT_EQ(host->count(q::slider()), 7u);
    // Both parts have a slider labelled Release. The compressor's comes first on the page, so
    // index 1 is the limiter's, and the ASSERT keeps that index valid.
    auto releases = host->findAll(q::label("Release") && q::slider());
    ASSERT_EQ(releases.size(), 2u);
    releases[1].slide(200);
    const auto d = model->settings().eq.dynamics;
    EXPECT_EQ(d.limiterReleaseMs, 200);
    EXPECT_EQ(d.compressor.releaseMs, 150) << "the compressor's release is its own";
    EXPECT_TRUE(d.limiterEnabled);
    EXPECT_EQ(d.ceilingDB, -1);
}

// Levels beyond the sliders, as a file may hold them, read as the engine plays them.
TEST_F(Dynamics, LevelsBeyondTheSlidersShowAsTheEnginePlaysThem) {
    auto s = model->settings();
    // 400 and 99999 lie above their sliders' ranges and are shown as the upper ends, 0 dB and 18
    // dB. The ceiling of -60 lies below its range and is shown as the lower end, -12 dB. The
    // values between them, 3, 8 and 150, are the ordinary ones.
    s.eq.dynamics.compressor = {true, 400, 3, 8, 150, 99999};
    s.eq.dynamics.limiterEnabled = true;
    s.eq.dynamics.ceilingDB = -60;
    // Set on the model before the page is built, so the levels get in without passing through a
    // slider, which could not be moved that far.
    model->setSettings(s);
    auto host = page(make<OutputDynamicsView>());
    for (const char* t : {"0 dB", "18 dB", "-12 dB"}) EXPECT_EQ(host->count(q::text(t)), 1u) << t;
    EXPECT_TRUE(host->exists("3 : 1"));
    for (const char* t : {"400 dB", "99999 dB", "-60 dB"}) EXPECT_FALSE(host->exists(t)) << t;
}

} // namespace
