/*
 * Keeps the published settings, applied_, the settings file and the window manager in step. A
 * change to settings reaches settingsChanged() through the subscription; it saves the record
 * unless writeBack_ is off, hands it to the manager and works out the conflicts again. Reloads and
 * recipes take the same path with writeBack_ off, so a record just read or already saved is not
 * written again.
 */
#include "Quendal/Windows/WindowModel.h"

#include "Support/Required.h"

#include <unordered_map>

namespace windows {

using shortcuts::HotKeyCenter;

WindowModel::WindowModel(std::filesystem::path file, std::shared_ptr<windowcore::WindowManager> manager)
    : store_(std::move(file)), manager_(support::requireService(std::move(manager), "WindowModel", "window manager")) {
    // applied_ and settings get the loaded record before the subscription exists, so loading at
    // start does not write the file.
    applied_ = store_.load(WindowSettings());
    settings.set(applied_);
    applyToManager();
    watch_ = settings.subscribe([this](const WindowSettings& now) { settingsChanged(now); });
}

WindowModel::~WindowModel() = default;

void WindowModel::settingsChanged(const WindowSettings& now) {
    if (now == applied_) return;
    applied_ = now;
    // A failed save only raises saveFailed; the new settings still go to the manager.
    if (writeBack_) saveFailed.setIfChanged(!store_.save(now));
    applyToManager();
}

void WindowModel::applyToManager() {
    manager_->apply(applied_);
    recomputeConflicts();
}

// Reads the manager's registrations, so it has to follow apply() or setEnabled(), which can change
// them.
void WindowModel::recomputeConflicts() { conflicts.setIfChanged(shortcutConflicts(applied_, manager_->hotKeys())); }

void WindowModel::reloadAfterBackup() {
    const WindowSettings loaded = store_.load(WindowSettings());
    // settingsChanged() returns early for an equal record, so this branch has to call
    // applyToManager() itself.
    if (loaded == applied_) {
        // Applied as after any change, even when the record is the same.
        settings.setIfChanged(loaded);
        applyToManager();
        return;
    }
    // The subscriber must run before set() returns, while the flag is down; otherwise the record
    // would be saved.
    writeBack_ = false;
    settings.set(loaded);
    writeBack_ = true;
}

void WindowModel::setEngineOn(bool on) {
    manager_->setEnabled(on);
    recomputeConflicts();
}

windowcore::WindowManager::Result WindowModel::perform(WindowAction action) { return manager_->perform(action); }

std::optional<support::Data> WindowModel::captureRecipeData() { return quendalkit::RecipeJSON::encode(settings.get()); }

bool WindowModel::applyRecipeData(const support::Data& part) {
    failedToSave_ = false;
    auto decoded = quendalkit::RecipeJSON::decode<WindowSettings>(part);
    // failedToSave_ is still false here, which tells a part that does not decode from one that
    // could not be written.
    if (!decoded) return false;
    if (*decoded == applied_) {
        settings.setIfChanged(*decoded);
        return true;
    }
    // Saved first, so a part that cannot be written leaves the settings as they were.
    if (!store_.save(*decoded)) {
        saveFailed.setIfChanged(true);
        failedToSave_ = true;
        return false;
    }
    saveFailed.setIfChanged(false);
    writeBack_ = false;
    settings.set(*decoded);
    writeBack_ = true;
    return true;
}

support::Data WindowModel::canonicalRecipeData(const support::Data& part) {
    auto decoded = quendalkit::RecipeJSON::decode<WindowSettings>(part);
    if (!decoded) return part;
    auto bytes = quendalkit::RecipeJSON::encode(*decoded);
    return bytes ? *bytes : part;
}

std::map<WindowAction, ShortcutConflict>
shortcutConflicts(const WindowSettings& settings,
                  const std::map<WindowAction, windowcore::WindowManager::HotKey>& hotKeys) {
    std::map<WindowAction, ShortcutConflict> out;
    if (!settings.shortcutsEnabled) return out;
    std::unordered_map<shortcuts::Shortcut, std::vector<WindowAction>> byShortcut;
    for (auto action : windowcore::allWindowActions)
        if (auto s = settings.shortcut(action)) byShortcut[*s].push_back(action);
    for (const auto& [shortcut, actions] : byShortcut)
        if (actions.size() > 1)
            for (auto a : actions) out[a] = ShortcutConflict::duplicate;
    for (const auto& [action, key] : hotKeys) {
        // Duplicate wins: if two actions share a shortcut, both stay duplicate even when the
        // registration of one is inUse.
        if (out.contains(action)) continue;
        if (key.result.kind == HotKeyCenter::Registration::Kind::inUse) out[action] = ShortcutConflict::inUse;
        else if (key.result.kind == HotKeyCenter::Registration::Kind::failed) out[action] = ShortcutConflict::failed;
    }
    return out;
}

} // namespace windows
