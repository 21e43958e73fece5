/*
 * Holds what the picker shows and turns key presses into actions on it. A change of search text or
 * filter goes through `reload`, which numbers the request, lists on the store's queue and
 * publishes the result only if no newer request has been made since. The selection is an id, not a
 * position, so it can outlive a listing in which clips move. Keys enter through `handle`; choices
 * go on to the controller, and removal and pinning are posted to the store before the list is
 * fetched again.
 */
#include "Quendal/Clipboard/PickerModel.h"

#include "Quendal/Clipboard/ClipboardController.h"

#include "Runtime/Runtime.h"

#include <algorithm>
#include <utility>

namespace clipboardapp {

using clipboardcore::ClipItem;
using clipboardcore::ClipListFilter;
using clipboardcore::ClipStore;

// The constructor is private, so the pointer is built with `new` here. A shared owner is needed:
// `reload` reaches the model through `weak_from_this()`, which stays empty without one, and every
// listing would then be dropped.
std::shared_ptr<PickerModel> PickerModel::make(std::shared_ptr<ClipboardController> controller) {
    return std::shared_ptr<PickerModel>(new PickerModel(std::move(controller)));
}

PickerModel::PickerModel(std::shared_ptr<ClipboardController> controller) : controller_(std::move(controller)) {}

void PickerModel::setQuery(std::string text) {
    // Writing back the same text starts no listing, so it neither renumbers the requests nor makes
    // choice keys wait.
    if (text == query()) return;
    query_.set(std::move(text));
    reload();
}

void PickerModel::setFilter(ClipListFilter f) {
    if (f == filter()) return;
    filter_.set(f);
    reload();
}

std::optional<ClipItem> PickerModel::selectedItem() const {
    if (!selected()) return std::nullopt;
    for (const auto& item : items())
        if (item.id == *selected()) return item;
    return std::nullopt;
}

void PickerModel::reload(std::function<void()> then) {
    // Each call takes the next number. If calls 4 and 5 are both under way, result 4 finds
    // `generation_` at 5 and is dropped, along with its `then`, so callers must not count on
    // `then` running.
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<PickerModel> weak = weak_from_this();
    // The filter and the query are copied now, on the main queue, because the first function runs
    // on the store's queue, where the model's fields must not be read.
    controller_->onStore<std::vector<ClipItem>>(
        [filter = filter(), query = query()](ClipStore& s) { return s.list(filter, query, listLimit); },
        [weak, generation, then = std::move(then)](std::vector<ClipItem> listed) {
            auto self = weak.lock();
            if (!self || generation != self->generation_) return; // a newer listing is on its way
            // This is worked out before `listed` is moved from. A selected clip that is still
            // listed stays selected; otherwise the first clip is taken, or none when the list is
            // empty.
            bool keep = self->selected() && std::any_of(listed.begin(), listed.end(),
                                                        [&](const ClipItem& i) { return i.id == *self->selected(); });
            self->items_.set(std::move(listed));
            if (!keep) {
                const auto& items = self->items();
                self->selected_.setIfChanged(items.empty() ? std::nullopt : std::optional(items.front().id));
            }
            // Marked as landed before any callback runs, so code called below sees the new list as
            // current.
            self->landed_ = generation;
            ++self->published_;
            self->listed_.setIfChanged(true);
            // Runs after the default selection is set, so a caller can override it, as the delete
            // key does.
            if (then) then();
            // The callbacks are taken out of the member first, so one that registers another does
            // not alter the vector being walked.
            auto waiting = std::exchange(self->onFirstListing_, {});
            for (auto& fn : waiting) fn();
            // A choice made while this listing was on its way acts on it now, unless the
            // picker has closed meanwhile (a click into another app): nothing is pasted then.
            if (auto held = std::exchange(self->heldChoice_, std::nullopt))
                if (!self->isKeyWindow || self->isKeyWindow()) self->handleChoice(*held);
        });
}

void PickerModel::whenFirstListed(double bound, std::function<void()> fn) {
    if (hasListed()) {
        fn();
        return;
    }
    // The listing and the timer each hold a copy of `run`, but both share this one function.
    // Whichever comes first empties it and the other finds nothing to call. The timer does not
    // hold the model, so `fn` must itself cope with the picker being gone.
    auto once = std::make_shared<std::function<void()>>(std::move(fn));
    auto run = [once] {
        if (auto f = std::exchange(*once, {})) f();
    };
    onFirstListing_.push_back(run);
    runtime::mainQueue().postAfter(runtime::seconds(bound), run);
}

void PickerModel::move(int delta) {
    const auto& list = items();
    if (list.empty()) return;
    std::ptrdiff_t i = 0;
    if (selected()) {
        auto it = std::find_if(list.begin(), list.end(), [&](const ClipItem& c) { return c.id == *selected(); });
        if (it != list.end()) i = it - list.begin();
    }
    // Stops at the ends instead of wrapping: in a list of 5, moving +1 from place 4 gives 5,
    // clamped back to 4. Without a listed selection the count starts from place 0.
    std::ptrdiff_t next = std::clamp<std::ptrdiff_t>(i + delta, 0, static_cast<std::ptrdiff_t>(list.size()) - 1);
    selected_.setIfChanged(list[static_cast<std::size_t>(next)].id);
}

void PickerModel::cycleFilter(int step) {
    const auto& all = clipboardcore::allClipListFilters;
    const int n = static_cast<int>(all.size());
    auto it = std::find(all.begin(), all.end(), filter());
    int p = it == all.end() ? 0 : static_cast<int>(it - all.begin());
    // `%` keeps the sign of a negative number in C++, hence the added `n`: with 4 filters,
    // stepping -1 from place 0 gives -1, then 3, the last one.
    setFilter(all[static_cast<std::size_t>(((p + step) % n + n) % n)]);
}

void PickerModel::choose(const ClipItem& item, bool plain) { controller_->choose(item, plain); }

std::filesystem::path PickerModel::imagesDir() const {
    const auto& store = controller_->store();
    return store ? store->imagesDir() : std::filesystem::path();
}

namespace {

// "1" ... "9" → 1 ... 9; anything else → none.
std::optional<std::size_t> digit(const std::string& s) {
    if (s.size() != 1 || s[0] < '1' || s[0] > '9') return std::nullopt;
    return static_cast<std::size_t>(s[0] - '0');
}

} // namespace

bool PickerModel::handleChoice(const Key& key) {
    if (key.keyCode == returnKey || key.keyCode == keypadEnter) {
        // Return is consumed even when nothing is selected, so it never reaches the search field.
        if (auto item = selectedItem()) choose(*item, key.shift);
        return true;
    }
    // Digits count from 1: Command-3 picks `items()[2]`. With only two clips listed it is not
    // consumed and `handle` returns false.
    if (auto n = digit(key.charactersIgnoringModifiers); key.command && n && items().size() >= *n) {
        choose(items()[*n - 1], key.shift);
        return true;
    }
    return false;
}

bool PickerModel::handle(const Key& key) {
    const bool isChoice = key.keyCode == returnKey || key.keyCode == keypadEnter ||
                          (key.command && digit(key.charactersIgnoringModifiers));
    if (isChoice && listingOutstanding()) {
        // The list shown answers an older search: hold the key until the new list lands. A
        // later choice key replaces an earlier one still held.
        heldChoice_ = key;
        return true;
    }
    switch (key.keyCode) {
    case returnKey:
    case keypadEnter: return handleChoice(key);
    case tab: cycleFilter(key.shift ? -1 : +1); return true;
    case deleteKey: {
        if (!key.command) return false;
        auto item = selectedItem();
        if (!item) return true;
        const auto& list = items();
        // The place is noted before the removal so that a neighbour can be selected afterwards.
        // Deleting place 2 of 5 selects the clip that moves up into place 2; deleting place 4
        // leaves four clips and selects place 3.
        std::size_t position = static_cast<std::size_t>(
            std::find_if(list.begin(), list.end(), [&](const ClipItem& c) { return c.id == item->id; }) - list.begin());
        if (position >= list.size()) position = 0;
        const std::int64_t id = item->id;
        controller_->onStore<bool>(
            [id](ClipStore& s) {
                s.remove(id);
                return true;
            },
            [](bool) {});
        // The store's queue counts after the removal, so the pages' count follows the store.
        controller_->recount();
        std::weak_ptr<PickerModel> weak = weak_from_this();
        reload([weak, position] {
            auto self = weak.lock();
            if (!self || self->items().empty()) return;
            const auto& now = self->items();
            self->selected_.setIfChanged(now[std::min(position, now.size() - 1)].id);
        });
        return true;
    }
    case escape:
        // Escape takes back a choice still waiting for its listing.
        heldChoice_.reset();
        if (closeWindow) closeWindow();
        return true;
    case downArrow: move(+1); return true;
    case upArrow: move(-1); return true;
    default: break;
    }
    if (!key.command) return false;
    if (key.charactersIgnoringModifiers == "p") {
        auto item = selectedItem();
        if (!item) return false;
        const std::int64_t id = item->id;
        // The new state is the opposite of the one in the listed copy, and the reload brings back
        // the stored one.
        const bool pinned = !item->pinned;
        controller_->onStore<bool>(
            [id, pinned](ClipStore& s) {
                s.setPinned(id, pinned);
                return true;
            },
            [](bool) {});
        reload();
        return true;
    }
    return handleChoice(key);
}

} // namespace clipboardapp
