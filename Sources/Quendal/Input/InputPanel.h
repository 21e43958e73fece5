#pragma once
// The keys-and-mouse page: header with the remapping switch, the status banner, the rules list
// (one card per rule with its description and chips), and, in the main window, the rule editor
// in place of the list while a rule is being edited. Every change goes through the shared
// InputController taken from the environment.

#include "Quendal/Input/InputController.h"
#include "Quendal/Seams/ShellActions.h"
#include "QuendalKit/Permission.h"
#include "ViewKit/Presenter.h"
#include "ViewKit/View.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace input {

// The readable texts of the rules list, as functions of the rule and the command list.
namespace RuleText {
// The name of an output; a command is named by its entry in `commands`, the common actions or
// the system actions (without "Window: "), else "Open clipboard history" for clipboard.open.
std::string outputName(const inputcore::Output& output, const std::vector<InputController::Command>& commands);
// "⌘Back button → Back", "F18: tap → ⎋, hold → ⌃". A shell command's start is shown on one line
// with control, bidirectional and invisible characters escaped.
std::string describe(const Rule& rule, const std::vector<InputController::Command>& commands);
// A rule's name as its card and editor show it: what would draw nothing or reorder the text
// around it escaped (as a command's start is), cut to what an imported name may hold, and
// isolated, so that no name, typed or taken from a file, reorders the words beside it.
std::string name(const Rule& rule);
// The chips of a rule card in order: layouts, keyboard types, scope, layer.
std::vector<std::string> chips(const Rule& rule);
// The warning beside a rule that runs a shell command while it is switched off (imported
// rules of that kind start off until the user has read the command and switches them on).
inline constexpr const char* shellWarning = "Runs a shell command. Check the command before you switch this rule on.";
bool showsShellWarning(const Rule& rule);
// Switching such a rule on asks first, showing the whole of each command line it runs (the
// list shows only its start), with its length, in a text area of its own: "Cancel", then
// "Switch On". What would draw nothing or reorder the text around it is shown escaped.
inline constexpr const char* shellSwitchOnTitle = "Switch on a rule that runs a shell command?";
inline constexpr const char* shellSwitchOnAction = "Switch On";
inline constexpr const char* shellEscapesNote = "Control, invisible and text-direction characters are shown as \\u{…}.";
// A command is shown whole up to what an alert lays out; a longer one (stored before imports
// were bounded, or typed) is shown cut, the alert says so, and "Switch On" is disabled.
inline constexpr std::size_t shellAlertShownUnits = viewkit::AlertTextArea::maxShownUnits;
inline constexpr const char* shellTooLongNote =
    "This command is too long to show here whole: only its start is shown, so the rule cannot be switched on from "
    "here. Shorten the command in the rule's editor first.";
// Whether the alert shows the command whole (every command an import takes is).
bool showsWhole(const std::string& command);
viewkit::AlertRequest shellSwitchOnAlert(const Rule& rule);
// The import card's headline: "Imported 3 rules, 1 key replacement; 2 skipped."
std::string importLine(const InputController::ImportReport& report);
// "1 note", "2 notes".
std::string notesLabel(std::size_t count);
// The name of a 64-bit HID usage: "Caps Lock", "Left ⌃", else "0x700000004".
std::string usageName(std::uint64_t usage);
// "Keyboards seen: type 40 (ANSI) ×12, type 41 (?) ×3", or the hint when none was seen.
std::string keyboardsSeen(const std::map<std::int64_t, std::int64_t>& seen);
// The mouse buttons every mouse has beyond left and right, with the Logitech control of the
// same role: middle 82, back 83, forward 86.
struct MouseButtonRow {
    const char* title;
    std::int64_t button;
    std::uint16_t logi;
    const char* fallback;
};
inline constexpr std::array<MouseButtonRow, 3> mouseButtonRows{{
    {"Middle click", 2, 82, "Default: middle click"},
    {"Back button", 3, 83, "Default: Back in browsers and Finder"},
    {"Forward button", 4, 86, "Default: Forward in browsers and Finder"},
}};
// The first rule (list order) of a button: no required modifiers, no layer, and its trigger is
// the button's (for a mouse button also the Logitech control of the same role).
std::optional<Rule> buttonRule(const std::vector<Rule>& rules, const inputcore::Trigger& trigger);
// The controls of a device that get a row of their own: divertable, other than 82, 83, 86.
std::vector<logitechcore::Reprog::Control> listed(const logitechcore::LogiDevice& device);
// "Last press seen: Back, 2 s ago" / "…, just now".
std::string lastPressText(const InputController::LogiPress& press, double now);
} // namespace RuleText

class InputPanel final : public viewkit::View {
  public:
    InputPanel();
    viewkit::Element body() const override;

    viewkit::Environment<InputController> c{this};
    viewkit::State<bool> showReport{this, false};
    viewkit::EnvironmentValue<bool> isMainWindow;
    // The shell's actions: the main window is brought up on this page to edit a rule.
    seams::ShellActionsValue shell;

    // What a rule card is counted as before it has been shown (a name, a description line and
    // the card's padding).
    static constexpr double ruleCardHeight = 74;

    // Brings the main window up on this page and opens `rule` in its editor.
    static void openInEditor(const seams::PageShellActions& shell, InputController& c, const Rule& rule);

  private:
    viewkit::Element list() const;
    viewkit::Element statusBanner() const;
    viewkit::Element banner(const std::string& message, quendalkit::Permission permission) const;
    viewkit::Element row(const Rule& rule) const;
    // The recipe-section controls of the save-bar section "input", as the shell hands them in
    // (nothing when the page is shown without them).
    viewkit::Element sectionControls() const;

    // Cards of the list (InputCards.cpp).
    viewkit::Element importCard(const InputController::ImportReport& report) const;
    viewkit::Element hidSection() const;
    viewkit::Element testCard() const;
    viewkit::Element mouseSection() const;
    viewkit::Element buttonRow(const std::string& title, const inputcore::Trigger& trigger, const char* fallback) const;
    viewkit::Element logiRow(std::uint16_t cid) const;
    std::vector<viewkit::Element> assignMenu(const std::string& title, const inputcore::Trigger& trigger) const;
};

viewkit::Element chip(const std::string& text);

} // namespace input
