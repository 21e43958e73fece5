/*
 * Turns a list of emits into system events and other actions. post visits the emits in order with
 * a Visitor, whose overload for the emit's type builds an event and passes it to send, or calls
 * the command handler, the host or the process runner. An event that cannot be made is skipped and
 * the rest go on. commandLock_ guards just the command handler, which can be changed while another
 * thread posts.
 */
#include "InputCore/EventPoster.h"

#include "InputCore/InputHost.h"
#include "Platform/Events/EventSystem.h"
#include "Platform/Processes/ProcessRunner.h"
#include "Runtime/Runtime.h"
#include "Support/Required.h"

#include <array>
#include <cctype>
#include <limits>
#include <unicode/unistr.h>

namespace inputcore {

namespace ev = platform::events;

namespace {

// Single modifiers in the order they are pressed.
constexpr std::array<Mods, 5> kPressOrder{Mods::control, Mods::option, Mods::shift, Mods::command, Mods::fn};

constexpr std::int16_t kMediaSubtype = 8;
constexpr std::uint64_t kMediaDownFlags = 0x0A00;
constexpr std::uint64_t kMediaUpFlags = 0x0B00;

// ICU replaces malformed UTF-8 with U+FFFD, so bad input still gives valid UTF-16. The length is
// passed along because the buffer need not end in a null.
std::u16string utf16(const std::string& s) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    return std::u16string(u.getBuffer(), static_cast<std::size_t>(u.length()));
}

// Key codes are cut to 16 bits when the event is made; without this check 65536 would turn into
// key 0.
bool fitsKeyCode(std::int64_t code) { return code >= 0 && code <= 0xFFFF; }

} // namespace

bool isOpenableAddress(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    // The unsigned cast matters: bytes of non-ASCII characters lie above 0x7F and pass, while as
    // signed chars they would be negative and fail the control check. Nothing after the colon is
    // accepted too, as in "mailto:".
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c == 0x7F) return false;
        if (c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{' || c == '|' || c == '}')
            return false;
        if (c == '%') {
            // Needs two hex digits after the percent sign: "a:%41" passes, "a:%4" fails because
            // the text ends too early.
            if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
                return false;
        }
    }
    return true;
}

EventPoster::EventPoster(std::shared_ptr<ev::EventSystem> events, std::shared_ptr<InputHost> host,
                         std::shared_ptr<platform::processes::ProcessRunner> processes)
    : events_(support::requireService(std::move(events), "EventPoster", "event system")), host_(std::move(host)),
      processes_(support::requireService(std::move(processes), "EventPoster", "process runner")) {
    if (auto s = events_->createSource(ev::EventSourceState::hidSystemState))
        source_ = std::make_unique<ev::EventSource>(*s);
}

// Defined here because the header only forward-declares EventSource, and the unique_ptr needs the
// complete type to delete it.
EventPoster::~EventPoster() = default;

bool EventPoster::hasSource() const { return source_ != nullptr; }

void EventPoster::setOnCommand(std::function<void(const std::string&)> handler) {
    std::lock_guard guard(commandLock_);
    onCommand_ = std::move(handler);
}

// Has one overload per kind of emit; std::visit does not compile if one is missing, so a new kind
// needs an overload here.
struct EventPoster::Visitor {
    EventPoster& p;

    // Events leave through here so that each one carries the marker; one posted directly would
    // come back through the tap and be remapped.
    void send(ev::SystemEvent& e) const {
        e.setIntegerField(ev::EventField::sourceUserData, marker);
        p.events_->post(ev::TapLocation::hid, e);
    }

    void operator()(const emit::Key& k) const {
        if (!fitsKeyCode(k.code)) return;
        auto e = p.events_->createKeyboardEvent(p.source_.get(), static_cast<std::uint16_t>(k.code), k.down);
        if (!e) return;
        e->flags = k.flags.cgFlags(); // exactly these, whatever the source state holds
        if (k.autorepeat) e->setIntegerField(ev::EventField::keyboardAutorepeat, 1);
        send(*e);
    }

    // Sends one event per single modifier, with flags that build up or run down as on a real
    // keyboard. Control+shift pressed gives control, then control+shift; released in reverse, it
    // gives control, then no flags.
    void operator()(const emit::Modifier& m) const {
        std::vector<Mods> singles;
        for (Mods one : kPressOrder)
            if (m.mods.contains(one)) singles.push_back(one);
        if (!m.down) std::reverse(singles.begin(), singles.end());
        Mods held = m.down ? Mods() : Mods(m.mods.rawValue & (Mods::main | Mods::fn).rawValue);
        for (Mods one : singles) {
            if (m.down) held.insert(one);
            else held.remove(one);
            auto e = p.events_->createKeyboardEvent(p.source_.get(), static_cast<std::uint16_t>(ModifierKey::code(one)),
                                                    m.down);
            // held has already changed, so the events that follow carry the right flags even when
            // this one is missing.
            if (!e) continue;
            e->type = ev::SystemEventType::flagsChanged;
            e->flags = held.cgFlags();
            send(*e);
        }
    }

    void operator()(const emit::Mouse& m) const {
        if (m.button < 0 || m.button > std::numeric_limits<std::uint32_t>::max()) return;
        ev::EventLocation at;
        // An event made without a source carries the current pointer position, so the click lands
        // where the pointer is.
        if (auto here = p.events_->createEvent(nullptr)) at = here->location;
        ev::SystemEventType type;
        if (m.button == 0) type = m.down ? ev::SystemEventType::leftMouseDown : ev::SystemEventType::leftMouseUp;
        else if (m.button == 1) type = m.down ? ev::SystemEventType::rightMouseDown : ev::SystemEventType::rightMouseUp;
        else type = m.down ? ev::SystemEventType::otherMouseDown : ev::SystemEventType::otherMouseUp;
        auto e = p.events_->createMouseEvent(p.source_.get(), type, at, static_cast<std::uint32_t>(m.button));
        if (!e) return;
        // Buttons from 2 up share the "other" event types, so this field is what tells them apart.
        e->setIntegerField(ev::EventField::mouseButtonNumber, m.button);
        e->setIntegerField(ev::EventField::mouseClickState, 1);
        send(*e);
    }

    void operator()(const emit::Media& m) const {
        const std::uint64_t state = m.down ? kMediaDownFlags : kMediaUpFlags;
        // Puts the key above the low 16 bits and the state into them: key value 16 pressed gives
        // 16 * 65536 + 0x0A00 = 0x100A00.
        const std::int64_t data1 = media::rawValue(m.key) * 65536 + static_cast<std::int64_t>(state);
        auto e = p.events_->createSystemDefinedEvent({0, 0}, state, 0, 0, kMediaSubtype, data1, -1);
        if (!e) return;
        send(*e);
    }

    void operator()(const emit::Command& c) const {
        std::function<void(const std::string&)> handler;
        {
            std::lock_guard guard(p.commandLock_);
            // Copied under the lock and called after it is released, so the handler may itself
            // call setOnCommand without a deadlock. A handler replaced in between can still run
            // for this emit.
            handler = p.onCommand_;
        }
        if (handler) handler(c.id);
    }

    void operator()(const emit::OpenApp& o) const {
        auto host = p.host_;
        if (!host) return;
        // The task owns copies of the host pointer and the id, since the emit may be gone by the
        // time the main queue runs it.
        runtime::mainQueue().post([host, bundleID = o.bundleID] {
            if (auto path = host->applicationPath(bundleID)) host->openApplication(*path);
        });
    }

    void operator()(const emit::OpenURL& o) const {
        auto host = p.host_;
        if (!host) return;
        runtime::mainQueue().post([host, url = o.url] {
            if (isOpenableAddress(url)) host->openURL(url);
        });
    }

    void operator()(const emit::Shell& s) const {
        p.processes_->launch(shellPath, {"-c", s.commandLine}); // a failure to start is dropped
    }

    // The whole text travels in the string of one key-down and key-up pair; key code 0 is just a
    // carrier. The flags are cleared so that held modifiers do not apply to the typed text.
    void operator()(const emit::Text& t) const {
        const std::u16string units = utf16(t.text);
        for (bool down : {true, false}) {
            auto e = p.events_->createKeyboardEvent(p.source_.get(), 0, down);
            if (!e) continue;
            e->flags = 0;
            e->unicodeString = units;
            send(*e);
        }
    }
};

void EventPoster::post(const std::vector<Emit>& emits) {
    const Visitor v{*this};
    for (const auto& e : emits) std::visit(v, e);
}

} // namespace inputcore
