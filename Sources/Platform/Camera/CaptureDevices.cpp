#include "Platform/Camera/CaptureDevices.h"

#include <algorithm>

namespace platform::camera {

std::vector<CameraDevice> SimulatedCaptureDevices::devices() const {
    std::lock_guard guard(lock_);
    return devices_;
}

CameraAuthorization SimulatedCaptureDevices::authorization() const {
    std::lock_guard guard(lock_);
    return authorization_;
}

void SimulatedCaptureDevices::requestAccess(std::function<void(bool)> answer) {
    bool grant = false;
    {
        std::lock_guard guard(lock_);
        ++prompts_;
        grant = promptAnswer_;
        authorization_ = grant ? CameraAuthorization::authorized : CameraAuthorization::denied;
    }
    if (answer) answer(grant);
}

std::shared_ptr<Camera> SimulatedCaptureDevices::open(const std::string& uniqueID) {
    std::lock_guard guard(lock_);
    ++opens_;
    auto it = cameras_.find(uniqueID);
    return it == cameras_.end() ? nullptr : it->second;
}

void SimulatedCaptureDevices::add(CameraDevice device, std::shared_ptr<Camera> camera) {
    std::lock_guard guard(lock_);
    std::erase_if(devices_, [&](const CameraDevice& d) { return d.uniqueID == device.uniqueID; });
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
