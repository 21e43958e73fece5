// The desk drives the simulated Mac through its services: each plug, the front app, copies
// made as other apps, keys typed on the built-in keyboard and the monitors' own values.

#include "DeskWorld.h"

#include <algorithm>
#include <functional>
#include <future>
#include <thread>

#include "Platform/Events/RunLoop.h"
#include "Platform/Pasteboard/ImageRep.h"
#include "Platform/Permissions/Permissions.h"
#include "Quendal/Desk/DeskView.h"
#include "ViewKit/TestHost.h"
#include <gtest/gtest.h>

using namespace desk;
using desktest::DeskWorld;
namespace audio = platform::audio;
namespace ev = platform::events;
namespace pb = platform::pasteboard;

namespace {

// The reference points into the model's own state, so the tests read it within one expression and
// look the row up again after each plug. A gear without a row throws, which fails the test at once
// instead of comparing against some other row.
const GearRow& row(const DeskModel& d, Gear g) {
    for (const auto& r : d.state().gear)
        if (r.gear == g) return r;
    throw std::runtime_error("no row");
}

// Both halves are needed: the UID must resolve to an object, and that object must also be in the
// device list. An unplugged device resolves to kUnknownObject and is answered as not listed before
// the list is searched.
bool audioListed(const DeskWorld& w, std::string_view uid) {
    const auto ids = w.audio->deviceIDs();
    const auto id = w.audio->deviceID(uid);
    return id != audio::kUnknownObject && std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool allPlugged(const DeskWorld& w, const std::vector<std::uint64_t>& ids) {
    return std::all_of(ids.begin(), ids.end(), [&](auto id) { return w.hid->isPlugged(id); });
}

// Every interface of the receiver and of the mouse: the keyboard's and the mouse's all plugged.
// Every HID interface of the desk: the Logitech gear's and the plain USB keyboard's.
std::size_t hidInterfaces(const DeskWorld& w) {
    return w.logitech->receiver.interfaces.size() + w.logitech->mouse.interfaces.size() + 1;
}

// Presence is asked of the display service's online list, not of the desk's own state, so that the
// desk's row can be checked against it.
bool externalOnline(const DeskWorld& w) {
    const auto ids = w.displays->onlineIDs();
    return std::find(ids.begin(), ids.end(), platform::displays::demo::externalID) != ids.end();
}

} // namespace

// Every case runs the same cycle of out, refused, in, out and in, and after a plug asks both the
// service and the desk. A model that only flipped its own row would fail on the service's side.
TEST(DeskGear, EachPlugGoesThroughItsService) {
    struct Case {
        Gear gear;
        const char* name;
        // Whether the service has the gear now, asked the way a test asks it.
        std::function<bool(const DeskWorld&)> present;
    };
    // The name does two jobs: it labels the failing case and it is the exact text expected in the
    // desk's row. The order of the cases does not matter, since each one builds its own world.
    const std::vector<Case> cases = {
        {Gear::usbHeadset, "Corvel HS-40 USB Headset",
         [](auto& w) { return audioListed(w, audio::demo::usbHeadsetUID); }},
        {Gear::bluetoothHeadset, "Pell Buds", [](auto& w) { return audioListed(w, audio::demo::bluetoothHeadsetUID); }},
        {Gear::hdmiAudio, "Strandvik 27Q HDMI audio",
         [](auto& w) { return audioListed(w, audio::demo::hdmiDisplayUID); }},
        {Gear::externalMonitor, "Strandvik 27Q", externalOnline},
        {Gear::logitechMouse, "Logitech MX Master 3S",
         [](auto& w) {
             // The count is the strict half: it holds only while as many interfaces are plugged as
             // the desk has in all. With one gear's interfaces out the total falls short and the
             // answer is false.
             return allPlugged(w, w.logitech->receiver.interfaces) && w.hid->pluggedIDs().size() == hidInterfaces(w);
         }},
        {Gear::logitechKeyboard, "Logitech MX Keys S",
         [](auto& w) {
             return allPlugged(w, w.logitech->mouse.interfaces) && w.hid->pluggedIDs().size() == hidInterfaces(w);
         }},
        {Gear::usbKeyboard, "Orrin K2 Keyboard",
         [](auto& w) {
             // The plain keyboard's interface is not among the ids looked up here. Taking it out
             // shows in the total, which is then one less than hidInterfaces.
             return allPlugged(w, w.logitech->mouse.interfaces) && w.hid->pluggedIDs().size() == hidInterfaces(w);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so that gear left in a changed state by one case cannot reach
        // the next.
        DeskWorld w;
        auto& d = *w.desk;
        // Taken with everything plugged in, so it includes the case's own interfaces if it has
        // some. The same number is expected after the replug: an interface lost on the way, or one
        // plugged twice, would change it.
        const auto others = w.hid->pluggedIDs().size();
        EXPECT_EQ(row(d, c.gear).name, c.name);
        EXPECT_TRUE(row(d, c.gear).simulated);
        EXPECT_TRUE(row(d, c.gear).connected);
        // The gear has to be there first, or finding it gone after the unplug would prove nothing.
        ASSERT_TRUE(c.present(w));

        EXPECT_TRUE(d.setConnected(c.gear, false));
        EXPECT_FALSE(c.present(w)) << "unplugged in the service";
        EXPECT_FALSE(row(d, c.gear).connected);
        // The result says whether the call changed something, so a second unplug of the same gear
        // is false though the gear is out as asked.
        EXPECT_FALSE(d.setConnected(c.gear, false)) << "already out";
        for (const auto& r : d.state().gear) {
            if (r.gear != c.gear) {
                EXPECT_TRUE(r.connected) << "only this gear went";
            }
        }

        EXPECT_TRUE(d.setConnected(c.gear, true));
        EXPECT_TRUE(c.present(w)) << "plugged in again";
        EXPECT_TRUE(row(d, c.gear).connected);
        EXPECT_EQ(w.hid->pluggedIDs().size(), others);
        // Out and in once more: the plug follows what the service holds now, not the first plug.
        EXPECT_TRUE(d.setConnected(c.gear, false));
        EXPECT_FALSE(c.present(w));
        EXPECT_TRUE(d.setConnected(c.gear, true));
        EXPECT_TRUE(c.present(w));
    }
}

TEST(DeskGear, AReplugLooksLikeTheDemoGearAgain) {
    DeskWorld w;
    auto& d = *w.desk;
    // The UID names the headset across plugs, while the object id belongs to one plug. The id is
    // kept here to show that the replug gives a different one for the same UID.
    const auto before = w.audio->deviceID(audio::demo::usbHeadsetUID);
    d.setConnected(Gear::usbHeadset, false);
    EXPECT_EQ(w.audio->deviceID(audio::demo::usbHeadsetUID), audio::kUnknownObject);
    d.setConnected(Gear::usbHeadset, true);
    const auto after = w.audio->deviceID(audio::demo::usbHeadsetUID);
    EXPECT_NE(after, audio::kUnknownObject);
    EXPECT_NE(after, before) << "a fresh device object, as a real plug gives";
    // One stream each way: the replugged device is again a headset with both a microphone and an
    // output.
    EXPECT_EQ(w.audio->streamIDs(after, audio::scope::input).size(), 1u);
    EXPECT_EQ(w.audio->streamIDs(after, audio::scope::output).size(), 1u);

    // The monitor comes back answering DDC/CI with its table.
    d.setConnected(Gear::externalMonitor, false);
    // Unplugging removes the monitor from the service altogether, and its card goes from the desk
    // too. That differs from setPresent(false), which leaves the card in place as not answering.
    EXPECT_EQ(w.displays->monitor(platform::displays::demo::externalID), nullptr);
    EXPECT_TRUE(d.state().monitors.empty());
    d.setConnected(Gear::externalMonitor, true);
    ASSERT_NE(w.displays->monitor(platform::displays::demo::externalID), nullptr);
    EXPECT_EQ(d.state().monitors.size(), 1u);
}

TEST(DeskGear, ServicesTheProcessDoesNotSimulateAreShownSoAndLeftAlone) {
    DeskWorld w;
    // This is a copy, so clearing two services here leaves the world's own desk as it was. The
    // second model shares the remaining services with it.
    auto services = w.services();
    services.audio = nullptr;
    services.hid = nullptr;
    auto d = DeskModel::make(services);
    EXPECT_FALSE(row(*d, Gear::usbHeadset).simulated);
    EXPECT_FALSE(row(*d, Gear::logitechMouse).simulated);
    // A missing service is refused with false, for audio and HID gear alike. The monitor's row
    // below still reads connected, as the display service was kept.
    EXPECT_FALSE(d->setConnected(Gear::usbHeadset, false));
    EXPECT_FALSE(d->setConnected(Gear::logitechMouse, false));
    EXPECT_TRUE(row(*d, Gear::externalMonitor).connected);
}

TEST(DeskApps, TheChosenAppComesToTheFront) {
    DeskWorld w;
    auto& d = *w.desk;
    std::vector<std::string> names;
    for (const auto& a : d.state().apps) names.push_back(a.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Wayfarer", "Tunebox", "Callio"})) << "regular apps, not the app itself";
    EXPECT_TRUE(d.bringToFront(w.pid(audio::demo::musicID)));
    ASSERT_TRUE(w.workspace->frontmostApplication());
    EXPECT_EQ(w.workspace->frontmostApplication()->bundleIdentifier, std::string(audio::demo::musicID));
    EXPECT_EQ(d.state().frontName, "Tunebox");
    // A process id that no app has is refused, and the app brought forward before it stays in
    // front.
    EXPECT_FALSE(d.bringToFront(99999));
    EXPECT_EQ(d.state().frontPID, w.pid(audio::demo::musicID));
}

TEST(DeskPrompts, TheChosenAnswerIsWhatEveryPromptGets) {
    DeskWorld w;
    namespace pm = platform::permissions;
    EXPECT_FALSE(w.desk->state().promptsAllow) << "no privacy database: no answer to choose";
    EXPECT_FALSE(w.desk->setPromptsAllow(true));
    auto db = pm::SimulatedPermissions::make();
    auto services = w.services();
    services.permissions = db;
    auto d = DeskModel::make(services);
    // Compared with false on purpose: here there is an answer and it is Don't Allow, unlike the
    // case above, where there is no answer at all.
    EXPECT_EQ(d->state().promptsAllow, false) << "an untouched database answers Don't Allow";

    // The desk's picker, as a person sets it, then the prompts the app raises.
    viewkit::TestHost host(w.rt, viewkit::make<DeskView>(d), {DeskView::width, DeskView::height});
    // The view was built on the same model as d, so picking in the view must show in d's state and
    // in the answers the database gives.
    host.find(viewkit::q::picker("When an app asks")).pick("Allow");
    EXPECT_EQ(d->state().promptsAllow, true);
    EXPECT_EQ(db->request(pm::Grant::camera), pm::GrantState::granted);
    EXPECT_EQ(db->request(pm::Grant::systemAudioRecording), pm::GrantState::granted);
    EXPECT_TRUE(d->setPromptsAllow(false));
    // The microphone was not asked for while Allow was chosen, so this is its first prompt and it
    // gets the new answer. The camera, granted earlier, keeps its grant: the choice acts on
    // prompts still to come, not on grants already given.
    EXPECT_EQ(db->request(pm::Grant::microphone), pm::GrantState::denied);
    EXPECT_EQ(db->request(pm::Grant::camera), pm::GrantState::granted) << "an answered prompt is not asked again";
}

TEST(DeskPasteboard, CopiesAreMadeAsTheChosenApp) {
    DeskWorld w;
    auto& d = *w.desk;
    // Counts are checked relative to this one, so the test does not depend on what the world has
    // already put on the pasteboard. Four copies succeed below, which makes the last expected
    // count start + 4.
    const auto start = w.pasteboard->changeCount();

    EXPECT_TRUE(d.copyText(std::string(audio::demo::callID), "Call at three", false));
    EXPECT_EQ(w.pasteboard->changeCount(), start + 1);
    EXPECT_EQ(w.pasteboard->writerBundle(), std::string(audio::demo::callID));
    EXPECT_EQ(w.pasteboard->string(), "Call at three");
    EXPECT_EQ(d.state().changeCount, start + 1);
    EXPECT_EQ(d.state().writer, std::string(audio::demo::callID));

    // The last argument marks the copy as concealed, which shows as an extra type beside the text.
    EXPECT_TRUE(d.copyText(std::string(audio::demo::browserID), "hunter2", true));
    const auto types = w.pasteboard->types();
    EXPECT_NE(std::find(types.begin(), types.end(), std::string(pb::kConcealedType)), types.end());

    EXPECT_TRUE(d.copyImage(std::string(audio::demo::musicID), false));
    EXPECT_EQ(w.pasteboard->changeCount(), start + 3);
    EXPECT_EQ(w.pasteboard->writerBundle(), std::string(audio::demo::musicID));
    const auto first = w.pasteboard->data(pb::kTypePNG);
    ASSERT_TRUE(first);
    const auto bitmap = pb::decodePNG(*first);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, 48u);
    EXPECT_TRUE(d.copyImage(std::string(audio::demo::musicID), false));
    EXPECT_NE(w.pasteboard->data(pb::kTypePNG), first) << "each copy is a new picture";

    // An app that does not run copies nothing.
    EXPECT_FALSE(d.copyText("com.example.absent", "x", false));
    // The refused copy must not touch the pasteboard: the count is still that of the second
    // picture.
    EXPECT_EQ(w.pasteboard->changeCount(), start + 4);
}

TEST(DeskPasteboard, WithoutAChoiceTheCopyIsMadeAsTheFrontApp) {
    DeskWorld w;
    auto& d = *w.desk;
    EXPECT_EQ(d.copyTarget(""), std::string(audio::demo::browserID)) << "no app in front: the first running one";
    d.bringToFront(w.pid(audio::demo::callID));
    EXPECT_EQ(d.copyTarget(""), std::string(audio::demo::callID));
    // A choice that is not running is treated like no choice, so the front app is used. A running
    // choice, on the next line, wins over the front app.
    EXPECT_EQ(d.copyTarget("com.example.absent"), std::string(audio::demo::callID));
    EXPECT_EQ(d.copyTarget(std::string(audio::demo::musicID)), std::string(audio::demo::musicID));
    // The app quits through the workspace and not through the desk, so the desk is refreshed
    // before it is asked again. Callio was both the choice and the front app, so the answer falls
    // back to the first running one.
    w.workspace->terminate(w.pid(audio::demo::callID));
    d.refresh();
    EXPECT_EQ(d.copyTarget(std::string(audio::demo::callID)), std::string(audio::demo::browserID))
        << "a quit app is no choice";
}

TEST(DeskKeyboard, KeysArriveAsTheKeyboardSendsThem) {
    DeskWorld w;
    auto& d = *w.desk;
    // With holding off, one click on an ordinary key is a whole stroke, down and then up.
    d.press(0);
    EXPECT_EQ(d.state().delivered, (std::vector<std::string>{"Key down  A · code 0", "Key up  A · code 0"}));
    EXPECT_EQ(w.events->delivered().size(), 2u) << "entered at the hardware level";

    // Modifiers stay down until clicked again, and the keys typed meanwhile carry them.
    d.clearDelivered();
    d.press(55);
    EXPECT_EQ(d.state().heldKeys, (std::set<std::uint16_t>{55}));
    d.press(8);
    // The second click on the modifier lets it go. Its event carries the flags as they are after
    // the change, so the last line has no ⌘ while the three before it do.
    d.press(55);
    EXPECT_TRUE(d.state().heldKeys.empty());
    EXPECT_EQ(d.state().delivered,
              (std::vector<std::string>{"Flags changed  Left ⌘ · code 55 · ⌘", "Key down  C · code 8 · ⌘",
                                        "Key up  C · code 8 · ⌘", "Flags changed  Left ⌘ · code 55"}));
    EXPECT_EQ(d.state().deliveredCount, 4u);

    // Holding keeps a key down until it is clicked again; Release All lets go of everything.
    d.clearDelivered();
    d.setHolding(true);
    d.press(49);
    d.press(56);
    // Two clicks, two events: Space has gone down without coming up, and Shift has changed the
    // flags.
    EXPECT_EQ(d.state().delivered.size(), 2u);
    EXPECT_EQ(d.state().delivered[0], "Key down  Space · code 49");
    // Space is let go while Shift is still down, so its key up carries ⇧ although its key down did
    // not. Shift's own release comes last and leaves no flags.
    d.releaseAll();
    EXPECT_TRUE(d.state().heldKeys.empty());
    EXPECT_EQ(d.state().delivered,
              (std::vector<std::string>{"Key down  Space · code 49", "Flags changed  Left ⇧ · code 56 · ⇧",
                                        "Key up  Space · code 49 · ⇧", "Flags changed  Left ⇧ · code 56"}));

    // A posted event that carries text is shown by its text.
    platform::events::SystemEvent typed;
    typed.type = platform::events::SystemEventType::keyDown;
    typed.unicodeString = u"hé";
    // The event was given no key code, and the text stands where the key's name and code would be.
    EXPECT_EQ(desk::DeskModel::describe(typed), "Key down  “hé” · text");
}

TEST(DeskKeyboard, TheSystemKeyMappingAndTapsRemapWhatIsDelivered) {
    DeskWorld w;
    auto& d = *w.desk;
    // hidutil replaces caps lock with F18 below the event system.
    w.hidutil->setUserKeyMapping(platform::processes::SimulatedHIDUtil::Mapping{{0x700000039, 0x70000006D}});
    // Code 57 is Caps Lock, a modifier, but the mapping makes it F18, an ordinary key. One click
    // therefore gives a down and an up with code 79 instead of a single flags change.
    d.press(57);
    EXPECT_EQ(d.state().keyReplacements, 1u);
    EXPECT_EQ(d.state().delivered,
              (std::vector<std::string>{"Key down  F18 · code 79 · fn", "Key up  F18 · code 79 · fn"}));

    // A tap on its own run loop turns A into B; what the apps get is B.
    auto tap = w.events->createTap(ev::TapLocation::session, ev::TapPlacement::headInsert, ev::TapOptions::defaultTap,
                                   ev::eventMaskBit(ev::SystemEventType::keyDown) |
                                       ev::eventMaskBit(ev::SystemEventType::keyUp),
                                   [](ev::SystemEventType, ev::SystemEvent& e) {
                                       // Code 0 is A and 11 is B. The tap's mask takes in both key
                                       // down and key up, so the two halves of the stroke are
                                       // rewritten alike; with key down alone, B would go down and
                                       // A come up.
                                       if (e.integerField(ev::EventField::keyboardKeycode) == 0)
                                           e.setIntegerField(ev::EventField::keyboardKeycode, 11);
                                       return true;
                                   });
    // Asserted before the thread starts. From there to the join only EXPECTs are used, because an
    // early return would destroy a thread that is still joinable, and that ends the process.
    ASSERT_TRUE(tap);
    std::promise<std::shared_ptr<ev::RunLoop>> ready;
    // RunLoop::current() belongs to the calling thread, so the loop has to be fetched in here and
    // handed out. The promise is set before run(), which does not return until the loop is
    // stopped. Capturing by reference is sound because the thread is joined before the test ends.
    std::thread loopThread([&] {
        auto loop = ev::RunLoop::current();
        ready.set_value(loop);
        loop->run();
    });
    // Waits until the thread has handed over its loop, so the tap is never added to a loop that
    // does not exist yet.
    auto loop = ready.get_future().get();
    tap->addToRunLoop(loop);
    tap->enable(true);
    d.clearDelivered();
    // The tap's callback belongs to the other thread's loop, yet the delivered keys are read
    // straight after this call. The test thus relies on press() having the tap's answer by the
    // time it returns.
    d.press(0);
    EXPECT_EQ(d.state().delivered, (std::vector<std::string>{"Key down  B · code 11", "Key up  B · code 11"}));
    // The tap goes first, then its loop, then the thread. Joining before stop() would wait
    // forever, as the loop would still be running.
    tap->invalidate();
    loop->stop();
    loopThread.join();

    // The mapping read afresh: once it is gone the key is itself again.
    w.hidutil->setUserKeyMapping(std::nullopt);
    d.clearDelivered();
    d.press(57);
    EXPECT_EQ(d.state().keyReplacements, 0u);
    // Unmapped, Caps Lock is a modifier again: one click gives one flags change and no key up.
    EXPECT_EQ(d.state().delivered, (std::vector<std::string>{"Flags changed  Caps Lock · code 57 · ⇪"}));
}

// The monitor's own buttons: a value goes one down or up, a listed one to the next listed value
// the monitor can take, and nothing moves past an end, on a read-only value or on a monitor
// that is gone.
TEST(DeskMonitors, TheMonitorsOwnButtonsStepAValue) {
    DeskWorld w;
    auto& d = *w.desk;
    auto monitor = w.displays->monitor(platform::displays::demo::externalID);
    struct Case {
        std::uint8_t code;
        std::uint16_t from;
        int direction;
        std::optional<std::uint16_t> to; // none: the press does nothing
    };
    // Code 0x10 steps from 70 to 69 or 71 and stops at 0 and at 100. Code 0x60 goes from 15 to 16
    // and from 17 back to 16, and has nothing above 18.
    const Case cases[] = {
        {0x10, 70, -1, 69},
        {0x10, 70, +1, 71},
        {0x10, 0, -1, std::nullopt},
        {0x10, 100, +1, std::nullopt},
        {0xE2, 10, +1, 11},
        {0xE2, 20, +1, std::nullopt},
        {0x60, 15, +1, 16},
        {0x60, 17, -1, 16},
        {0x60, 18, +1, std::nullopt}, // DisplayPort 1 … HDMI 2
        {0x14, 4, +1, std::nullopt},
        {0x14, 5, -1, 4},              // Custom lists no tone after it
        {0xC9, 258, +1, std::nullopt}, // firmware level: read-only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << int(c.code) << " from " << c.from << " by " << c.direction);
        // The starting value is set on the monitor itself, behind the desk's back, so the desk
        // must refresh before its card can offer the right steps.
        monitor->osdSet(c.code, c.from);
        d.refresh();
        // The card offers the press exactly when it does something.
        for (const auto& v : d.state().monitors.front().values)
            if (v.code == c.code) {
                // Both sides may be empty, and two empty values compare equal. At 100 going up,
                // the card must offer no higher value; at 70 it must offer 71.
                EXPECT_EQ(c.direction < 0 ? v.lower : v.higher, c.to);
            }
        // The result tells whether the value moved, so it has to agree with what the card offered
        // just before.
        EXPECT_EQ(d.stepMonitorValue(platform::displays::demo::externalID, c.code, c.direction), c.to.has_value());
        // A press that does nothing must leave the value where it was: from 70 going up expects
        // 71, from 100 going up expects 100 still.
        EXPECT_EQ(monitor->value(c.code), std::optional<std::uint16_t>(c.to.value_or(c.from)));
    }
    monitor->setPresent(false);
    d.refresh();
    EXPECT_FALSE(d.stepMonitorValue(platform::displays::demo::externalID, 0x10, +1)) << "not answering";
    EXPECT_FALSE(d.stepMonitorValue(platform::displays::demo::builtInID, 0x10, +1))
        << "the built-in panel has no menu here";
}

TEST(DeskMonitors, ValuesComeFromTheMonitorsOwnTable) {
    DeskWorld w;
    auto& d = *w.desk;
    // Asserted because front() on an empty list is undefined.
    ASSERT_EQ(d.state().monitors.size(), 1u) << "the built-in panel has no DDC/CI";
    const auto& m = d.state().monitors.front();
    EXPECT_EQ(m.name, "Strandvik 27Q");
    EXPECT_TRUE(m.answering);
    // Looks the card up anew on each call, so it still reads the current values after a refresh,
    // when a reference taken earlier might not. A code without a row gives "absent", which fails
    // with a readable message.
    auto shown = [&](std::uint8_t code) {
        for (const auto& v : d.state().monitors.front().values)
            if (v.code == code) return v.name + ": " + v.shown + (v.readOnly ? " (read-only)" : "");
        return std::string("absent");
    };
    EXPECT_EQ(shown(0x10), "Brightness: 70 of 100");
    EXPECT_EQ(shown(0x12), "Contrast: 75 of 100");
    // A listed value is shown by its name with the number in brackets, where a continuous one is
    // shown against its maximum.
    EXPECT_EQ(shown(0x60), "Input source: DisplayPort 1 (15)");
    EXPECT_EQ(shown(0xAC), "Horizontal frequency: 13500 of 65535 (read-only)");
    // A code the desk has no name for is still shown, under its number in hex, so the count below
    // can match the monitor's whole table.
    EXPECT_EQ(shown(0xE0), "Maker's code 0xE0: 0 of 1");
    EXPECT_EQ(m.values.size(), platform::displays::demo::externalDisplay().features.size());

    // The front panel changes a value; the desk shows it at its next read.
    w.displays->monitor(platform::displays::demo::externalID)->osdSet(0x10, 40);
    d.refresh();
    EXPECT_EQ(shown(0x10), "Brightness: 40 of 100");
    w.displays->monitor(platform::displays::demo::externalID)->setPresent(false);
    d.refresh();
    // The card is still there to be read: a monitor that stops answering keeps its place on the
    // desk.
    EXPECT_FALSE(d.state().monitors.front().answering);
}
