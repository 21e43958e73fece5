/*
 * Builds the rule form as a set of cards over one editable copy of the rule, into which most
 * controls write directly. The hold output is kept apart in its own state, next to the dual-role
 * switch, and finished merges the two into the rule when Save is pressed. Learning a keyboard is a
 * short-lived mode of its own: a local monitor takes one key press, adds its keyboard type to the
 * copy and is removed. Cancel, Save and the view's disappearance also end that mode, so the
 * monitor does not outlive the form.
 */
#include "Quendal/Input/RuleEditor.h"

#include "Quendal/Input/InputPanel.h"
#include "Quendal/Input/OutputEditor.h"
#include "Quendal/Input/Recorders.h"
#include "Quendal/Seams/FieldText.h"
#include "Support/Coding.h"
#include "Support/Unicode.h"
#include "ViewKit/ViewKit.h"

#include <algorithm>
#include <cctype>

namespace input {

using namespace viewkit;
using inputcore::KeyboardLayout;
using inputcore::Mods;
using inputcore::Output;
using inputcore::Rule;
using inputcore::Scope;
using inputcore::Trigger;
namespace ev = platform::events;

// r is copied into the state rather than moved, because dual and holdOut are initialised after it
// and still read r.hold. A rule without a hold output starts with the switch off and Control as
// the hold output, which is what the second editor shows when the switch is first turned on.
RuleEditor::RuleEditor(Rule r, std::function<void(Rule)> save, std::function<void()> cancel)
    : rule(this, r), onSave(std::move(save)), onCancel(std::move(cancel)), dual(this, r.hold.has_value()),
      holdOut(this, r.hold ? *r.hold : Output::modifiers(Mods::control)) {}

// A layout that is switched off and on again moves to the end: toggling a in {a, b} gives {b}, and
// toggling it once more gives {b, a}. The order therefore follows the clicks, not the order of the
// chips.
std::vector<KeyboardLayout> RuleEditor::toggled(std::vector<KeyboardLayout> layouts, KeyboardLayout layout) {
    if (std::find(layouts.begin(), layouts.end(), layout) != layouts.end()) std::erase(layouts, layout);
    else layouts.push_back(layout);
    return layouts;
}

// The kind has to be tested along with the code, since a key trigger can carry the same low
// number. Mouse codes 0 and 1 are refused, while 2 and above pass.
bool RuleEditor::isPlainClick(const Trigger& t) { return t.kind == Trigger::Kind::mouse && t.code <= 1; }

// The rule's own hold is not updated during editing, so it is replaced here and must not be read
// from the state directly. With the switch off the result has no hold output, yet holdOut keeps
// its value, so turning the switch on again before saving brings it back. holdMs is handed over
// unchanged either way.
Rule RuleEditor::finished() const {
    Rule r = *rule;
    r.hold = *dual ? std::optional<Output>(*holdOut) : std::nullopt;
    return r;
}

// Must start only while nothing is being learned: a second start would overwrite the stored token
// and leave the first monitor installed. The button in keyboardCard keeps to this by calling
// stopLearning while learning is on.
void RuleEditor::startLearning() const {
    learningKeyboard.set(true);
    noKeyboardType.set(false);
    const RuleEditor self = *this;
    auto token = ev::localEventMonitors().addLocalMonitor(
        ev::eventMaskBit(ev::SystemEventType::keyDown), [self](const ev::AppEvent& e) -> std::optional<ev::AppEvent> {
            // stopLearning leaves this flag alone, so the message stays on the card after learning
            // has ended, until the next startLearning clears it.
            self.noKeyboardType.set(!e.systemEvent);
            if (e.systemEvent) {
                const auto type = e.systemEvent->integerField(ev::EventField::keyboardType);
                // A type already in the list is not added again, so learning the same keyboard
                // twice leaves one entry.
                self.rule.mutate([type](Rule& r) {
                    if (std::find(r.keyboardTypes.begin(), r.keyboardTypes.end(), type) == r.keyboardTypes.end())
                        r.keyboardTypes.push_back(type);
                });
            }
            // One key press ends learning whether or not it gave a type. The press is swallowed as
            // well, so it neither types into a field of the form nor sets off the Save shortcut.
            // Escape gets no special treatment here.
            self.stopLearning();
            return std::nullopt;
        });
    kbMonitor.set(token);
}

// Can be called when nothing is being learned, as Cancel, Save and the view's disappearance do.
// The token is cleared before the monitor is removed, so a second call has nothing left to remove.
void RuleEditor::stopLearning() const {
    learningKeyboard.set(false);
    if (const auto token = *kbMonitor) {
        kbMonitor.set(std::nullopt);
        ev::localEventMonitors().removeMonitor(*token);
    }
}

namespace {

Element card(const std::string& label, std::vector<Element> content) {
    content.insert(content.begin(), SectionLabel(label));
    return BrandCard({VStack(leading, 8, Children(std::move(content)))});
}

std::string upper(std::string_view s) {
    std::string out(s);
    // The lambda takes an unsigned char because toupper is undefined for negative values other
    // than EOF, which a plain char can hold. Each byte is converted by itself, so this suits
    // single-byte letters only.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

} // namespace

Element RuleEditor::triggerCard() const {
    const Rule& r = *rule;
    auto b = rule.binding();
    // The recorder reports the keyboard type of a recorded key, but the empty callback drops it:
    // recording a trigger does not tie the rule to a keyboard. Types are added only by the
    // learning in keyboardCard.
    std::vector<Element> content{
        make<TriggerRecorder>(b.member(&Rule::trigger), b.member(&Rule::requiredMods), [](std::int64_t) {}),
    };
    // This only explains the problem. What prevents saving is the Save button in body, disabled by
    // the same test, so both must keep using isPlainClick.
    if (isPlainClick(r.trigger))
        content.push_back(
            Text("Left and right click cannot be remapped.").font(Brand::caption2).foregroundStyle(Color::red()));
    if (r.trigger.kind == Trigger::Kind::logi)
        content.push_back(Text("A Logitech button: Norvane takes it over only while this rule is on.")
                              .font(Brand::caption2)
                              .foregroundStyle(Color::secondary()));
    content.push_back(
        Toggle("Also when extra modifiers are held", b.member(&Rule::allowExtraModifiers)).font(Brand::caption));
    return card("When I press", std::move(content));
}

Element RuleEditor::outputCard() const {
    auto b = rule.binding();
    std::vector<Element> content{
        make<OutputEditor>(b.member(&Rule::tap)),
        Toggle("Different action when held (dual role)", dual.binding()).font(Brand::caption),
    };
    if (*dual) {
        const std::int64_t ms = rule->holdMs;
        content.push_back(SectionLabel("Hold does"));
        // Bound to holdOut, not to the rule's hold, so edits made here reach the rule only through
        // finished.
        content.push_back(make<OutputEditor>(holdOut.binding()));
        content.push_back(HStack(center, {
                                             Text("Hold after").font(Brand::caption),
                                             Slider(Binding<double>([ms] { return static_cast<double>(ms); },
                                                                    [r = rule](double v) {
                                                                        r.mutate([v](Rule& x) {
                                                                            // The slider works in doubles and the rule in whole
                                                                            // milliseconds, so the cast cuts off any fraction:
                                                                            // 250.0 is stored as 250.
                                                                            x.holdMs = static_cast<std::int64_t>(v);
                                                                        });
                                                                    }),
                                                    100, 600, 10),
                                             Text(std::to_string(ms) + " ms")
                                                 .font(Brand::caption)
                                                 .monospacedDigit()
                                                 .frame(FrameSpec{.width = 56, .alignment = Alignment::trailing()}),
                                         }));
    }
    return card(*dual ? "Tap does" : "Do", std::move(content));
}

Element RuleEditor::keyboardCard() const {
    const Rule& r = *rule;
    std::vector<Element> chips;
    for (KeyboardLayout l : inputcore::keyboardLayout::allCases) {
        const bool on = std::find(r.layouts.begin(), r.layouts.end(), l) != r.layouts.end();
        const std::string title = upper(support::rawValue(l));
        chips.push_back(
            Button(Text(title)
                       .font(Font::system(13, FontWeight::semibold, FontDesign::rounded))
                       .foregroundStyle(on ? Color::white() : Color::primary())
                       .padding(Edge::horizontal, 9)
                       .padding(Edge::vertical, 3)
                       .background(on ? Fill(Brand::violet) : Fill(Color::primary().opacity(0.08)), Shape::capsule()),
                   [rr = rule, l] { rr.mutate([l](Rule& x) { x.layouts = toggled(x.layouts, l); }); })
                .buttonStyle(BuiltinButtonStyle::plain)
                .accessibilityLabel(title + (on ? " keyboards, selected" : " keyboards")));
    }
    // Added in every case, with empty text once there is a layout or a learned type. The words
    // show only when both lists are empty, that is, when the rule names no keyboard at all.
    chips.push_back(Text(r.layouts.empty() && r.keyboardTypes.empty() ? "any keyboard" : "")
                        .font(Brand::caption2)
                        .foregroundStyle(Color::secondary()));
    std::vector<Element> learn{
        Button(*learningKeyboard ? "Type a key on that keyboard…" : "Learn a specific keyboard",
               [self = *this] { *self.learningKeyboard ? self.stopLearning() : self.startLearning(); })
            .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
    };
    // The remove button captures the type's number, not its position, so it still erases the right
    // entry after the list has changed.
    for (std::int64_t t : r.keyboardTypes)
        learn.push_back(
            HStack(center, 2,
                   {
                       Text("type " + std::to_string(t)).font(Brand::caption2),
                       Button(Image("xmark.circle.fill"),
                              [rr = rule, t] { rr.mutate([t](Rule& x) { std::erase(x.keyboardTypes, t); }); })
                           .buttonStyle(BuiltinButtonStyle::plain)
                           .accessibilityLabel("Remove keyboard type " + std::to_string(t)),
                   })
                .padding(Edge::horizontal, 6)
                .padding(Edge::vertical, 2)
                .background(Brand::violet.opacity(0.14), Shape::capsule()));
    return card(
        "Which keyboard",
        {
            HStack(center, 6, Children(std::move(chips))),
            HStack(center, Children(std::move(learn))),
            If(*noKeyboardType,
               [] {
                   return Text(noKeyboardTypeText)
                       .font(Brand::caption2)
                       .foregroundStyle(Color::orange())
                       .fixedSize(false, true);
               }),
            Text(
                "ANSI is a US-style keyboard, ISO a European one (Spanish included). Two keyboards of the same layout can still be told apart by learning one.")
                .font(Brand::caption2)
                .foregroundStyle(Color::secondary())
                .fixedSize(false, true),
        });
}

Element RuleEditor::whereCard() const {
    const Rule& r = *rule;
    auto b = rule.binding();
    std::vector<Element> content{
        Picker("Where", b.member(&Rule::scope).member(&Scope::mode),
               std::vector<Option<Scope::Mode>>{{Scope::Mode::everywhere, "Everywhere"},
                                                {Scope::Mode::only, "Only in…"},
                                                {Scope::Mode::except, "Everywhere except…"}})
            .labelsHidden()
            .pickerStyle(PickerStyle::segmented),
    };
    // Choosing "Everywhere" hides the app list but does not clear it. Switching back shows the
    // same apps, and the ids stay in the rule that Save hands over.
    if (r.scope.mode != Scope::Mode::everywhere) {
        // Only the displayed text and the accessibility label go through revealed and isolated.
        // The button captures the id as stored, because erasing by the converted text could fail
        // to match.
        for (const auto& id : r.scope.bundleIDs)
            content.push_back(HStack(
                center,
                {
                    Text(support::unicode::isolated(support::unicode::revealed(id))).font(Brand::caption),
                    Spacer(),
                    Button(Image("xmark.circle"),
                           [rr = rule, id] { rr.mutate([id](Rule& x) { std::erase(x.scope.bundleIDs, id); }); })
                        .buttonStyle(BuiltinButtonStyle::plain)
                        .accessibilityLabel("Remove " + support::unicode::isolated(support::unicode::revealed(id))),
                }));
        content.push_back(Button("Add app", [a = *shell, rr = rule] {
                              seams::chooseApp(a, [rr](std::optional<std::string> id) {
                                  // No id leaves the rule as it was. An id already in the list is
                                  // not appended a second time.
                                  if (!id) return;
                                  rr.mutate([&](Rule& x) {
                                      auto& ids = x.scope.bundleIDs;
                                      if (std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
                                  });
                              });
                          }).buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)));
    }
    // Translates between the optional layer and a text field, which has no notion of "none": no
    // layer shows as empty text, and emptying the field stores nullopt rather than an empty layer
    // name.
    Binding<std::string> layer(
        [layer = r.layer] { return layer.value_or(""); },
        [rr = rule](std::string t) {
            rr.mutate([&](Rule& x) { x.layer = t.empty() ? std::nullopt : std::optional<std::string>(std::move(t)); });
        });
    content.push_back(make<DisclosureRow>(
                          "Layer", Children{TextField("Only while this layer is on (optional)", seams::asItRuns(layer))
                                                .textFieldStyle(TextFieldStyle::roundedBorder)})
                          .font(Brand::caption));
    return card("Where", std::move(content));
}

Element RuleEditor::body() const {
    const Rule& r = *rule;
    // The button and disappearance callbacks run after this function has returned, so they hold
    // their own copy of the editor instead of this.
    const RuleEditor self = *this;
    return VStack(leading, 10,
                  {
                      PanelHeader("slider.horizontal.3", r.name.empty() ? "Rule" : RuleText::name(r)),
                      TextField("Name (optional)", seams::asItRuns(rule.binding().member(&Rule::name)))
                          .textFieldStyle(TextFieldStyle::roundedBorder),
                      triggerCard(),
                      outputCard(),
                      keyboardCard(),
                      whereCard(),
                      HStack(center, 8,
                             {
                                 Spacer(),
                                 Button("Cancel",
                                        [self] {
                                            // Learning ends before the callback runs; otherwise
                                            // the monitor could still swallow the next key press
                                            // after the form was left.
                                            self.stopLearning();
                                            if (self.onCancel) self.onCancel();
                                        })
                                     .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
                                 Button("Save",
                                        [self] {
                                            self.stopLearning();
                                            // Assembled at the moment of the click, so it holds
                                            // the latest edits and the current position of the
                                            // dual-role switch.
                                            const Rule done = self.finished();
                                            if (self.onSave) self.onSave(done);
                                        })
                                     .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                                     .keyboardShortcut(KeyboardShortcut::defaultAction())
                                     .disabled(isPlainClick(r.trigger)),
                             }),
                  })
        .onDisappear([self] { self.stopLearning(); });
}

} // namespace input
