#pragma once
// The cameras the system offers for capture: the list of video devices (with the kind of each),
// the camera authorization and its prompt, and opening one device for capture.

#include "Platform/Camera/Camera.h"
#include "Platform/Permissions/Permissions.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::camera {

enum class CameraAuthorization { notDetermined, restricted, denied, authorized };
enum class CameraKind { continuity, external, builtInWideAngle };

struct CameraDevice {
    std::string uniqueID;
    std::string localizedName;
    CameraKind kind = CameraKind::external;
    bool operator==(const CameraDevice&) const = default;
};

class CaptureDevices {
  public:
    virtual ~CaptureDevices() = default;
    // Every video device of the listed kinds, in the system's order.
    virtual std::vector<CameraDevice> devices() const = 0;
    virtual CameraAuthorization authorization() const = 0;
    // Asks the user; `answer` is called once, on any thread, with whether access was granted.
    virtual void requestAccess(std::function<void(bool)> answer) = 0;
    // The device for capture, or nothing when it is gone or cannot be opened.
    virtual std::shared_ptr<Camera> open(const std::string& uniqueID) = 0;
};

// Cameras set from outside, for the demo desk and tests.
class SimulatedCaptureDevices final : public CaptureDevices {
  public:
    SimulatedCaptureDevices() = default;

    std::vector<CameraDevice> devices() const override;
    CameraAuthorization authorization() const override;
    void requestAccess(std::function<void(bool)> answer) override;
    std::shared_ptr<Camera> open(const std::string& uniqueID) override;

    // Adds (or replaces) a device; `camera` none makes opening it fail.
    void add(CameraDevice device, std::shared_ptr<Camera> camera);
    void remove(const std::string& uniqueID);
    // With a privacy database the authorization and the prompt are the database's camera
    // grant, and setAuthorization() writes it there.
    void usePrivacyDatabase(std::shared_ptr<permissions::Permissions> database);
    void setAuthorization(CameraAuthorization a);
    // What the user answers at the prompt (the answer also becomes the authorization).
    void setPromptAnswer(bool grant);
    int prompts() const;
    int opens() const;

  private:
    mutable std::mutex lock_;
    std::vector<CameraDevice> devices_;
    std::map<std::string, std::shared_ptr<Camera>> cameras_;
    CameraAuthorization authorization_ = CameraAuthorization::authorized;
    std::shared_ptr<permissions::Permissions> privacy_;
    bool promptAnswer_ = true;
    int prompts_ = 0;
    int opens_ = 0;
};

} // namespace platform::camera
