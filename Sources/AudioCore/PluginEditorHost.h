// The window seam of effect editors. The rack decides when a slot's editor window opens,
// comes forward or closes; a host (the app's window layer, or a test's) makes the windows.
#pragma once

#include "Platform/AudioUnits/AudioUnit.h"
#include "Runtime/Published.h"
#include "Support/UUID.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace audiocore {

// What an editor window shows.
struct PluginEditorContent {
    support::UUID slot;
    std::string title; // the slot's name
    std::shared_ptr<platform::audiounits::AudioUnit> unit;
    // Publishes when the rack puts another state into the unit, so that the values shown
    // follow (none: they follow only the window's own edits).
    std::shared_ptr<runtime::ObservableObject> stateChanged;
    // The unit's own editor (one control per parameter); none: the fallback text instead.
    std::optional<platform::audiounits::EditorDescription> editor;
    std::string fallbackText;
    double width = 360, height = 100; // points of content

    // The fallback view's text for a slot name.
    static std::string fallbackSentence(const std::string& slotName) {
        return slotName + " has no editor window. Its settings are saved with the chain.";
    }
};

class PluginEditorWindow {
  public:
    virtual ~PluginEditorWindow() = default;
    // Makes the window key and brings it to the front.
    virtual void bringToFront() = 0;
    // Closes the window; the host then calls the will-close handler given to open().
    virtual void close() = 0;
};

class PluginEditorHost {
  public:
    virtual ~PluginEditorHost() = default;
    // Main thread. Opens a closable window kept when closed, centred, key and in front of
    // other apps. `willClose` runs on the main thread when the window closes, however closed.
    virtual std::shared_ptr<PluginEditorWindow> open(const PluginEditorContent& content,
                                                     std::function<void()> willClose) = 0;
};

} // namespace audiocore
