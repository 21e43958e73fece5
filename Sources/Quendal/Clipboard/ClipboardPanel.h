#pragma once
// The clipboard page: every clipboard setting through the controller (each change saves at
// once), the picker's hot key with its recorder, snippets, the apps whose copies are never
// kept, the note about the system asking before each pasteboard read (or refusing them), and
// clearing the history after a confirmation. A history database that could not be opened is shown with a
// way to start a fresh one. With the feature switched off on the Features page the page says
// so, offers to switch it on, and shows what needs the running history (recording, the hot
// key and the picker, snippets, clearing) disabled and leaves out the grant note, which no
// feature needs then; the stored preferences stay editable.

#include "Quendal/Clipboard/ClipboardController.h"
#include "Quendal/Seams/SectionControlsSeam.h"
#include "Quendal/Seams/ShellActions.h"
#include "QuendalKit/FeatureStore.h"
#include "ViewKit/Environment.h"
#include "ViewKit/Presenter.h"
#include "ViewKit/View.h"

#include <cstdint>
#include <functional>
#include <string>

namespace platform::workspace {
class Workspace;
}
namespace platform::pasteboard {
class Pasteboard;
}

namespace clipboardapp {

// Asks before an action on stored data: title, message, action title, what to do when the
// action is chosen. The shell passes its main-window confirmation.
using ConfirmAction =
    std::function<void(std::string title, std::string message, std::string action, std::function<void()> perform)>;
inline const viewkit::EnvironmentKey<ConfirmAction> confirmKey{"clipboard.confirm", ConfirmAction{}};

class ClipboardPanel final : public viewkit::View {
  public:
    ClipboardPanel();

    viewkit::Environment<ClipboardController> c{this};
    viewkit::Environment<quendalkit::FeatureStore> features{this};
    viewkit::EnvironmentValue<ConfirmAction> confirm;
    viewkit::EnvironmentValue<seams::SectionControlsBuilder> sectionControls;
    // The shell's actions: the app chooser, the paste grant and its settings pane.
    seams::ShellActionsValue shell;
    // The pasteboard's access behaviour as last read; a change redraws the page.
    viewkit::State<int> accessSeen{this, -1};
    static constexpr double accessPoll = 0.65; // seconds

    viewkit::Element body() const override;

    // The app's name for a bundle identifier, or the identifier itself when it is not installed.
    static std::string appName(const platform::workspace::Workspace& workspace, const std::string& bundleIdentifier);
    // Whether the system asks before each read: macOS 15.4 or later, and not set to always allow.
    static bool showsAccessNote(const ClipboardController& controller);
    // Whether the system refuses every read of another app's copy (the user chose Don't Allow,
    // or refused the prompt), so that nothing copied in other apps reaches the history.
    static bool pasteDenied(const ClipboardController& controller);
    static constexpr const char* grantTitle = "Grant Paste from Other Apps";
    static constexpr const char* deniedText =
        "Paste from Other Apps is set to Don’t Allow for Norvane, so macOS hands it nothing you copy in other apps and none of it is kept. Allow it in System Settings to keep your copies again.";

    static std::string featureOffText();
    // The header's count: "1 item saved", otherwise the count and " items saved" (also for 0).
    static std::string itemsSavedText(std::int64_t count);
    static constexpr const char* switchOnTitle = "Switch Clipboard On";

  private:
    viewkit::Element featureOffNote() const;
    viewkit::Element hotKeyRow(bool live) const;
    viewkit::Element accessNote() const;
    viewkit::Element ignoredApps() const;
    void addApp() const;
    void clearHistory() const;
};

} // namespace clipboardapp
