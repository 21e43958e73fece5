#pragma once
// What the recipe pages read and ask of the audio and display features for section reuse and
// saved copies. The recipe pages know the features only through these; the shell, which owns
// the models, hands in adapters over them (Shell/FeatureSurfaces.h), and tests may hand in
// their own. Main queue only.

#include "DisplayCore/Preset.h"
#include "Support/UUID.h"

#include <optional>
#include <string>
#include <vector>

namespace audiocore {
struct AudioSettings;
class MixSettings;
} // namespace audiocore
namespace runtime {
class ObservableObject;
}
namespace quendalkit {
class SaveBarController;
struct DisplayCheckpoint;
} // namespace quendalkit

namespace recipesapp {

// The audio feature's live settings and devices.
class AudioAccess {
  public:
    virtual ~AudioAccess() = default;
    virtual const audiocore::AudioSettings& settings() const = 0;
    // One write of the settings, through the feature's own road to the engines.
    virtual void setSettings(audiocore::AudioSettings next) = 0;
    // Brings the plug-ins' saved states into the settings before a capture.
    virtual void syncPluginStates() = 0;
    // The output device the equalizer shapes now; none when there is none.
    virtual std::optional<std::string> eqDeviceUID() const = 0;
    // A device's name as the user sees it.
    virtual std::string deviceName(const std::string& uid) const = 0;
    // Mixer levels with their apps named after the apps running now.
    virtual audiocore::MixSettings withLiveMixNames(audiocore::MixSettings mix) const = 0;
};

// The display feature's saved copies of the selected display and whether its controls may be
// used now.
class DisplayAccess {
  public:
    virtual ~DisplayAccess() = default;
    // What a section row follows: the row is built again whenever it publishes.
    virtual runtime::ObservableObject& observed() = 0;
    virtual bool controlsEnabled() const = 0;
    // True while a read or write of the display is under way.
    virtual bool busy() const = 0;
    virtual std::vector<displaycore::Preset> presetsForSelected() const = 0;
    // The saved copy last saved, applied or put back; none when there is none.
    virtual std::optional<support::UUID> lastSavedCopyID() const = 0;
    // The selected display's values as last read.
    virtual quendalkit::DisplayCheckpoint displayCheckpoint() const = 0;
    // Saves the selected display's live values as a new copy.
    virtual void savePreset(std::string name, std::string notes) = 0;
    // Overwrites `preset` with the live values; the outcome, with its Undo, goes to `bar`.
    virtual void replaceSavedCopy(displaycore::Preset preset, quendalkit::SaveBarController& bar) = 0;
};

} // namespace recipesapp
