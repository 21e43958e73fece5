/*
 * Turns each input event into a Decision by looking up rules and tracking what every pressed
 * trigger still owes. A key-down whose rule has no hold output is performed at once; one with a
 * hold output waits in pending_ until a key-up makes it a tap, or another press or tick makes it a
 * hold. Performing an output leaves an entry in held_, from which the matching release is later
 * built. Held modifiers and layers feed back into the matching of later events. Private methods
 * other than announce rely on the public caller already holding lock_, which is not recursive.
 */
#include "InputCore/RemapEngine.h"

#include <algorithm>

namespace inputcore {

namespace {

constexpr std::int64_t kEscape = 53;
constexpr std::int64_t kFnKey = 63;

// Lower groups match first: layer with app condition is 0, layer alone 1, app condition alone 2,
// neither 3. A layer thus outweighs an app condition.
int matchGroup(const Rule& r) { return (r.layer ? 0 : 2) + (r.scope.mode == Scope::Mode::everywhere ? 1 : 0); }

// A linear scan that serves both held_ and pending_. Each has at most one entry per trigger,
// because perform releases the old one first and keyDown overwrites it.
template <class V> auto findEntry(V& entries, const Trigger& t) {
    return std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == t; });
}

} // namespace

std::optional<KeyboardLayout> InputEvent::layout() const {
    if (!keyboardType) return std::nullopt;
    return keyboardLayout::fromKeyboardType(*keyboardType);
}

RemapEngine::RemapEngine(const std::vector<Rule>& rules) { setRules(rules); }

// Sorting and indexing work on local copies before the lock is taken, so events wait only for the
// two moves.
void RemapEngine::setRules(const std::vector<Rule>& rules) {
    std::vector<Rule> ordered;
    ordered.reserve(rules.size());
    for (const auto& r : rules)
        if (r.enabled) ordered.push_back(r);
    // The sort has to be stable: rules of the same group keep their list order, which decides
    // between two that both match.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Rule& a, const Rule& b) { return matchGroup(a) < matchGroup(b); });
    std::unordered_map<Trigger, std::vector<std::size_t>> index;
    for (std::size_t i = 0; i < ordered.size(); ++i) index[ordered[i].trigger].push_back(i);
    std::lock_guard guard(lock_);
    // Both members change under one lock because byTrigger_ stores positions in rules_; an old
    // index with new rules would pick wrong rules or run past the end.
    rules_ = std::move(ordered);
    byTrigger_ = std::move(index);
}

void RemapEngine::setOnPanicChange(std::function<void(bool)> handler) {
    std::lock_guard guard(handlerLock_);
    onPanicChange_ = std::move(handler);
}

// The handler is copied so that it runs without handlerLock_. Callers do hold lock_ here, so a
// handler that calls handle or tick would deadlock.
void RemapEngine::announce(bool paused) {
    std::function<void(bool)> handler;
    {
        std::lock_guard guard(handlerLock_);
        handler = onPanicChange_;
    }
    if (handler) handler(paused);
}

// The union of modifiers from held modifier outputs. It is computed afresh each time, so a release
// takes effect for the very next lookup.
Mods RemapEngine::virtualMods() const {
    Mods m;
    for (const auto& [t, h] : held_)
        if (h.kind == Held::Kind::modifiers) m.insert(h.mods);
    return m;
}

// Returns the first candidate that meets every condition. The pointer leads into rules_ and is
// good only until setRules replaces them, so it must not outlive the lock.
const Rule* RemapEngine::match(const InputEvent& event, Mods m) const {
    // Only the four main modifiers take part, so an fn flag that comes with an arrow key does not
    // stop a rule that requires none.
    const Mods main = m & Mods::main;
    auto candidates = byTrigger_.find(event.trigger);
    if (candidates == byTrigger_.end()) return nullptr;
    for (std::size_t i : candidates->second) {
        const Rule& r = rules_[i];
        if (!r.scope.allows(event.bundle)) continue;
        if (r.layer && !activeLayers_.contains(*r.layer)) continue;
        if (!r.layouts.empty()) {
            // A rule limited to layouts fails when the event's layout is unknown, rather than
            // applying by default.
            auto layout = event.layout();
            if (!layout || std::find(r.layouts.begin(), r.layouts.end(), *layout) == r.layouts.end()) continue;
        }
        if (!r.keyboardTypes.empty()) {
            if (!event.keyboardType ||
                std::find(r.keyboardTypes.begin(), r.keyboardTypes.end(), *event.keyboardType) == r.keyboardTypes.end())
                continue;
        }
        // With ⌘ required and ⇧⌘ down, the exact comparison skips the rule, while
        // allowExtraModifiers accepts it.
        if (r.allowExtraModifiers ? !r.requiredMods.isSubset(main) : r.requiredMods != main) continue;
        return &r;
    }
    return nullptr;
}

// Emits the press side of an output and records in held_ what its release must undo. The Mods
// passed in already include the virtual ones.
std::vector<Emit> RemapEngine::perform(const Output& output, const Trigger& trigger, const Rule& rule, Mods m) {
    // Modifiers the rule did not ask for carry over to the output: a rule on ⌘ pressed with ⇧⌘
    // leaves ⇧, so an output of ⌘C is sent as ⇧⌘C.
    Mods extra = m - rule.requiredMods;
    // Function keys, arrows and the navigation keys come with the fn flag set whether fn is
    // down or not; the key put in their place keeps it only while the fn key itself is held.
    if (!fnHeld_) extra.remove(Mods::fn);
    // An output still held for this trigger (its release was lost, or the trigger went down
    // twice) is released before the new one takes its place, so nothing stays down.
    std::vector<Emit> emits = releaseTrigger(trigger);
    // Stays swallowOnly for commands, openings, shell lines, sequences and nothing, which have no
    // release to send.
    Held held;
    switch (output.kind()) {
    case Output::Kind::chord: {
        const Chord& c = output.chordValue();
        // The flags are stored with the key so that repeats and the release carry the same ones as
        // the press, even if the modifiers have changed meanwhile.
        held = {Held::Kind::key, c.key, c.mods | extra, {}, {}};
        emits.push_back(emit::Key{c.key, true, c.mods | extra, false});
        break;
    }
    case Output::Kind::modifiers:
        held = {Held::Kind::modifiers, 0, output.modsValue(), {}, {}};
        emits.push_back(emit::Modifier{output.modsValue(), true});
        break;
    case Output::Kind::layer:
        held = {Held::Kind::layer, 0, {}, {}, output.textValue()};
        // A layer emits nothing; it only changes which rules match from now on.
        activeLayers_.insert(output.textValue());
        break;
    case Output::Kind::media:
        held = {Held::Kind::media, 0, {}, output.mediaValue(), {}};
        emits.push_back(emit::Media{output.mediaValue(), true});
        break;
    case Output::Kind::mouseButton:
        held = {Held::Kind::mouse, output.buttonValue(), {}, {}, {}};
        emits.push_back(emit::Mouse{output.buttonValue(), true});
        break;
    case Output::Kind::command: emits.push_back(emit::Command{output.textValue()}); break;
    case Output::Kind::openApp: emits.push_back(emit::OpenApp{output.textValue()}); break;
    case Output::Kind::openURL: emits.push_back(emit::OpenURL{output.textValue()}); break;
    case Output::Kind::shell: emits.push_back(emit::Shell{output.textValue()}); break;
    case Output::Kind::text:
        held = {Held::Kind::text, 0, {}, {}, output.textValue()};
        emits.push_back(emit::Text{output.textValue()});
        break;
    case Output::Kind::sequence:
        for (const Chord& c : output.chords()) {
            emits.push_back(emit::Key{c.key, true, c.mods | extra, false});
            emits.push_back(emit::Key{c.key, false, c.mods | extra, false});
        }
        break;
    case Output::Kind::nothing: break;
    }
    // Recorded for every kind, even those with nothing to undo: keyDown and keyUp find the entry
    // and swallow the repeats and the release of a press that was swallowed.
    held_.emplace_back(trigger, std::move(held));
    return emits;
}

// Builds the opposite of what perform sent. For a layer the effect is on activeLayers_, so this
// must be called once for each entry taken out of held_.
std::vector<Emit> RemapEngine::release(const Held& held) {
    switch (held.kind) {
    case Held::Kind::key: return {emit::Key{held.code, false, held.mods, false}};
    case Held::Kind::modifiers: return {emit::Modifier{held.mods, false}};
    case Held::Kind::layer: activeLayers_.erase(held.text); return {};
    case Held::Kind::mouse: return {emit::Mouse{held.code, false}};
    case Held::Kind::media: return {emit::Media{held.media, false}};
    case Held::Kind::text:
    case Held::Kind::swallowOnly: return {};
    }
    return {};
}

std::vector<Emit> RemapEngine::releaseTrigger(const Trigger& trigger) {
    auto it = findEntry(held_, trigger);
    if (it == held_.end()) return {};
    // Moved out before the erase, which would destroy the entry.
    Held held = std::move(it->second);
    held_.erase(it);
    return release(held);
}

std::vector<Emit> RemapEngine::releaseAllLocked() {
    std::vector<Emit> emits;
    // Last pressed first, as fingers come off.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
        auto e = release(it->second);
        emits.insert(emits.end(), e.begin(), e.end());
    }
    held_.clear();
    // Keys still waiting are dropped without producing a tap or a hold.
    pending_.clear();
    activeLayers_.clear();
    return emits;
}

Decision RemapEngine::handle(const InputEvent& event) {
    std::lock_guard guard(lock_);
    // The panic chord: Escape with control, option, shift and command. An auto-repeat of the
    // chord does not flip the switch again, so holding the keys leaves it where one press put it.
    if (event.kind == InputEvent::Kind::down && event.trigger == Trigger::key(kEscape) &&
        event.mods.contains(Mods::main)) {
        if (event.isRepeat) return Decision::pass();
        // Flips the switch. Pausing hands back the releases of everything held, while resuming
        // emits nothing; either way the Escape press itself is not swallowed.
        const bool paused = !panicked_.load();
        panicked_.store(paused);
        Decision d;
        if (paused) d.emits = releaseAllLocked();
        announce(paused);
        return d;
    }
    Decision d;
    // While paused the default Decision lets the event through untouched, and neither held_ nor
    // pending_ gains entries.
    if (!panicked_.load()) d = event.kind == InputEvent::Kind::up ? keyUp(event) : keyDown(event);
    // A press of fn that a rule took is not fn held.
    if (event.trigger == Trigger::key(kFnKey)) fnHeld_ = event.kind == InputEvent::Kind::down && !d.swallow;
    return d;
}

Decision RemapEngine::keyDown(const InputEvent& event) {
    // Repeats never start a rule. A waiting key stays silent, a held key or text is sent again,
    // other held outputs swallow the repeat, and an unknown trigger passes with the virtual
    // modifiers added.
    if (event.isRepeat) {
        if (findEntry(pending_, event.trigger) != pending_.end()) return {{}, true, {}};
        auto h = findEntry(held_, event.trigger);
        if (h == held_.end()) return {{}, false, virtualMods()};
        const Held& held = h->second;
        if (held.kind == Held::Kind::key) return {{emit::Key{held.code, true, held.mods, true}}, true, {}};
        if (held.kind == Held::Kind::text) return {{emit::Text{held.text}}, true, {}};
        return {{}, true, {}};
    }

    // Any other input going down decides every waiting key as held.
    std::vector<std::pair<Trigger, Pending>> decided;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->first == event.trigger) {
            ++it;
            continue;
        }
        decided.push_back(std::move(*it));
        it = pending_.erase(it);
    }
    std::vector<Emit> emits;
    for (auto& [t, p] : decided) {
        if (!p.rule.hold) continue;
        // Virtual modifiers are read anew for each key, so a hold performed just before already
        // counts.
        auto e = perform(*p.rule.hold, t, p.rule, p.mods | virtualMods());
        emits.insert(emits.end(), e.begin(), e.end());
    }

    // Taken after the holds above, so the new key sees their effect. With F18 waiting to become
    // Hyper, pressing D first emits the Hyper modifiers, then D is matched with ⌃⌥⇧⌘, and if no
    // rule fits it passes with them added.
    const Mods virt = virtualMods();
    const Rule* rule = match(event, event.mods | virt);
    if (!rule) return {std::move(emits), false, virt};
    if (!rule->hold) {
        auto e = perform(rule->tap, event.trigger, *rule, event.mods | virt);
        emits.insert(emits.end(), e.begin(), e.end());
        return {std::move(emits), true, {}};
    }
    // The rule is copied, since setRules may replace rules_ before the key is decided.
    Pending p{*rule, event.time, event.mods};
    // A second down without an up restarts the wait. As every other waiting key was decided above,
    // pending_ never holds more than this one entry.
    if (auto it = findEntry(pending_, event.trigger); it != pending_.end()) it->second = std::move(p);
    else pending_.emplace_back(event.trigger, std::move(p));
    return {std::move(emits), true, {}};
}

Decision RemapEngine::keyUp(const InputEvent& event) {
    if (auto it = findEntry(pending_, event.trigger); it != pending_.end()) {
        // Released before it became a hold: a tap, however long it took.
        Pending p = std::move(it->second);
        pending_.erase(it);
        auto emits = perform(p.rule.tap, event.trigger, p.rule, p.mods | virtualMods());
        // A tap is press and release in one answer: a chord gives its key down, then its key up,
        // and a layer is switched on and off again.
        auto released = releaseTrigger(event.trigger);
        emits.insert(emits.end(), released.begin(), released.end());
        return {std::move(emits), true, {}};
    }
    // The press was swallowed, so its release is too, even when there is nothing to emit.
    if (findEntry(held_, event.trigger) != held_.end()) return {releaseTrigger(event.trigger), true, {}};
    return {{}, false, virtualMods()};
}

std::vector<Emit> RemapEngine::tick(double now) {
    std::lock_guard guard(lock_);
    std::vector<std::pair<Trigger, Pending>> due;
    for (auto it = pending_.begin(); it != pending_.end();) {
        // The same sum as nextDeadline, so a tick at the announced deadline always fires
        // (now - downAt can fall a rounding step short of holdMs / 1000).
        if (now >= it->second.downAt + static_cast<double>(it->second.rule.holdMs) / 1000.0) {
            due.push_back(std::move(*it));
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<Emit> emits;
    for (auto& [t, p] : due) {
        // keyDown queues only rules that have a hold output; the check protects the dereference
        // below.
        if (!p.rule.hold) continue;
        auto e = perform(*p.rule.hold, t, p.rule, p.mods | virtualMods());
        emits.insert(emits.end(), e.begin(), e.end());
    }
    return emits;
}

std::optional<double> RemapEngine::nextDeadline() const {
    std::lock_guard guard(lock_);
    std::optional<double> earliest;
    for (const auto& [t, p] : pending_) {
        const double at = p.downAt + static_cast<double>(p.rule.holdMs) / 1000.0;
        if (!earliest || at < *earliest) earliest = at;
    }
    return earliest;
}

std::vector<Emit> RemapEngine::setPaused(bool paused) {
    std::lock_guard guard(lock_);
    // Setting the present state again releases nothing and does not call the handler.
    if (paused == panicked_.load()) return {};
    panicked_.store(paused);
    std::vector<Emit> emits;
    if (paused) emits = releaseAllLocked();
    announce(paused);
    return emits;
}

std::vector<Emit> RemapEngine::releaseAll() {
    // The pause switch stays as it is, so remapping goes on with the next press.
    std::lock_guard guard(lock_);
    return releaseAllLocked();
}

std::set<std::string> RemapEngine::layers() const {
    std::lock_guard guard(lock_);
    return activeLayers_;
}

} // namespace inputcore
