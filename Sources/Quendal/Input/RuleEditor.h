#pragma once
// The form that edits one remapping rule: name, trigger and required modifiers, tap and
// optional hold output, hold time, keyboards, apps and layer. It edits a private copy and
// hands the finished rule to onSave; it saves nothing itself.

#include "InputCore/Rule.h"
#include "Platform/Events/LocalEventMonitor.h"
#include "Quendal/Seams/ShellActions.h"
#include "ViewKit/View.h"

#include <functional>
#include <optional>

namespace input {

class RuleEditor final : public viewkit::View {
  public:
    RuleEditor(inputcore::Rule rule, std::function<void(inputcore::Rule)> onSave, std::function<void()> onCancel);
    viewkit::Element body() const override;

    viewkit::State<inputcore::Rule> rule;
    std::function<void(inputcore::Rule)> onSave;
    std::function<void()> onCancel;
    // The shell's actions: where an application is chosen for the rule's scope.
    seams::ShellActionsValue shell{this};
    viewkit::State<bool> dual;
    viewkit::State<inputcore::Output> holdOut;
    viewkit::State<bool> learningKeyboard{this, false};
    viewkit::State<std::optional<platform::events::LocalMonitorToken>> kbMonitor{this, std::nullopt};
    // The last key typed while learning said nothing about its keyboard: the card says so.
    viewkit::State<bool> noKeyboardType{this, false};

    static constexpr const char* noKeyboardTypeText =
        "That key did not say which keyboard it came from, so no keyboard was learned.";

    void startLearning() const;
    void stopLearning() const;
    // What "Save" hands over: the edited copy with its hold output from the dual-role switch.
    inputcore::Rule finished() const;

    // Layout chip toggle: removes every copy when present, else appends.
    static std::vector<inputcore::KeyboardLayout> toggled(std::vector<inputcore::KeyboardLayout> layouts,
                                                          inputcore::KeyboardLayout layout);
    // A trigger that cannot be saved: the left or right mouse button.
    static bool isPlainClick(const inputcore::Trigger& trigger);

  private:
    viewkit::Element triggerCard() const;
    viewkit::Element outputCard() const;
    viewkit::Element keyboardCard() const;
    viewkit::Element whereCard() const;
};

} // namespace input
