// The simulated desk: construction, reading every service, plugging gear, and the other apps
// (bringing one to the front, copying as one, handing a document, announcing an update). The
// keyboard and the outside services stand in DeskModelKeyboard.cpp and DeskModelNetwork.cpp.
#include "Quendal/Desk/DeskModel.h"

#include <algorithm>
#include <utility>

#include "DisplayCore/Catalog.h"
#include "InputCore/HIDUtil.h"
#include "Platform/Accessibility/AppTyping.h"
#include "Platform/Accessibility/DemoDesk.h"
#include "Platform/Audio/DemoDesk.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Displays/DemoDesk.h"
#include "Platform/Displays/SimulatedDisplays.h"
#include "Platform/Events/EventSystem.h"
#include "Platform/Events/InputDevices.h"
#include "Platform/HID/LogitechDemo.h"
#include "Platform/Pasteboard/ImageRep.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Seams/AppInfo.h"
#include "Runtime/Runtime.h"

namespace desk {

namespace audio = platform::audio;
namespace displays = platform::displays;
namespace ev = platform::events;
namespace hid = platform::hid;
namespace pb = platform::pasteboard;
namespace ws = platform::workspace;

// The HID gear as plugged now: the device objects stay, the interfaces are new at each plug.
struct DeskModel::Logitech {
    std::shared_ptr<hid::SimulatedHIDPPDevice> mouse;
    std::shared_ptr<hid::SimulatedHIDPPDevice> keyboard;
    std::vector<std::uint64_t> mouseInterfaces;
    std::vector<std::uint64_t> receiverInterfaces;
    std::uint64_t usbKeyboard = 0; // the plain USB keyboard's interface; 0 without one
};

namespace {

// Only the three audio kinds have a UID; other gear gets an empty view. The same UID finds the
// gear's spec in audioSpec and its live device in the audio hardware, so both must use this one
// mapping.
std::string_view audioUID(Gear g) {
    switch (g) {
    case Gear::usbHeadset: return audio::demo::usbHeadsetUID;
    case Gear::bluetoothHeadset: return audio::demo::bluetoothHeadsetUID;
    case Gear::hdmiAudio: return audio::demo::hdmiDisplayUID;
    default: return {};
    }
}

// Searches the demo desk's device list for the gear's UID and returns a copy, which plugOwnHeadset
// can rename without touching the demo's own entry. None when no listed device has that UID.
std::optional<audio::DeviceSpec> audioSpec(Gear g) {
    for (auto& spec : audio::demo::deskDevices())
        if (spec.uid && *spec.uid == audioUID(g)) return spec;
    return std::nullopt;
}

bool pluggedAll(const hid::SimulatedHIDService& service, const std::vector<std::uint64_t>& ids) {
    // std::all_of is true for an empty range, so without this line gear that has no interfaces
    // would count as connected.
    if (ids.empty()) return false;
    return std::all_of(ids.begin(), ids.end(), [&](std::uint64_t id) { return service.isPlugged(id); });
}

// A small picture whose colour moves on with every copy, so that each copy differs.
std::string picture(int n) {
    pb::Bitmap b{48, 32, std::vector<std::uint8_t>(48 * 32 * 4)};
    // Steps by 53 within 40 to 219, which fits a byte: copy 1 gives 93, copy 2 gives 146, copy 3
    // gives 199, copy 4 wraps to 72. As 53 and 180 share no factor, the value repeats only after
    // 180 copies.
    const std::uint8_t hue = static_cast<std::uint8_t>(40 + (n * 53) % 180);
    for (std::uint32_t y = 0; y < b.height; ++y)
        for (std::uint32_t x = 0; x < b.width; ++x) {
            auto* p = &b.rgba[(y * b.width + x) * 4];
            p[0] = hue;
            // Green and blue form a gradient that stays inside a byte at this size: green ends at
            // 60 + 47 * 3 = 201 and blue at 120 + 31 * 4 = 244. A larger bitmap would make them
            // wrap round.
            p[1] = static_cast<std::uint8_t>(60 + x * 3);
            p[2] = static_cast<std::uint8_t>(120 + y * 4);
            p[3] = 255;
        }
    // A failed encoding gives an empty string, which copyImage passes on as the image data.
    return pb::encodePNG(b).value_or(std::string());
}

} // namespace

std::shared_ptr<DeskModel> DeskModel::make(Services services) {
    // The constructor is private, so std::make_shared cannot reach it. The object must also be
    // owned by a shared_ptr before the weak_ptr below can be made, which is why this set-up is not
    // in the constructor.
    auto m = std::shared_ptr<DeskModel>(new DeskModel(std::move(services)));
    if (m->services_.tv) {
        // The TV changes on its own threads (a computer asks, a package arrives): read it again on main.
        auto& main = runtime::mainQueue();
        // Holds the model weakly, as a strong reference would keep the desk alive for as long as
        // the TV. The posted task locks it again because the desk may be gone by the time the main
        // queue runs it.
        m->services_.tv->setOnChange([weak = std::weak_ptr<DeskModel>(m), &main] {
            main.post([weak] {
                if (auto model = weak.lock()) model->refresh();
            });
        });
    }
    // The kept choices go in before this refresh, so that the state callers first see already has
    // the gear unplugged that was left so.
    m->restoreChoices();
    m->refresh();
    return m;
}

// The parameter is moved from here, so the body must read services_ and not services.
DeskModel::DeskModel(Services services) : services_(std::move(services)), logitech_(std::make_unique<Logitech>()) {
    if (services_.logitech) {
        logitech_->mouse = services_.logitech->mouse.device;
        logitech_->keyboard = services_.logitech->keyboard;
        logitech_->mouseInterfaces = services_.logitech->mouse.interfaces;
        logitech_->receiverInterfaces = services_.logitech->receiver.interfaces;
        logitech_->usbKeyboard = services_.logitech->usbKeyboard;
    }
    if (services_.events) keyboard_ = std::make_unique<ev::SimulatedInputDevices>(services_.events);
    if (services_.events && logitech_->usbKeyboard)
        usbKeyboard_ = std::make_unique<ev::SimulatedInputDevices>(services_.events);
    if (services_.runner) hidutil_ = std::make_unique<inputcore::HIDUtil>(services_.runner);
    // Events that arrived before the desk was made are left out: the delivered list starts at the
    // log's present end.
    if (services_.events) deliveredStart_ = services_.events->arrivals().size();
}

DeskModel::~DeskModel() {
    // The TV is shared and may outlive the desk, so the desk's callback is taken off it.
    if (services_.tv) services_.tv->setOnChange({});
}

// ---- reading

std::shared_ptr<hid::SimulatedHIDPPDevice> DeskModel::logitechDevice(Gear g) const {
    return g == Gear::logitechMouse ? logitech_->mouse : g == Gear::logitechKeyboard ? logitech_->keyboard : nullptr;
}

// Asks the services for the connection each time instead of remembering it. `simulated` is settled
// first and guards each `connected` test, so a service that is not there is never dereferenced;
// setConnected relies on the same flag.
GearRow DeskModel::gearRow(Gear g) const {
    GearRow row;
    row.gear = g;
    switch (g) {
    case Gear::usbHeadset:
    case Gear::bluetoothHeadset:
    case Gear::hdmiAudio: {
        const auto spec = audioSpec(g);
        row.name = spec && spec->name ? *spec->name : std::string(audioUID(g));
        // The monitor's own audio is told apart from the monitor it belongs to.
        if (g == Gear::hdmiAudio) row.name += " HDMI audio";
        row.detail = g == Gear::usbHeadset         ? "Headset · USB"
                     : g == Gear::bluetoothHeadset ? "Headset · Bluetooth"
                                                   : "Display audio · HDMI";
        row.symbol = g == Gear::hdmiAudio ? "tv" : "headphones";
        row.simulated = services_.audio != nullptr;
        row.connected = row.simulated && services_.audio->deviceID(audioUID(g)) != audio::kUnknownObject;
        break;
    }
    case Gear::externalMonitor: {
        const auto spec = displays::demo::externalDisplay();
        row.name = spec.productName.value_or("External display");
        row.detail = "Monitor · DisplayPort";
        row.symbol = "display";
        row.simulated = services_.displays != nullptr;
        if (row.simulated) {
            const auto online = services_.displays->onlineIDs();
            row.connected = std::find(online.begin(), online.end(), displays::demo::externalID) != online.end();
        }
        break;
    }
    case Gear::logitechMouse:
        row.name = "Logitech " + hid::demo::mouseSpec().name;
        row.detail = "Mouse · Bluetooth";
        row.symbol = "computermouse";
        row.simulated = services_.hid && logitech_->mouse;
        // All interfaces of the latest plug must still be plugged in; with one of them missing the
        // mouse counts as disconnected.
        row.connected = row.simulated && pluggedAll(*services_.hid, logitech_->mouseInterfaces);
        break;
    case Gear::logitechKeyboard:
        row.name = "Logitech " + hid::demo::keyboardSpec().name;
        row.detail = "Keyboard · USB receiver";
        row.symbol = "keyboard";
        row.simulated = services_.hid && logitech_->keyboard;
        // The keyboard is reached through its receiver, so what is tested here is the receiver's
        // interfaces, not the keyboard itself.
        row.connected = row.simulated && pluggedAll(*services_.hid, logitech_->receiverInterfaces);
        break;
    case Gear::usbKeyboard:
        row.name = hid::demo::usbKeyboardInterface().product.value_or("USB keyboard");
        row.detail = "Keyboard · USB";
        row.symbol = "keyboard";
        // Unplugging leaves the old id in place, so the row stays simulated and the keyboard can
        // be plugged in again. Setting the id to 0 on unplugging would make setConnected refuse it
        // from then on.
        row.simulated = services_.hid && logitech_->usbKeyboard != 0;
        row.connected = row.simulated && services_.hid->isPlugged(logitech_->usbKeyboard);
        break;
    }
    return row;
}

namespace {

// Where one press of a monitor's own down or up button takes a value of `code`.
std::optional<std::uint16_t> monitorStep(std::uint8_t code, std::uint16_t current, std::uint16_t maximum,
                                         int direction) {
    const auto* known = displaycore::Catalog::spec(displaycore::Control(code));
    if (known && known->kind.choices) {
        // The menu offers the listed values, in their order of value.
        std::optional<std::uint16_t> next;
        // Keeps the nearest listed value on the wanted side, so the list need not be sorted and
        // the current value need not be in it. With 15, 17 and 18 listed and a maximum of 18, a
        // current 16 goes down to 15 or up to 17. Values above the monitor's maximum are passed
        // over.
        for (const auto& c : *known->kind.choices) {
            if (c.value < 0 || c.value > maximum) continue;
            const auto v = static_cast<std::uint16_t>(c.value);
            if (direction < 0 && v < current && (!next || v > *next)) next = v;
            if (direction > 0 && v > current && (!next || v < *next)) next = v;
        }
        // None when no listed value lies on that side, which marks the end of the range.
        return next;
    }
    if (direction < 0) {
        if (current == 0) return std::nullopt;
        // A monitor may report a value above its maximum, and one step down then lands on the
        // maximum: 120 with a maximum of 100 becomes 100, while 70 becomes 69. Zero was turned
        // away above, so the subtraction cannot go negative.
        return static_cast<std::uint16_t>(std::min<int>(current - 1, maximum));
    }
    if (current >= maximum) return std::nullopt;
    return static_cast<std::uint16_t>(current + 1);
}

// The grants the system asks the user about.
constexpr platform::permissions::Grant deskPromptedGrants[] = {
    platform::permissions::Grant::accessibility,        platform::permissions::Grant::inputMonitoring,
    platform::permissions::Grant::microphone,           platform::permissions::Grant::camera,
    platform::permissions::Grant::systemAudioRecording, platform::permissions::Grant::pasteboard};

} // namespace

bool DeskModel::setPromptsAllow(bool allow) {
    if (!services_.permissions) return false;
    using platform::permissions::GrantState;
    // One answer goes to every prompted grant, and read() reports Allow only when all of them are
    // set to granted.
    for (auto g : deskPromptedGrants)
        services_.permissions->setPromptAnswer(g, allow ? GrantState::granted : GrantState::denied);
    refresh();
    return true;
}

// Builds the whole state afresh from the services and the desk's own notes. A service that is not
// there leaves its fields at their defaults, which is how the desk knows to show nothing for it.
DeskState DeskModel::read() const {
    DeskState s;
    for (Gear g : allGear) s.gear.push_back(gearRow(g));
    // ownHeadsetName_ keeps its text after the headset is unplugged, so the device's presence
    // under its UID decides whether the name is shown.
    if (services_.audio && services_.audio->deviceID(ownHeadsetUID) != audio::kUnknownObject)
        s.ownHeadset = ownHeadsetName_;
    if (services_.permissions)
        s.promptsAllow = std::all_of(std::begin(deskPromptedGrants), std::end(deskPromptedGrants), [this](auto g) {
            return services_.permissions->promptAnswer(g) == platform::permissions::GrantState::granted;
        });

    if (auto& w = services_.workspace) {
        const int own = w->ownPID();
        for (const auto& app : w->runningApplications()) {
            // Lists only living apps of the regular kind, without this process itself.
            if (app.terminated || app.activationPolicy != ws::ActivationPolicy::regular || app.pid == own) continue;
            s.apps.push_back(
                {app.pid, app.localizedName.value_or(app.bundleIdentifier.value_or("pid " + std::to_string(app.pid))),
                 app.bundleIdentifier.value_or(std::string())});
        }
        // The front app is not filtered as the list above is, so frontPID may belong to no row in
        // s.apps, for example when this process is in front. copyTarget copes by falling back to
        // the first listed app.
        if (auto front = w->frontmostApplication()) {
            s.frontPID = front->pid;
            s.frontName =
                front->localizedName.value_or(front->bundleIdentifier.value_or("pid " + std::to_string(front->pid)));
            if (services_.typing) {
                s.showsTyping = true;
                s.frontText = services_.typing->text(front->pid);
                if (s.frontText.size() > frontTextShown) {
                    std::size_t from = s.frontText.size() - frontTextShown;
                    // Bytes of the form 10xxxxxx continue a UTF-8 character. For 200 bytes the cut
                    // starts at 40; if that falls inside a character it moves forward to the next
                    // one, so slightly fewer than 160 bytes may remain. The ellipsis comes on top
                    // of them.
                    while (from < s.frontText.size() && (static_cast<unsigned char>(s.frontText[from]) & 0xC0) == 0x80)
                        ++from;
                    s.frontText = "…" + s.frontText.substr(from);
                }
            }
        }
    }

    readWindows(s);
    readButtonDevices(s);
    s.buttonNote = buttonNote_;

    if (auto& board = services_.pasteboard) {
        s.changeCount = board->changeCount();
        s.writer = board->writerBundle();
        s.pasteboardTypes = board->types();
    }

    if (auto& events = services_.events) {
        // What the window server did with each event: the front app's arrive as they are, and
        // the others say where they went.
        const auto all = events->arrivals();
        // The log can be shorter than the remembered start once the event system has begun it
        // afresh; the bound keeps the subtraction below from wrapping round.
        const std::size_t start = std::min(deliveredStart_, all.size());
        s.deliveredCount = all.size() - start;
        // Shows at most the last 12 events, and none from before the start. With 30 in the log and
        // a start of 10, lines begin at 18 while deliveredCount is 20; with a start of 25 they
        // begin at 25. The size test avoids an unsigned wrap for short logs.
        const std::size_t first = std::max(start, all.size() >= 12 ? all.size() - 12 : std::size_t(0));
        using To = ev::SimulatedEventSystem::Destination;
        for (std::size_t i = first; i < all.size(); ++i) {
            std::string line = describe(all[i].event);
            if (all[i].to == To::hotKey) line += "  → hot key";
            else if (all[i].to == To::keyPanel || all[i].to == To::keyWindow)
                line += std::string("  → ") + seams::AppInfo::name;
            s.delivered.push_back(std::move(line));
        }
    }
    s.heldKeys = held_;
    s.typingOnUSBKeyboard = typingOnUSBKeyboard_;
    s.keyReplacements = keyReplacements_;
    s.updatesOffered = static_cast<bool>(services_.announceUpdate);
    s.updateNote = updateNote_;
    if (services_.tv) s.tv = services_.tv->state();
    // The function may be set and still return null, so both are tested, and it is asked anew at
    // each read.
    if (auto* vendor = services_.vendor ? services_.vendor() : nullptr) s.vendorFault = vendor->fault();
    if (auto* venue = services_.venue ? services_.venue() : nullptr) {
        s.shelfItems = venue->publicItems();
        // An item counts as tampered with for as long as the desk holds a stored document under
        // its id.
        for (const auto& [id, _] : storedDocuments_) s.tamperedItems.insert(id);
    }
    s.newerBuildOffered = static_cast<bool>(services_.placeNewerBuild);
    s.buildNote = buildNote_;
    // `this->` is needed: the variable being declared hides the method of the same name within its
    // own initializer.
    if (auto* venue = this->venue()) {
        VenueDesk v;
        v.address = std::string("https://") + simweb::venue::kHost + "/";
        if (auto* web = services_.web ? services_.web() : nullptr; web && web->running())
            v.address += " on 127.0.0.1:" + std::to_string(web->port());
        v.fault = venueFault_;
        v.reviewByHand = venue->reviewsByHand();
        for (auto& item : venue->items()) {
            // Seeded setups that nobody took go into neither list.
            if (!item.seeded) v.shared.push_back(std::move(item));
            else if (item.takers > 0) v.taken.push_back(std::move(item));
        }
        v.cooks = venue->sharingCooks();
        v.note = venueNote_;
        s.venue = std::move(v);
    }

    if (auto& d = services_.displays) {
        for (std::uint32_t id : d->onlineIDs()) {
            auto monitor = d->monitor(id);
            const auto spec = d->spec(id);
            // A display without both a monitor and a spec gets no row.
            if (!monitor || !spec) continue;
            MonitorRow row;
            row.displayID = id;
            row.name = spec->productName.value_or("Display " + std::to_string(id));
            row.answering = monitor->present();
            for (const auto& f : spec->features) {
                auto now = monitor->feature(f.code);
                // A feature in the spec that the monitor gives no value for is left out of the
                // row.
                if (!now) continue;
                MonitorValue v;
                v.code = f.code;
                v.name = vcpName(f.code);
                v.readOnly = now->readOnly;
                v.shown = std::to_string(now->current) + " of " + std::to_string(now->maximum);
                // Replaces the plain "15 of 18" form with the catalogue's label, as in
                // "DisplayPort 1 (15)". A current value that is not among the choices keeps the
                // numbers.
                if (const auto* known = displaycore::Catalog::spec(displaycore::Control(f.code));
                    known && known->kind.choices)
                    for (const auto& c : *known->kind.choices)
                        if (c.value == now->current) v.shown = c.label + " (" + std::to_string(now->current) + ")";
                // Steps are offered only where stepMonitorValue would accept them; otherwise both
                // stay none.
                if (!now->readOnly && row.answering) {
                    v.lower = monitorStep(f.code, now->current, now->maximum, -1);
                    v.higher = monitorStep(f.code, now->current, now->maximum, +1);
                }
                row.values.push_back(std::move(v));
            }
            s.monitors.push_back(std::move(row));
        }
    }
    return s;
}

void DeskModel::refresh() {
    if (services_.events) {
        // The list may have been started afresh by the event system itself.
        deliveredStart_ = std::min(deliveredStart_, services_.events->arrivals().size());
    }
    useSystemKeyMapping();
    // DeskState's defaulted equality makes the comparison, so a field added there, or in a row
    // type it holds, takes part without further work.
    state_.setIfChanged(read());
}

// ---- gear

bool DeskModel::setConnected(Gear g, bool connected) {
    const GearRow row = gearRow(g);
    // Past this line the service behind the gear is known to exist, which is why the cases below
    // dereference it without a test. A refused call leaves the kept choices as they were.
    if (!row.simulated || row.connected == connected) return false;
    switch (g) {
    case Gear::usbHeadset:
    case Gear::bluetoothHeadset:
    case Gear::hdmiAudio: {
        auto& hw = *services_.audio;
        if (!connected) {
            hw.removeDevice(hw.deviceID(audioUID(g)));
        } else if (auto spec = audioSpec(g)) {
            // The device comes back under the id returned here, so its input signal has to be set
            // again on that id.
            const auto id = hw.addDevice(*spec);
            if (auto signal = audio::demo::deskSignal(audioUID(g))) hw.setInputSignal(id, std::move(signal));
        }
        break;
    }
    case Gear::externalMonitor:
        // The display changes first, because the screens given to the window server below are made
        // from the ids online after the change.
        if (connected) services_.displays->connect(displays::demo::externalDisplay());
        else services_.displays->disconnect(displays::demo::externalID);
        // The window server has a screen for each display online: the monitor's goes with it,
        // its windows gathering on the built-in screen, and comes back with it.
        if (services_.windows)
            services_.windows->setScreens(platform::accessibility::demo::deskScreens(services_.displays->onlineIDs()));
        break;
    case Gear::logitechMouse:
        // The same device object is plugged in again, but the new interface ids must replace the
        // old ones: gearRow judges the connection by them and the next unplug uses them.
        if (connected)
            logitech_->mouseInterfaces = hid::demo::plugBluetooth(*services_.hid, logitech_->mouse).interfaces;
        else hid::demo::unplug(*services_.hid, logitech_->mouseInterfaces);
        break;
    case Gear::logitechKeyboard:
        if (connected)
            logitech_->receiverInterfaces = hid::demo::plugReceiver(*services_.hid, {logitech_->keyboard}).interfaces;
        else hid::demo::unplug(*services_.hid, logitech_->receiverInterfaces);
        break;
    case Gear::usbKeyboard:
        if (connected) {
            logitech_->usbKeyboard = services_.hid->plug(hid::demo::usbKeyboardInterface());
        } else {
            // Keys down on it go with it: no key-up comes, and its own state starts afresh.
            if (typingOnUSBKeyboard_) {
                held_.clear();
                typingOnUSBKeyboard_ = false;
            }
            if (services_.events) usbKeyboard_ = std::make_unique<ev::SimulatedInputDevices>(services_.events);
            services_.hid->unplug(logitech_->usbKeyboard);
        }
        break;
    }
    // Only unplugged gear is recorded, so gear that is not in the set is left as the services
    // present it at the next start.
    if (connected) choices_.unplugged.erase(g);
    else choices_.unplugged.insert(g);
    keepChoices();
    refresh();
    return true;
}

// ---- the monitors' own buttons

bool DeskModel::stepMonitorValue(std::uint32_t displayID, std::uint8_t code, int direction) {
    // Works from the monitor's present value and not the published state, which may be older. The
    // step comes from the same monitorStep that fills `lower` and `higher`, so what is shown and
    // what a press does agree.
    auto monitor = services_.displays ? services_.displays->monitor(displayID) : nullptr;
    if (!monitor || !monitor->present() || direction == 0) return false;
    const auto feature = monitor->feature(code);
    if (!feature || feature->readOnly) return false;
    const auto next = monitorStep(code, feature->current, feature->maximum, direction);
    if (!next) return false;
    monitor->osdSet(code, *next);
    refresh();
    return true;
}

// ---- the choices that outlast a run

void DeskModel::restoreChoices() {
    // choicesStore_ stays empty then, which turns keepChoices into a no-op.
    if (services_.choicesFile.empty()) return;
    choicesStore_.emplace(services_.choicesFile);
    const DeskChoices kept = choicesStore_->load(DeskChoices{});
    // Must come before the loop: setConnected saves choices_ on every change, and from a default
    // choices_ the first save would overwrite the file without the remaining gear. The loop walks
    // the separate copy because setConnected also writes to choices_.unplugged.
    choices_ = kept;
    for (Gear g : kept.unplugged) {
        const GearRow row = gearRow(g);
        // Gear whose service is not there this run is skipped here but stays in choices_, so later
        // saves still carry it.
        if (row.simulated && row.connected) setConnected(g, false);
    }
    // Without the venue this run, the choice waits for a run that has it.
    if (auto* v = venue(); v && v->reviewsByHand() != kept.reviewByHand) v->setReviewByHand(kept.reviewByHand);
}

void DeskModel::keepChoices() const {
    // A write that fails leaves the choices for this run.
    if (choicesStore_) static_cast<void>(choicesStore_->save(choices_));
}

bool DeskModel::plugOwnHeadset(const std::string& name) {
    // Made as the demo USB headset is, under its own UID and the name given.
    auto spec = audioSpec(Gear::usbHeadset);
    if (!services_.audio || !spec) return false;
    auto& hw = *services_.audio;
    // Takes out an earlier own headset first, so that plugging in again renames it and does not
    // add a second device under the same UID.
    if (const auto id = hw.deviceID(ownHeadsetUID); id != audio::kUnknownObject) hw.removeDevice(id);
    spec->uid = std::string(ownHeadsetUID);
    spec->name = name;
    spec->modelUID = std::string(ownHeadsetUID);
    const auto id = hw.addDevice(*spec);
    // The signal is looked up under the demo headset's UID, since the own headset is a copy of
    // that device under another one.
    if (auto signal = audio::demo::deskSignal(audio::demo::usbHeadsetUID)) hw.setInputSignal(id, std::move(signal));
    hw.setDefaultDevice(audio::Direction::input, id);
    hw.setDefaultDevice(audio::Direction::output, id);
    // Set before the refresh, as read() takes the name from here. Neither the headset nor its name
    // enters the kept choices, so both last for this run only.
    ownHeadsetName_ = name;
    refresh();
    return true;
}

bool DeskModel::unplugOwnHeadset() {
    if (!services_.audio) return false;
    const auto id = services_.audio->deviceID(ownHeadsetUID);
    if (id == audio::kUnknownObject) return false;
    services_.audio->removeDevice(id);
    refresh();
    return true;
}

// ---- apps and the pasteboard

std::string DeskModel::copyTarget(const std::string& chosen) const {
    // Looks at the published state, so an app started since the last refresh is not known yet.
    // Rows without a bundle identifier are passed over in each of the three steps, because a copy
    // has to name its writer.
    const auto& apps = state().apps;
    auto runs = [&](const std::string& id) {
        return !id.empty() && std::any_of(apps.begin(), apps.end(), [&](const AppRow& a) { return a.bundleID == id; });
    };
    if (runs(chosen)) return chosen;
    for (const auto& a : apps)
        if (state().frontPID == a.pid && !a.bundleID.empty()) return a.bundleID;
    for (const auto& a : apps)
        if (!a.bundleID.empty()) return a.bundleID;
    return {};
}

bool DeskModel::copyText(const std::string& bundleID, const std::string& text, bool concealed) {
    // copyTarget returns its argument only when that app runs; a fallback to another app differs
    // from it, and the copy is refused instead of being made under the wrong name. The separate
    // test for an empty identifier is needed because copyTarget gives back an empty string when no
    // app can be named.
    if (!services_.pasteboard || bundleID.empty() || copyTarget(bundleID) != bundleID) return false;
    auto item = pb::textItem(text);
    if (concealed) item.marked(pb::kConcealedType);
    services_.pasteboard->copy({std::move(item)}, bundleID);
    refresh();
    return true;
}

bool DeskModel::copyImage(const std::string& bundleID, bool concealed) {
    if (!services_.pasteboard || bundleID.empty() || copyTarget(bundleID) != bundleID) return false;
    // The counter moves only after the checks, so a refused copy uses up no picture; the first
    // copy is picture 1.
    auto item = pb::imageItem(picture(++imagesCopied_));
    if (concealed) item.marked(pb::kConcealedType);
    services_.pasteboard->copy({std::move(item)}, bundleID);
    refresh();
    return true;
}

bool DeskModel::openDocument(const std::string& path) {
    // Nothing is refreshed after the hand-over, and true means only that the path was passed on,
    // not that the app opened it.
    if (!services_.openDocument || path.empty()) return false;
    services_.openDocument(path);
    return true;
}

bool DeskModel::announceUpdate(bool onQuit) {
    if (!services_.announceUpdate) return false;
    services_.announceUpdate(onQuit);
    // The note is set before the refresh, so that it is part of the state published by it.
    updateNote_ = onQuit ? "An update was announced; it installs when the app quits."
                         : "An update was announced and is installing now.";
    refresh();
    return true;
}

} // namespace desk
