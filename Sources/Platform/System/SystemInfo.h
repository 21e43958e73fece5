#pragma once
// The running system as the simulated Mac describes it: the OS version and build, the
// machine's model identifier and name, whether it is an Apple-silicon Mac, and the locale.

#include <compare>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::system {

struct OSVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;

    // "15.4" or "15.4.1" (the patch only when it is not 0).
    std::string string() const;
    // Reads "15", "15.4" or "15.4.1"; absent for anything else.
    static std::optional<OSVersion> parse(std::string_view text);

    auto operator<=>(const OSVersion&) const = default;
};

struct SystemDescription {
    OSVersion osVersion;
    std::string osBuild;     // "24F74"
    std::string model;       // the hardware model identifier, "Mac15,6"
    std::string machineName; // "MacBook Pro"
    std::string processor;   // "Apple M3 Pro"
    bool appleSilicon = true;
    std::string locale; // "en_US"

    bool operator==(const SystemDescription&) const = default;
};

class SystemInfo {
  public:
    virtual ~SystemInfo() = default;
    virtual SystemDescription describe() const = 0;

    OSVersion osVersion() const { return describe().osVersion; }
    // True when the running system is at least major.minor.
    bool isAtLeast(int major, int minor, int patch = 0) const { return osVersion() >= OSVersion{major, minor, patch}; }
    // "Version 15.5 (Build 24F74)".
    std::string osVersionString() const;
    std::string model() const { return describe().model; }
    bool isAppleSilicon() const { return describe().appleSilicon; }
};

class SimulatedSystem final : public SystemInfo {
  public:
    explicit SimulatedSystem(SystemDescription description);
    // The demo desk's Mac: a 14-inch Apple-silicon MacBook Pro on macOS 15.5.
    static std::shared_ptr<SimulatedSystem> demo();
    static SystemDescription demoDescription();
    // The demo Mac on another system version.
    static std::shared_ptr<SimulatedSystem> onVersion(OSVersion version);

    SystemDescription describe() const override;
    void set(SystemDescription description);
    void setOSVersion(OSVersion version);

  private:
    mutable std::mutex lock_;
    SystemDescription description_;
};

// The process's system description (the demo Mac's unless one was installed).
std::shared_ptr<SystemInfo> systemInfo();
// Installs `info` for the process; nullptr restores the demo one. Returns the previous.
std::shared_ptr<SystemInfo> installSystemInfo(std::shared_ptr<SystemInfo> info);

} // namespace platform::system
