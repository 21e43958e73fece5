/*
 * Builds the remapping page from the controller's published state and turns its switches and
 * buttons into controller calls. The text helpers phrase rules, outputs and the shell-command
 * alert; the panel's methods lay those texts out as a status banner, rule cards and an import row.
 * Edits travel through one published value: openInEditor() sets the rule to edit, and body() in
 * the main window then shows the editor in place of the list until it is cleared. Switching on a
 * rule that runs a shell command takes a detour through an alert showing the command, and the rule
 * is looked up again before it is saved.
 */
#include "Quendal/Input/InputPanel.h"
#include "Quendal/Seams/SectionControlsSlot.h"
#include "Quendal/Seams/SetAsideNote.h"
#include "Quendal/Seams/SettingsNotSaved.h"

#include "InputCore/KarabinerImport.h"
#include "LogitechCore/Reprog.h"
#include "Platform/Permissions/Permissions.h"
#include "Quendal/Input/CommonActions.h"
#include "Quendal/Input/RuleEditor.h"
#include "Quendal/Input/SystemActions.h"
#include "Quendal/Seams/AppPage.h"
#include "Quendal/Seams/ShellActions.h"
#include "QuendalKit/PermissionChecking.h"
#include "Support/ByteCount.h"
#include "Support/Coding.h"
#include "Support/Unicode.h"
#include "ViewKit/ViewKit.h"

#include <algorithm>
#include <cctype>

namespace input {

using namespace viewkit;
using inputcore::Output;
using inputcore::Scope;

namespace RuleText {

namespace {

// Takes the prefix out wherever it occurs, not just at the start: "Window: Left" becomes "Left".
// After an erase the search resumes at the same position, so a second prefix directly behind the
// first is found too.
std::string withoutWindowPrefix(std::string title) {
    static const std::string prefix = "Window: ";
    for (auto at = title.find(prefix); at != std::string::npos; at = title.find(prefix, at))
        title.erase(at, prefix.size());
    return title;
}

} // namespace

// Shell outputs and plain outputs are named from their own summary; a command output is looked up
// by id. An id that no table knows falls back to the summary, so a rule naming a missing command
// still gets a text.
std::string outputName(const Output& output, const std::vector<InputController::Command>& commands) {
    // A command's start is cut before it is escaped, so no escape is ever cut in two.
    if (output.kind() == Output::Kind::shell) return support::unicode::revealed(output.summary());
    if (output.kind() != Output::Kind::command) return output.summary();
    const std::string& id = output.textValue();
    // The first match wins, so a title in the shell's command table takes precedence over a common
    // or system action with the same id.
    for (const auto& c : commands)
        if (c.id == id) return withoutWindowPrefix(c.title);
    for (const auto& a : CommonActions::all())
        if (a.id == id) return withoutWindowPrefix(a.title);
    for (const auto& a : SystemActions::all())
        if (a.id == id) return withoutWindowPrefix(a.title);
    // Reached when none of the three tables lists this id, so that it still reads as a sentence
    // and not as a summary.
    if (id == "clipboard.open") return "Open clipboard history";
    return output.summary();
}

// An empty name is not replaced here; row() tests for it and shows describe() as the title
// instead.
std::string name(const Rule& rule) {
    // Cut before it is escaped, so that no escape is cut in two; a name stored before imports
    // were cut costs no more than one within the limit.
    return support::unicode::isolated(
        support::unicode::revealed(support::unicode::shortened(rule.name, inputcore::KarabinerImport::ruleNameLimit)));
}

// A rule without a hold output reads as trigger → output; with one, as trigger: tap → first, hold
// → second. Command ids are resolved through `commands`, so the text follows the table passed in.
std::string describe(const Rule& rule, const std::vector<InputController::Command>& commands) {
    std::string s = rule.requiredMods.symbols();
    // A Logitech trigger's code is a control id, narrowed to the 16 bits the name lookup takes;
    // other triggers carry their own label.
    if (rule.trigger.kind == inputcore::Trigger::Kind::logi)
        s += logitechcore::Reprog::name(static_cast<std::uint16_t>(rule.trigger.code));
    else s += rule.trigger.label();
    if (!rule.hold) {
        s += " → " + outputName(rule.tap, commands);
    } else {
        s += ": tap → " + outputName(rule.tap, commands) + ", hold → " + outputName(*rule.hold, commands);
    }
    return s;
}

// Each chip stands for one condition that narrows the rule, in a fixed order: layouts, keyboard
// types, apps, layer. An unrestricted rule gives an empty list, and row() then leaves the chip
// line out.
std::vector<std::string> chips(const Rule& rule) {
    std::vector<std::string> out;
    if (!rule.layouts.empty()) {
        std::string t;
        for (auto l : rule.layouts) {
            std::string raw(support::rawValue(l));
            // The character goes through unsigned char because toupper is undefined for negative
            // values, which a plain char can hold.
            std::transform(raw.begin(), raw.end(), raw.begin(),
                           [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
            // The slash goes before every entry but the first: raw values "aa" and "bb" end as
            // "AA/BB keyboards".
            t += (t.empty() ? "" : "/") + raw;
        }
        out.push_back(t + " keyboards");
    }
    if (!rule.keyboardTypes.empty()) {
        std::string t = "keyboard ";
        // The separator depends on the index, so types 40 and 41 read "keyboard 40, 41".
        for (std::size_t i = 0; i < rule.keyboardTypes.size(); ++i)
            t += (i ? ", " : "") + std::to_string(rule.keyboardTypes[i]);
        out.push_back(t);
    }
    if (rule.scope.mode != Scope::Mode::everywhere) {
        const auto n = rule.scope.bundleIDs.size();
        // Any mode other than `only` is worded as an exception here, `everywhere` having been
        // ruled out above. One bundle id gives "only in 1 app", three give "except in 3 apps", and
        // an empty list gives "0 apps".
        out.push_back(std::string(rule.scope.mode == Scope::Mode::only ? "only in" : "except in") + " " +
                      std::to_string(n) + " app" + (n == 1 ? "" : "s"));
    }
    if (rule.layer) out.push_back("layer “" + support::unicode::isolated(*rule.layer) + "”");
    return out;
}

// True only while the rule is off. row() uses it both to show the warning and to decide whether
// switching on must go through the alert, so the two agree.
bool showsShellWarning(const Rule& rule) { return !rule.enabled && runsShellCommand(rule); }

namespace {

// Counts graphemes, so a letter with combining marks is one character. This walks the whole
// string, so the alert calls it only for commands that showsWhole() accepts.
std::string characterCount(const std::string& command) {
    const std::size_t n = support::unicode::graphemeCount(command);
    return support::groupedCount(n) + (n == 1 ? " character" : " characters");
}

// An escape is at most eight units for one unit of the command ("\u{200B}" for U+200B): a command
// within this many units is shown whole within the alert's bound.
constexpr std::size_t wholeCommandUnits = shellAlertShownUnits / 8;

} // namespace

// UTF-8 never has fewer bytes than UTF-16 has units, so a small byte count settles it alone. The
// second byte bound turns away nothing that would fit: a unit takes at most three bytes and the
// bound allows eight. With a limit of 1000 units, 900 three-byte characters are 2700 bytes, fail
// the first test and pass the second.
bool showsWhole(const std::string& command) {
    // Bytes first: a command of megabytes is not walked.
    return command.size() <= wholeCommandUnits ||
           (command.size() <= shellAlertShownUnits && support::unicode::utf16Length(command) <= wholeCommandUnits);
}

// Expects a rule with a shell command as its tap or hold output, as showsShellWarning() ensures;
// otherwise the tap's text would be presented as a command. The result is only a description:
// showing it and acting on the answer are left to row().
viewkit::AlertRequest shellSwitchOnAlert(const Rule& rule) {
    const bool tapRuns = rule.tap.kind() == Output::Kind::shell;
    const bool holdRuns = rule.hold && rule.hold->kind() == Output::Kind::shell;
    viewkit::AlertRequest alert;
    alert.messageText = shellSwitchOnTitle;
    alert.asSheet = true;
    // The order matters: row() takes the second button as consent, and the cut case below disables
    // index 1.
    alert.buttons = {viewkit::AlertButton("Cancel"), viewkit::AlertButton::withoutKey(shellSwitchOnAction)};
    // Both flags are gathered over every area() call and read only after the last one, so one note
    // covers two commands and one cut command is enough to block the switch.
    bool escaped = false;
    bool cut = false;
    auto area = [&](std::string label, const std::string& command) {
        // Line by line as it runs: line feeds and tabs stay, everything else hidden is escaped. A
        // command too long to read in an alert is shown only as far as the alert lays out, cut
        // before it is escaped so that no escape is cut in two.
        const bool whole = showsWhole(command);
        cut = cut || !whole;
        // Cutting to the same limit that showsWhole() tests keeps the escaped text within the
        // alert's bound even if every unit needs the longest escape.
        const std::string head = whole ? command : support::unicode::shortened(command, wholeCommandUnits);
        std::string shown = support::unicode::revealed(head, {.keepsLines = true});
        // Compared with the head and not with the full command, so that cutting alone does not
        // bring up the note about escapes.
        escaped = escaped || shown != head;
        alert.textAreas.push_back({std::move(label), std::move(shown)});
    };
    // The length of a command shown whole in characters; of a cut one in bytes, which cost
    // nothing to count.
    auto length = [](const std::string& command) {
        // A command of 5000000 bytes that is too long reads "cut: 5000000 bytes", while a short
        // one reads like "12 characters".
        return showsWhole(command) ? characterCount(command) : "cut: " + std::to_string(command.size()) + " bytes";
    };
    if (tapRuns && holdRuns) {
        alert.informativeText = "Tapped, it runs the first command; held, the second.";
        area("Tapped (" + length(rule.tap.textValue()) + "):", rule.tap.textValue());
        area("Held (" + length(rule.hold->textValue()) + "):", rule.hold->textValue());
    } else {
        // Exactly one output is a shell command on this path, so if it is not the hold it is the
        // tap. The other output is not mentioned in the alert.
        const std::string& command = holdRuns ? rule.hold->textValue() : rule.tap.textValue();
        alert.informativeText =
            std::string(holdRuns ? "Held" : "Each time it fires") + ", it runs this command (" + length(command) + "):";
        area("", command);
    }
    if (escaped) alert.informativeText += std::string("\n\n") + shellEscapesNote;
    // What the person cannot read whole is not switched on from here.
    if (cut) {
        alert.informativeText += std::string("\n\n") + shellTooLongNote;
        // Only the consent button is disabled; Cancel stays usable, so the alert can still be
        // dismissed.
        alert.buttons[1].enabled = false;
    }
    return alert;
}

} // namespace RuleText

Element chip(const std::string& text) {
    return Text(text)
        .font(Font::system(13, FontWeight::medium, FontDesign::rounded))
        .foregroundStyle(Brand::accentText)
        .padding(Edge::horizontal, 6)
        .padding(Edge::vertical, 1.5)
        .background(Brand::violet.opacity(0.14), Shape::capsule());
}

InputPanel::InputPanel() : isMainWindow(this, seams::isMainWindowKey), shell(this) {}

// The rule need not be among the settings yet: "Add rule" hands over a fresh one. Without a shell
// no window is brought forward, but the rule is still published, and a panel in the main window
// will show its editor.
void InputPanel::openInEditor(const seams::PageShellActions& shell, InputController& c, const Rule& rule) {
    if (shell) shell->showWindow(seams::AppPage::remap().storageName());
    c.ruleToEdit.set(rule);
}

Element InputPanel::sectionControls() const { return make<seams::SectionControlsSlot>("input"); }

Element InputPanel::banner(const std::string& message, quendalkit::Permission permission) const {
    return BrandCard({
        HStack(top, 8,
               {
                   Image("exclamationmark.triangle.fill").foregroundStyle(Color::orange()),
                   VStack(leading, 6,
                          {
                              Text(message).font(Brand::caption),
                              HStack(center, 8,
                                     {
                                         Button("Grant",
                                                [permission, db = c->services().permissions] {
                                                    // The closure holds its own copy of the shared
                                                    // pointer to the grants, so a click does not depend
                                                    // on this panel value still existing.
                                                    quendalkit::PermissionRequester::request(permission, db);
                                                })
                                             .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
                                         Link("Open pane", quendalkit::settingsURL(permission)).font(Brand::caption),
                                     }),
                          }),
               }),
    });
}

// The two missing-permission states get a card with buttons, because the person can act on them
// there; the rest need only a chip.
Element InputPanel::statusBanner() const {
    using S = InputController::Status;
    switch (c->status.get()) {
    case S::off: return StatusChip("Off", StatusChip::neutral);
    case S::running: return StatusChip("Running", StatusChip::good);
    case S::needsAccessibility:
        return banner("Needs Accessibility to remap keys.", quendalkit::Permission::accessibility);
    case S::needsInputMonitoring:
        return banner("Needs Input Monitoring to see keys and mouse buttons.", quendalkit::Permission::inputMonitoring);
    case S::failed: return StatusChip("Could not start the input tap", StatusChip::bad);
    case S::paused: return StatusChip("Paused by ⌃⌥⇧⌘⎋ (press again to resume)", StatusChip::warn);
    }
    return Empty();
}

// The closures below carry a copy of the rule but only a plain pointer to the controller, so the
// controller must outlive the card.
Element InputPanel::row(const Rule& rule) const {
    InputController* ctl = &c.get();
    // The getter reads the copy taken when the card was built. A cancelled alert saves nothing, so
    // the switch goes on reading off.
    Binding<bool> enabled([rule] { return rule.enabled; },
                          [a = *shell, ctl, rule](bool on) {
                              Rule r = rule;
                              r.enabled = on;
                              // Tests the original rule, not `r`: `r` is already enabled, and the
                              // warning is true only for a rule that is off, so testing `r` would
                              // skip the alert.
                              if (on && RuleText::showsShellWarning(rule)) {
                                  // With no shell there is no way to show the command, so the rule
                                  // stays off.
                                  if (!a) return;
                                  // The rule stays off unless the person, shown the whole
                                  // command, switches it on; a rule changed meanwhile (another
                                  // command) is left as it is.
                                  a->alertOnMainWindow(
                                      RuleText::shellSwitchOnAlert(rule), [ctl, rule](viewkit::AlertResponse answer) {
                                          if (answer != viewkit::alertSecondButton) return;
                                          const auto& rules = ctl->settings.get().rules;
                                          // Matching the outputs as well as the id ties the
                                          // consent to the command that was shown. If the tap or
                                          // hold was edited while the alert was open, or the rule
                                          // was deleted, nothing is switched on.
                                          auto now = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) {
                                              return r.id == rule.id && r.tap == rule.tap && r.hold == rule.hold;
                                          });
                                          if (now == rules.end()) return;
                                          // Starts from the rule as it is now, so a new name or
                                          // scope given while the alert was open is kept. The copy
                                          // is needed because the published rules are read-only
                                          // here.
                                          Rule on = *now;
                                          on.enabled = true;
                                          ctl->save(on);
                                      });
                                  return;
                              }
                              ctl->save(r);
                          });
    std::vector<Element> chipViews;
    for (const auto& t : RuleText::chips(rule)) chipViews.push_back(chip(t));
    // Also used in the accessibility labels, so the switch and buttons of an unnamed rule are
    // still told apart by what the rule does.
    const std::string title = rule.name.empty() ? RuleText::describe(rule, ctl->commands) : RuleText::name(rule);
    return BrandCard({
        HStack(top, 8,
               {
                   Toggle("", enabled)
                       .labelsHidden()
                       .toggleStyle(ToggleStyle::switchStyle)
                       .controlSize(ControlSize::small)
                       .accessibilityLabel("Rule on: " + title),
                   VStack(leading, 3,
                          {
                              If(!rule.name.empty(),
                                 [&] {
                                     return Text(title).font(
                                         Font::system(14.5, FontWeight::semibold, FontDesign::rounded));
                                 }),
                              Text(RuleText::describe(rule, ctl->commands))
                                  .font(Brand::caption)
                                  .foregroundStyle(Color::secondary())
                                  .fixedSize(false, true),
                              If(!chipViews.empty(), [&] { return HStack(center, 4, Children(std::move(chipViews))); }),
                              If(RuleText::showsShellWarning(rule),
                                 [] {
                                     return HStack(
                                         top, 4,
                                         {
                                             Image("exclamationmark.triangle.fill").foregroundStyle(Color::orange()),
                                             Text(RuleText::shellWarning)
                                                 .font(Brand::caption2)
                                                 .foregroundStyle(Color::orange())
                                                 .fixedSize(false, true),
                                         });
                                 }),
                          }),
                   Spacer(4),
                   Button(Image("pencil"), [a = *shell, ctl, rule] { openInEditor(a, *ctl, rule); })
                       .buttonStyle(BuiltinButtonStyle::plain)
                       .accessibilityLabel("Edit " + title),
                   Button(Image("trash"), [ctl, id = rule.id] { ctl->remove(id); })
                       .buttonStyle(BuiltinButtonStyle::plain)
                       .accessibilityLabel("Delete " + title),
               }),
    });
}

Element InputPanel::list() const {
    InputController* ctl = &c.get();
    const auto& settings = ctl->settings.get();
    // The setter fetches the settings at the moment of the click rather than using those the page
    // was built from, so changes made in between are not overwritten. Setting them saves and
    // applies them.
    Binding<bool> enabled([ctl] { return ctl->settings.get().enabled; },
                          [ctl](bool on) {
                              auto s = ctl->settings.get();
                              s.enabled = on;
                              ctl->settings.set(s);
                          });
    const std::vector<Rule>& rules = settings.rules;
    return VStack(
        leading, 12,
        {
            PanelHeader("keyboard", "Keys and mouse", std::optional<std::string>("Remap, transform, layer"),
                        Toggle("", enabled)
                            .labelsHidden()
                            .toggleStyle(ToggleStyle::switchStyle)
                            .controlSize(ControlSize::regular)
                            .accessibilityLabel("Remapping on")),
            sectionControls(),
            If(ctl->saveFailed.get(),
               [&] { return seams::settingsNotSaved("the key and mouse settings", ctl->saveFailure.get()); }),
            seams::setAsideNote("the key and mouse settings file", ctl->setAsideFile),
            statusBanner(),
            If(ctl->importReport.get().has_value(), [&] { return importCard(*ctl->importReport.get()); }),
            HStack(center, 8,
                   {
                       SectionLabel("Rules"),
                       Spacer(),
                       Button("Import from Karabiner", [ctl] { ctl->importKarabiner(std::nullopt); })
                           .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
                       Button("Add rule",
                              [a = *shell, ctl] {
                                  // A blank starting point for the editor, with zero key codes in
                                  // trigger and output. It joins the settings only when the editor
                                  // hands it back to body()'s save callback; cancelling drops it.
                                  Rule r("", inputcore::Trigger::key(0), inputcore::Mods{},
                                         Output::chord(inputcore::Chord{0, inputcore::Mods{}}));
                                  openInEditor(a, *ctl, r);
                              })
                           .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
                   }),
            If(rules.empty(),
               [&] {
                   return BrandCard({
                       Text("No rules yet.").font(Font::system(15, FontWeight::semibold, FontDesign::rounded)),
                       Text("Use Copy from for built-in rules, import your Karabiner rules, or add your own.")
                           .font(Brand::caption)
                           .foregroundStyle(Color::secondary()),
                   });
               }),
            // A keyboard-layout import brings hundreds of rules: only the cards near the visible part
            // of the page are built, so switching one rule costs about one card.
            If(!rules.empty(),
               [&] {
                   // Cards are keyed by rule id, so a card keeps its identity when rules around it
                   // come or go. They are built on demand, possibly after list() has returned,
                   // hence the copy of the panel in the closure.
                   return LazyVStack(
                       leading, 12, ruleCardHeight, rules, [](const Rule& r) { return r.id.string(); },
                       [self = *this](const Rule& r) { return self.row(r); });
               }),
            If(!settings.hidMappings.empty(), [&] { return hidSection(); }),
            mouseSection(),
            testCard(),
        });
}

// Only the main window swaps the list for the editor; a panel elsewhere keeps showing the list
// while a rule is being edited.
Element InputPanel::body() const {
    InputController* ctl = &c.get();
    const bool main = *isMainWindow;
    Element content;
    if (main && ctl->ruleToEdit.get()) {
        const Rule& r = *ctl->ruleToEdit.get();
        // The id holds the rule's own id, so opening another rule makes a new editor instead of
        // carrying the unsaved fields of the previous one over.
        content = make<RuleEditor>(
                      r,
                      [ctl](Rule done) {
                          // The edited rule arrives by value, so clearing the published one
                          // afterwards cannot affect it. Clearing it is what brings the list back.
                          ctl->save(done);
                          ctl->ruleToEdit.set(std::nullopt);
                      },
                      [ctl] { ctl->ruleToEdit.set(std::nullopt); })
                      .id(Key("editor-" + r.id.string()));
    } else {
        content = list();
    }
    // Leaving the page in the main window drops the pending edit, so coming back shows the list. A
    // panel closing elsewhere must not do this, or it would shut the editor open in the main
    // window.
    return VStack(leading, 12, {content}).onDisappear([ctl, main] {
        if (main) ctl->ruleToEdit.set(std::nullopt);
    });
}

} // namespace input
