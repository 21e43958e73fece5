#pragma once
// The permission assistant's card: for one flow, what is happening in plain words, the next
// step for its stage, the buttons that move it on, and a short troubleshooting row. The card
// only chooses texts, symbols and buttons (PermissionAssistantCard::Choices) from its inputs;
// each button calls an action the assistant window wires to the setup controller.

#include "QuendalKit/Onboarding/PermissionFlow.h"
#include "QuendalKit/Permission.h"
#include "ViewKit/View.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace onboarding {

class PermissionAssistantCard final : public viewkit::View {
  public:
    using Action = std::function<void()>;
    struct Actions {
        Action proceed, openSettings, showFinder, playChime, finish, later, repair, restart, sizeDidChange;
    };
    struct Inputs {
        quendalkit::PermissionFlow flow;
        quendalkit::PermissionStatus state = quendalkit::PermissionStatus::unknown;
        std::optional<std::string> note;
        bool needsRestart = false;
        std::optional<quendalkit::Permission> nextGrant;
        bool audioCheckRunning = false;
        bool canRepair = false;
    };

    // What the card shows for its inputs.
    struct Choices {
        enum class Button { proceed, openSettings, showFinder, playChime, finish, later, repair, restart };
        struct Link {
            std::string title;
            Button calls;
            bool operator==(const Link&) const = default;
        };
        std::string symbol;
        bool readyTint = false; // the green "checkmark" tile instead of the violet one
        std::string title, detail;
        // prepare: the two numbered steps and the primary button
        std::vector<std::pair<std::string, std::string>> instructions;
        std::string primary;
        bool working = false; // the progress row
        // waiting and checkAudio: the status (a chip or the listening row) and its button
        bool listening = false;
        std::optional<std::string> chip;
        int chipTone = 0;                        // a StatusChip::Tone
        std::optional<std::string> statusButton; // "Play chime again" or "Play test chime"
        std::optional<Link> action;              // "Restart Norvane" or the settings link
        std::optional<std::string> helpLabel;
        std::string helpText;
        std::vector<Link> helpLinks;
        // ready
        std::string finish;
        // the footer: "Finish later" (true) or "Your settings are kept"
        bool finishLater = false;
    };
    static Choices choose(const Inputs& in);

    PermissionAssistantCard(Inputs inputs, Actions actions);
    viewkit::Element body() const override;

    viewkit::State<bool> help{this, false};

    static constexpr double width = 400;

  private:
    viewkit::Element content(const Choices& c) const;
    static viewkit::Element instruction(int number, const std::string& title, const std::string& detail);
    viewkit::Element link(const Choices::Link& l) const;
    const Action& action(Choices::Button b) const;

    Inputs in_;
    Actions actions_;
};

} // namespace onboarding
