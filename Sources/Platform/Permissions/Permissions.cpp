/*
 * Keeps the privacy grants of one application and translates them into the number codes that the
 * different platform calls answer with. The simulated service holds decided grants in a map, but
 * the pasteboard's as a raw behaviour number, since that has more values than a grant state. A
 * request for an undecided grant counts a prompt, takes the prepared answer and stores it as the
 * new state. Changes to grants are made under the lock, written to the database file if there is
 * one, and reported to the observer once the lock is released. The rest manages the process-wide
 * service and puts the consent library on the simulated disk.
 */
#include "Platform/Permissions/Permissions.h"

#include "Support/Files.h"

#include <array>
#include <charconv>
#include <sstream>

namespace platform::permissions {

// These names differ from the service names in the database, which come from kServices:
// inputMonitoring is stored as "ListenEvent".
std::string_view name(Grant grant) {
    switch (grant) {
    case Grant::accessibility: return "accessibility";
    case Grant::inputMonitoring: return "inputMonitoring";
    case Grant::microphone: return "microphone";
    case Grant::camera: return "camera";
    case Grant::systemAudioRecording: return "systemAudioRecording";
    case Grant::pasteboard: return "pasteboard";
    case Grant::postEvent: return "postEvent";
    }
    return "unknown";
}

namespace {
// Ties each grant to its word in the files, for reading and writing alike. A grant without a row
// here would be neither loaded nor stored. The row order is also the line order of the written
// files.
constexpr std::array<std::pair<Grant, std::string_view>, 7> kServices{{
    {Grant::accessibility, "Accessibility"},
    {Grant::inputMonitoring, "ListenEvent"},
    {Grant::postEvent, "PostEvent"},
    {Grant::camera, "Camera"},
    {Grant::microphone, "Microphone"},
    {Grant::systemAudioRecording, "AudioCapture"},
    {Grant::pasteboard, "Pasteboard"},
}};

// The match is exact, so trailing characters make a word unknown. "notDetermined" is not accepted:
// an undecided grant is expressed by having no line.
std::optional<GrantState> stateFromWord(std::string_view word) {
    if (word == "granted") return GrantState::granted;
    if (word == "denied") return GrantState::denied;
    if (word == "restricted") return GrantState::restricted;
    return std::nullopt;
}

// The pasteboard's grant as the pasteboard's access behaviour tells it.
GrantState pasteboardState(std::optional<int> behavior) {
    // Only 2 and 3 count as decided. The ask behaviour, 1, is therefore undecided here, which is
    // what makes request() prompt for it.
    if (!behavior) return GrantState::notDetermined;
    if (*behavior == 2) return GrantState::granted;
    if (*behavior == 3) return GrantState::denied;
    return GrantState::notDetermined;
}
} // namespace

std::optional<Grant> grantForService(std::string_view service) {
    for (const auto& [g, name] : kServices)
        if (name == service) return g;
    return std::nullopt;
}

bool Permissions::isProcessTrustedWithOptions(bool prompt) {
    // Read before the prompt, so a call whose prompt is answered with "granted" still returns
    // false and the next one returns true.
    const bool trusted = isProcessTrusted();
    if (prompt && !trusted) request(Grant::accessibility);
    return trusted;
}

// The codes differ from one platform call to the next: denied is 1 here, 2 in
// captureAuthorization() and 3 in pasteboardAccessBehavior(). The return after the switch covers
// values outside the enumeration.
int Permissions::listenAccess() const {
    switch (state(Grant::inputMonitoring)) {
    case GrantState::granted: return 0;
    case GrantState::denied:
    case GrantState::restricted: return 1;
    case GrantState::notDetermined: return 2;
    }
    return 2;
}

int Permissions::captureAuthorization(Grant grant) const {
    switch (state(grant)) {
    case GrantState::notDetermined: return 0;
    case GrantState::restricted: return 1;
    case GrantState::denied: return 2;
    case GrantState::granted: return 3;
    }
    return 0;
}

// Derives the behaviour from the grant state, so it can yield only 0, 2 or 3. SimulatedPermissions
// overrides it to return the stored number, which may be 1 or another value.
int Permissions::pasteboardAccessBehavior() const {
    switch (state(Grant::pasteboard)) {
    case GrantState::granted: return 2;
    case GrantState::denied:
    case GrantState::restricted: return 3;
    case GrantState::notDetermined: return 0;
    }
    return 0;
}

std::string_view name(GrantState state) {
    switch (state) {
    case GrantState::notDetermined: return "notDetermined";
    case GrantState::denied: return "denied";
    case GrantState::granted: return "granted";
    case GrantState::restricted: return "restricted";
    }
    return "unknown";
}

std::shared_ptr<SimulatedPermissions> SimulatedPermissions::make() {
    return std::shared_ptr<SimulatedPermissions>(new SimulatedPermissions());
}

// Loads the prompt answers first and the grants second; either file may be missing. No lock is
// taken because the object is not shared yet. Where a service has several valid lines, the last
// one wins.
std::shared_ptr<SimulatedPermissions> SimulatedPermissions::open(const std::filesystem::path& macRoot,
                                                                 std::string bundleIdentifier) {
    auto db = make();
    db->root_ = macRoot;
    // Has to be set before answersFile() is called below, which derives its path from file_ and is
    // empty without it.
    db->file_ = macRoot / kPrivacyDatabasePath;
    db->bundle_ = std::move(bundleIdentifier);
    // The user's answers to the prompts, kept beside the database.
    if (auto answers = support::files::read(db->answersFile())) {
        std::istringstream lines(*answers);
        std::string line;
        while (std::getline(lines, line)) {
            const auto space = line.find(' ');
            if (line.empty() || line[0] == '#' || space == std::string::npos) continue;
            const auto grant = grantForService(std::string_view(line).substr(0, space));
            const auto state = stateFromWord(std::string_view(line).substr(space + 1));
            // Only these two are taken as a user's answer; "restricted" is a valid state word but
            // is skipped here.
            if (grant && (state == GrantState::granted || state == GrantState::denied)) db->answers_[*grant] = *state;
        }
    }
    auto bytes = support::files::read(db->file_);
    // A missing database leaves every grant undecided, while the answers read above still apply.
    if (!bytes) return db;
    std::istringstream lines(*bytes);
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first space: in "Accessibility granted" it is at 13, giving the service
        // "Accessibility" and the value "granted".
        const auto space = line.find(' ');
        if (line.empty() || line[0] == '#' || space == std::string::npos) continue;
        const std::string_view service = std::string_view(line).substr(0, space);
        const std::string_view value = std::string_view(line).substr(space + 1);
        const auto grant = grantForService(service);
        if (!grant) continue;
        if (*grant == Grant::pasteboard) {
            int behavior = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), behavior);
            // The whole value must be a number: "2" is taken, while "2x" stops early and the line
            // is ignored.
            if (ec == std::errc() && end == value.data() + value.size()) db->pasteboardBehavior_ = behavior;
        } else if (auto state = stateFromWord(value)) {
            db->states_[*grant] = *state;
        }
    }
    return db;
}

// Calls the observer when it goes out of scope, after the lock taken after it is released.
struct SimulatedPermissions::NotifyAfter {
    // A method declares this object before its lock_guard. Locals are destroyed in reverse order,
    // so the mutex is free when the observer runs and the observer may call state() or set(). It
    // runs on every way out, including returns that changed nothing.
    const SimulatedPermissions* self;
    ~NotifyAfter() { self->notify(); }
};

void SimulatedPermissions::setObserver(std::function<void()> observer) {
    std::lock_guard lock(lock_);
    observer_ = std::move(observer);
}

void SimulatedPermissions::notify() const {
    std::function<void()> observer;
    {
        std::lock_guard lock(lock_);
        // The copy lets the observer be called without the lock and keeps it alive even if
        // setObserver() replaces it meanwhile.
        observer = observer_;
    }
    if (observer) observer();
}

// The caller must hold lock_, which is not taken again here because std::mutex is not recursive.
// Writes the file whole from memory; a database without a file returns at once.
void SimulatedPermissions::storeLocked() const {
    if (file_.empty()) return;
    std::string out = "# privacy database of " + bundle_ + "\n";
    for (const auto& [grant, service] : kServices) {
        if (grant == Grant::pasteboard) {
            // Written as a number, even when it is 0; only a behaviour that was never set or was
            // reset has no line.
            if (pasteboardBehavior_) out += std::string(service) + " " + std::to_string(*pasteboardBehavior_) + "\n";
            continue;
        }
        auto it = states_.find(grant);
        // Leaving the line out is how "undecided" is stored: open() then finds no state, and the
        // consent library's preflight answers 2.
        if (it == states_.end() || it->second == GrantState::notDetermined) continue;
        out += std::string(service) + " " + std::string(name(it->second)) + "\n";
    }
    // The database is the simulated Mac's: a write that fails leaves the grants in memory.
    if (support::files::createDirectories(file_.parent_path()))
        static_cast<void>(support::files::writeAtomic(file_, out));
}

GrantState SimulatedPermissions::state(Grant grant) const {
    std::lock_guard lock(lock_);
    if (grant == Grant::pasteboard) return pasteboardState(pasteboardBehavior_);
    auto it = states_.find(grant);
    return it == states_.end() ? GrantState::notDetermined : it->second;
}

// Returns the stored number unchanged, whereas state() reduces it to granted, denied or undecided.
int SimulatedPermissions::pasteboardAccessBehavior() const {
    std::lock_guard lock(lock_);
    return pasteboardBehavior_.value_or(0);
}

// Prompts only while the grant is undecided; a denied or restricted one comes back unchanged and
// is not counted as a prompt.
GrantState SimulatedPermissions::request(Grant grant) {
    const NotifyAfter after{this}; // runs once the lock below is released
    std::lock_guard lock(lock_);
    const GrantState now = grant == Grant::pasteboard ? pasteboardState(pasteboardBehavior_)
                           : states_.contains(grant)  ? states_.at(grant)
                                                      : GrantState::notDetermined;
    if (now != GrantState::notDetermined) return now;
    ++prompts_[grant];
    auto answer = answers_.find(grant);
    // Without a prepared answer the user is taken to refuse, and that refusal is stored, so the
    // next request does not prompt.
    const GrantState given = answer == answers_.end() ? GrantState::denied : answer->second;
    // The pasteboard keeps its answer as a behaviour: granted becomes 2, undecided 0 and anything
    // else 3. An undecided answer leaves the grant open, so the next request prompts again.
    if (grant == Grant::pasteboard)
        pasteboardBehavior_ = given == GrantState::granted ? 2 : given == GrantState::notDetermined ? 0 : 3;
    else states_[grant] = given;
    storeLocked();
    return given;
}

void SimulatedPermissions::set(Grant grant, GrantState state) {
    const NotifyAfter after{this}; // runs once the lock below is released
    std::lock_guard lock(lock_);
    if (grant == Grant::pasteboard) {
        // Clearing the number removes its line from the file. Restricted is stored as 3, like
        // denied, so state() reports it as denied afterwards.
        if (state == GrantState::notDetermined) pasteboardBehavior_.reset();
        else pasteboardBehavior_ = state == GrantState::granted ? 2 : 3;
    } else if (state == GrantState::notDetermined) {
        states_.erase(grant);
    } else {
        states_[grant] = state;
    }
    storeLocked();
}

void SimulatedPermissions::setPasteboardAccessBehavior(int behavior) {
    const NotifyAfter after{this}; // runs once the lock below is released
    std::lock_guard lock(lock_);
    pasteboardBehavior_ = behavior;
    storeLocked();
}

// Forgets the decision but not the prepared answer or the prompt count, so the next request
// prompts again and gets the same answer as before.
bool SimulatedPermissions::reset(std::string_view service, std::string_view bundleIdentifier) {
    const NotifyAfter after{this}; // runs once the lock below is released
    const auto grant = grantForService(service);
    std::lock_guard lock(lock_);
    if (!grant || bundleIdentifier != bundle_) return false;
    if (*grant == Grant::pasteboard) pasteboardBehavior_.reset();
    else states_.erase(*grant);
    storeLocked();
    return true;
}

std::filesystem::path SimulatedPermissions::answersFile() const {
    return file_.empty() ? std::filesystem::path() : file_.parent_path() / "prompt-answers.txt";
}

// Prepares the reply to a later prompt; the current grant does not change and the observer is not
// called.
void SimulatedPermissions::setPromptAnswer(Grant grant, GrantState answer) {
    std::lock_guard lock(lock_);
    answers_[grant] = answer;
    const auto file = answersFile();
    if (file.empty()) return;
    std::string out = "# how the user answers the privacy prompts\n";
    for (const auto& [g, service] : kServices) {
        auto it = answers_.find(g);
        // Only the two answers that open() accepts are written; others last for this run.
        if (it != answers_.end() && (it->second == GrantState::granted || it->second == GrantState::denied))
            out += std::string(service) + " " + std::string(name(it->second)) + "\n";
    }
    // A write that fails leaves the answers in memory for this run.
    if (support::files::createDirectories(file.parent_path()))
        static_cast<void>(support::files::writeAtomic(file, out));
}

bool SimulatedPermissions::hasPromptAnswer(Grant grant) const {
    std::lock_guard lock(lock_);
    return answers_.contains(grant);
}

GrantState SimulatedPermissions::promptAnswer(Grant grant) const {
    std::lock_guard lock(lock_);
    auto it = answers_.find(grant);
    // The same default as in request(), so this tells what a prompt would yield. hasPromptAnswer()
    // separates a given denial from the default.
    return it == answers_.end() ? GrantState::denied : it->second;
}

std::size_t SimulatedPermissions::promptCount(Grant grant) const {
    std::lock_guard lock(lock_);
    auto it = prompts_.find(grant);
    return it == prompts_.end() ? 0 : it->second;
}

namespace {
std::mutex processLock;
// Returns a reference to the shared slot, so callers must hold processLock while using it. The
// first use creates a database kept in memory.
std::shared_ptr<Permissions>& processService() {
    static std::shared_ptr<Permissions> service = SimulatedPermissions::make();
    return service;
}
} // namespace

std::filesystem::path onMacDisk(std::string_view macPath) {
    auto db = std::dynamic_pointer_cast<SimulatedPermissions>(permissions());
    if (!db || db->macRoot().empty()) return std::filesystem::path(macPath);
    // The leading slashes must go, because joining a path with an absolute one discards the left
    // side. "/System/Library" becomes "System/Library" under the disk's root.
    std::string_view relative = macPath;
    while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
    return db->macRoot() / relative;
}

std::filesystem::path builtConsentLibrary() {
#ifdef QUENDAL_CONSENT_LIBRARY
    return QUENDAL_CONSENT_LIBRARY;
#else
    return {};
#endif
}

bool installConsentLibrary(const std::filesystem::path& macRoot) {
    const auto built = builtConsentLibrary();
    if (built.empty()) return false;
    // Cuts the leading slash for the same reason as in onMacDisk(); otherwise the target would lie
    // outside macRoot.
    const auto target = macRoot / std::string_view(kConsentLibraryPath).substr(1);
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    // The error code is tested, not the return value, which is also false when the directories
    // already exist.
    if (ec) return false;
    // A copy beside it, then a rename: a process that has the old copy loaded keeps its mapping.
    auto staged = target;
    // Appends to the file name without a separator, so the copy lands in the same directory and
    // the rename stays within one file system.
    staged += ".new";
    // Overwriting allows for a staged copy left behind by an earlier run that stopped before the
    // rename.
    std::filesystem::copy_file(built, staged, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) std::filesystem::rename(staged, target, ec);
    return !ec;
}

std::shared_ptr<Permissions> permissions() {
    std::lock_guard lock(processLock);
    return processService();
}

// Callers that fetched the old service keep using it through their own pointer; only later calls
// of permissions() see the new one.
std::shared_ptr<Permissions> installPermissions(std::shared_ptr<Permissions> service) {
    std::lock_guard lock(processLock);
    auto previous = processService();
    processService() = service ? std::move(service) : SimulatedPermissions::make();
    return previous;
}

} // namespace platform::permissions
