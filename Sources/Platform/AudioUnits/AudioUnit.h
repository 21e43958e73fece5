#pragma once
// One instance of an effect component: its parameters, its full state (a property-list
// dictionary), its buses and channel capabilities, render resources and the render call.
//
// Parameters are atomics: an editor may change them on the main thread while the IO thread
// renders. render() runs on the IO thread and must not allocate or wait; everything it needs
// is made by allocateRenderResources().

#include "Platform/AudioUnits/PropertyList.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::audiounits {

using OSStatus = std::int32_t;
inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus errFormatNotSupported = -10868; // kAudioUnitErr_FormatNotSupported
inline constexpr OSStatus errFailedInitialization = -10875;
inline constexpr OSStatus errInvalidProperty = -10879;

struct ComponentDescription {
    std::uint32_t type = 0;
    std::uint32_t subtype = 0;
    std::uint32_t manufacturer = 0;
    std::uint32_t flags = 0;
    std::uint32_t flagsMask = 0;
    bool operator==(const ComponentDescription&) const = default;
};

// An error as the platform reports it: a domain, a numeric code, a sentence.
struct PlatformError {
    std::string domain;
    std::int64_t code = 0;
    std::string description;
};

struct StreamFormat {
    double sampleRate = 0;
    std::uint32_t channels = 0;
    bool float32 = true;
    bool nonInterleaved = true;
    bool operator==(const StreamFormat&) const = default;
};

struct ParameterInfo {
    std::uint32_t address = 0;
    std::string identifier; // the key in the state's "parameters" dictionary
    std::string name;       // shown in editors
    std::string unit;       // "dB", "Hz", "ms", "" …
    float minValue = 0;
    float maxValue = 1;
    float defaultValue = 0;
};

// What a unit's view controller shows: one control per parameter, in order, in a view of the
// size it prefers. The view stacks one row per control (a row saying there is nothing to change
// when there is none) inside a margin.
struct EditorDescription {
    static constexpr double margin = 20, rowHeight = 24, rowSpacing = 12, standardWidth = 360;
    // The height a view of `controls` rows needs.
    static constexpr double heightFor(std::size_t controls) {
        const double rows = static_cast<double>(controls == 0 ? 1 : controls);
        return 2 * margin + rows * rowHeight + (rows - 1) * rowSpacing;
    }

    std::string title;
    std::vector<ParameterInfo> controls;
    double width = standardWidth, height = heightFor(0); // points
};

enum class BusScope { input, output };

class AudioUnit {
  public:
    static constexpr std::size_t maxParameters = 8;

    AudioUnit(ComponentDescription description, std::string name, std::vector<ParameterInfo> parameters);
    virtual ~AudioUnit() = default;
    AudioUnit(const AudioUnit&) = delete;
    AudioUnit& operator=(const AudioUnit&) = delete;

    const ComponentDescription& componentDescription() const { return description_; }
    const std::string& name() const { return name_; }
    const std::vector<ParameterInfo>& parameters() const { return parameters_; }
    // By address; a value outside the range is limited to it, NaN keeps the old value.
    float parameter(std::uint32_t address) const;
    void setParameter(std::uint32_t address, float value);

    // The full state: a dictionary with the component's codes, a version and "parameters"
    // (identifier → value). Absent when the unit keeps no state.
    virtual std::optional<PlistDictionary> fullState() const;
    // Takes the parameters it knows from a state; other keys are ignored. False when the
    // dictionary is not a state of this component.
    virtual bool setFullState(const PlistDictionary& state);

    // Pairs of (input channels, output channels); −1 is any. Empty: no constraint.
    virtual std::vector<int> channelCapabilities() const { return {}; }
    virtual std::uint32_t busCount(BusScope) const { return 1; }
    virtual OSStatus setBusFormat(BusScope scope, std::uint32_t bus, const StreamFormat& format);

    // Prepares to render at the bus format's rate up to `maxFrames` frames per call.
    virtual std::optional<PlatformError> allocateRenderResources(std::uint32_t maxFrames);
    virtual void deallocateRenderResources() {}
    // Processes a stereo block in place. False is a render error (the block is then unusable).
    virtual bool render(float* left, float* right, std::uint32_t frames) noexcept = 0;
    // Clears what rendering keeps from block to block (delay lines, filter memory), as if
    // rendering started afresh; parameters stay. On the render thread: never waits or allocates.
    virtual void reset() noexcept {}

    // The unit's view controller; none when it offers no editor of its own.
    virtual std::optional<EditorDescription> editor() const;

    // The engine this unit's node is attached to (one at a time), or null.
    const void* attachedEngine() const { return engine_.load(); }
    bool attach(const void* engine);
    void detach(const void* engine);

  protected:
    double renderRate() const { return renderRate_; }
    // Values of parameters from 0 to count-1, read once per block.
    float param(std::size_t index) const { return values_[index].load(std::memory_order_relaxed); }

  private:
    ComponentDescription description_;
    std::string name_;
    std::vector<ParameterInfo> parameters_;
    std::array<std::atomic<float>, maxParameters> values_{};
    std::optional<StreamFormat> inputFormat_, outputFormat_;
    double renderRate_ = 48000;
    std::atomic<const void*> engine_{nullptr};
};

} // namespace platform::audiounits
