/*
 * Keeps recent log lines in one process-wide queue under a mutex, optionally echoing them to
 * standard error.
 */
#include "AudioCore/AudioLog.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace audiocore {

namespace {
constexpr std::size_t kKept = 4096;
std::mutex logLock;
// Built on first use, so logging works even during static initialisation. Callers hold logLock.
std::deque<LogLine>& lines() {
    static std::deque<LogLine> kept;
    return kept;
}
} // namespace

void audioLog(LogLevel level, std::string text) {
    static const bool echo = std::getenv("QUENDAL_AUDIO_LOG") != nullptr;
    if (echo) std::fprintf(stderr, "[gg.varn.norvane:audio] %s\n", text.c_str());
    std::lock_guard g(logLock);
    auto& l = lines();
    l.push_back({"gg.varn.norvane", "audio", level, std::move(text)});
    if (l.size() > kKept) l.pop_front();
}

std::vector<LogLine> audioLogLines() {
    std::lock_guard g(logLock);
    return {lines().begin(), lines().end()};
}

void clearAudioLog() {
    std::lock_guard g(logLock);
    lines().clear();
}

} // namespace audiocore
