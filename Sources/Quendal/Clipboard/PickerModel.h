#pragma once
// The picker's state and keys: the search text, the filter, the listed clips (at most 300, in
// the store's order) and the selection, with the key table of the floating picker. Listing
// runs on the store's queue; a listing that a newer one overtook is dropped, so what is shown
// always answers the latest search. Return and Command-digits pressed while a newer listing is
// on its way wait for it and then act on it, so they never choose from a list the search has
// already left behind; Escape, or the picker's window closing, drops such a waiting choice.
// Main queue only.

#include "ClipboardCore/ClipItem.h"
#include "Runtime/Published.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace clipboardapp {

class ClipboardController;

class PickerModel : public runtime::ObservableObject, public std::enable_shared_from_this<PickerModel> {
  public:
    static constexpr std::int64_t listLimit = 300;

    // A key-down as the picker reads it: the virtual key code, the characters the key gives
    // without modifiers other than Shift, and whether Command and Shift are held.
    struct Key {
        std::uint16_t keyCode = 0;
        std::string charactersIgnoringModifiers;
        bool command = false;
        bool shift = false;
    };
    enum KeyCode : std::uint16_t {
        returnKey = 36,
        tab = 48,
        deleteKey = 51,
        escape = 53,
        keypadEnter = 76,
        downArrow = 125,
        upArrow = 126,
    };

    static std::shared_ptr<PickerModel> make(std::shared_ptr<ClipboardController> controller);

    const std::string& query() const { return query_.get(); }
    void setQuery(std::string text);
    clipboardcore::ClipListFilter filter() const { return filter_.get(); }
    void setFilter(clipboardcore::ClipListFilter f);
    const std::vector<clipboardcore::ClipItem>& items() const { return items_.get(); }
    std::optional<std::int64_t> selected() const { return selected_.get(); }
    void select(std::optional<std::int64_t> id) { selected_.setIfChanged(id); }
    std::optional<clipboardcore::ClipItem> selectedItem() const;

    // Lists again; `then` runs on the main queue once the new list is published.
    void reload(std::function<void()> then = {});
    // Whether a listing has been published since the model was made (before that an empty
    // `items` means "not listed yet", not "nothing copied").
    bool hasListed() const { return listed_.get(); }
    // Whether a listing newer than the one shown is on its way.
    bool listingOutstanding() const { return generation_ != landed_; }
    // Runs `fn` once: when the first listing is published, or after `bound` seconds when it
    // takes longer (the store's queue busy with a long capture).
    void whenFirstListed(double bound, std::function<void()> fn);
    static constexpr double firstListingBound = 0.25;
    void move(int delta);
    void cycleFilter(int step);
    // A double click on a row: chosen without asking for plain text.
    void chooseFromClick(const clipboardcore::ClipItem& item) { choose(item, false); }
    // Where image clips keep their files.
    std::filesystem::path imagesDir() const;

    // The key table; true when the key was consumed (it then does not reach the search field).
    bool handle(const Key& key);

    // Escape closes the picker's window; set by whoever shows the picker.
    std::function<void()> closeWindow;
    // Whether the picker's window is the key window; its keys are handled only then (none: always).
    std::function<bool()> isKeyWindow;
    // Listings started and finished, for tests and benchmarks.
    std::uint64_t listingsPublished() const { return published_; }

  private:
    explicit PickerModel(std::shared_ptr<ClipboardController> controller);
    void choose(const clipboardcore::ClipItem& item, bool plain);
    // Return, keypad Enter and Command-digits against the list as it stands.
    bool handleChoice(const Key& key);

    std::shared_ptr<ClipboardController> controller_;
    runtime::Published<std::string> query_{this, ""};
    runtime::Published<clipboardcore::ClipListFilter> filter_{this, clipboardcore::ClipListFilter::all};
    runtime::Published<std::vector<clipboardcore::ClipItem>> items_{this, {}};
    runtime::Published<std::optional<std::int64_t>> selected_{this, std::nullopt};
    runtime::Published<bool> listed_{this, false};
    std::uint64_t generation_ = 0;
    std::uint64_t landed_ = 0;      // the generation of the listing shown
    std::optional<Key> heldChoice_; // a choice key waiting for the outstanding listing
    std::vector<std::function<void()>> onFirstListing_;
    std::uint64_t published_ = 0;
};

} // namespace clipboardapp
