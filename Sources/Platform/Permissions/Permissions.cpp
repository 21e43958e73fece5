#include "Platform/Permissions/Permissions.h"

namespace platform::permissions {

std::string_view name(Grant grant) {
    switch (grant) {
    case Grant::accessibility: return "accessibility";
    case Grant::inputMonitoring: return "inputMonitoring";
    case Grant::microphone: return "microphone";
    case Grant::camera: return "camera";
    case Grant::systemAudioRecording: return "systemAudioRecording";
    case Grant::pasteboard: return "pasteboard";
    }
    return "unknown";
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

GrantState SimulatedPermissions::state(Grant grant) const {
    std::lock_guard lock(lock_);
    auto it = states_.find(grant);
    return it == states_.end() ? GrantState::notDetermined : it->second;
}

GrantState SimulatedPermissions::request(Grant grant) {
    std::lock_guard lock(lock_);
    GrantState& current = states_.try_emplace(grant, GrantState::notDetermined).first->second;
    if (current != GrantState::notDetermined) return current;
    ++prompts_[grant];
    auto answer = answers_.find(grant);
    current = answer == answers_.end() ? GrantState::denied : answer->second;
    return current;
}

void SimulatedPermissions::set(Grant grant, GrantState state) {
    std::lock_guard lock(lock_);
    states_[grant] = state;
}

void SimulatedPermissions::setPromptAnswer(Grant grant, GrantState answer) {
    std::lock_guard lock(lock_);
    answers_[grant] = answer;
}

std::size_t SimulatedPermissions::promptCount(Grant grant) const {
    std::lock_guard lock(lock_);
    auto it = prompts_.find(grant);
    return it == prompts_.end() ? 0 : it->second;
}

namespace {
std::mutex processLock;
std::shared_ptr<Permissions>& processService() {
    static std::shared_ptr<Permissions> service = SimulatedPermissions::make();
    return service;
}
} // namespace

std::shared_ptr<Permissions> permissions() {
    std::lock_guard lock(processLock);
    return processService();
}

std::shared_ptr<Permissions> installPermissions(std::shared_ptr<Permissions> service) {
    std::lock_guard lock(processLock);
    auto previous = processService();
    processService() = service ? std::move(service) : SimulatedPermissions::make();
    return previous;
}

} // namespace platform::permissions
