// A headset the person names on the desk, plugged into the running app: a device names itself,
// so whatever its name holds, the audio and microphone pages and the desk draw their own words
// beside it in order, and the name as it draws on its own.
#include "../../Support/DrawnOrder.h"
#include "../ShellFixture.h"

#include "Platform/Permissions/Permissions.h"
#include "Quendal/Desk/DeskModel.h"
#include "Quendal/Seams/AppPage.h"
#include "QuendalKit/FeatureStore.h"
#include "Support/ShownText.h"
#include "ViewKit/Query.h"
#include "ViewKit/TestHost.h"

using namespace shell;
using namespace seams;
namespace q = viewkit::q;

namespace {

struct OwnHeadset : shelltest::ShellFixture {
    shelltest::HeadlessWindow* deskWindow = nullptr;

    void start() {
        configure();
        Shared::demoMac().permissions->set(platform::permissions::Grant::systemAudioRecording,
                                           platform::permissions::GrantState::granted);
        Shared::features().setEnabled(quendalkit::Feature::audio, true);
        Shared::features().setEnabled(quendalkit::Feature::microphone, true);
        Shared::launch();
        rt.advance(runtime::seconds(3));
        Shared::showDesk();
        rt.runUntilIdle();
        deskWindow = dynamic_cast<shelltest::HeadlessWindow*>(Shared::desk());
        ASSERT_NE(deskWindow, nullptr);
    }
    ~OwnHeadset() override {
        if (Shared::desk()) Shared::quit();
    }
    viewkit::TestHost& desk() {
        deskWindow->host().settle();
        return deskWindow->host();
    }
    // A click on the desk, and the time the app takes to hear of the device.
    void click(const viewkit::Query& query) {
        desk().press(query);
        rt.advance(runtime::seconds(1.5));
        desk().settle();
    }
    viewkit::TestHost& showPage(AppPage page) {
        Shared::showWindow(page, true);
        rt.advance(runtime::seconds(1));
        auto& host = mainWindow().host();
        host.settle();
        return host;
    }
};

} // namespace

TEST_F(OwnHeadset, ANameOnTheDeskKeepsTheAudioPagesWordsInOrder) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD 27Q";
    const std::string hebrewDrawn = "27Q \u05DD\u05D5\u05DC\u05E9";
    const struct {
        const char* what;
        std::string name;
        std::string shown; // as it draws
    } cases[] = {
        {"an override", "Corvel \u202EHS-40", "Corvel HS-40"},
        {"an isolate left open", "Corvel \u2067HS-40", "Corvel HS-40"},
        {"Hebrew", hebrew, hebrewDrawn},
    };
    // The equalizer on: its device's own settings are offered by the device's name.
    showPage(AppPage::audio()).find(q::toggle("Equalizer")).setOn(true);
    bool plugged = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        desk().find(q::textField("Your own headset’s name")).type(c.name);
        click(q::label(plugged ? "Rename your own headset" : "Plug in your own headset"));
        plugged = true;
        ASSERT_EQ(Shared::deskModel()->state().ownHeadset, c.name);

        // The name field holds what was typed, as typed; every other line is the desk's own.
        std::string deskPage = desk().text();
        const auto field = deskPage.find("\n" + c.name + "\n");
        ASSERT_NE(field, std::string::npos) << deskPage;
        deskPage.erase(field, c.name.size() + 1);
        EXPECT_EQ(drawn::lines(deskPage), drawn::withIsolated(deskPage, hebrew, hebrewDrawn)) << deskPage;
        EXPECT_NE(
            drawn::lines(deskPage).find("Your own headset is plugged in as " + c.shown + ", the input and output."),
            std::string::npos)
            << deskPage;

        for (const auto& [page, line] : {std::pair{AppPage::audio(), "Separate settings for " + c.shown},
                                         std::pair{AppPage::microphone(), "Off. Current input: " + c.shown + "."}}) {
            const std::string text = showPage(page).text();
            const std::string drawnText = drawn::lines(text);
            EXPECT_EQ(drawnText, drawn::withIsolated(text, hebrew, hebrewDrawn)) << text;
            EXPECT_NE(drawnText.find(line), std::string::npos) << line << "\n" << drawnText;
        }
    }
    click(q::label("Unplug your own headset"));
    EXPECT_EQ(Shared::deskModel()->state().ownHeadset, std::nullopt);
}

// A headset may name itself at length (a wireless name can be 248 bytes): where the name joins
// the app's own words, in a sentence or a menu, it is cut as a shared setup's names are, so that
// it neither wraps over many lines nor widens a picker; the desk's own field keeps it whole.
TEST_F(OwnHeadset, ALongNameIsCutWhereItJoinsSentencesAndMenus) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    std::string name;
    while (name.size() < 248) name += "Corvel Aurora Wireless ";
    name.resize(248);
    const std::string cut = support::shown::name(name);
    ASSERT_LT(cut.size(), name.size());
    showPage(AppPage::audio()).find(q::toggle("Equalizer")).setOn(true);
    desk().find(q::textField("Your own headset’s name")).type(name);
    click(q::label("Plug in your own headset"));
    ASSERT_EQ(Shared::deskModel()->state().ownHeadset, name);

    std::string deskPage = desk().text();
    const auto field = deskPage.find("\n" + name + "\n");
    ASSERT_NE(field, std::string::npos) << deskPage;
    deskPage.erase(field, name.size() + 1);
    EXPECT_NE(deskPage.find("Your own headset is plugged in as " + cut + ", the input and output."), std::string::npos)
        << deskPage;
    for (const auto& [page, line] : {std::pair{AppPage::audio(), "Separate settings for " + cut},
                                     std::pair{AppPage::microphone(), "Off. Current input: " + cut + "."}}) {
        auto& host = showPage(page);
        const std::string text = host.text();
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        std::vector<std::string> shown{text};
        for (const auto& picker : host.findAll(q::kind(viewkit::Kind::picker)))
            for (const auto& option : picker.options()) shown.push_back(option);
        for (const auto& s : shown) EXPECT_EQ(s.find(name.substr(0, 120)), std::string::npos) << s;
    }
    EXPECT_EQ(deskPage.find(name.substr(0, 120)), std::string::npos) << deskPage;
}
