// The desk's "Simulated TV" section: the question a computer raises on the TV is answered
// there, network debugging is switched and a fault picked, headless and with real Qt clicks.

#include "DeskWorld.h"
#include "QtDeskWindow.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "Platform/Security/CodeSigning.h"
#include "Quendal/Desk/DeskView.h"
#include "Quendal/Desk/DeskWindow.h"
#include "SimulatedWeb/Server/Web.h"
#include "ViewKit/Query.h"
#include "ViewKit/TestHost.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "../../ViewKitQt/QtTestApp.h"

using namespace desk;
using desktest::DeskWorld;
using platform::network::SimulatedTV;
namespace q = viewkit::q;

namespace {

// Says hello to the TV as a computer's adb would; the TV's one-line answer.
std::string hello(const std::string& address, const std::string& key) {
    // A real blocking socket: the test thread waits in read, so the TV has to answer from another
    // thread. Callers then run the runtime until idle before they look at the desk.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(5555);
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
        // The newline ends the request; for the key "another" the TV receives "HELLO another" and
        // a line end.
        const std::string line = "HELLO " + key + "\n";
        (void)!::write(fd, line.data(), line.size());
        // Reading byte by byte stops right at the newline without waiting for the TV to close. If
        // the connection ends sooner, whatever came so far is returned, possibly nothing.
        char c;
        while (::read(fd, &c, 1) == 1 && c != '\n') reply.push_back(c);
    } else {
        // This word is the helper's own, not the TV's: it stands for any failed connect, as when
        // debugging is off and nothing accepts on the port.
        reply = "refused";
    }
    ::close(fd);
    return reply;
}

// One computer's identity to the TV. The tests use the same key again to come back as that
// computer, and a different string to come as another one.
const std::string key = "0123456789abcdef0123456789abcdef";

} // namespace

TEST(DeskTV, TheQuestionIsAnsweredAndDebuggingSwitchedOnTheDesk) {
    DeskWorld w;
    ASSERT_TRUE(w.tv);
    viewkit::TestHost host(w.rt, viewkit::make<DeskView>(w.desk), {DeskView::width, DeskView::height});
    EXPECT_TRUE(host.exists("Den TV"));
    EXPECT_TRUE(host.exists(w.tv->address() + ":5555"));
    // What a person types to reach it: its name and address on the simulated LAN.
    EXPECT_TRUE(host.exists("den-tv.local · " + w.tv->state().lanAddress));
    EXPECT_TRUE(host.exists("The companion app is not installed."));
    EXPECT_FALSE(host.exists("Allow debugging?"));

    // A key the TV doesn't know is turned away, and the same hello raises the question on the TV.
    EXPECT_EQ(hello(w.tv->address(), key), "UNAUTHORIZED");
    w.rt.runUntilIdle(); // the TV's change reaches the desk on main
    // Gives the view a turn to draw the question without moving time on.
    host.advance(0);
    EXPECT_TRUE(host.exists("Allow debugging?"));
    // Only the first 16 of the key's 32 characters are looked for, so the check doesn't depend on
    // how the rest is shown.
    EXPECT_TRUE(host.exists(q::containing("0123456789abcdef")));
    host.press(q::label("Always allow debugging from this computer"));
    EXPECT_FALSE(host.exists("Allow debugging?"));
    EXPECT_EQ(hello(w.tv->address(), key), "DEVICE");

    host.find(q::toggle("Network debugging")).setOn(false);
    EXPECT_FALSE(w.tv->state().debugging);
    EXPECT_TRUE(host.exists("Debugging off"));
    // Even an allowed computer can't connect while debugging is off.
    EXPECT_EQ(hello(w.tv->address(), key), "refused");
    host.find(q::toggle("Network debugging")).setOn(true);
    // "Always" outlasts the switch: the same key is let in again with no new question.
    EXPECT_EQ(hello(w.tv->address(), key), "DEVICE");

    host.find(q::picker("Fault")).pick("Offline");
    EXPECT_EQ(w.tv->state().fault, SimulatedTV::Fault::offline);
    // Unlike debugging switched off, this fault still accepts the connection and answers; it also
    // overrides the permission the key already has.
    EXPECT_EQ(hello(w.tv->address(), key), "OFFLINE");

    // Another computer is refused on the desk.
    host.find(q::picker("Fault")).pick("Answers");
    // Permission belongs to a key, not to the TV as a whole, so a second key starts out unknown
    // and raises its own question.
    EXPECT_EQ(hello(w.tv->address(), "another"), "UNAUTHORIZED");
    w.rt.runUntilIdle();
    host.advance(0);
    host.press(q::label("Don’t allow debugging"));
    // A refused key gets DENIED, which sets it apart from UNAUTHORIZED, the answer while the
    // question is still open.
    EXPECT_EQ(hello(w.tv->address(), "another"), "DENIED");
}

TEST(DeskTV, ADeskWithoutATVSaysSo) {
    DeskWorld w;
    auto services = w.services();
    // The rest of the world's services stay as they are, so only the TV is absent.
    services.tv = nullptr;
    auto bare = DeskModel::make(services);
    viewkit::TestHost host(w.rt, viewkit::make<DeskView>(bare), {DeskView::width, DeskView::height});
    EXPECT_TRUE(host.exists("No TV is in the network."));
    // With no TV to act on, both calls return false instead of reaching through the null pointer.
    EXPECT_FALSE(bare->setTVDebugging(false));
    EXPECT_FALSE(bare->answerTV(SimulatedTV::Answer::allow));
}

TEST(QtDeskTV, RealClicksAnswerTheTV) {
    qttest::app();
    DeskWorld w;
    // The question is raised before either window opens, so both color schemes draw it.
    EXPECT_EQ(hello(w.tv->address(), key), "UNAUTHORIZED");
    w.rt.runUntilIdle();
    for (auto scheme : {viewkit::ColorScheme::dark, viewkit::ColorScheme::light}) {
        auto shown = desktest::showDeskWindow(w, scheme, "desk-tv");
        auto& window = *shown;
        // The dark window is only shown. A click there would answer the question and leave the
        // light pass with no button to find.
        if (scheme == viewkit::ColorScheme::dark) continue;
        const viewkit::Node* allow = window.host().host().root() ? qttest::findNode(*window.host().host().root(),
                                                                                    q::label("Allow debugging once"))
                                                                 : nullptr;
        ASSERT_NE(allow, nullptr);
        QWidget* button = window.host().widgetFor(allow->id);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        w.rt.runUntilIdle();
        window.host().settle();
        EXPECT_FALSE(w.tv->state().question);
        // "Once" still lets the computer's next hello through.
        EXPECT_EQ(hello(w.tv->address(), key), "DEVICE");
    }
}

// The tools vendor's faults are picked on the desk and served at once; a desk without the web
// shows no such picker.
TEST(DeskTV, TheToolsVendorsFaultIsPickedOnTheDesk) {
    DeskWorld w;
    const auto folder = std::filesystem::temp_directory_path() / ("quendal-desk-vendor-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::string error;
    platform::security::CodeSigningFiles signing;
    // The signing files come first, because the vendor service is built with the vendor's part of
    // them.
    ASSERT_TRUE(platform::security::ensureCodeSigning(folder / "Signing", signing, error)) << error;
    simweb::Web web(simweb::Web::Options{folder / "Web", {"dl.vendor-tools.test"}, {}});
    ASSERT_TRUE(web.open(error)) << error;
    simweb::vendor::VendorService vendor(web, {QUENDAL_DESK_ADB, signing.vendor});
    // The archive before any fault is picked; the checks below compare against it.
    const std::string made = vendor.archive();

    auto services = w.services();
    // The vendor is a local declared ahead of the model, so the pointer handed out here stays good
    // for as long as the desk uses it.
    services.vendor = [&vendor] { return &vendor; };
    auto model = DeskModel::make(services);
    viewkit::TestHost host(w.rt, viewkit::make<DeskView>(model), {DeskView::width, DeskView::height});
    host.find(q::picker("Tools download")).pick("Tampered archive");
    EXPECT_EQ(vendor.fault(), simweb::vendor::VendorService::Fault::tamperedArchive);
    EXPECT_NE(vendor.archive(), made);
    host.find(q::picker("Tools download")).pick("Wrong digest");
    // Read from the desk's state this time, to show the desk follows the vendor's fault as well as
    // setting it.
    EXPECT_EQ(model->state().vendorFault, simweb::vendor::VendorService::Fault::wrongDigest);
    host.find(q::picker("Tools download")).pick("As made");
    // The fault changes what is served, not what was made: without it the archive equals the first
    // one again.
    EXPECT_EQ(vendor.archive(), made);

    viewkit::TestHost bare(w.rt, viewkit::make<DeskView>(w.desk), {DeskView::width, DeskView::height});
    // The world's own desk was given no vendor, so the picker is absent and setting a fault
    // returns false.
    EXPECT_FALSE(bare.exists(q::picker("Tools download")));
    EXPECT_FALSE(w.desk->setVendorFault(simweb::vendor::VendorService::Fault::zipSlip));
    std::filesystem::remove_all(folder);
}

// A real click puts a newer build in place; the note says which, or that none could be.
TEST(QtDeskTV, RealClicksPutANewerBuildInPlace) {
    qttest::app();
    DeskWorld w;
    // One answer per click, in order: build 42 first, then none. A third click would need a third
    // entry, since each call moves the index on.
    std::vector<std::optional<std::string>> answers{std::string("42"), std::nullopt};
    int placed = 0;
    auto services = w.services();
    services.placeNewerBuild = [&]() { return answers[static_cast<std::size_t>(placed++)]; };
    w.desk = DeskModel::make(services);
    auto shown = desktest::showDeskWindow(w, viewkit::ColorScheme::light, "desk-build");
    auto& window = *shown;
    // The notes stand in the order of the answers above; the first takes its number from the
    // returned "42".
    for (const char* expected :
         {"Build 42 was put in place; the app reopens from it.",
          "No newer build could be put in place: the app’s bundle on the Mac’s disk cannot be read or written."}) {
        // Looked up anew each round, as the redraw after a click may have replaced the button.
        const viewkit::Node* put =
            qttest::findNode(*window.host().host().root(), q::label("Put a newer build in place and reopen the app"));
        ASSERT_NE(put, nullptr);
        QWidget* button = window.host().widgetFor(put->id);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        w.rt.runUntilIdle();
        window.host().settle();
        EXPECT_EQ(w.desk->state().buildNote, expected);
    }
    // Two clicks, two calls: a click that asked twice, or not at all, would show here.
    EXPECT_EQ(placed, 2);
}
