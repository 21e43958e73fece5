#pragma once
// Process taps and private aggregate devices: what a client asks the audio server for when it
// wants to hear other processes' output. A tap names the processes it covers (or the ones it
// leaves out), where it listens (one output device's stream, or every output mixed down to
// stereo) and what the tapped processes sound like at their device meanwhile.

#include "Platform/Audio/AudioTypes.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::audio {

class Signal;

enum class TapMuteBehavior {
    unmuted,         // the processes stay audible at their device
    muted,           // the processes are silent at their device while the tap exists
    mutedWhenTapped, // silent only while some running aggregate device reads the tap
};

struct TapDescription {
    std::string name;
    std::string uuid; // the description's own identity, upper-case UUID text
    bool isPrivate = false;
    TapMuteBehavior muteBehavior = TapMuteBehavior::unmuted;
    std::vector<ObjectID> processes; // process objects
    bool exclusive = false;          // true: every process except `processes`
    // Scoped to one output device's stream (its format) when set; else a stereo mixdown of every
    // output, as interleaved 32-bit floats.
    std::optional<std::string> deviceUID;
    std::uint32_t stream = 0;

    // The listed processes on a stream of a device.
    static TapDescription scoped(std::vector<ObjectID> processes, std::string deviceUID, std::uint32_t stream = 0);
    // Everything on a stream of a device except the listed processes.
    static TapDescription scopedExcluding(std::vector<ObjectID> processes, std::string deviceUID,
                                          std::uint32_t stream = 0);
    // Stereo mixdown of the listed processes, whichever device they play on.
    static TapDescription stereoMixdown(std::vector<ObjectID> processes);
    // Stereo mixdown of every process except the listed ones.
    static TapDescription stereoGlobalExcluding(std::vector<ObjectID> processes);
};

// Keys of an aggregate device description (a JSON object standing for the dictionary).
namespace aggregateKey {
inline constexpr const char* name = "name";
inline constexpr const char* uid = "uid";
inline constexpr const char* isPrivate = "private";
inline constexpr const char* mainSubDevice = "master";
inline constexpr const char* subDeviceList = "subdevices";
inline constexpr const char* tapList = "taps";
inline constexpr const char* tapAutoStart = "tapautostart";
// inside entries of the sub-device and tap lists
inline constexpr const char* subUID = "uid";
inline constexpr const char* drift = "drift";
} // namespace aggregateKey

// One process of the simulated machine that may play sound.
struct ProcessSpec {
    int pid = 0;
    std::optional<std::string> bundleID; // absent: the bundle identifier cannot be read
    // What it plays while running output (stereo); nullptr for silence.
    std::shared_ptr<Signal> signal;
    // The device it plays on; absent: the default output at the time.
    std::optional<std::string> deviceUID;
    bool runningOutput = false;
};

} // namespace platform::audio
