// The cards of the keys-and-mouse page below the rules: the import report, the key
// replacements, the mouse and Logitech buttons with their Assign menus, and the test card.

#include "Quendal/Input/InputPanel.h"

#include "InputCore/HIDMapping.h"
#include "InputCore/KarabinerImport.h"
#include "LogitechCore/Reprog.h"
#include "Quendal/Input/CommonActions.h"
#include "Quendal/Input/OutputEditor.h"
#include "Quendal/Input/SystemActions.h"
#include "Support/ShownText.h"
#include "Support/Unicode.h"
#include "ViewKit/ViewKit.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

namespace input {

using namespace viewkit;
using inputcore::Mods;
using inputcore::Output;
using inputcore::Trigger;

namespace RuleText {

namespace {
// Only an exact count of 1 stays singular, so 0 gives "0 rules" and 2 gives "2 rules". The noun
// must form its plural with a plain "s".
std::string counted(std::int64_t n, const std::string& noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}
} // namespace

// The count of added rules is written even when it is zero, while the other parts appear only from
// 1 upward. With 3 added, 1 key replacement, 2 skipped and no duplicates the line reads "Imported
// 3 rules, 1 key replacement; 2 skipped."
std::string importLine(const InputController::ImportReport& r) {
    std::string s = "Imported " + counted(r.added, "rule");
    if (r.hid >= 1) s += ", " + counted(r.hid, "key replacement");
    if (r.skipped >= 1) s += "; " + std::to_string(r.skipped) + " skipped";
    if (r.duplicates >= 1)
        s += "; " + std::to_string(r.duplicates) + (r.duplicates == 1 ? " duplicate" : " duplicates") + " left out";
    return s + ".";
}

std::string notesLabel(std::size_t count) { return counted(static_cast<std::int64_t>(count), "note"); }

// A usage carries its HID page in the high 32 bits and the key in the low 32. For 0x700000039 the
// shift gives 7, the keyboard page, and the mask gives 0x39, so the result is "Caps Lock". A key
// that has no case here, or one on another page, falls through to its hexadecimal value.
std::string usageName(std::uint64_t usage) {
    if ((usage >> 32) == 7) {
        switch (usage & 0xFFFFFFFFu) {
        case 0x29: return "Escape";
        case 0x39: return "Caps Lock";
        case 0x6D: return "F18";
        case 0x6E: return "F19";
        case 0xE0: return "Left ⌃";
        case 0xE1: return "Left ⇧";
        case 0xE2: return "Left ⌥";
        case 0xE3: return "Left ⌘";
        case 0xE4: return "Right ⌃";
        case 0xE5: return "Right ⇧";
        case 0xE6: return "Right ⌥";
        case 0xE7: return "Right ⌘";
        default: break;
        }
    }
    // The longest text is "0x", 16 digits and the closing null, 19 bytes, so 24 is enough for
    // every 64-bit value.
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%" PRIX64, usage);
    return buf;
}

// The map is sorted by keyboard type, so the entries keep their order from one refresh to the
// next. A type that maps to ANSI and was counted 12 times reads "type 40 (ANSI) ×12" if its number
// is 40.
std::string keyboardsSeen(const std::map<std::int64_t, std::int64_t>& seen) {
    if (seen.empty()) return "Type on each keyboard once to see how macOS tells them apart.";
    std::string s = "Keyboards seen: ";
    bool first = true;
    for (const auto& [type, count] : seen) {
        const auto layout = inputcore::keyboardLayout::fromKeyboardType(type);
        // A type without a known layout shows "?". The last branch takes whatever is neither ANSI
        // nor ISO as JIS, so a layout added to the enum needs a branch of its own here.
        const char* name = !layout                                      ? "?"
                           : *layout == inputcore::KeyboardLayout::ansi ? "ANSI"
                           : *layout == inputcore::KeyboardLayout::iso  ? "ISO"
                                                                        : "JIS";
        s += std::string(first ? "" : ", ") + "type " + std::to_string(type) + " (" + name + ") ×" +
             std::to_string(count);
        first = false;
    }
    return s;
}

// Finds the rule that a button's row shows, as a copy. The first match in list order wins, and
// whether the rule is enabled is not asked, so a rule that is switched off still fills the row in
// place of the Assign menu.
std::optional<Rule> buttonRule(const std::vector<Rule>& rules, const Trigger& trigger) {
    // Filled only for a mouse trigger whose button has a row. A rule made for the matching
    // Logitech control then counts as this button's rule too. It does not work the other way
    // round: a Logitech trigger finds only rules with that same trigger.
    std::optional<std::int64_t> logi;
    if (trigger.kind == Trigger::Kind::mouse)
        for (const auto& row : mouseButtonRows)
            if (row.button == trigger.code) logi = row.logi;
    for (const auto& r : rules) {
        // A rule that needs modifiers or a layer does not answer the plain press, so it must not
        // hide the Assign menu for it.
        if (!r.requiredMods.isEmpty() || r.layer) continue;
        if (r.trigger == trigger || (logi && r.trigger == Trigger::logi(*logi))) return r;
    }
    return std::nullopt;
}

// Keeps the device's own order. A control needs bit 0x20 in its flags: 0x30 & 0x20 is 0x20 and
// stays, 0x10 & 0x20 is 0 and goes. The three cids named in the condition are left out whatever
// their flags say.
std::vector<logitechcore::Reprog::Control> listed(const logitechcore::LogiDevice& device) {
    std::vector<logitechcore::Reprog::Control> out;
    for (const auto& c : device.controls)
        if ((c.flags & 0x20) && c.cid != 82 && c.cid != 83 && c.cid != 86) out.push_back(c);
    return out;
}

// Both times must come from the same clock. The difference is cut to whole seconds, so 1.9 becomes
// 1 and reads "just now", while 2.3 becomes 2 and reads "2 s ago". A press time slightly ahead of
// the given time gives zero or less and also reads "just now".
std::string lastPressText(const InputController::LogiPress& press, double now) {
    const auto seconds = static_cast<std::int64_t>(std::trunc(now - press.time));
    return "Last press seen: " + support::shown::name(press.name) + ", " +
           (seconds > 1 ? std::to_string(seconds) + " s ago" : "just now");
}

} // namespace RuleText

namespace {
// What the import card draws of a report's notes at most: the import keeps fewer, and shorter.
constexpr std::size_t drawnNoteLimit = inputcore::KarabinerImport::noteLineLimit + 2;
// Counted on the text before escaping, so a drawn note can come out longer than this once its
// hidden characters are spelled out.
constexpr std::size_t noteUnits = 1000;
} // namespace

// The error decides the card's shape: with one, only its text and the dismiss button are drawn and
// the counts are ignored. The button's action keeps a plain pointer to the controller, as the
// other cards' actions do, so the controller must outlive the elements built here.
Element InputPanel::importCard(const InputController::ImportReport& report) const {
    InputController* ctl = &c.get();
    const bool failed = report.error.has_value();
    std::vector<Element> content{
        HStack(center, 8,
               {
                   failed ? Image("exclamationmark.triangle.fill").foregroundStyle(Color::orange())
                          : Image("arrow.down.doc.fill").foregroundStyle(Brand::accentText),
                   Text(failed ? *report.error : RuleText::importLine(report))
                       .font(Font::system(14, FontWeight::semibold, FontDesign::rounded)),
                   Spacer(),
                   Button(Image("xmark"), [ctl] { ctl->importReport.set(std::nullopt); })
                       .buttonStyle(BuiltinButtonStyle::plain)
                       .accessibilityLabel("Dismiss import report"),
               }),
    };
    // A failed import has added nothing, so the advice to quit Karabiner and the notes would have
    // no meaning.
    if (!failed) {
        content.push_back(Text("Quit Karabiner-Elements so the same rule does not run twice.")
                              .font(Brand::caption2)
                              .foregroundStyle(Color::secondary()));
        if (!report.warnings.empty()) {
            std::vector<Element> notes;
            // A note may quote a text from the file (cut by the import): its hidden characters
            // escaped, on one line as the rule's card shows it (the switch-on alert shows a command
            // line by line). Whatever a report holds, the card draws a bounded number of bounded
            // notes: each cut before it is escaped, and a last line counting those not drawn.
            const std::size_t drawn = std::min(report.warnings.size(), drawnNoteLimit);
            for (std::size_t i = 0; i < drawn; ++i)
                notes.push_back(
                    Text("• " + support::unicode::revealed(support::unicode::shortened(report.warnings[i], noteUnits)))
                        .font(Brand::caption2)
                        .foregroundStyle(Color::secondary())
                        .fixedSize(false, true));
            // With a limit of 10 and 13 warnings, ten lines are drawn and this one says "…and 3
            // more".
            if (drawn < report.warnings.size())
                notes.push_back(Text("• …and " + std::to_string(report.warnings.size() - drawn) + " more")
                                    .font(Brand::caption2)
                                    .foregroundStyle(Color::secondary()));
            // The label counts all the warnings, drawn or not. Whether the row is open lives in
            // the panel's showReport, outside the element, so rebuilding the card does not lose
            // it.
            content.push_back(make<DisclosureRow>(RuleText::notesLabel(report.warnings.size()),
                                                  Children(std::move(notes)), showReport.binding())
                                  .font(Brand::caption));
        }
    }
    return BrandCard({VStack(leading, 6, Children(std::move(content)))});
}

// The list is not checked for being empty: without mappings the title and the closing text would
// still be drawn.
Element InputPanel::hidSection() const {
    InputController* ctl = &c.get();
    std::vector<Element> rows{SectionLabel("Key replacements active")};
    const auto& mappings = ctl->settings.get().hidMappings;
    for (std::size_t i = 0; i < mappings.size(); ++i) {
        // A copy, because the remove action runs later, when the settings this reference points
        // into may have been replaced.
        const auto m = mappings[i];
        rows.push_back(
            HStack(center,
                   {
                       Text(RuleText::usageName(m.src) + " → " + RuleText::usageName(m.dst)).font(Brand::caption),
                       Spacer(),
                       Button(Image("xmark.circle"),
                              [ctl, m] {
                                  // Read again at the moment of the click, so changes made since
                                  // the card was drawn are kept.
                                  auto s = ctl->settings.get();
                                  // Matched by the pair of keys and not by position: the list may
                                  // have shifted since the row was drawn. Every entry with the
                                  // same pair goes.
                                  std::erase_if(s.hidMappings, [&](const inputcore::HIDMapping& x) {
                                      return x.src == m.src && x.dst == m.dst;
                                  });
                                  // The controller's subscription saves the new list and, while
                                  // the feature is active and enabled, applies it. Removing the
                                  // last entry makes it restore the system mapping.
                                  ctl->settings.set(s);
                              })
                           .buttonStyle(BuiltinButtonStyle::plain)
                           .accessibilityLabel("Remove " + RuleText::usageName(m.src) + " replacement"),
                   })
                .id(Key(std::to_string(i))));
    }
    rows.push_back(
        Text("Applied by macOS itself so Caps Lock and modifier keys can be remapped. Removed when Norvane quits.")
            .font(Brand::caption2)
            .foregroundStyle(Color::secondary())
            .fixedSize(false, true));
    return BrandCard({VStack(leading, 6, Children(std::move(rows)))});
}

Element InputPanel::testCard() const {
    InputController* ctl = &c.get();
    const auto& result = ctl->selfTestResult.get();
    return BrandCard({VStack(
        leading, 6,
        {
            HStack(center, 8,
                   {
                       Button("Test remapping", [ctl] { ctl->selfTest(); })
                           .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
                       If(result.has_value(),
                          [&] {
                              // The color hangs on the wording: only a text that begins with
                              // "Working" is green. Rewording the controller's pass text without
                              // that first word would show a passed test in orange.
                              return Text(*result)
                                  .font(Brand::caption)
                                  .foregroundStyle(result->starts_with("Working") ? Color::green() : Color::orange())
                                  .fixedSize(false, true);
                          }),
                   }),
            // Refreshed while shown, every 1.5 s, from the tap runner's counts.
            TimelineView(1.5,
                         [ctl](double) {
                             // The runner is built on the first call to runner(), so the card can
                             // be drawn before the feature was ever switched on. Asking for the
                             // counts does not start it.
                             return Text(RuleText::keyboardsSeen(ctl->runner().keyboardTypesSeen()))
                                 .font(Brand::caption2)
                                 .foregroundStyle(Color::secondary())
                                 .fixedSize(false, true);
                         }),
            Text(
                "Emergency off: press ⌃⌥⇧⌘⎋ to pause every rule; press it again to resume. Secure fields (passwords) bypass all remapping, by macOS design.")
                .font(Brand::caption2)
                .foregroundStyle(Color::secondary())
                .fixedSize(false, true),
        })});
}

// Builds the choices for a button that has no rule yet. The direct choices save a rule at once,
// the app choice saves after an app is picked, and the last entry only opens the editor. The saved
// rules carry no modifiers, which is what lets buttonRule find them again for the row.
std::vector<Element> InputPanel::assignMenu(const std::string& title, const Trigger& trigger) const {
    InputController* ctl = &c.get();
    // Each button below holds its own copy of this closure, with the title and trigger inside, so
    // the actions do not depend on this call's arguments still existing.
    auto assign = [ctl, title, trigger](Output out) { ctl->save(Rule(title, trigger, Mods{}, std::move(out))); };
    std::vector<Element> items;
    // These names must match the actions' categories exactly. An action whose category is not in
    // this list is not offered, and a name that matches no action still yields an empty submenu.
    for (const char* group : {"Navigate", "Tabs and windows", "Edit", "Scroll"}) {
        std::vector<Element> entries;
        for (const auto& a : CommonActions::all())
            if (a.category == group)
                entries.push_back(Button(a.title, a.symbol, [assign, id = a.id] { assign(Output::command(id)); }));
        items.push_back(Menu(group, Children(std::move(entries))));
    }
    std::vector<Element> media;
    for (auto k : inputcore::media::allCases)
        media.push_back(Button(std::string(inputcore::media::title(k)), [assign, k] { assign(Output::media(k)); }));
    items.push_back(Menu("Media", Children(std::move(media))));
    std::vector<Element> system;
    for (const auto& a : SystemActions::all())
        system.push_back(Button(a.title, a.symbol, [assign, id = a.id] { assign(Output::command(id)); }));
    items.push_back(Menu("System", Children(std::move(system))));
    std::vector<Element> window;
    // The prefix picks the commands: an id such as "window.left" would be listed here, while
    // "clipboard.open" has its own button below.
    for (const auto& cmd : ctl->commands)
        if (cmd.id.starts_with("window."))
            window.push_back(Button(RuleText::outputName(Output::command(cmd.id), ctl->commands),
                                    [assign, id = cmd.id] { assign(Output::command(id)); }));
    items.push_back(Menu("Norvane", {
                                        Button("Clipboard history", "doc.on.clipboard",
                                               [assign] { assign(Output::command("clipboard.open")); }),
                                        Menu("Window", Children(std::move(window))),
                                    }));
    items.push_back(Divider());
    // The shell is copied into the action because the chooser answers later. An answer without an
    // id saves nothing, so the button stays unassigned.
    items.push_back(Button("Open an app", [a = *shell, assign] {
        seams::chooseApp(a, [assign](std::optional<std::string> id) {
            if (id) assign(Output::openApp(*id));
        });
    }));
    // Nothing is saved here. The editor receives a draft whose chord, key code 0 without
    // modifiers, is only a starting value to be replaced.
    items.push_back(Button("Key combo or something else", [a = *shell, ctl, title, trigger] {
        openInEditor(a, *ctl, Rule(title, trigger, Mods{}, Output::chord(inputcore::Chord(0, Mods{}))));
    }));
    return items;
}

// The row has two forms. With a rule it shows the output with edit and delete, and without one the
// Assign menu, preceded by the fallback text when there is one. A null fallback is allowed and
// draws nothing.
Element InputPanel::buttonRow(const std::string& title, const Trigger& trigger, const char* fallback) const {
    InputController* ctl = &c.get();
    const auto rule = RuleText::buttonRule(ctl->settings.get().rules, trigger);
    std::vector<Element> row{Text(title).font(Brand::caption), Spacer()};
    if (rule) {
        row.push_back(Text(RuleText::outputName(rule->tap, ctl->commands))
                          .font(Brand::caption)
                          .foregroundStyle(Brand::accentText)
                          .lineLimit(1));
        // The editor gets the rule as it was when drawn, with its id. The controller's save()
        // looks up that id, so an edit replaces the rule in place and does not add a second one.
        row.push_back(Button(Image("pencil"), [a = *shell, ctl, r = *rule] { openInEditor(a, *ctl, r); })
                          .buttonStyle(BuiltinButtonStyle::plain)
                          .accessibilityLabel("Edit " + title));
        // For a mouse row this may be the rule of the matching Logitech control, so the id is what
        // must be removed, not the row's trigger.
        row.push_back(Button(Image("trash"), [ctl, id = rule->id] { ctl->remove(id); })
                          .buttonStyle(BuiltinButtonStyle::plain)
                          .accessibilityLabel("Delete " + title + " rule"));
    } else {
        if (fallback) row.push_back(Text(fallback).font(Brand::caption2).foregroundStyle(Color::secondary()));
        row.push_back(Menu("Assign", Children(assignMenu(title, trigger)))
                          .menuStyle(MenuStyle::button)
                          .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary))
                          .fixedSize()
                          .accessibilityLabel("Assign " + title));
    }
    return HStack(center, 6, Children(std::move(row)));
}

Element InputPanel::logiRow(std::uint16_t cid) const {
    return buttonRow(logitechcore::Reprog::name(cid), Trigger::logi(cid), nullptr);
}

// The rows for any mouse are drawn whether or not a Logitech device is present. Below them comes
// one block for each device, or the hint on how to wake one.
Element InputPanel::mouseSection() const {
    InputController* ctl = &c.get();
    // Taken once per drawing and captured by the button, so that its label and its action agree:
    // the text that asks for a press belongs to the action that cancels.
    const bool learning = ctl->learningLogitech.get();
    std::vector<Element> anyMouse{
        Text("Any mouse: middle, back, forward").font(Font::system(14.5, FontWeight::semibold, FontDesign::rounded))};
    for (const auto& row : RuleText::mouseButtonRows)
        anyMouse.push_back(buttonRow(row.title, Trigger::mouse(row.button), row.fallback));
    std::vector<Element> content{
        HStack(center, 8,
               {
                   SectionLabel("Mouse and Logitech buttons"),
                   Spacer(),
                   Button(learning ? "Press a button on the mouse…" : "Learn a button",
                          [a = *shell, ctl, learning] {
                              if (learning) return ctl->cancelLearn();
                              // The handler runs only when a press arrives in time. Cancelling or
                              // letting the window run out drops it, and no editor opens.
                              ctl->learnLogitech([a, ctl](int cid) {
                                  // The number started as a 16-bit control id in feedLogi, so
                                  // narrowing it back loses nothing.
                                  const auto id = static_cast<std::uint16_t>(cid);
                                  // Again only a draft: the clipboard command is the editor's
                                  // starting output, and no rule exists until the editor saves
                                  // one.
                                  openInEditor(a, *ctl,
                                               Rule(logitechcore::Reprog::name(id), Trigger::logi(cid), Mods{},
                                                    Output::command("clipboard.open")));
                              });
                          })
                       .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
               }),
        VStack(leading, 4, Children(std::move(anyMouse))),
    };
    const auto& devices = ctl->logiDevices.get();
    if (devices.empty())
        content.push_back(
            Text(
                "No Logitech device found. Move the mouse to wake it. Quit Logi Options+ first: two apps cannot both own the buttons.")
                .font(Brand::caption)
                .foregroundStyle(Color::secondary())
                .fixedSize(false, true));
    for (const auto& d : devices) {
        std::vector<Element> block{Text(d.name).font(Font::system(14.5, FontWeight::semibold, FontDesign::rounded))};
        const auto controls = RuleText::listed(d);
        // Rows are keyed by control and blocks by device id, not by position, so a device that
        // joins or leaves does not hand its key to another.
        for (const auto& ctlr : controls) block.push_back(logiRow(ctlr.cid).id(Key(std::to_string(ctlr.cid))));
        // A device without listed controls keeps its name on the page, which tells it apart from a
        // device that was not found.
        if (controls.empty())
            block.push_back(
                Text("No remappable buttons reported.").font(Brand::caption2).foregroundStyle(Color::secondary()));
        content.push_back(VStack(leading, 4, Children(std::move(block))).id(Key(d.id)));
    }
    // Redrawn every second so the age counts up without a new press. The controller records a
    // press before it looks at rules or learning, so this line also confirms presses of buttons
    // that have no rule, as long as their events arrive.
    if (!devices.empty())
        content.push_back(TimelineView(1.0, [ctl](double now) {
            const auto& press = ctl->lastLogiPress.get();
            if (!press)
                return Label("Press a button you assigned. Nothing seen yet.", "circle.dashed")
                    .font(Brand::caption)
                    .foregroundStyle(Color::secondary());
            return Label(RuleText::lastPressText(*press, now), "checkmark.circle.fill")
                .font(Brand::caption)
                .foregroundStyle(Color::green());
        }));
    content.push_back(
        Text(
            "Norvane only takes over buttons that have a rule. Left and right click can’t be remapped. For a button that does one thing in one app, use “Add rule” and pick “Only in…”.")
            .font(Brand::caption2)
            .foregroundStyle(Color::secondary())
            .multilineTextAlignment(TextAlignment::leading)
            .fixedSize(false, true));
    return BrandCard({VStack(leading, 8, Children(std::move(content)))});
}

} // namespace input
