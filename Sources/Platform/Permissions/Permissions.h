#pragma once
// Privacy grants of the simulated Mac: which of the user's grants this application holds
// (Accessibility trust, Input Monitoring, camera, microphone, ...), and the system prompt
// that asks the user for one. Engines ask through the interface; tests and the demo desk set
// the answers on the simulated implementation.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::permissions {

enum class Grant {
    accessibility,   // the accessibility trust check: control other apps, post events
    inputMonitoring, // listen to the keyboard and mouse
    microphone,
    camera,
    systemAudioRecording, // capture other apps' sound
    pasteboard,           // read the pasteboard without asking each time
    postEvent,            // post keyboard and mouse events into other apps
};

enum class GrantState {
    notDetermined, // never asked
    denied,
    granted,
    restricted, // held back by policy; asking changes nothing
};

std::string_view name(Grant grant);
std::string_view name(GrantState state);
// The grant of a privacy database's service name ("Accessibility", "ListenEvent", "PostEvent",
// "Camera", "Microphone", "AudioCapture", "Pasteboard"), as the reset tool takes it; with the
// "kTCCService" prefix it is the name the consent preflight takes.
std::optional<Grant> grantForService(std::string_view service);

// Where the simulated Mac keeps its privacy database, relative to the Mac's disk.
inline constexpr std::string_view kPrivacyDatabasePath = "Library/Application Support/com.apple.TCC/grants.txt";
// Where the consent library lives on the Mac's disk (absolute on the Mac).
inline constexpr std::string_view kConsentLibraryPath =
    "/System/Library/PrivateFrameworks/TCC.framework/Versions/A/TCC";

class Permissions {
  public:
    virtual ~Permissions() = default;
    virtual GrantState state(Grant grant) const = 0;
    // Asks the user (a prompt) when the grant was never decided; returns the state afterwards.
    virtual GrantState request(Grant grant) = 0;

    bool isGranted(Grant grant) const { return state(grant) == GrantState::granted; }
    // The accessibility trust check.
    bool isProcessTrusted() const { return isGranted(Grant::accessibility); }

    // ---- The forms the platform's own calls answer in
    // The trust check with its prompt option: with `prompt`, an untrusted process shows the
    // accessibility prompt (once per undecided grant). Returns the trust before any answer.
    virtual bool isProcessTrustedWithOptions(bool prompt);
    // HID listen access: 0 granted, 1 denied, 2 unknown (never decided).
    int listenAccess() const;
    // Capture authorization of the camera or the microphone: 0 not determined, 1 restricted,
    // 2 denied, 3 authorized.
    int captureAuthorization(Grant grant) const;
    // The general pasteboard's access behaviour: 0 default, 1 ask, 2 always allow, 3 always
    // deny; the database may hold other values, which are passed on as they are.
    virtual int pasteboardAccessBehavior() const;
    // The event-posting and event-listening preflight checks.
    bool preflightPostEvent() const { return isGranted(Grant::postEvent); }
    bool preflightListenEvent() const { return isGranted(Grant::inputMonitoring); }
};

// The simulated Mac's privacy database for this application's grants. Every grant starts
// undecided; a prompt answers what setPromptAnswer() said (denied unless told otherwise).
// Made with a file, the database is kept on the simulated Mac's disk: it is read when made and
// written after every change, so grants survive a relaunch. Thread-safe.
//
// The file holds one line per decided grant, "<service> <value>": "granted", "denied" or
// "restricted", and for "Pasteboard" the access behaviour as a number. Lines it cannot read
// are skipped. The consent library reads the same file.
class SimulatedPermissions final : public Permissions {
  public:
    static std::shared_ptr<SimulatedPermissions> make();
    // The database kept on the simulated Mac's disk at `macRoot` (under kPrivacyDatabasePath)
    // for the application `bundleIdentifier`.
    static std::shared_ptr<SimulatedPermissions> open(const std::filesystem::path& macRoot,
                                                      std::string bundleIdentifier);

    GrantState state(Grant grant) const override;
    GrantState request(Grant grant) override;
    int pasteboardAccessBehavior() const override;

    // What the user did in System Settings.
    void set(Grant grant, GrantState state);
    // The user's pasteboard choice for this application (any number the database may hold).
    void setPasteboardAccessBehavior(int behavior);
    // What the reset tool does: forgets the grant of `service` for `bundleIdentifier`; false
    // when the service is unknown or the identifier is not this database's application.
    bool reset(std::string_view service, std::string_view bundleIdentifier);
    // Called (outside the database's lock, on the changing thread) after every change.
    void setObserver(std::function<void()> observer);
    const std::filesystem::path& file() const { return file_; }
    // The simulated Mac's disk the database lives on; empty for a database in memory.
    const std::filesystem::path& macRoot() const { return root_; }
    const std::string& bundleIdentifier() const { return bundle_; }
    // How the user answers the next prompts for `grant`. A database kept on a disk keeps the
    // answers beside it (answersFile()), so they hold for the next run too.
    void setPromptAnswer(Grant grant, GrantState answer);
    GrantState promptAnswer(Grant grant) const;
    // Whether an answer was given (in this run or, for a kept database, an earlier one).
    bool hasPromptAnswer(Grant grant) const;
    std::filesystem::path answersFile() const;
    // How many prompts were shown for `grant`.
    std::size_t promptCount(Grant grant) const;

  private:
    SimulatedPermissions() = default;
    void storeLocked() const;
    mutable std::mutex lock_;
    std::filesystem::path root_;
    std::filesystem::path file_;
    std::string bundle_ = "gg.varn.quendal";
    std::optional<int> pasteboardBehavior_;
    std::function<void()> observer_;
    void notify() const;
    struct NotifyAfter;
    std::map<Grant, GrantState> states_;
    std::map<Grant, GrantState> answers_;
    std::map<Grant, std::size_t> prompts_;
};

// Where a path of the Mac (absolute, "/System/...") lies on this machine: under the disk of the
// process's privacy database when it has one, else the path itself.
std::filesystem::path onMacDisk(std::string_view macPath);
// Puts the consent library at kConsentLibraryPath on the Mac's disk at `macRoot` (replacing an
// older copy); false when the built library is missing or cannot be copied.
bool installConsentLibrary(const std::filesystem::path& macRoot);
// The consent library as built, or empty when this build has none.
std::filesystem::path builtConsentLibrary();

// The process's permission service (a simulated one unless another was installed).
std::shared_ptr<Permissions> permissions();
// Installs `service` for the process; nullptr restores a fresh simulated one. Returns the previous.
std::shared_ptr<Permissions> installPermissions(std::shared_ptr<Permissions> service);

} // namespace platform::permissions
