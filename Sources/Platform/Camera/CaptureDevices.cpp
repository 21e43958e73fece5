/*
 * Stands in for the system's camera service with devices, permission and prompt answers set from
 * outside. The device list keeps the order and descriptions, the map holds the camera that open
 * hands out, and add and remove change both under one lock. The permission is a local field until
 * a privacy database is installed, and from then on reads and requests go to the database.
 */
#include "Platform/Camera/CaptureDevices.h"

#include <algorithm>

namespace platform::camera {

std::vector<CameraDevice> SimulatedCaptureDevices::devices() const {
    std::lock_guard guard(lock_);
    return devices_;
}

CameraAuthorization SimulatedCaptureDevices::authorization() const {
    std::lock_guard guard(lock_);
    // The cast works by position, so the database's numbers have to follow the order of
    // CameraAuthorization, from 0 for notDetermined to 3 for authorized.
    if (privacy_) return static_cast<CameraAuthorization>(privacy_->captureAuthorization(permissions::Grant::camera));
    return authorization_;
}

void SimulatedCaptureDevices::usePrivacyDatabase(std::shared_ptr<permissions::Permissions> database) {
    std::lock_guard guard(lock_);
    privacy_ = std::move(database);
}

void SimulatedCaptureDevices::requestAccess(std::function<void(bool)> answer) {
    bool grant = false;
    std::shared_ptr<permissions::Permissions> db;
    {
        std::lock_guard guard(lock_);
        // The pointer is copied so that the database and the callback run without lock_ held. The
        // mutex is not recursive, so an answer that calls authorization() would otherwise block
        // itself.
        db = privacy_;
        if (!db) {
            ++prompts_;
            grant = promptAnswer_;
            authorization_ = grant ? CameraAuthorization::authorized : CameraAuthorization::denied;
        }
    }
    // The database asks the user only while the grant is undecided and remembers the answer.
    if (db) {
        if (db->state(permissions::Grant::camera) == permissions::GrantState::notDetermined) {
            std::lock_guard guard(lock_);
            ++prompts_;
        }
        grant = db->request(permissions::Grant::camera) == permissions::GrantState::granted;
    }
    // An empty function is skipped, since calling one throws.
    if (answer) answer(grant);
}

std::shared_ptr<Camera> SimulatedCaptureDevices::open(const std::string& uniqueID) {
    std::lock_guard guard(lock_);
    // Counts attempts, so an unknown ID or a device without a camera adds one too.
    ++opens_;
    auto it = cameras_.find(uniqueID);
    return it == cameras_.end() ? nullptr : it->second;
}

void SimulatedCaptureDevices::add(CameraDevice device, std::shared_ptr<Camera> camera) {
    std::lock_guard guard(lock_);
    // Replacing a device drops its old entry and appends the new one, which moves it to the end of
    // the list.
    std::erase_if(devices_, [&](const CameraDevice& d) { return d.uniqueID == device.uniqueID; });
    // The ID is read here before device is moved into the list below.
    cameras_[device.uniqueID] = std::move(camera);
    devices_.push_back(std::move(device));
}

void SimulatedCaptureDevices::remove(const std::string& uniqueID) {
    std::lock_guard guard(lock_);
    std::erase_if(devices_, [&](const CameraDevice& d) { return d.uniqueID == uniqueID; });
    cameras_.erase(uniqueID);
}

void SimulatedCaptureDevices::setAuthorization(CameraAuthorization a) {
    std::lock_guard guard(lock_);
    authorization_ = a;
    if (auto db = std::dynamic_pointer_cast<permissions::SimulatedPermissions>(privacy_)) {
        using permissions::GrantState;
        // Indexed by the enum's value, so the order must match CameraAuthorization: authorized is
        // 3 and picks granted.
        const GrantState states[] = {GrantState::notDetermined, GrantState::restricted, GrantState::denied,
                                     GrantState::granted};
        db->set(permissions::Grant::camera, states[static_cast<int>(a)]);
    }
}

void SimulatedCaptureDevices::setPromptAnswer(bool grant) {
    std::lock_guard guard(lock_);
    promptAnswer_ = grant;
}

int SimulatedCaptureDevices::prompts() const {
    std::lock_guard guard(lock_);
    return prompts_;
}

int SimulatedCaptureDevices::opens() const {
    std::lock_guard guard(lock_);
    return opens_;
}

} // namespace platform::camera
