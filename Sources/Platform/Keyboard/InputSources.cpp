/*
 * Keeps a list of keyboard input sources in memory with one selected id, and turns a key press
 * into the text the selected source's layout gives. One mutex guards the sources, the selected id,
 * the last ASCII-capable id and the keyboard type. Changes that send a notice alter the state
 * under the lock, release it, then post a signal to the main queue. The two ids name entries of
 * the list by value, so replacing the list means checking both again. Key translation reads the
 * state through the public interface and parses the layout data on each call.
 */
#include "Platform/Keyboard/InputSources.h"

#include "Runtime/Runtime.h"
#include "Support/Unicode.h"

#include <algorithm>

namespace platform::keyboard {

// Without an enabled and selectable source, selected_ stays empty. A list of Russian then U.S.
// selects Russian and leaves lastASCIICapable_ empty, because Russian is not ASCII-capable.
SimulatedInputSources::SimulatedInputSources(std::vector<InputSource> sources, std::uint32_t keyboardType)
    : sources_(std::move(sources)), keyboardType_(keyboardType) {
    for (const auto& s : sources_) {
        if (!usable(s)) continue;
        selected_ = s.id;
        if (s.asciiCapable) lastASCIICapable_ = s.id;
        break;
    }
}

InputSource SimulatedInputSources::us() { return {"com.apple.keylayout.US", "U.S.", true, true, usLayoutData()}; }
InputSource SimulatedInputSources::french() {
    return {"com.apple.keylayout.French", "French", true, true, frenchLayoutData()};
}
InputSource SimulatedInputSources::russian() {
    return {"com.apple.keylayout.Russian", "Russian", false, true, russianLayoutData()};
}

std::shared_ptr<SimulatedInputSources> SimulatedInputSources::usOnly() {
    return std::make_shared<SimulatedInputSources>(std::vector<InputSource>{us()});
}

std::shared_ptr<SimulatedInputSources> SimulatedInputSources::demo() {
    return std::make_shared<SimulatedInputSources>(std::vector<InputSource>{us(), french(), russian()});
}

std::vector<InputSource> SimulatedInputSources::list() const {
    std::lock_guard guard(lock_);
    std::vector<InputSource> out;
    for (const auto& s : sources_)
        if (s.enabled) out.push_back(s);
    return out;
}

std::vector<InputSource> SimulatedInputSources::installed() const {
    std::lock_guard guard(lock_);
    return sources_;
}

int SimulatedInputSources::enable(std::string_view id) {
    constexpr int paramErr = -50;
    {
        std::lock_guard guard(lock_);
        auto it = std::find_if(sources_.begin(), sources_.end(), [&](const InputSource& s) { return s.id == id; });
        if (it == sources_.end() || !it->enableCapable) return paramErr;
        // Already on: success without a notice, since the enabled set did not change.
        if (it->enabled) return 0;
        it->enabled = true;
    }
    notifyOnMain(enabledChanged_);
    return 0;
}

std::optional<InputSource> SimulatedInputSources::current() const {
    std::lock_guard guard(lock_);
    if (!selected_) return std::nullopt;
    for (const auto& s : sources_)
        if (s.id == *selected_) return s;
    return std::nullopt;
}

std::optional<InputSource> SimulatedInputSources::currentASCIICapableLayout() const {
    std::lock_guard guard(lock_);
    auto byID = [&](const std::optional<std::string>& id) -> const InputSource* {
        if (!id) return nullptr;
        for (const auto& s : sources_)
            if (s.id == *id && s.asciiCapable && s.enabled) return &s;
        return nullptr;
    };
    // In the demo set, selecting French and then Russian makes this lookup fail and the next one
    // give French. byID passes over sources that are turned off.
    if (auto* s = byID(selected_)) return *s;
    if (auto* s = byID(lastASCIICapable_)) return *s;
    for (const auto& s : sources_)
        if (s.asciiCapable && s.enabled) return s;
    return std::nullopt;
}

SelectResult SimulatedInputSources::select(std::string_view id) {
    {
        std::lock_guard guard(lock_);
        auto it = std::find_if(sources_.begin(), sources_.end(), [&](const InputSource& s) { return s.id == id; });
        if (it == sources_.end()) return SelectResult::unknownSource;
        if (!usable(*it)) return SelectResult::notSelectable;
        // Selecting the current source again succeeds but posts no notice.
        if (selected_ == it->id) return SelectResult::ok;
        selected_ = it->id;
        // Any other source leaves the earlier id in place, which is what currentASCIICapableLayout
        // falls back on.
        if (it->asciiCapable) lastASCIICapable_ = it->id;
    }
    // Posted after the guard's scope ends, because lock_ is not recursive and a handler that calls
    // current() has to take it.
    notifyOnMain(changed_);
    return SelectResult::ok;
}

std::uint32_t SimulatedInputSources::keyboardType() const {
    std::lock_guard guard(lock_);
    return keyboardType_;
}

runtime::Subscription SimulatedInputSources::onSelectionChange(std::function<void()> handler) {
    return changed_->connect([handler = std::move(handler)] { handler(); });
}

runtime::Subscription SimulatedInputSources::onEnabledChange(std::function<void()> handler) {
    return enabledChanged_->connect([handler = std::move(handler)] { handler(); });
}

void SimulatedInputSources::setSources(std::vector<InputSource> sources) {
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        sources_ = std::move(sources);
        auto present = [&](const std::optional<std::string>& id) {
            return id && std::any_of(sources_.begin(), sources_.end(),
                                     [&](const InputSource& s) { return s.id == *id && usable(s); });
        };
        // A selection that is still present and usable is kept, even if its position in the list
        // changed.
        if (!present(selected_)) {
            // The selected source went away: the system falls back to the first one left.
            std::optional<std::string> next;
            for (const auto& s : sources_)
                if (usable(s)) {
                    next = s.id;
                    break;
                }
            // The two are equal here only when nothing was selected before and nothing usable is
            // left now.
            changed = next != selected_;
            selected_ = next;
            for (const auto& s : sources_)
                if (next && s.id == *next && s.asciiCapable) lastASCIICapable_ = s.id;
        }
        // Runs after the fallback above, which may just have set a new id; an id whose source is
        // gone or unusable is dropped.
        if (!present(lastASCIICapable_)) lastASCIICapable_.reset();
    }
    if (changed) notifyOnMain(changed_);
    notifyOnMain(enabledChanged_);
}

void SimulatedInputSources::setKeyboardType(std::uint32_t type) {
    std::lock_guard guard(lock_);
    keyboardType_ = type;
}

// The queued block holds the signal weakly, so a pending notice does not keep it alive; if its
// last owner is gone when the block runs, nothing is emitted.
void SimulatedInputSources::notifyOnMain(const std::shared_ptr<runtime::Signal<>>& signal) {
    runtime::mainQueue().post([weak = std::weak_ptr<runtime::Signal<>>(signal)] {
        if (auto signal = weak.lock()) signal->emit();
    });
}

std::string typedCharacters(const InputSources& sources, std::uint16_t keyCode, std::uint32_t modifierState) {
    const auto source = sources.current();
    if (!source || !source->layoutData) return {};
    const auto layout = KeyboardLayout::read(*source->layoutData);
    if (!layout) return {};
    std::uint32_t deadKeyState = 0;
    // With dead-key processing off and a state of 0, a dead key gives its mark at once: French key
    // 33 types "^". The limit of 8 units is the longest text a layout row can hold, so a row that
    // was read always fits.
    const auto typed = layout->translate(keyCode, kKeyActionDown, modifierState, sources.keyboardType(),
                                         kTranslateNoDeadKeysMask, deadKeyState, 8);
    if (typed.status != kNoErr) return {};
    return support::unicode::fromUTF16(typed.text);
}

} // namespace platform::keyboard
