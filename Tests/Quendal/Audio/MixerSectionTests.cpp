// The mixer section: its messages by engine state, the rows it lists and their order, and what
// each control of a row writes.

#include "AudioPageSupport.h"
#include "Platform/System/SystemInfo.h"
#include "Quendal/Audio/MixerSection.h"

namespace {

using namespace audiotest;
using namespace viewkit;
using Row = MixerSection::Row;

// Each app gets the same process ID, 1, so the id string is what tells two apps apart in these
// tests.
MixApp app(std::string id, std::string name, bool playing, bool played) {
    // Field by field: the listing's rule that playing means played is not this helper's, so a
    // playing app that never played can be made too.
    MixApp a;
    a.id = std::move(id);
    a.name = std::move(name);
    a.isPlaying = playing;
    a.hasPlayedAudio = played;
    a.processIDs = {1};
    return a;
}

// Flattens the rows to their names in order and adds " (off)" where a row has no app, so one
// comparison checks order, naming and running state together. A saved entry for Recorder with no
// such app in the listing comes out as "Recorder (off)".
std::vector<std::string> names(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.name + (r.app ? "" : " (off)"));
    return out;
}

TEST(MixerRows, EntriesAndAppsThatPlayedRunningFirstNumbersByValueThenIDs) {
    MixSettings mix;
    mix.set("com.saved", 0.5, false, "Recorder");
    mix.set("com.nameless", 0.2, false, "");
    // The listing calls this app "App 10" and that is the name expected below, so a listed app's
    // own name wins over the one saved with its level.
    mix.set("com.ten", 0.3, false, "stale name");
    mix.set(std::string(MixSettings::systemSoundsID), 0.1, true, "System sounds");
    const std::vector<MixApp> running{
        app("com.ten", "App 10", true, true),
        app("com.two", "App 2", false, true),
        app("com.two", "Second copy", true, true), // the first of an id wins
        app("com.quiet", "Never played", true, false),
        app("com.b", "same", true, true),
        app("com.a", "Same", true, true),
        app(std::string(MixSettings::systemSoundsID), "System sounds", true, true),
    };
    const auto rows = MixerSection::rows(running, mix, quendalkit::RecipeWording::Locale{"en_US"});
    // "App 2" comes before "App 10" because the digits compare as numbers, 2 before 10; plain
    // character order would reverse them. "Same" and "same" count as equal, so the ids decide,
    // although com.b is listed first. "An app that isn’t running" would precede "App 2" by name,
    // but rows without an app go last.
    EXPECT_EQ(names(rows), (std::vector<std::string>{"App 2", "App 10", "Same", "same", "System sounds",
                                                     "An app that isn’t running (off)", "Recorder (off)"}));
    EXPECT_EQ(rows[2].id, "com.a") << "equal names order by id";
    EXPECT_FALSE(rows[0].app->isPlaying) << "the first app of the id";
    // The set call above asked for volume 0.1 and muted under this id, so a missing entry shows
    // that MixSettings itself drops it, before any row code is involved.
    EXPECT_TRUE(mix.apps().find(MixSettings::systemSoundsID) == mix.apps().end()) << "system sounds are never stored";
    // 0.125 is 12.5 percent and rounds up to 13, where cutting off the fraction would give 12.
    // 0.004 is 0.4 percent and rounds down to 0.
    EXPECT_EQ(MixerSection::percent(0.125), 13);
    EXPECT_EQ(MixerSection::percent(0.004), 0);
    EXPECT_EQ(MixerSection::percent(1.0), 100);
}

// Starts each page test with the equalizer on, since the section otherwise answers with the
// message that it needs the switch. The base set-up runs first because the change is made on what
// it prepares.
struct Mixer : PageFixture {
    void SetUp() override {
        PageFixture::SetUp();
        change([](AudioSettings& s) { s.eq.enabled = true; });
    }
    // Reports a listing through the output's callback, then drains the runtime so that the report
    // has been handled before the test looks at the page. Each call hands over a whole listing, so
    // an empty one takes the earlier apps away.
    void apps(std::vector<MixApp> list) {
        output->callbacks.onMixApps(list);
        rt.runUntilIdle();
    }
};

// One page is kept through all the states, so each message has to come from an update of the page
// on show and not from building it anew.
TEST_F(Mixer, MessagesFollowTheSwitchAndTheEngine) {
    auto host = page(make<MixerSection>());
    EXPECT_TRUE(host->exists("MIXER"));
    EXPECT_TRUE(host->exists("controls audio.mix"));
    // The listing arrives before the engine runs, so the next two checks also show that a known
    // playing app does not bring up rows while the engine is not running.
    apps({app("com.tunes", "Tunes", true, true)});
    const std::string needsRunning = "The mixer needs the equalizer to be running.";
    EXPECT_TRUE(host->exists(needsRunning));
    engineSays(OutputEngine::State::failed("no"));
    EXPECT_TRUE(host->exists(needsRunning));
    // The flag is all that differs between this report and the next. With false the section waits
    // for sound; with true the same listing turns into rows.
    engineSays(OutputEngine::State::running("Speakers", false));
    EXPECT_TRUE(host->exists("The mixer is waiting for the equalizer to hear sound.")) << "even with apps playing";
    engineSays(OutputEngine::State::running("Speakers", true));
    EXPECT_TRUE(host->exists("Tunes"));
    EXPECT_TRUE(host->exists("Playing"));
    apps({});
    EXPECT_TRUE(host->exists("Nothing is making sound. Apps appear here when they play."));
    auto msg = host->find("Nothing is making sound. Apps appear here when they play.");
    EXPECT_EQ(msg.foreground(), colour(Color::secondary()));
    // The test sends no engine state here: the changed setting is enough to replace the message
    // about silence with the one about the switch.
    change([](AudioSettings& s) { s.eq.enabled = false; });
    host->settle();
    EXPECT_TRUE(host->exists("The mixer needs the equalizer switched on."));
}

// Names are ordered as the host's locale orders them: a page shown on its own has the neutral
// locale, whatever the process's system says; one handed the Swedish locale puts Ä after Z.
TEST_F(Mixer, APageOnItsOwnOrdersNamesForTheNeutralLocale) {
    // The process's system says Swedish for the whole test, so a page that took its locale from
    // there would put Zebra first and fail the first case below.
    auto swedish = platform::system::SimulatedSystem::demo();
    auto described = swedish->describe();
    described.locale = "sv_SE";
    swedish->set(described);
    // The process's system, put back however the test ends.
    struct Installed {
        std::shared_ptr<platform::system::SystemInfo> before;
        // An ASSERT that fails returns from the test at once, which would skip a restoring call at
        // its end; a destructor still runs. Without it later tests in this process would go on
        // with the Swedish system.
        ~Installed() { platform::system::installSystemInfo(before); }
    } installed{platform::system::installSystemInfo(swedish)};
    engineSays(OutputEngine::State::running("Speakers", true));
    apps({app("com.zebra", "Zebra", true, true), app("com.apple", "Äpple", true, true)});
    struct Case {
        // No value means that nothing is put into the page's environment, which is how a page
        // shown on its own is built.
        std::optional<quendalkit::RecipeWording::Locale> handed;
        std::vector<std::string> order;
    };
    // The listing has Zebra first, so Äpple on top in the first case takes a sort and cannot come
    // from the listing's order.
    for (const Case& c : {Case{std::nullopt, {"Äpple", "Zebra"}},
                          Case{quendalkit::RecipeWording::Locale{"sv_SE"}, {"Zebra", "Äpple"}}}) {
        SCOPED_TRACE(c.handed ? c.handed->identifier : "none handed");
        Element root = make<MixerSection>();
        if (c.handed) root = std::move(root).environment(seams::localeKey, *c.handed);
        auto host = page(std::move(root));
        const std::string text = host->text();
        // Both names must be found before their places are compared: a missing one gives npos, the
        // largest size_t, and as the second operand that would pass the less-than check.
        ASSERT_NE(text.find(c.order[0]), std::string::npos);
        ASSERT_NE(text.find(c.order[1]), std::string::npos);
        EXPECT_LT(text.find(c.order[0]), text.find(c.order[1]));
    }
    // The Swedish order once more without a page, which tells a fault in the sorting from one in
    // how the page gets its locale.
    EXPECT_EQ(names(MixerSection::rows({app("com.zebra", "Zebra", true, true), app("com.apple", "Äpple", true, true)},
                                       MixSettings{}, quendalkit::RecipeWording::Locale{"sv_SE"})),
              (std::vector<std::string>{"Zebra", "Äpple"}));
}

// An app has an entry in the mix only while it differs from neutral, which is volume 1.0 and not
// muted. The options button comes and goes with the entry, so each part changes a control and then
// checks the stored mix, the row or both.
TEST_F(Mixer, MuteVolumeAndResetWriteTheMix) {
    engineSays(OutputEngine::State::running("Speakers", true));
    apps({app("com.tunes", "Tunes", true, true),
          app(std::string(MixSettings::systemSoundsID), "System sounds", false, true)});
    auto host = page(make<MixerSection>());
    EXPECT_TRUE(host->exists("100%"));
    EXPECT_FALSE(host->exists(q::label("Tunes options")));
    EXPECT_EQ(host->find(q::label("Tunes volume")).node().semantics()->value, "100%");

    // Emptied so that the exact comparison below sees just the calls that the mute causes.
    log->clear();
    host->press(q::label("Mute Tunes"));
    ASSERT_TRUE(model->settings().mix.apps().contains("com.tunes"));
    // Muting leaves the volume at 1.0, so unmuting has the old level to go back to. The name is
    // stored too, which lets a row be named once its app is no longer listed.
    EXPECT_EQ(model->settings().mix.apps().at("com.tunes"), (MixSettings::Adjustment{1.0, true, "Tunes"}));
    EXPECT_EQ(log->calls, (std::vector<std::string>{"eq.apply@control"})) << "a mix change goes to the engine alone";
    EXPECT_TRUE(host->exists("Muted"));
    EXPECT_TRUE(host->exists(q::image("speaker.slash.fill")));
    EXPECT_EQ(host->find(q::label("Tunes volume")).node().semantics()->value, "100%, muted");
    EXPECT_TRUE(host->exists(q::label("Tunes options")));
    host->press(q::label("Unmute Tunes"));
    EXPECT_FALSE(model->settings().mix.apps().contains("com.tunes")) << "back to neutral removes the entry";
    EXPECT_FALSE(host->exists(q::label("Tunes options")));

    host->find(q::label("Tunes volume")).slide(0.13);
    EXPECT_DOUBLE_EQ(model->settings().mix.apps().at("com.tunes").volume, 0.13);
    EXPECT_TRUE(host->exists("13%"));
    host->find(q::label("Tunes options")).choose("Reset Tunes volume");
    EXPECT_FALSE(model->settings().mix.apps().contains("com.tunes"));
    // Sliding to 0.4 first makes an entry for the slide to 1.0 to remove. The reset above left
    // none, so going straight to full volume would prove nothing.
    host->find(q::label("Tunes volume")).slide(0.4);
    host->find(q::label("Tunes volume")).slide(1.0);
    EXPECT_FALSE(model->settings().mix.apps().contains("com.tunes")) << "full volume unmuted removes the entry";

    // System sounds have the same controls, but neither write is kept, so the slider reads 1.0
    // again after being moved to 0.2.
    host->press(q::label("Mute System sounds"));
    host->find(q::label("System sounds volume")).slide(0.2);
    EXPECT_TRUE(model->settings().mix.apps().empty()) << "nothing is stored for system sounds";
    EXPECT_EQ(host->find(q::label("System sounds volume")).value(), 1.0);
}

// Sets two opposite rows side by side: Recorder has a saved level but is not listed, Tunes is
// listed but has no saved level.
TEST_F(Mixer, AnAppThatStoppedKeepsItsRowDimmedWithItsSavedNameAndFailureNote) {
    engineSays(OutputEngine::State::running("Speakers", true));
    change([](AudioSettings& s) { s.mix.set("com.rec", 0.5, false, "Recorder"); });
    apps({app("com.tunes", "Tunes", true, true)});
    // Both ids are reported as failed, so the single note counted below shows that the section
    // leaves out apps without a saved level.
    output->callbacks.onMixFailures({"com.rec", "com.tunes"});
    rt.runUntilIdle();
    auto host = page(make<MixerSection>());
    EXPECT_TRUE(host->exists("Not running"));
    EXPECT_EQ(host->find("Recorder").foreground(), colour(Color::secondary()));
    EXPECT_EQ(host->find("Tunes").foreground(), colour(Color::primary()));
    EXPECT_EQ(host->count(q::text(MixerSection::failureNote)), 1u) << "only for the app with a saved level";
    EXPECT_TRUE(host->exists(q::label("Recorder options")));
    auto slider = host->find(q::label("Recorder volume"));
    EXPECT_EQ(slider.node().style.tint, Color::secondary());
    EXPECT_EQ(host->find(q::label("Tunes volume")).node().style.tint, Brand::violetBright);
    // By name Recorder would come before Tunes, so this order can only come from putting running
    // apps first.
    EXPECT_TRUE(host->text().find("Tunes") < host->text().find("Recorder")) << "running apps first";
}

} // namespace
