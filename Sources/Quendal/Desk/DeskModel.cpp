#include "Quendal/Desk/DeskModel.h"

#include <algorithm>
#include <map>
#include <utility>

#include <cstdio>

#include "DisplayCore/Catalog.h"
#include "InputCore/HIDUtil.h"
#include "InputCore/KeyLabel.h"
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

std::string hex2(std::uint8_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

std::string_view audioUID(Gear g) {
    switch (g) {
    case Gear::usbHeadset: return audio::demo::usbHeadsetUID;
    case Gear::bluetoothHeadset: return audio::demo::bluetoothHeadsetUID;
    case Gear::hdmiAudio: return audio::demo::hdmiDisplayUID;
    default: return {};
    }
}

std::optional<audio::DeviceSpec> audioSpec(Gear g) {
    for (auto& spec : audio::demo::deskDevices())
        if (spec.uid && *spec.uid == audioUID(g)) return spec;
    return std::nullopt;
}

bool pluggedAll(const hid::SimulatedHIDService& service, const std::vector<std::uint64_t>& ids) {
    if (ids.empty()) return false;
    return std::all_of(ids.begin(), ids.end(), [&](std::uint64_t id) { return service.isPlugged(id); });
}

std::string flagSymbols(std::uint64_t flags) {
    namespace f = ev::EventFlags;
    std::string s;
    if (flags & f::alphaShift) s += "⇪";
    if (flags & f::secondaryFn) s += "fn";
    if (flags & f::control) s += "⌃";
    if (flags & f::alternate) s += "⌥";
    if (flags & f::shift) s += "⇧";
    if (flags & f::command) s += "⌘";
    return s;
}

// A small picture whose colour moves on with every copy, so that each copy differs.
std::string picture(int n) {
    pb::Bitmap b{48, 32, std::vector<std::uint8_t>(48 * 32 * 4)};
    const std::uint8_t hue = static_cast<std::uint8_t>(40 + (n * 53) % 180);
    for (std::uint32_t y = 0; y < b.height; ++y)
        for (std::uint32_t x = 0; x < b.width; ++x) {
            auto* p = &b.rgba[(y * b.width + x) * 4];
            p[0] = hue;
            p[1] = static_cast<std::uint8_t>(60 + x * 3);
            p[2] = static_cast<std::uint8_t>(120 + y * 4);
            p[3] = 255;
        }
    return pb::encodePNG(b).value_or(std::string());
}

} // namespace

std::shared_ptr<DeskModel> DeskModel::make(Services services) {
    auto m = std::shared_ptr<DeskModel>(new DeskModel(std::move(services)));
    if (m->services_.tv) {
        // The TV changes on its own threads (a computer asks, a package arrives): read it again on main.
        auto& main = runtime::mainQueue();
        m->services_.tv->setOnChange([weak = std::weak_ptr<DeskModel>(m), &main] {
            main.post([weak] {
                if (auto model = weak.lock()) model->refresh();
            });
        });
    }
    m->refresh();
    return m;
}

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
    hidutil_ = std::make_unique<inputcore::HIDUtil>(services_.runner);
    if (services_.events) deliveredStart_ = services_.events->delivered().size();
}

DeskModel::~DeskModel() {
    if (services_.tv) services_.tv->setOnChange({});
}

// ---- reading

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
        row.detail = g == Gear::usbHeadset ? "Headset · USB" : g == Gear::bluetoothHeadset ? "Headset · Bluetooth" : "Display audio · HDMI";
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
        row.connected = row.simulated && pluggedAll(*services_.hid, logitech_->mouseInterfaces);
        break;
    case Gear::logitechKeyboard:
        row.name = "Logitech " + hid::demo::keyboardSpec().name;
        row.detail = "Keyboard · USB receiver";
        row.symbol = "keyboard";
        row.simulated = services_.hid && logitech_->keyboard;
        row.connected = row.simulated && pluggedAll(*services_.hid, logitech_->receiverInterfaces);
        break;
    case Gear::usbKeyboard:
        row.name = hid::demo::usbKeyboardInterface().product.value_or("USB keyboard");
        row.detail = "Keyboard · USB";
        row.symbol = "keyboard";
        row.simulated = services_.hid && logitech_->usbKeyboard != 0;
        row.connected = row.simulated && services_.hid->isPlugged(logitech_->usbKeyboard);
        break;
    }
    return row;
}

namespace {

// The grants the system asks the user about.
constexpr platform::permissions::Grant deskPromptedGrants[] = {
    platform::permissions::Grant::accessibility, platform::permissions::Grant::inputMonitoring,
    platform::permissions::Grant::microphone,    platform::permissions::Grant::camera,
    platform::permissions::Grant::systemAudioRecording, platform::permissions::Grant::pasteboard};

}  // namespace

bool DeskModel::setPromptsAllow(bool allow) {
    if (!services_.permissions) return false;
    using platform::permissions::GrantState;
    for (auto g : deskPromptedGrants) services_.permissions->setPromptAnswer(g, allow ? GrantState::granted : GrantState::denied);
    refresh();
    return true;
}

DeskState DeskModel::read() const {
    DeskState s;
    for (Gear g : allGear) s.gear.push_back(gearRow(g));
    if (services_.permissions)
        s.promptsAllow = std::all_of(std::begin(deskPromptedGrants), std::end(deskPromptedGrants), [this](auto g) {
            return services_.permissions->promptAnswer(g) == platform::permissions::GrantState::granted;
        });

    if (auto& w = services_.workspace) {
        const int own = w->ownPID();
        for (const auto& app : w->runningApplications()) {
            if (app.terminated || app.activationPolicy != ws::ActivationPolicy::regular || app.pid == own) continue;
            s.apps.push_back({app.pid, app.localizedName.value_or(app.bundleIdentifier.value_or("pid " + std::to_string(app.pid))),
                              app.bundleIdentifier.value_or(std::string())});
        }
        if (auto front = w->frontmostApplication()) {
            s.frontPID = front->pid;
            s.frontName = front->localizedName.value_or(front->bundleIdentifier.value_or("pid " + std::to_string(front->pid)));
        }
    }

    if (auto& board = services_.pasteboard) {
        s.changeCount = board->changeCount();
        s.writer = board->writerBundle();
        s.pasteboardTypes = board->types();
    }

    if (auto& events = services_.events) {
        const auto all = events->delivered();
        const std::size_t start = std::min(deliveredStart_, all.size());
        s.deliveredCount = all.size() - start;
        const std::size_t first = std::max(start, all.size() >= 12 ? all.size() - 12 : std::size_t(0));
        for (std::size_t i = first; i < all.size(); ++i) s.delivered.push_back(describe(all[i]));
    }
    s.heldKeys = held_;
    s.typingOnUSBKeyboard = typingOnUSBKeyboard_;
    s.keyReplacements = keyReplacements_;
    s.updatesOffered = static_cast<bool>(services_.announceUpdate);
    s.updateNote = updateNote_;
    if (services_.tv) s.tv = services_.tv->state();
    if (auto* vendor = services_.vendor ? services_.vendor() : nullptr) s.vendorFault = vendor->fault();
    if (auto* venue = services_.venue ? services_.venue() : nullptr) {
        s.shelfItems = venue->publicItems();
        for (const auto& [id, _] : storedDocuments_) s.tamperedItems.insert(id);
    }
    s.newerBuildOffered = static_cast<bool>(services_.placeNewerBuild);
    s.buildNote = buildNote_;
    if (auto* venue = this->venue()) {
        VenueDesk v;
        v.address = std::string("https://") + simweb::venue::kHost + "/";
        if (auto* web = services_.web ? services_.web() : nullptr; web && web->running())
            v.address += " on 127.0.0.1:" + std::to_string(web->port());
        v.fault = venueFault_;
        v.reviewByHand = venue->reviewsByHand();
        for (auto& item : venue->items()) {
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
            if (!monitor || !spec) continue;
            MonitorRow row;
            row.displayID = id;
            row.name = spec->productName.value_or("Display " + std::to_string(id));
            row.answering = monitor->present();
            for (const auto& f : spec->features) {
                auto now = monitor->feature(f.code);
                if (!now) continue;
                MonitorValue v;
                v.code = f.code;
                v.name = vcpName(f.code);
                v.readOnly = now->readOnly;
                v.shown = std::to_string(now->current) + " of " + std::to_string(now->maximum);
                if (const auto* known = displaycore::Catalog::spec(displaycore::Control(f.code)); known && known->kind.choices)
                    for (const auto& c : *known->kind.choices)
                        if (c.value == now->current) v.shown = c.label + " (" + std::to_string(now->current) + ")";
                row.values.push_back(std::move(v));
            }
            s.monitors.push_back(std::move(row));
        }
    }
    return s;
}

void DeskModel::refresh() {
    if (services_.events) {
        // The delivered list may have been started afresh by the event system itself.
        deliveredStart_ = std::min(deliveredStart_, services_.events->delivered().size());
    }
    useSystemKeyMapping();
    state_.setIfChanged(read());
}

// ---- gear

bool DeskModel::setConnected(Gear g, bool connected) {
    const GearRow row = gearRow(g);
    if (!row.simulated || row.connected == connected) return false;
    switch (g) {
    case Gear::usbHeadset:
    case Gear::bluetoothHeadset:
    case Gear::hdmiAudio: {
        auto& hw = *services_.audio;
        if (!connected) {
            hw.removeDevice(hw.deviceID(audioUID(g)));
        } else if (auto spec = audioSpec(g)) {
            const auto id = hw.addDevice(*spec);
            if (auto signal = audio::demo::deskSignal(audioUID(g))) hw.setInputSignal(id, std::move(signal));
        }
        break;
    }
    case Gear::externalMonitor:
        if (connected) services_.displays->connect(displays::demo::externalDisplay());
        else services_.displays->disconnect(displays::demo::externalID);
        break;
    case Gear::logitechMouse:
        if (connected) logitech_->mouseInterfaces = hid::demo::plugBluetooth(*services_.hid, logitech_->mouse).interfaces;
        else hid::demo::unplug(*services_.hid, logitech_->mouseInterfaces);
        break;
    case Gear::logitechKeyboard:
        if (connected) logitech_->receiverInterfaces = hid::demo::plugReceiver(*services_.hid, {logitech_->keyboard}).interfaces;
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
    refresh();
    return true;
}

// ---- apps and the pasteboard

bool DeskModel::bringToFront(int pid) {
    if (!services_.workspace) return false;
    const bool done = services_.workspace->activate(pid);
    refresh();
    return done;
}

std::string DeskModel::copyTarget(const std::string& chosen) const {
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
    if (!services_.pasteboard || bundleID.empty() || copyTarget(bundleID) != bundleID) return false;
    auto item = pb::textItem(text);
    if (concealed) item.marked(pb::kConcealedType);
    services_.pasteboard->copy({std::move(item)}, bundleID);
    refresh();
    return true;
}

bool DeskModel::copyImage(const std::string& bundleID, bool concealed) {
    if (!services_.pasteboard || bundleID.empty() || copyTarget(bundleID) != bundleID) return false;
    auto item = pb::imageItem(picture(++imagesCopied_));
    if (concealed) item.marked(pb::kConcealedType);
    services_.pasteboard->copy({std::move(item)}, bundleID);
    refresh();
    return true;
}

// ---- keyboard

bool DeskModel::isModifierKey(std::uint16_t code) { return code >= 54 && code <= 63 && code != 57; }

ev::SimulatedInputDevices* DeskModel::typingKeyboard() const {
    return typingOnUSBKeyboard_ && usbKeyboard_ ? usbKeyboard_.get() : keyboard_.get();
}

void DeskModel::useSystemKeyMapping() {
    auto* keyboard = typingKeyboard();
    if (!keyboard) return;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> mapping;
    for (const auto& m : hidutil_->current()) mapping.emplace_back(m.src, m.dst);
    keyReplacements_ = mapping.size();
    keyboard->setUserKeyMapping(mapping);
}

void DeskModel::press(std::uint16_t code) {
    auto* keyboard = typingKeyboard();
    if (!keyboard) return;
    useSystemKeyMapping();
    if (held_.contains(code)) {
        held_.erase(code);
        keyboard->keyUp(code);
    } else if (isModifierKey(code) || holding_) {
        held_.insert(code);
        keyboard->keyDown(code);
    } else {
        keyboard->keyDown(code);
        keyboard->keyUp(code);
    }
    refresh();
}

void DeskModel::releaseAll() {
    auto* keyboard = typingKeyboard();
    if (!keyboard) return;
    const auto held = held_;
    held_.clear();
    for (auto code : held) keyboard->keyUp(code);
    refresh();
}

bool DeskModel::setTypingOnUSBKeyboard(bool on) {
    if (on == typingOnUSBKeyboard_) return true;
    if (on && !(usbKeyboard_ && gearRow(Gear::usbKeyboard).connected)) return false;
    releaseAll();
    typingOnUSBKeyboard_ = on;
    refresh();
    return true;
}

void DeskModel::setHolding(bool on) {
    if (holding_ == on) return;
    holding_ = on;
    objectChanged.emit();
}

void DeskModel::clearDelivered() {
    if (!services_.events) return;
    deliveredStart_ = services_.events->delivered().size();
    refresh();
}

const std::vector<std::vector<KeyCap>>& DeskModel::keyboardRows() {
    // Mac virtual key codes of the U.S. keyboard, row by row.
    static const std::vector<std::vector<KeyCap>> rows = {
        {{53, "esc"}, {122, "F1"}, {120, "F2"}, {99, "F3"}, {118, "F4"}, {96, "F5"}, {97, "F6"},
         {98, "F7"}, {100, "F8"}, {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"}},
        {{50, "`"}, {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}, {23, "5"}, {22, "6"}, {26, "7"},
         {28, "8"}, {25, "9"}, {29, "0"}, {27, "-"}, {24, "="}, {51, "⌫", 1.5}},
        {{48, "⇥", 1.5}, {12, "Q"}, {13, "W"}, {14, "E"}, {15, "R"}, {17, "T"}, {16, "Y"}, {32, "U"},
         {34, "I"}, {31, "O"}, {35, "P"}, {33, "["}, {30, "]"}, {42, "\\"}},
        {{57, "⇪", 1.75}, {0, "A"}, {1, "S"}, {2, "D"}, {3, "F"}, {5, "G"}, {4, "H"}, {38, "J"},
         {40, "K"}, {37, "L"}, {41, ";"}, {39, "'"}, {36, "↩", 1.75}},
        {{56, "⇧", 2.25}, {6, "Z"}, {7, "X"}, {8, "C"}, {9, "V"}, {11, "B"}, {45, "N"}, {46, "M"},
         {43, ","}, {47, "."}, {44, "/"}, {60, "⇧", 2.25}},
        {{63, "fn"}, {59, "⌃"}, {58, "⌥"}, {55, "⌘", 1.25}, {49, "space", 5}, {54, "⌘", 1.25}, {61, "⌥"},
         {123, "←"}, {125, "↓"}, {126, "↑"}, {124, "→"}},
    };
    return rows;
}

std::string DeskModel::describe(const ev::SystemEvent& e) {
    using T = ev::SystemEventType;
    std::string what;
    switch (e.type) {
    case T::keyDown: what = e.integerField(ev::EventField::keyboardAutorepeat) ? "Key repeat" : "Key down"; break;
    case T::keyUp: what = "Key up"; break;
    case T::flagsChanged: what = "Flags changed"; break;
    case T::leftMouseDown: return "Left button down";
    case T::leftMouseUp: return "Left button up";
    case T::rightMouseDown: return "Right button down";
    case T::rightMouseUp: return "Right button up";
    case T::otherMouseDown: return "Button " + std::to_string(e.integerField(ev::EventField::mouseButtonNumber)) + " down";
    case T::otherMouseUp: return "Button " + std::to_string(e.integerField(ev::EventField::mouseButtonNumber)) + " up";
    case T::mouseMoved: return "Pointer moved";
    case T::scrollWheel: return "Scroll " + std::to_string(e.integerField(ev::EventField::scrollDeltaAxis1));
    case T::systemDefined: return "System-defined event, subtype " + std::to_string(e.subtype) + ", data " + std::to_string(e.data1);
    default: return "Event of type " + std::to_string(static_cast<std::uint32_t>(e.type));
    }
    const auto code = e.integerField(ev::EventField::keyboardKeycode);
    std::string line = what + "  " + inputcore::KeyLabel::name(code) + " · code " + std::to_string(code);
    if (auto flags = flagSymbols(e.flags); !flags.empty()) line += " · " + flags;
    return line;
}

std::string DeskModel::vcpName(std::uint8_t code) {
    // Names from the MCCS standard for the codes monitors commonly answer.
    static const std::map<std::uint8_t, std::string> names = {
        {0x02, "New control value"},  {0x04, "Restore factory defaults"}, {0x05, "Restore brightness and contrast"},
        {0x08, "Restore colour defaults"}, {0x0C, "Colour temperature"}, {0x10, "Brightness"},
        {0x12, "Contrast"},           {0x14, "Colour preset"},          {0x16, "Red gain"},
        {0x18, "Green gain"},         {0x1A, "Blue gain"},              {0x52, "Active control"},
        {0x60, "Input source"},       {0x62, "Speaker volume"},         {0x6C, "Red black level"},
        {0x6E, "Green black level"},  {0x70, "Blue black level"},       {0x87, "Sharpness"},
        {0x8D, "Audio mute"},         {0xAC, "Horizontal frequency"},   {0xAE, "Vertical frequency"},
        {0xB2, "Sub-pixel layout"},   {0xB6, "Display technology"},     {0xC0, "Usage time"},
        {0xC6, "Application enable key"}, {0xC8, "Controller type"},    {0xC9, "Firmware level"},
        {0xCA, "OSD"},                {0xCC, "OSD language"},           {0xD6, "Power mode"},
        {0xDC, "Display mode"},       {0xDF, "VCP version"},
    };
    if (auto it = names.find(code); it != names.end()) return it->second;
    if (code >= 0xE0) return "Maker's code " + hex2(code);
    return "VCP " + hex2(code);
}

bool DeskModel::openDocument(const std::string& path) {
    if (!services_.openDocument || path.empty()) return false;
    services_.openDocument(path);
    return true;
}

bool DeskModel::announceUpdate(bool onQuit) {
    if (!services_.announceUpdate) return false;
    services_.announceUpdate(onQuit);
    updateNote_ = onQuit ? "An update was announced; it installs when the app quits."
                         : "An update was announced and is installing now.";
    refresh();
    return true;
}

// ---- the TV

bool DeskModel::setTVDebugging(bool on) {
    if (!services_.tv) return false;
    services_.tv->setDebugging(on);
    refresh();
    return true;
}

bool DeskModel::answerTV(platform::network::SimulatedTV::Answer answer) {
    if (!services_.tv || !services_.tv->state().question) return false;
    services_.tv->answer(answer);
    refresh();
    return true;
}

bool DeskModel::setTVFault(platform::network::SimulatedTV::Fault fault) {
    if (!services_.tv) return false;
    services_.tv->setFault(fault);
    refresh();
    return true;
}

bool DeskModel::setVendorFault(simweb::vendor::VendorService::Fault fault) {
    auto* vendor = services_.vendor ? services_.vendor() : nullptr;
    if (!vendor) return false;
    vendor->setFault(fault);
    refresh();
    return true;
}

bool DeskModel::serveShelfDocument(const std::string& itemID, const std::string& rawDocument) {
    auto* venue = services_.venue ? services_.venue() : nullptr;
    if (!venue) return false;
    const auto stored = venue->documentOf(itemID);
    if (!stored) return false;
    const auto original = storedDocuments_.try_emplace(itemID, *stored).first->second;
    venue->serveDocument(itemID, rawDocument);
    if (rawDocument == original) storedDocuments_.erase(itemID);
    refresh();
    return true;
}

bool DeskModel::tamperShelfItem(const std::string& itemID) {
    auto* venue = services_.venue ? services_.venue() : nullptr;
    if (!venue) return false;
    auto known = storedDocuments_.find(itemID);
    const auto stored = known != storedDocuments_.end() ? std::optional<std::string>(known->second) : venue->documentOf(itemID);
    if (!stored) return false;
    // The title is the one field every document has; a title of 200 letters is past any limit.
    const std::string key = "\"title\":\"";
    std::string changed = *stored;
    const auto at = changed.find(key);
    if (at == std::string::npos) return false;
    changed.insert(at + key.size(), std::string(200, 'x'));
    return serveShelfDocument(itemID, changed);
}

bool DeskModel::restoreShelfItem(const std::string& itemID) {
    auto known = storedDocuments_.find(itemID);
    if (known == storedDocuments_.end()) return false;
    const std::string original = known->second;
    return serveShelfDocument(itemID, original);
}

bool DeskModel::fillShelf(const std::string& itemID, int count) {
    auto* venue = services_.venue ? services_.venue() : nullptr;
    if (!venue || !venue->addCopies(itemID, count)) return false;
    refresh();
    return true;
}

bool DeskModel::placeNewerBuild() {
    if (!services_.placeNewerBuild) return false;
    const auto build = services_.placeNewerBuild();
    buildNote_ = build ? "Build " + *build + " was put in place; the app reopens from it."
                       : std::string("No newer build could be put in place: the app’s bundle on the Mac’s disk cannot be read or written.");
    refresh();
    return build.has_value();
}

// ---- the sharing venue

simweb::venue::VenueService* DeskModel::venue() const { return services_.venue ? services_.venue() : nullptr; }

std::optional<simweb::venue::VenueService::ItemRow> DeskModel::venueItem(const std::string& itemID) const {
    if (auto* v = venue())
        for (auto& item : v->items())
            if (item.id == itemID) return item;
    return std::nullopt;
}

bool DeskModel::venueDone(bool done, std::string note) {
    if (done) venueNote_ = std::move(note);
    refresh();
    return done;
}

bool DeskModel::setReviewByHand(bool byHand) {
    auto* v = venue();
    if (!v) return false;
    v->setReviewByHand(byHand);
    venueNote_ = byHand ? "Shares from this Mac now stay \u201cchecking\u201d until Approve, Hold or Refuse decides them."
                        : "Shares from this Mac still checking are approved once 20 s have passed since they came, when "
                          "they are within the shelf's limits.";
    refresh();
    return true;
}

bool DeskModel::setVenueFault(VenueFault fault) {
    auto* web = services_.web ? services_.web() : nullptr;
    if (!web || !venue()) return false;
    // The fault picked before goes first (the desk sets no other fault on the web); a new one
    // hits the venue's routes alone, so the tools vendor and the TV releases answer as before.
    web->clearFaults();
    if (fault != VenueFault::none) {
        simweb::WebFault f;
        f.kind = fault == VenueFault::offline ? simweb::WebFault::Kind::drop
               : fault == VenueFault::silent  ? simweb::WebFault::Kind::silent
                                              : simweb::WebFault::Kind::status;
        f.status = 503;
        f.body = R"({"error":"unavailable"})";
        web->injectFault(simweb::venue::kHost, "/api/", f, std::nullopt);
    }
    venueFault_ = fault;
    refresh();
    return true;
}

namespace {
// Who hears of a cook's change: the Macs that took the setup, at their next daily check.
std::string whoHears(std::int64_t n) {
    if (n == 0) return "no Mac took it";
    if (n == 1) return "the Mac that took it hears of it at its next check";
    return std::to_string(n) + " Macs that took it hear of it at their next check";
}
std::string quotedTitle(const std::string& title) { return "\u201c" + title + "\u201d"; }
}  // namespace

bool DeskModel::publishUpdate(const std::string& itemID) {
    auto item = venueItem(itemID);
    if (!item) return false;
    const bool done = venue()->publishUpdate(itemID, "A gentler evening mix");
    return venueDone(done, item->handle + " sent version " + std::to_string(item->version + 1) + " of " + quotedTitle(item->title) +
                               "; " + whoHears(item->takers) + ".");
}

bool DeskModel::takeDown(const std::string& itemID) {
    auto item = venueItem(itemID);
    if (!item) return false;
    return venueDone(venue()->takeDown(itemID), item->handle + " took " + quotedTitle(item->title) + " down; " + whoHears(item->takers) + ".");
}

bool DeskModel::decideShare(const std::string& itemID, const std::string& state) {
    auto item = venueItem(itemID);
    if (!item || item->state == state) return false;
    const std::string reason = state == "held"      ? "Held for a look by the venue's people."
                               : state == "refused" ? "Refused by the venue's people: it does not follow the shelf's rules."
                                                    : std::string();
    const std::string what = state == "public" ? "approved" : state == "held" ? "held" : "refused";
    return venueDone(venue()->decide(itemID, state, reason), "The venue " + what + " " + quotedTitle(item->title) + ".");
}

bool DeskModel::keepShare(const std::string& itemID) {
    auto item = venueItem(itemID);
    if (!item || item->state == "removed") return false;
    venue()->addKeeps(itemID, 1);
    return venueDone(true, "Someone kept " + quotedTitle(item->title) + ".");
}

std::optional<std::int64_t> DeskModel::nextRankKeeps(std::int64_t keeps) {
    // The keeps at which a cook becomes prep cook, line cook and sous chef.
    for (std::int64_t at : {1, 20, 100})
        if (keeps < at) return at;
    return std::nullopt;
}

bool DeskModel::raiseRank(const std::string& itemID) {
    auto item = venueItem(itemID);
    if (!item || item->state == "removed") return false;
    std::int64_t cookKeeps = 0;
    for (const auto& other : venue()->items())
        if (other.handle == item->handle && other.state != "removed") cookKeeps += other.keeps;
    const auto next = nextRankKeeps(cookKeeps);
    if (!next) return false;
    venue()->addKeeps(itemID, static_cast<int>(*next - cookKeeps));
    return venueDone(true, std::to_string(*next - cookKeeps) + " people kept " + quotedTitle(item->title) + "; " + item->handle +
                               " has " + std::to_string(*next) + " keeps.");
}

bool DeskModel::setSharingClosed(const std::string& handle, bool closed) {
    auto* v = venue();
    if (!v) return false;
    const auto cooks = v->sharingCooks();
    auto it = std::find_if(cooks.begin(), cooks.end(), [&](const auto& c) { return c.handle == handle; });
    if (it == cooks.end() || it->closedReason.has_value() == closed) return false;
    if (closed) v->closeSharing(handle, "Several setups you shared broke the shelf's rules.");
    else v->reopenSharing(handle);
    return venueDone(true, closed ? "Sharing is closed for " + handle + "." : "Sharing is open again for " + handle + ".");
}

bool DeskModel::expirePass() {
    auto* v = venue();
    if (!v) return false;
    v->expireAllPasses();
    return venueDone(true, "The app's pass has expired; its next call renews it.");
}

bool DeskModel::revokePass() {
    auto* v = venue();
    if (!v) return false;
    v->revokeAllPasses();
    return venueDone(true, "The app's pass was revoked; the venue refuses it from now on.");
}

}  // namespace desk
