#pragma once
// The system log as the audio engines write to it: subsystem "gg.varn.norvane", category
// "audio". Lines are kept in memory (the last few thousand) and, when QUENDAL_AUDIO_LOG is set,
// echoed to standard error. Any thread may write.

#include <string>
#include <vector>

namespace audiocore {

enum class LogLevel { debug, info, defaultLevel, error };

struct LogLine {
    std::string subsystem;
    std::string category;
    LogLevel level = LogLevel::defaultLevel;
    std::string text;
};

void audioLog(LogLevel level, std::string text);
// Lines written since the process started (or since the last clear), oldest first.
std::vector<LogLine> audioLogLines();
void clearAudioLog();

} // namespace audiocore
