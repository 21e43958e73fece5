/*
 * Holds the latest permission reading for the setup controller and carries one grant at a time
 * through the assistant. SetupRenewal::renew() shows the order of calls: refreshGrants() first,
 * then currentGrant() to pick the grant that is due, then presentPermission() to start on it. The
 * view reads the accessors while it draws and calls the same presentPermission() from its buttons.
 */
#pragma once
// The setup controller's grants: the last reading of every permission, what each feature needs,
// the grant that is due, and the permission assistant's flow (asking, the places where the user
// gives a grant, the chime check, the restart after Input Monitoring). Main queue only; its
// published fields tell the controller's observers.

#include "Quendal/Onboarding/SetupField.h"
#include "QuendalKit/Feature.h"
#include "QuendalKit/Onboarding/PermissionFlow.h"
#include "QuendalKit/Permission.h"
#include "Runtime/Task.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace onboarding {

class SetupController;

class SetupGrants {
  public:
    explicit SetupGrants(SetupController& owner);

    // Hands out a reference to the live map. A caller that judges several permissions while
    // progress changes should take a copy first, as reconcileRenewedFeatures() does.
    const std::map<quendalkit::Permission, quendalkit::PermissionStatus>& states() const { return states_; }
    std::optional<quendalkit::Permission> attemptedGrant() const { return attemptedGrant_; }
    const std::optional<std::string>& note() const { return note_; }
    bool audioCheckRunning() const { return audioCheckRunning_; }
    bool inputRestartRequested() const { return inputRestartRequested_; }
    std::optional<quendalkit::Permission> waitingForSwitchOff() const { return waitingForSwitchOff_; }
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }

    // ---- what the features need
    std::vector<quendalkit::Permission> grants() const;
    std::vector<quendalkit::Feature> users(quendalkit::Permission permission) const;
    bool isGranted(quendalkit::Permission permission) const;
    // Judges by the reading passed in rather than states_, so one copy can answer for several
    // permissions in a row.
    bool isGranted(quendalkit::Permission permission,
                   const std::map<quendalkit::Permission, quendalkit::PermissionStatus>& states) const;
    // The result is keyed by feature; the audit after an update and the resuming of renewed
    // features both take it as their list of needs.
    std::map<quendalkit::Feature, std::set<quendalkit::Permission>>
    requirements(const std::set<quendalkit::Feature>& features) const;
    std::map<quendalkit::Feature, std::set<quendalkit::Permission>>
    requirements(const std::set<quendalkit::Feature>& features, bool eq, bool mic) const;
    static std::vector<quendalkit::Permission> ordered(const std::set<quendalkit::Permission>& permissions);
    std::set<quendalkit::Feature> enabledFeatures() const;
    std::optional<quendalkit::Permission> currentGrant() const;

    // ---- reading the grants
    void refreshGrants();

    // ---- the permission assistant
    void presentPermission(quendalkit::Permission permission, bool repair, bool track, bool replace);
    void continuePermissionAssistant();
    void pollPermissionAssistant();
    void runAssistantAudioCheck();
    void finishPermissionAssistant();
    void suspendPermissionAssistant(bool returnToApp);
    // Skipping a grant and leaving the renewal both call this, so it can be called when no grant
    // is being asked for.
    void stopGuide();
    bool needsPermissionRestart() const;
    void restartForPermission();
    bool relaunch();
    std::optional<quendalkit::Permission> nextAssistantGrant() const;
    // Callers ask for a repair only when this is true and the grant is also stale.
    bool canReset(quendalkit::Permission permission) const;
    // Cancels the chime check's deadline.
    void cancelWork() { audioCheckTimeout_.cancel(); }

  private:
    void setStates(std::map<quendalkit::Permission, quendalkit::PermissionStatus> states);
    void refreshGrant(quendalkit::Permission permission);
    void afterGrantRead();
    bool clipboardPrivacy() const;
    void openPlace(quendalkit::Permission permission);
    void openSettingsLink(quendalkit::Permission permission);
    void completeFlow(quendalkit::Permission permission);
    // The tasks are static and get the controller weakly, so a suspended task need not keep it
    // alive.
    static runtime::Task<void> requestTask(std::weak_ptr<SetupController> weak, quendalkit::PermissionFlow flow);
    static runtime::Task<void> chimeDeadline(std::weak_ptr<SetupController> weak);

    // A plain reference: the controller must outlive this object.
    SetupController& owner_;
    // A plain map, unlike the SetupField members below, so assigning to it does not tell observers
    // by itself.
    std::map<quendalkit::Permission, quendalkit::PermissionStatus> states_;
    SetupField<std::optional<quendalkit::Permission>> attemptedGrant_;
    SetupField<std::optional<std::string>> note_;
    SetupField<bool> audioCheckRunning_;
    SetupField<bool> inputRestartRequested_;
    SetupField<std::optional<quendalkit::Permission>> waitingForSwitchOff_;
    runtime::TaskHandle audioCheckTimeout_;
    std::vector<std::string> openedURLs_;
};

} // namespace onboarding
