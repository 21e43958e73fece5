#pragma once
// The window feature's model: owns the window settings (windows.json) and the window manager.
// Assigning `settings` a record different from the current one saves windows.json, applies it
// to the manager and recomputes the shortcut conflicts; an equal record does nothing. The
// model is also the "windows" recipe surface. Main queue only.
//
//     auto manager = std::make_shared<windowcore::WindowManager>(
//         windowcore::WindowManager::Services{mac.workspace, mac.windowServer, mac.windowServer, &mac.hotKeys});
//     WindowModel windows(dataDir / "windows.json", manager);
//     auto s = windows.settings.get();
//     s.gap = 8;
//     windows.settings.set(s);          // saved and applied

#include "QuendalKit/JSONStore.h"
#include "QuendalKit/Recipes/RecipeSurface.h"
#include "Runtime/Published.h"
#include "WindowCore/WindowManager.h"
#include "WindowCore/WindowSettings.h"

#include <filesystem>
#include <map>
#include <memory>

namespace windows {

using windowcore::WindowAction;
using windowcore::WindowSettings;

// Why an action's shortcut does not work.
enum class ShortcutConflict {
    duplicate, // another action has the same shortcut
    inUse,     // another application (or another part of this one) holds it
    failed,    // the system refused to register it
};

class WindowModel final : public runtime::ObservableObject, public quendalkit::RecipeSurface {
  public:
    // Loads `file` (defaults when it is missing; an unreadable file is set aside) and applies it
    // to `manager` (required: the shell makes it over its simulated Mac).
    WindowModel(std::filesystem::path file, std::shared_ptr<windowcore::WindowManager> manager);
    ~WindowModel() override;

    runtime::Published<WindowSettings> settings{this, WindowSettings()};
    runtime::Published<std::map<WindowAction, ShortcutConflict>> conflicts{this, {}};
    // Set when the last save of windows.json failed; cleared by the next successful one.
    runtime::Published<bool> saveFailed{this, false};

    // Re-reads windows.json (defaults when missing) without writing it back, then applies it.
    void reloadAfterBackup();

    // The feature switch from the shell: the hot keys are registered only while it is on.
    void setEngineOn(bool on);
    // Performs an action on the front window.
    windowcore::WindowManager::Result perform(WindowAction action);
    windowcore::WindowManager& manager() { return *manager_; }
    const std::filesystem::path& file() const { return store_.url(); }

    // ---- RecipeSurface
    std::string recipeKey() const override { return "windows"; }
    std::string recipeTitle() const override { return "Windows"; }
    std::optional<support::Data> captureRecipeData() override;
    bool applyRecipeData(const support::Data& part) override;
    bool failedToSave() const override { return failedToSave_; }
    support::Data canonicalRecipeData(const support::Data& part) override;

  private:
    void settingsChanged(const WindowSettings& now);
    void applyToManager();
    void recomputeConflicts();

    quendalkit::JSONStore<WindowSettings> store_;
    std::shared_ptr<windowcore::WindowManager> manager_;
    WindowSettings applied_;    // what the file and the manager hold
    bool writeBack_ = true;     // false while a backup is reloaded or a recipe part was saved already
    bool failedToSave_ = false; // the last recipe part could not be written
    runtime::Subscription watch_;
};

// Which actions' shortcuts cannot work as the settings and the registrations stand.
std::map<WindowAction, ShortcutConflict>
shortcutConflicts(const WindowSettings& settings,
                  const std::map<WindowAction, windowcore::WindowManager::HotKey>& hotKeys);

} // namespace windows
