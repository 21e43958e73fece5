#pragma once
// The simulated Mac's open panel for choosing an application, over its Applications folder:
// the apps installed in /Applications and /System/Applications (their Utilities folders shown
// as such), by name. Typing filters the list; a click selects an app, a double click or "Open"
// (Return) chooses it, "Cancel" (Escape) chooses none; the arrow keys move the selection. The
// panel answers once: `done` gets the chosen app's bundle identifier, or none when it was
// cancelled or closed. Every page reaches it through the shell's actions it was handed
// (Seams/ShellActions.h), which present it as a sheet on the main window.
//
//     seams::chooseApp(*shell, [](std::optional<std::string> bundleID) { ... });

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Workspace/Workspace.h"
#include "ViewKit/Environment.h"
#include "ViewKit/View.h"

namespace controls {

class AppChooser final : public viewkit::View {
  public:
    using Done = std::function<void(std::optional<std::string> bundleIdentifier)>;
    AppChooser(std::shared_ptr<platform::workspace::Workspace> workspace, Done done);

    // One app the panel lists.
    struct Entry {
        std::string path;
        std::string bundleIdentifier;
        std::string name;
        std::string folder; // "Applications" or "Utilities"
        bool operator==(const Entry&) const = default;
    };
    // The apps of the Applications folder, by name (letter case aside), each bundle path once.
    static std::vector<Entry> entries(const platform::workspace::Workspace& workspace);
    // Those whose name holds `query` (letter case aside); all for an empty query.
    static std::vector<Entry> matching(const std::vector<Entry>& all, const std::string& query);

    viewkit::EnvironmentValue<viewkit::DismissAction> dismiss;
    viewkit::State<std::string> query{this, ""};
    viewkit::State<std::optional<std::string>> selected{this, std::nullopt}; // the selected app's path
    viewkit::State<bool> searchFocused{this, false};

    viewkit::Element body() const override;

    static constexpr double width = 440;
    static constexpr double listHeight = 240;

  private:
    viewkit::Element row(const Entry& entry) const;
    void choose(std::optional<std::string> bundleIdentifier) const;
    viewkit::KeyResult move(int by) const;

    std::shared_ptr<platform::workspace::Workspace> workspace_;
    // Shared by the copies the view layer makes, so that the panel answers once.
    struct Answer {
        Done done;
        bool given = false;
    };
    std::shared_ptr<Answer> answer_;
};

} // namespace controls
