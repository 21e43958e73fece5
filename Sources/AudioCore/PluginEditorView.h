// The generic editor of an effect: one labelled slider per parameter, each showing its value
// and unit, moving the live unit's parameter as it is dragged. An effect without an editor
// gets the fallback view instead: 360 × 100 points with one wrapping label, 320 × 60 at (20, 20).
#pragma once

#include "AudioCore/PluginEditorHost.h"
#include "ViewKit/Geometry.h"
#include "ViewKit/View.h"

#include <functional>

namespace audiocore {

class PluginEditorView final : public viewkit::View {
  public:
    explicit PluginEditorView(PluginEditorContent content)
        : content_(std::move(content)),
          followed_(this,
                    content_.stateChanged ? content_.stateChanged : std::make_shared<runtime::ObservableObject>()) {}
    viewkit::Element body() const override;

    // How a parameter's value is shown: "−6.0 dB", "1500 Hz", "0.71".
    static std::string valueText(const platform::audiounits::ParameterInfo& p, double value);

    viewkit::State<int> edits{this, 0}; // moves on at each change, so the values shown follow

  private:
    viewkit::Element control(const platform::audiounits::ParameterInfo& p) const;
    PluginEditorContent content_;
    viewkit::Observed<runtime::ObservableObject> followed_; // the unit took another state
};

// An editor window's content: the effect's view above a bar with a "Done" button, which the
// Escape key presses too; `done` closes the window. The window is the view's size plus the bar.
viewkit::Element pluginEditorElement(const PluginEditorContent& content, std::function<void()> done);
inline constexpr double pluginEditorDoneBarHeight = 44;
inline viewkit::Size pluginEditorWindowSize(const PluginEditorContent& content) {
    return {content.width, content.height + pluginEditorDoneBarHeight};
}

} // namespace audiocore
