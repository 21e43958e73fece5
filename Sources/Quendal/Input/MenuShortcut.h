#pragma once
// Presses the front application's own menu item for a shortcut, found through the
// accessibility interface: the item whose shortcut is a given character with given modifiers
// (command implied). The bracket characters are first translated into the ones the system
// shows on the current keyboard layout, learnt from the file manager's Go menu (kept 20 s).
// The index path of each item found is kept per application, character and modifiers and
// tried first; a path that no longer leads to a matching item is forgotten. Main queue only.

#include "InputCore/Mods.h"
#include "Platform/Workspace/Workspace.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace platform::accessibility {
class Accessibility;
}

namespace input {

class MenuShortcut {
  public:
    static constexpr const char* fileManagerBundle = "com.apple.finder";
    static constexpr double translationLifetime = 20.0; // seconds

    struct Key {
        std::string bundle;
        std::string ch; // translated, lower case
        std::int64_t mods = 0;
        auto operator<=>(const Key&) const = default;
    };
    struct Translation {
        double at = 0; // seconds since 2001
        std::string back;
        std::string forward;
    };

    MenuShortcut(std::shared_ptr<platform::accessibility::Accessibility> accessibility,
                 std::shared_ptr<platform::workspace::Workspace> workspace);

    // True when a matching item was found (and pressed unless `dryRun`; a disabled one counts
    // as handled and is not pressed). `ch` is one character, UTF-8; `mods` without command.
    bool press(const std::string& ch, inputcore::Mods mods, const std::optional<platform::workspace::RunningApp>& app,
               bool dryRun);

    // The accessibility modifier mask: shift 1, option 2, control 4.
    static std::int64_t axMods(inputcore::Mods mods);

    const std::map<Key, std::vector<std::size_t>>& cache() const { return cache_; }
    const std::optional<Translation>& translation() const { return translation_; }

  private:
    std::string translated(const std::string& ch);

    std::shared_ptr<platform::accessibility::Accessibility> ax_;
    std::shared_ptr<platform::workspace::Workspace> workspace_;
    std::map<Key, std::vector<std::size_t>> cache_;
    std::optional<Translation> translation_;
};

} // namespace input
