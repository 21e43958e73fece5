#pragma once
// The simulated desk: the user's hands on the simulated Mac. It plugs the demo gear in and out,
// brings an app to the front, copies onto the pasteboard as another app would, types on the
// built-in keyboard and reads what the event system delivered, presses the mouse's buttons and
// the Logitech devices' controls, draws the screens with the apps' windows where the window
// server has them, and reads each monitor's own VCP table and presses the monitor's own buttons.
// Everything goes through the simulated services, as a test drives them; nothing
// here reaches into the app's models.
//
//     auto desk = DeskModel::make(services);
//     desk->setConnected(Gear::usbHeadset, false);   // the audio hardware drops the headset
//     desk->press(0);                                 // "A" down and up, as the keyboard sends it
//     desk->state().delivered.back();                 // "Key up  A · code 0"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Accessibility/Geometry.h"
#include "Platform/Network/SimulatedTV.h"
#include "Quendal/Desk/DeskChoices.h"
#include "Runtime/Published.h"
#include "SimulatedWeb/Vendor/VendorService.h"
#include "SimulatedWeb/Venue/VenueService.h"

namespace platform::accessibility {
class SimulatedWindowServer;
}
namespace platform::audio {
class SimulatedAudioHardware;
}
namespace platform::displays {
class SimulatedDisplays;
}
namespace platform::hid {
class SimulatedHIDService;
class SimulatedHIDPPDevice;
namespace demo {
struct Desk;
}
} // namespace platform::hid
namespace platform::workspace {
class SimulatedWorkspace;
}
namespace platform::pasteboard {
class SimulatedPasteboard;
}
namespace platform::permissions {
class SimulatedPermissions;
}
namespace platform::accessibility {
class AppTyping;
}
namespace platform::events {
class SimulatedEventSystem;
class SimulatedInputDevices;
class SystemEvent;
} // namespace platform::events
namespace platform::processes {
class ProcessRunner;
}
namespace inputcore {
class HIDUtil;
}

namespace desk {

struct GearRow {
    Gear gear = Gear::usbHeadset;
    std::string name;
    std::string detail; // how it connects
    std::string symbol;
    bool simulated = false; // the service it belongs to is there
    bool connected = false;
    bool operator==(const GearRow&) const = default;
};

struct AppRow {
    int pid = 0;
    std::string name;
    std::string bundleID;
    bool operator==(const AppRow&) const = default;
};

// A screen of the simulated Mac and the part of it windows use, in the window server's
// coordinates (top left of the primary screen at 0,0, y downward).
struct ScreenRow {
    std::uint32_t displayID = 0;
    std::string name;
    platform::accessibility::Rect frame;
    platform::accessibility::Rect visibleFrame;
    bool operator==(const ScreenRow&) const = default;
};

// A window on the screens, where the window server has it.
struct WindowRow {
    int pid = 0;
    std::uint64_t number = 0; // the window's id in its app
    std::string app;
    std::string title;
    platform::accessibility::Rect frame;
    bool front = false; // the focused window of the app in front
    bool operator==(const WindowRow&) const = default;
};

// A button or control of a Logitech device that the desk presses.
struct ControlRow {
    std::uint16_t cid = 0;
    std::string name;                     // "Back button", "F1"
    std::optional<std::uint32_t> button;  // the mouse button it is when not diverted
    std::optional<std::uint16_t> keyCode; // the key it types when not diverted
    bool diverted = false;                // an app took it over: it reports over HID++ instead
    bool operator==(const ControlRow&) const = default;
};

struct DeviceRow {
    Gear gear = Gear::logitechMouse;
    std::string name;
    bool connected = false;
    std::vector<ControlRow> controls;
    bool operator==(const DeviceRow&) const = default;
};

struct MonitorValue {
    std::uint8_t code = 0;
    std::string name;
    std::string shown; // "70 of 100", "DisplayPort 1 (15)"
    bool readOnly = false;
    // What one press of the monitor's own down and up buttons makes of it; none at that end,
    // and for a read-only value.
    std::optional<std::uint16_t> lower;
    std::optional<std::uint16_t> higher;
    bool operator==(const MonitorValue&) const = default;
};

struct MonitorRow {
    std::uint32_t displayID = 0;
    std::string name;
    bool answering = true; // the monitor is on its bus
    std::vector<MonitorValue> values;
    bool operator==(const MonitorRow&) const = default;
};

// What the sharing venue's replies suffer now, as set on the desk.
enum class VenueFault { none, offline, serverError, silent };

// The sharing venue on the simulated web as the desk shows it: where it answers, what it gets
// wrong now, the setups this Mac took or shared, and this Mac's cooks.
struct VenueDesk {
    std::string address; // "https://norvane.test/ on 127.0.0.1:40123"
    VenueFault fault = VenueFault::none;
    bool reviewByHand = false; // shares wait for Approve, Hold or Refuse, else approved after 20 s
    std::vector<simweb::venue::VenueService::ItemRow> taken;  // seeded setups a Mac took
    std::vector<simweb::venue::VenueService::ItemRow> shared; // setups this Mac shared
    std::vector<simweb::venue::VenueService::CookRow> cooks;
    std::string note; // what the last control did, empty before
    bool operator==(const VenueDesk&) const = default;
};

struct DeskState {
    std::vector<GearRow> gear;
    std::optional<std::string> ownHeadset; // the name of the person's own headset while plugged in
    std::vector<AppRow> apps;              // running apps that can come to the front, in launch order
    std::optional<int> frontPID;
    std::string frontName;    // empty when no app is in front
    bool showsTyping = false; // the desk knows what the apps do with the keys
    std::string frontText;    // what was typed into the front app's window, its end if long
    std::int64_t changeCount = 0;
    std::optional<std::string> writer;
    std::vector<std::string> pasteboardTypes;
    std::vector<std::string> delivered; // the latest delivered events, oldest first
    std::size_t deliveredCount = 0;     // delivered since the list was last cleared
    std::set<std::uint16_t> heldKeys;
    bool typingOnUSBKeyboard = false; // the on-screen keys type on the plain USB keyboard
    std::size_t keyReplacements = 0;  // entries of the system's user key mapping
    std::vector<MonitorRow> monitors;
    std::vector<ScreenRow> screens;
    std::vector<WindowRow> windows;           // back to front, as they are drawn
    std::optional<std::string> lastMenuPress; // "Ferrow › History › Back", the last menu item an app pressed
    std::vector<DeviceRow> buttonDevices;     // the Logitech mouse and keyboard, with their controls
    std::string buttonNote;                   // what the last control pressed on the desk did, empty before
    bool updatesOffered = false;              // the app's update framework stand-in can announce an update
    std::string updateNote;                   // what was last announced, empty before
    std::optional<platform::network::SimulatedTV::State> tv; // the TV on the desk, when there is one
    // The tools vendor on the simulated web and what it gets wrong now, when there is one.
    std::optional<simweb::vendor::VendorService::Fault> vendorFault;
    // The sharing venue's public items and those it now serves with a tampered document, when
    // the venue runs.
    std::optional<std::vector<simweb::venue::VenueService::ShelfRow>> shelfItems;
    std::set<std::string> tamperedItems;
    bool newerBuildOffered = false; // a newer build of the app can be put in place
    std::string buildNote;          // what the last newer build did, empty before
    std::optional<VenueDesk> venue; // the sharing venue, when the simulated web runs
    // How the user answers when the system asks whether the app may have a grant: Allow
    // (true) or Don't Allow; none without the simulated privacy database.
    std::optional<bool> promptsAllow;
    bool operator==(const DeskState&) const = default;
};

// One key of the on-screen keyboard.
struct KeyCap {
    std::uint16_t code = 0;
    std::string label;
    double width = 1; // in key widths
};

class DeskModel final : public runtime::ObservableObject {
  public:
    struct Services {
        std::shared_ptr<platform::audio::SimulatedAudioHardware> audio;
        std::shared_ptr<platform::displays::SimulatedDisplays> displays;
        std::shared_ptr<platform::hid::SimulatedHIDService> hid;
        std::shared_ptr<const platform::hid::demo::Desk> logitech; // what `hid` was populated with
        std::shared_ptr<platform::workspace::SimulatedWorkspace> workspace;
        std::shared_ptr<platform::pasteboard::SimulatedPasteboard> pasteboard;
        std::shared_ptr<platform::events::SimulatedEventSystem> events;
        // Where the hidutil tool runs, for the system's user key mapping (none: the desk's keys
        // meet no key mapping).
        std::shared_ptr<platform::processes::ProcessRunner> runner;
        // Has the app's update framework stand-in announce an update that installs now, or on
        // quit (none: the desk offers no update).
        std::function<void(bool onQuit)> announceUpdate;
        // The Android TV in the same network (none: the desk has no TV).
        std::shared_ptr<platform::network::SimulatedTV> tv;
        // Hands a file to the app to open, as the system does for a document (none: the desk
        // hands over nothing).
        std::function<void(const std::string& path)> openDocument;
        // Where the panel picking that file starts: the person's home on the Mac's disk (none:
        // the panel's own default).
        std::function<std::string()> documentsStart;
        // Puts a newer build of the app in place and reopens the app from it; the new build,
        // or none when it could not (none: the desk offers no newer build).
        std::function<std::optional<std::string>()> placeNewerBuild;
        // The tools vendor on the simulated web (none: no vendor, or the web is not running).
        std::function<simweb::vendor::VendorService*()> vendor;
        // The simulated web and its sharing venue (none: the web is not running).
        std::function<simweb::Web*()> web;
        std::function<simweb::venue::VenueService*()> venue;
        // The simulated privacy database whose prompts the desk answers (none: no prompts row).
        std::shared_ptr<platform::permissions::SimulatedPermissions> permissions;
        // The window server whose screens and windows the desk draws (none: no screens card).
        std::shared_ptr<platform::accessibility::SimulatedWindowServer> windows;
        // Where the desk keeps the choices that outlast a run (DeskChoices), which it puts back
        // when it is made (none: they last this run only).
        std::filesystem::path choicesFile;
        // What the apps do with the keys that reach them (none: the desk shows no app's text).
        std::shared_ptr<platform::accessibility::AppTyping> typing;
    };

    static std::shared_ptr<DeskModel> make(Services services);
    ~DeskModel() override;

    const DeskState& state() const { return state_.get(); }
    // Reads every service again; publishes when anything shown changed.
    void refresh();

    // Plugs the gear in or out; false when its service is not simulated here or it already is so.
    // Gear left unplugged stays so at the next start.
    bool setConnected(Gear gear, bool connected);
    // A USB headset of the person's own, with speakers and a microphone, named as they choose:
    // a device names itself, and anyone can name a headset. It plugs in as the system's input and
    // output, as a Mac switches to a headset just plugged in; plugging it again under another name
    // is unplugging it and plugging it back renamed. False without the simulated audio hardware,
    // and, to unplug, when it is not plugged in.
    bool plugOwnHeadset(const std::string& name);
    bool unplugOwnHeadset();
    static constexpr std::string_view ownHeadsetUID = "USB:Desk:OwnHeadset:0100";
    // Brings a running app to the front, its windows before every other app's, as a click on
    // its Dock icon does.
    bool bringToFront(int pid);
    // Brings the app to the front with that window of it in front of all others, as a click on
    // the window does; false for a window the window server does not have.
    bool bringWindowToFront(int pid, std::uint64_t window);
    // Copies onto the pasteboard as the app with that bundle identifier; `concealed` marks the
    // copy the way password managers do. False for an app that does not run.
    bool copyText(const std::string& bundleID, const std::string& text, bool concealed);
    bool copyImage(const std::string& bundleID, bool concealed);
    // The app a copy is made as when the choice is `chosen`: it when it runs, else the front
    // app, else the first running one; empty when no app runs.
    std::string copyTarget(const std::string& chosen) const;

    // A press of the monitor's own buttons on one of its settings, as its on-screen menu takes
    // it: the value goes one step down (direction < 0) or up, to the next of the values the
    // control catalogue lists for it when it lists any, else by one, within 0 and its maximum.
    // The app hears of it only when it reads the monitor. False for a monitor that is not
    // connected or not answering, a read-only value, or one already at that end.
    bool stepMonitorValue(std::uint32_t displayID, std::uint8_t code, int direction);

    // A click on a key of the on-screen keyboard. Modifier keys stay down until clicked again;
    // other keys go down and up, or stay down while holding is on. The keyboard sends what the
    // system's user key mapping (hidutil) makes of the key.
    void press(std::uint16_t keyCode);
    void releaseAll();
    // A click on a control of the Logitech mouse or keyboard: it goes down and up on the device.
    // A control an app diverted reports over HID++ to that app; any other acts as the device's
    // own: the mouse's buttons as mouse buttons, the keyboard's keys as keys, through the event
    // system with the modifiers held on the desk. False when the device is unplugged or has no
    // such control.
    bool pressControl(Gear device, std::uint16_t cid);
    // Which keyboard the on-screen keys type on: the built-in one, or the plain USB keyboard
    // while it is plugged in (false when it is not). Switching releases the keys held down.
    // Unplugging the USB keyboard while keys are down on it drops them without a key-up, as a
    // pulled cable does, and typing goes back to the built-in keyboard.
    bool setTypingOnUSBKeyboard(bool on);
    bool holding() const { return holding_; }
    void setHolding(bool on);
    // Starts the delivered list afresh (the event system keeps its own log).
    void clearDelivered();
    // An update of the app becomes available and installs now, or when the app quits; false
    // when no update can be announced here.
    bool announceUpdate(bool onQuit);
    // Hands the file to the app as a document to open; false when the desk cannot.
    bool openDocument(const std::string& path);
    bool opensDocuments() const { return static_cast<bool>(services_.openDocument); }
    std::string documentsStart() const { return services_.documentsStart ? services_.documentsStart() : std::string(); }

    // The TV: its network-debugging switch, the answer to the question it shows, and a fault.
    // False when the desk has no TV (or, for an answer, no question shows).
    bool setTVDebugging(bool on);
    bool answerTV(platform::network::SimulatedTV::Answer answer);
    bool setTVFault(platform::network::SimulatedTV::Fault fault);
    // What the tools vendor serves: its archive as made, or with one fault; false without one.
    bool setVendorFault(simweb::vendor::VendorService::Fault fault);
    // The venue serves the item with this document text exactly, as a shelf whose stored copy
    // was changed behind its back would; false without a venue or for an unknown item.
    bool serveShelfDocument(const std::string& itemID, const std::string& rawDocument);
    // Serves the item's document with its title stretched past what a shared setup may carry
    // (the change a tampered shelf makes), or as it was stored before the desk changed it.
    bool tamperShelfItem(const std::string& itemID);
    bool restoreShelfItem(const std::string& itemID);
    // Puts `count` public copies of the item on the shelf, so that its lists run past one page
    // ("Show more"); false without a venue or for an item that is not public.
    static constexpr int shelfCopies = 120;
    bool fillShelf(const std::string& itemID, int count = shelfCopies);
    // The user's answer to the system's prompts for every grant from now on: Allow or Don't
    // Allow; false without a privacy database.
    bool setPromptsAllow(bool allow);

    // A newer build of the app is put in place and the app reopens from it, which runs the
    // check after an update; false when the desk cannot.
    bool placeNewerBuild();

    // The venue's other people. Each is false (and changes nothing) without a venue or when the
    // venue refuses it (no such setup, already down).
    bool setVenueFault(VenueFault fault);
    // Shares this Mac sends are decided by hand only, or also approved by the venue by itself
    // 20 s after they came (when within the shelf's limits); the choice stands at the next start.
    bool setReviewByHand(bool byHand);
    bool publishUpdate(const std::string& itemID);                         // its cook sends the next version
    bool takeDown(const std::string& itemID);                              // its cook takes it down
    bool decideShare(const std::string& itemID, const std::string& state); // "public", "held", "refused"
    bool keepShare(const std::string& itemID);                             // one more person kept it
    bool raiseRank(const std::string& itemID);                             // keeps enough for its cook's next rank
    bool setSharingClosed(const std::string& handle, bool closed);
    bool expirePass();
    bool revokePass();
    // The keeps a cook needs in all for the rank after the one `keeps` gives; none past sous chef.
    static std::optional<std::int64_t> nextRankKeeps(std::int64_t keeps);

    static const std::vector<std::vector<KeyCap>>& keyboardRows();
    static bool isModifierKey(std::uint16_t keyCode);
    // The front app's text as the desk shows it: its last 160 bytes (cut at a character).
    static constexpr std::size_t frontTextShown = 160;
    // "Key down  A · code 0 · ⌘", as the delivered list shows an event.
    static std::string describe(const platform::events::SystemEvent& event);
    // The MCCS name of a VCP code, "VCP 0xNN" for one it does not name.
    static std::string vcpName(std::uint8_t code);

  private:
    explicit DeskModel(Services services);
    struct Logitech;
    // Puts back the choices kept in the choices file; writes them after each change.
    void restoreChoices();
    void keepChoices() const;
    DeskChoices choices_;
    std::optional<DeskChoicesStore> choicesStore_; // none without a choices file
    DeskState read() const;
    GearRow gearRow(Gear gear) const;
    // The Logitech mouse or keyboard, plugged in or not; null for other gear.
    std::shared_ptr<platform::hid::SimulatedHIDPPDevice> logitechDevice(Gear gear) const;
    void readWindows(DeskState& s) const;
    void readButtonDevices(DeskState& s) const;
    void useSystemKeyMapping();

    Services services_;
    std::unique_ptr<Logitech> logitech_;
    platform::events::SimulatedInputDevices* typingKeyboard() const;
    std::unique_ptr<platform::events::SimulatedInputDevices> keyboard_;
    std::unique_ptr<platform::events::SimulatedInputDevices> usbKeyboard_;
    bool typingOnUSBKeyboard_ = false;
    std::unique_ptr<inputcore::HIDUtil> hidutil_;
    std::set<std::uint16_t> held_;
    bool holding_ = false;
    std::size_t deliveredStart_ = 0;
    std::size_t keyReplacements_ = 0;
    int imagesCopied_ = 0;
    std::string updateNote_;
    std::string buildNote_;
    std::string ownHeadsetName_;
    std::string buttonNote_;
    VenueFault venueFault_ = VenueFault::none;
    std::string venueNote_;
    simweb::venue::VenueService* venue() const;
    std::optional<simweb::venue::VenueService::ItemRow> venueItem(const std::string& itemID) const;
    bool venueDone(bool done, std::string note);
    std::map<std::string, std::string> storedDocuments_; // item id → its document before the desk changed it
    runtime::Published<DeskState> state_{this, {}};
};

} // namespace desk
