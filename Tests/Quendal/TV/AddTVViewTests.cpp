// The add-a-TV sheet on the headless host, over the scripted TV world, in virtual time.

#include <gtest/gtest.h>

#include "AddTVDesk.h"
#include "Quendal/TV/AddTVView.h"
#include "ViewKit/TestHost.h"

using addtvtest::AddTVDesk;
using viewkit::Binding;
using viewkit::Element;
using viewkit::make;
using viewkit::NodeRef;
using viewkit::TestHost;
using viewkit::Text;
namespace q = viewkit::q;

namespace {

// A window that presents the sheet while `shown` is on.
struct AddTVSheetHost {
    // The host is built on the desk's runtime and the sheet's services come from the desk, so the
    // desk is declared first and must outlive the host.
    AddTVDesk desk;
    // Shared because the sheet's binding keeps its own copy of the pointer. It starts out true, so
    // the sheet is presented as soon as the host is built.
    std::shared_ptr<bool> shown = std::make_shared<bool>(true);
    std::unique_ptr<TestHost> host;

    // With lanSeenFirst false the LAN is empty, yet the TV's port stays open, so a test can still
    // reach the same TV by typing its address.
    explicit AddTVSheetHost(bool lanSeenFirst = true) {
        if (lanSeenFirst) desk.announce("Living Room TV", {"192.0.2.10"});
        desk.ports->open = {"192.0.2.10"};
    }
    // Kept apart from the constructor so that a test can script adb, the service and the LAN
    // before the view exists. The factory captures this, so the struct must stay where it is once
    // opened.
    void open() {
        auto sheets = std::make_shared<tv::AddTVSheets>([this] {
            auto s = desk.services();
            s.browser->start(); // the LAN is already seen when the sheet appears
            return s;
        });
        // The binding's closures copy this pointer and don't reach through this. When the view
        // closes itself it writes false here, which takes the sheet away.
        auto flag = shown;
        Element root = Text("Window").sheet(Binding<bool>([flag] { return *flag; }, [flag](bool v) { *flag = v; }),
                                            [sheets] { return make<tv::AddTVView>(sheets); });
        host = std::make_unique<TestHost>(desk.rt, std::move(root));
        host->settle();
        // Settling lays out the window. The extra tenth of a second of virtual time lets the found
        // TV be checked, so tests can expect "Ready" straight after open().
        host->advance(0.1);
    }
    // The host goes while the desk, its runtime and its services are still there for the views to
    // let go of.
    ~AddTVSheetHost() { host.reset(); }
    // Looks the sheet up afresh. Tests call it again after time has moved or a step has changed,
    // so as not to judge the new state by an old node.
    NodeRef sheet() { return host->sheet(); }
};

} // namespace

TEST(AddTVView, ATVIsListedReadyAndInstallsThroughTheSteps) {
    AddTVSheetHost w;
    // An authentication failure is how adb says that the TV is showing its question, so the sheet
    // must wait here and not report an error.
    w.desk.adb->connectReply = std::string("failed to authenticate to 192.0.2.10:5555");
    // The answers to the state checks, in order: the first still finds the question open, the
    // second finds it allowed.
    w.desk.adb->states = {std::string("unauthorized"), std::string("device")};
    w.open();
    auto sheet = w.sheet();
    EXPECT_TRUE(sheet.contains(q::text("TVs found on your network")));
    EXPECT_TRUE(sheet.contains(q::text("Living Room TV")));
    EXPECT_TRUE(sheet.contains(q::text("Ready")));
    EXPECT_TRUE(sheet.contains(q::text("192.0.2.10"))); // the address differs from the name
    // The desk starts with the tool already installed, so the notice about downloading it must not
    // appear.
    EXPECT_FALSE(
        sheet.contains(q::text("The first install downloads Google’s Android SDK Platform-Tools into Norvane’s "
                               "Application Support folder and runs Google’s adb tool from there. Norvane checks "
                               "the download against Google’s published checksum and Google’s signature first.")));
    auto install = sheet.find(q::button("Install on Living Room TV"));
    EXPECT_EQ(install.accessibilityLabel(), std::optional<std::string>("Install on Living Room TV"));
    install.press();
    // Long enough for the connect reply to arrive, too short for the scripted yes, so the waiting
    // step can be seen.
    w.host->advance(0.1);
    sheet = w.sheet();
    EXPECT_TRUE(sheet.contains(q::text("Adding Living Room TV")));
    EXPECT_TRUE(sheet.contains(q::text("Allow USB debugging?")));
    EXPECT_TRUE(sheet.contains(q::text("Waiting for the TV")));
    EXPECT_TRUE(sheet.contains(q::button("Ask again")));
    EXPECT_TRUE(sheet.contains(q::button("Back to TVs")));
    // Four virtual seconds cover both scripted states, the download and the install.
    w.host->advance(4);
    sheet = w.sheet();
    EXPECT_TRUE(sheet.contains(q::text("The TV said yes")));
    EXPECT_TRUE(sheet.contains(q::text("Norvane TV 3.4 sent and installed")));
    // Neither the busy text nor the progress label may be left once the last step is done.
    EXPECT_FALSE(sheet.contains(q::text("Working")));
    EXPECT_FALSE(sheet.contains(q::label("Adding this TV")));
    sheet.find(q::button("Done")).press();
    EXPECT_FALSE(w.host->hasSheet());
}

TEST(AddTVView, TheWaitingHintComesAt30SecondsNot29) {
    AddTVSheetHost w;
    w.desk.adb->connectReply = std::string("failed to authenticate to 192.0.2.10:5555");
    // The only scripted state is a refusal to connect yet, so no yes cuts the wait short before
    // the hint is due.
    w.desk.adb->states = {std::string("unauthorized")};
    w.open();
    w.sheet().find(q::button("Install on Living Room TV")).press();
    const std::string hint =
        "The TV is waiting for someone with the remote. If the question went away, choose Ask again.";
    w.host->advance(29.0); // asked 0.1 s after opening: 29 s of waiting
    EXPECT_TRUE(w.sheet().contains(q::text("Allow USB debugging?")));
    EXPECT_FALSE(w.sheet().contains(q::text(hint)));
    // 29 + 1 = 30 s since the press. The hint is due at 30 s itself, not only after it.
    w.host->advance(1.0);
    EXPECT_TRUE(w.sheet().contains(q::text(hint)));
}

TEST(AddTVView, EscapeCannotCloseTheSheetWhileSending) {
    AddTVSheetHost w;
    // The service takes 10 virtual seconds, which leaves a wide window in which Escape falls in
    // the middle of the work.
    w.desk.service->takes = 10;
    w.open();
    w.sheet().find(q::button("Install on Living Room TV")).press();
    w.host->advance(0.1);
    EXPECT_TRUE(w.sheet().contains(q::text("Download and check Norvane TV")));
    EXPECT_TRUE(w.sheet().contains(q::label("Adding this TV")));
    w.host->pressEscape();
    // An assertion and not an expectation, because the lines below look inside the sheet and need
    // it to be there.
    ASSERT_TRUE(w.host->hasSheet());
    // 0.1 + 10 = 10.1 s since the press, just past the service's 10 s, so the install has ended.
    w.host->advance(10);
    EXPECT_TRUE(w.sheet().contains(q::text("Norvane TV 3.4 sent and installed")));
    w.host->pressEscape(); // installed: Escape closes it
    EXPECT_FALSE(w.host->hasSheet());
    // Shows that the install really went through adb and that the success text didn't come without
    // it.
    EXPECT_FALSE(w.desk.adb->calls.empty());
}

TEST(AddTVView, CheckAddressIsOffForBlanksWhileReturnStillChecks) {
    // Nothing is announced, so the only TV that can be listed is the one typed below.
    AddTVSheetHost w(false);
    w.open();
    auto sheet = w.sheet();
    auto field = sheet.find(q::textField("TV address"));
    // Spaces and a line break count as blank. The button is off, but Return doesn't go through the
    // button, so the check itself has to handle blanks, and it answers with the message.
    field.type(" \n ");
    EXPECT_FALSE(w.sheet().find(q::button("Check address")).isEnabled());
    field.submit();
    EXPECT_TRUE(w.sheet().contains(q::text("Enter the address from Settings › Network on your TV.")));
    field.type("192.0.2.10");
    auto check = w.sheet().find(q::button("Check address"));
    EXPECT_TRUE(check.isEnabled());
    check.press();
    w.host->advance(0.1);
    // A usable address clears the earlier message.
    EXPECT_FALSE(w.sheet().contains(q::text("Enter the address from Settings › Network on your TV.")));
    // The typed TV is listed under its address alone: one line.
    EXPECT_EQ(w.sheet().findAll(q::text("192.0.2.10")).size(), 1u);
    EXPECT_TRUE(w.sheet().contains(q::text("Ready")));
}

TEST(AddTVView, NoTVFoundShowsThePlaceholderAndTheSettingStepsOnRequest) {
    AddTVSheetHost w(false);
    // Without an installed tool the sheet has to offer the download's terms, which the link below
    // relies on.
    w.desk.installed.reset();
    w.open();
    auto sheet = w.sheet();
    EXPECT_TRUE(sheet.contains(q::text("Looking for Android TVs…")));
    EXPECT_TRUE(sheet.contains(q::text("Make sure the TV is on and connected to the same network as this Mac.")));
    EXPECT_TRUE(sheet.contains(q::link("Google’s SDK terms")));
    sheet.find(q::link("Google’s SDK terms")).press();
    // The host records the opened address, so the test can compare it with the view's own
    // constant.
    EXPECT_EQ(w.host->openedURLs(), (std::vector<std::string>{tv::AddTVView::termsURL()}));
    // Following the link must not unfold the steps. They come only with their own button, which
    // then goes away.
    EXPECT_FALSE(sheet.contains(q::text("On your TV")));
    sheet.find(q::button("Show me the TV setting")).press();
    sheet = w.sheet();
    EXPECT_TRUE(sheet.contains(q::text("On your TV")));
    EXPECT_TRUE(sheet.contains(q::text("2. Press OK on “Android TV OS build” seven times")));
    EXPECT_FALSE(sheet.contains(q::button("Show me the TV setting")));
    // Well into the search the text changes from looking to nothing found. The test checks only
    // that this has happened by 125 s, not the moment of the change.
    w.host->advance(125);
    EXPECT_TRUE(w.sheet().contains(q::text("No TV has opened access yet")));
}

TEST(AddTVView, TheLocalNetworkCardFollowsTheGrant) {
    AddTVSheetHost w;
    w.open();
    EXPECT_FALSE(w.sheet().contains(q::button("Open Local Network")));
    // The grant is withdrawn while the sheet is open, so the card has to follow the live state and
    // not just what was true on appearing.
    w.desk.lan->setAccessGranted(false);
    w.host->advance(0.1);
    EXPECT_TRUE(w.sheet().contains(q::text("Allow Norvane under Local Network in Privacy & Security.")));
    w.sheet().find(q::button("Open Local Network")).press();
    EXPECT_EQ(
        w.host->openedURLs(),
        (std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_LocalNetwork"}));
    // Granting it again must remove the card without any action in the sheet.
    w.desk.lan->setAccessGranted(true);
    w.host->advance(0.1);
    EXPECT_FALSE(w.sheet().contains(q::button("Open Local Network")));
}

TEST(AddTVView, AFailureIsShownInFullWithAskAgain) {
    AddTVSheetHost w;
    // Unlike a failure to authenticate, this reply means that nothing was reached, so the sheet
    // shows an error and no waiting step.
    w.desk.adb->connectReply = std::string("failed to connect to '192.0.2.10:5555': No route to host");
    w.open();
    w.sheet().find(q::button("Install on Living Room TV")).press();
    w.host->advance(0.1);
    auto message =
        w.sheet().find(q::text("The TV couldn’t be reached. Check that it’s on and USB debugging is enabled."));
    EXPECT_TRUE(message.exists());
    // A failure is no dead end: the list comes back in the same sheet, and from there Close ends
    // it.
    w.sheet().find(q::button("Back to TVs")).press();
    w.host->advance(0.1);
    EXPECT_TRUE(w.sheet().contains(q::text("TVs found on your network")));
    w.sheet().find(q::button("Close")).press();
    EXPECT_FALSE(w.host->hasSheet());
}
