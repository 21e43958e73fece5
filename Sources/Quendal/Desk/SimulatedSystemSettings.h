#pragma once
// The simulated Mac's System Settings: a real window titled so that nobody takes it for part of
// the app, opened on the pane an "x-apple.systempreferences:" link names. A privacy pane lists
// this app with its switch for that grant; flipping it writes the privacy database, as the
// user does on a Mac.
//
//     auto settings = desk::SimulatedSystemSettings::make(world.permissions);
//     settings->open("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
//     seams::WindowRequest r = desk::systemSettingsRequest(settings);

#include <memory>
#include <optional>
#include <string>

#include "Platform/Permissions/Permissions.h"
#include "Quendal/Seams/WindowSystem.h"
#include "Runtime/Published.h"
#include "ViewKit/View.h"

namespace desk {

class SimulatedSystemSettings final : public runtime::ObservableObject {
  public:
    static constexpr const char* bundleIdentifier = "com.apple.systempreferences";
    static constexpr const char* scheme = "x-apple.systempreferences:";
    static constexpr viewkit::Size size{660, 480};

    static std::shared_ptr<SimulatedSystemSettings>
    make(std::shared_ptr<platform::permissions::SimulatedPermissions> database);

    // "System Settings (simulated) — not part of Norvane".
    static std::string windowTitle();
    static bool handles(const std::string& url);

    // Turns to the pane `url` names; false for a link of another scheme.
    bool open(const std::string& url);

    // The pane shown: its title and, on a privacy pane, the grant its switch gives.
    std::string paneTitle() const;
    std::optional<platform::permissions::Grant> grant() const { return grant_; }
    std::string pane() const { return pane_; }
    // This app's switch on the pane: on when the grant is given.
    bool switchOn() const;
    void setSwitch(bool on);

  private:
    explicit SimulatedSystemSettings(std::shared_ptr<platform::permissions::SimulatedPermissions> database)
        : database_(std::move(database)) {}
    std::shared_ptr<platform::permissions::SimulatedPermissions> database_;
    std::string pane_;
    std::optional<platform::permissions::Grant> grant_;
};

class SystemSettingsView final : public viewkit::View {
  public:
    explicit SystemSettingsView(std::shared_ptr<SimulatedSystemSettings> settings)
        : settings(this, std::move(settings)) {}
    viewkit::Element body() const override;
    viewkit::Observed<SimulatedSystemSettings> settings;
};

seams::WindowRequest systemSettingsRequest(std::shared_ptr<SimulatedSystemSettings> settings);

} // namespace desk
