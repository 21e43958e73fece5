// The keep-speakers-awake section: which devices are listed, what their rows write, and the
// status text of each row.

#include "AudioPageSupport.h"
#include "Quendal/Audio/KeepAliveRow.h"

namespace {

using namespace audiotest;
using namespace viewkit;
using Report = KeepAliveControl::DeviceStatus;

using KeepAwake = PageFixture;

TEST(KeepAliveStatus, TextFromTheReportAndTheConnection) {
    struct Case {
        std::optional<Report> report;
        bool connected;
        KeepAliveRow::Status want;
    };
    // The rows fix the order of the decision. A running report wins even with an error text or no
    // connection; next, a missing connection hides any error; then the error text is shown; with
    // none of these it is "starting". So a refused tone on an unplugged device reads "waiting for
    // device".
    const std::vector<Case> cases{
        {Report{"a", true, std::nullopt}, true, {"running", true}},
        {Report{"a", true, "ignored"}, false, {"running", true}},
        {Report{"a", false, "The device refused the tone."}, true, {"The device refused the tone.", false}},
        {Report{"a", false, std::nullopt}, true, {"starting", false}},
        {Report{"a", false, "The device refused the tone."}, false, {"waiting for device", false}},
        {std::nullopt, true, {"starting", false}},
        {std::nullopt, false, {"waiting for device", false}},
    };
    for (const auto& c : cases) EXPECT_EQ(KeepAliveRow::status(c.report, c.connected), c.want);
    // Values are cut to whole numbers towards zero: 40.9 gives 40, and -0.4 gives 0 without a
    // minus sign. A 0 with "continuous" as its unit shows the word alone.
    EXPECT_EQ(KeepAliveRow::valueText(-60, "dBFS"), "-60 dBFS");
    EXPECT_EQ(KeepAliveRow::valueText(40.9, "Hz"), "40 Hz");
    EXPECT_EQ(KeepAliveRow::valueText(-0.4, "dBFS"), "0 dBFS");
    EXPECT_EQ(KeepAliveRow::valueText(0, "continuous"), "continuous");
    EXPECT_EQ(KeepAliveRow::valueText(30, "s"), "30 s");
}

TEST_F(KeepAwake, NothingToKeepAwakeShowsTheNoteOnly) {
    devicesAre({device("spk", "Speakers", AudioTransport::builtIn, 0, 2)});
    auto host = page();
    EXPECT_TRUE(host->exists("KEEP SPEAKERS AWAKE"));
    EXPECT_TRUE(host->exists("controls audio.keepAlive"));
    auto note = host->find("No Bluetooth speakers are connected.");
    EXPECT_EQ(note.font(), Brand::caption);
    // A built-in output that is not switched on gets no row, and with no rows the line about the
    // tone is missing too: the note takes its place.
    EXPECT_FALSE(host->exists(q::toggle("Keep Speakers awake")));
    EXPECT_FALSE(host->exists(q::containing("inaudible tone")));
}

TEST_F(KeepAwake, ABluetoothSpeakerStartsFromTheDefaultsAndStoresAWholeEntry) {
    devicesAre({device("spk", "Speakers", AudioTransport::builtIn, 0, 2),
                device("bt", "Boom", AudioTransport::bluetooth, 0, 2)});
    auto host = page();
    EXPECT_TRUE(host->exists("Plays an inaudible tone to keep speakers from turning off during silence."));
    auto power = host->find(q::toggle("Keep Boom awake"));
    EXPECT_FALSE(power.isOn());
    EXPECT_FALSE(host->exists(q::toggle("Keep Speakers awake")));
    EXPECT_TRUE(host->exists(q::image("dot.radiowaves.left.and.right")));

    // The sliders and their values sit inside the disclosure, so it is expanded first. Nothing is
    // stored for the device yet; what shows are the defaults.
    host->find(q::kind(Kind::disclosure)).expand();
    EXPECT_TRUE(host->exists("-60 dBFS"));
    EXPECT_TRUE(host->exists("40 Hz"));
    EXPECT_TRUE(host->exists("continuous"));
    EXPECT_TRUE(host->exists(KeepAliveRow::tip));

    host->find(q::label("Level") && q::slider()).slide(-50);
    // Starts from a default entry and changes the level alone. Comparing whole entries shows that
    // the first slide stores all the other fields at their defaults, with the device still off.
    KeepAliveSettings want;
    want.levelDB = -50;
    EXPECT_EQ(model->settings().keepAlive.at("bt"), want) << "a full entry, still switched off";
    EXPECT_EQ(stored().keepAlive.at("bt"), want);
    EXPECT_TRUE(host->exists("-50 dBFS"));
    EXPECT_FALSE(host->exists("starting")) << "no status while switched off";

    host->find(q::label("Pulse every") && q::slider()).slide(5);
    EXPECT_TRUE(host->exists("5 s"));
    // The slider works in steps, so 62 is stored as 60; the full entry compared below expects the
    // 60 as well.
    host->find(q::label("Tone") && q::slider()).slide(62);
    EXPECT_EQ(model->settings().keepAlive.at("bt").frequencyHz, 60);

    log->clear();
    power.setOn(true);
    want.enabled = true;
    want.pulseEverySeconds = 5;
    want.frequencyHz = 60;
    EXPECT_EQ(model->settings().keepAlive.at("bt"), want);
    EXPECT_EQ(keepAlive->applied.back().at("bt"), want) << "the model hands the map to the engine";
    // Between the switch and the engine's first report there is nothing to go by, so the row says
    // "starting". The report is then sent by hand through the fake engine, and the host must
    // settle before the row shows it.
    EXPECT_EQ(host->find(q::text("starting")).foreground(), colour(Color::orange()));
    keepAlive->onStatus({Report{"bt", true, std::nullopt}});
    host->settle();
    EXPECT_EQ(host->find(q::text("running")).foreground(), colour(Color::green()));

    // Status is shown while switched on only, whatever the engine says.
    power.setOn(false);
    EXPECT_FALSE(host->exists("running"));
}

TEST_F(KeepAwake, SwitchedOnDevicesAreListedConnectedFirstThenRememberedByUID) {
    devicesAre({device("spk", "Speakers", AudioTransport::builtIn, 0, 2),
                device("bt", "Boom", AudioTransport::bluetooth, 0, 2)});
    // Covers the ways onto the list: a connected wired output that is on, two absent devices that
    // are on, and an absent one that is off and must not appear. Only zz-gone has a remembered
    // name, so aa-gone falls back to "Audio device".
    change([](AudioSettings& s) {
        KeepAliveSettings on;
        on.enabled = true;
        s.keepAlive["spk"] = on;
        s.keepAlive["zz-gone"] = on;
        s.keepAlive["aa-gone"] = on;
        s.keepAlive["off-gone"] = KeepAliveSettings{};
        s.knownNames["zz-gone"] = "Old Radio";
    });
    auto host = page();
    std::vector<std::string> rows;
    // The page has toggles of other kinds, so only titles that start with "Keep " are collected.
    // Boom is listed although it is off, because it is a connected Bluetooth device.
    for (auto& t : host->findAll(q::role(Role::toggle)))
        if (t.title().starts_with("Keep ")) rows.push_back(t.title());
    EXPECT_EQ(rows, (std::vector<std::string>{"Keep Boom awake", "Keep Speakers awake", "Keep Audio device awake",
                                              "Keep Old Radio awake"}));
    // The two absent devices account for the count of 2: zz-gone, whose "lost" is hidden, and
    // aa-gone, which has no report at all. Speakers is connected, so its error text is shown.
    keepAlive->onStatus({Report{"zz-gone", false, "lost"}, Report{"spk", false, "Busy."}});
    host->settle();
    EXPECT_EQ(host->count(q::text("waiting for device")), 2u) << "not connected never shows an error";
    EXPECT_TRUE(host->exists("Busy."));
    EXPECT_TRUE(host->exists(q::image("speaker.wave.2")));

    host->find(q::toggle("Keep Speakers awake")).setOn(false);
    EXPECT_FALSE(host->exists(q::toggle("Keep Speakers awake"))) << "a wired output is listed only while on";
    EXPECT_FALSE(model->settings().keepAlive.at("spk").enabled) << "its entry stays, switched off";
    // Once switched off, an absent device has nothing left that keeps it on the list.
    host->find(q::toggle("Keep Old Radio awake")).setOn(false);
    EXPECT_FALSE(host->exists(q::toggle("Keep Old Radio awake")));
}

} // namespace
