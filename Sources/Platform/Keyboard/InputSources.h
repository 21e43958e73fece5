#pragma once
// The text input source service of the simulated Mac: the enabled keyboard input sources,
// the selected one, the ASCII-capable layout that key names and shortcuts are shown with,
// selecting a source, and a notice on the main queue when the selection changes.

#include "Platform/Keyboard/KeyboardLayout.h"
#include "Runtime/Published.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::keyboard {

struct InputSource {
    std::string id;   // "com.apple.keylayout.US"
    std::string name; // "U.S."
    bool asciiCapable = false;
    bool selectable = true;
    // The layout's Unicode layout data; absent for sources that have none.
    std::optional<LayoutData> layoutData;
    bool enabled = true;       // turned on in System Settings
    bool enableCapable = true; // may be turned on

    bool operator==(const InputSource&) const = default;
};

enum class SelectResult { ok, unknownSource, notSelectable };

class InputSources {
  public:
    virtual ~InputSources() = default;

    // The enabled keyboard input sources, in the user's order.
    virtual std::vector<InputSource> list() const = 0;
    // Every installed keyboard input source, turned on or not, in the service's order.
    virtual std::vector<InputSource> installed() const = 0;
    // Turns on an installed source; 0 on success, paramErr (-50) when there is no such
    // source or it cannot be turned on.
    virtual int enable(std::string_view id) = 0;
    // The source the user types with now; absent when none is enabled.
    virtual std::optional<InputSource> current() const = 0;
    // The selected source when it is ASCII-capable, else the ASCII-capable source used most
    // recently, else the first enabled ASCII-capable one; absent when there is none.
    virtual std::optional<InputSource> currentASCIICapableLayout() const = 0;
    virtual SelectResult select(std::string_view id) = 0;
    // The type of the keyboard in use (kKeyboardTypeANSI, kKeyboardTypeISO, ...).
    virtual std::uint32_t keyboardType() const = 0;
    // Called on the main queue after the selected source changed.
    [[nodiscard]] virtual runtime::Subscription onSelectionChange(std::function<void()> handler) = 0;
    // Called on the main queue after the set of enabled sources changed.
    [[nodiscard]] virtual runtime::Subscription onEnabledChange(std::function<void()> handler) = 0;
};

class SimulatedInputSources final : public InputSources {
  public:
    // The first selectable source is selected.
    explicit SimulatedInputSources(std::vector<InputSource> sources, std::uint32_t keyboardType = kKeyboardTypeANSI);

    // U.S. alone; U.S., French and Russian with U.S. selected.
    static std::shared_ptr<SimulatedInputSources> usOnly();
    static std::shared_ptr<SimulatedInputSources> demo();

    static InputSource us();
    static InputSource french();
    static InputSource russian();

    std::vector<InputSource> list() const override;
    std::vector<InputSource> installed() const override;
    int enable(std::string_view id) override;
    std::optional<InputSource> current() const override;
    std::optional<InputSource> currentASCIICapableLayout() const override;
    SelectResult select(std::string_view id) override;
    std::uint32_t keyboardType() const override;
    runtime::Subscription onSelectionChange(std::function<void()> handler) override;
    runtime::Subscription onEnabledChange(std::function<void()> handler) override;

    // The world's controls: the user adds or removes a source in System Settings (sources with
    // `enabled` false are installed but off), or plugs in another keyboard.
    void setSources(std::vector<InputSource> sources);
    void setKeyboardType(std::uint32_t type);

  private:
    static void notifyOnMain(const std::shared_ptr<runtime::Signal<>>& signal);
    bool usable(const InputSource& s) const { return s.enabled && s.selectable; }

    mutable std::mutex lock_;
    std::vector<InputSource> sources_;
    std::optional<std::string> selected_;
    std::optional<std::string> lastASCIICapable_;
    std::uint32_t keyboardType_;
    std::shared_ptr<runtime::Signal<>> changed_ = std::make_shared<runtime::Signal<>>();
    std::shared_ptr<runtime::Signal<>> enabledChanged_ = std::make_shared<runtime::Signal<>>();
};

// What a key types under the selected source's layout with the modifier keys of
// `modifierState` (kModifierState… bits; Command and Control change nothing), as UTF-8;
// empty when it types nothing (a dead key alone, a key the layout leaves out, no layout).
std::string typedCharacters(const InputSources& sources, std::uint16_t keyCode, std::uint32_t modifierState);

} // namespace platform::keyboard
