/*
 * Edits one Output through the binding output_, which is the only place the choice is kept. The
 * kind picker in body() is derived from the current value, and choosing another kind writes that
 * kind's starting value. detail() then offers controls for the kind now stored, and each of them
 * replaces the whole Output instead of changing part of it. The outKind functions join the two
 * sides: of() reads the kind from a value, and start() makes a value for a kind.
 */
#include "Quendal/Input/OutputEditor.h"

#include "Quendal/Controls/ShortcutRecorder.h"
#include "Quendal/Seams/FieldText.h"
#include "Shortcuts/Shortcut.h"
#include "Support/Unicode.h"
#include "ViewKit/ViewKit.h"

#include <limits>

namespace input {

using namespace viewkit;
using inputcore::Chord;
using inputcore::MediaKey;
using inputcore::Mods;
using inputcore::Output;
using shortcuts::Shortcut;
using K = Output::Kind;

namespace outKind {

std::string_view title(OutKind k) {
    switch (k) {
    case OutKind::chord: return "Key combo";
    case OutKind::text: return "Type text";
    case OutKind::sequence: return "Key sequence";
    case OutKind::modifiers: return "Modifiers (while held)";
    case OutKind::layer: return "Layer (while held)";
    case OutKind::media: return "Media key";
    case OutKind::mouse: return "Mouse button";
    case OutKind::command: return "Norvane command";
    case OutKind::app: return "Open app";
    case OutKind::url: return "Open URL";
    case OutKind::shell: return "Shell command";
    case OutKind::nothing: return "Nothing";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind is not handled here.
    return "Nothing";
}

// Compares whole titles exactly, so each title has to be unique: with two alike, only the first in
// allCases could be found. An unknown title gives nullopt.
std::optional<OutKind> fromTitle(std::string_view t) {
    for (OutKind k : allCases)
        if (title(k) == t) return k;
    return std::nullopt;
}

// Has to be the inverse of start(). If start(k) gave a value that maps to another kind, the picker
// would jump to that kind right after k was chosen.
OutKind of(const Output& o) {
    switch (o.kind()) {
    case K::chord: return OutKind::chord;
    case K::modifiers: return OutKind::modifiers;
    case K::layer: return OutKind::layer;
    case K::media: return OutKind::media;
    case K::mouseButton: return OutKind::mouse;
    case K::command: return OutKind::command;
    case K::openApp: return OutKind::app;
    case K::openURL: return OutKind::url;
    case K::shell: return OutKind::shell;
    case K::text: return OutKind::text;
    case K::sequence: return OutKind::sequence;
    case K::nothing: return OutKind::nothing;
    }
    return OutKind::nothing;
}

// Starting values are mostly filled in, so the detail controls have something to show at once. The
// mouse value 2, for instance, appears in the stepper as "Button 3". The sequence starts with the
// two chords its hint describes.
Output start(OutKind k) {
    switch (k) {
    case OutKind::chord: return Output::chord(Chord(53, Mods{}));
    case OutKind::text: return Output::text(".");
    case OutKind::sequence: return Output::sequence({Chord(14, Mods::option), Chord(0, Mods{})});
    case OutKind::modifiers: return Output::modifiers(Mods::control);
    case OutKind::layer: return Output::layer("nav");
    case OutKind::media: return Output::media(MediaKey::playPause);
    case OutKind::mouse: return Output::mouseButton(2);
    case OutKind::command: return Output::command("clipboard.open");
    case OutKind::app: return Output::openApp("com.apple.finder");
    case OutKind::url: return Output::openURL("https://");
    case OutKind::shell: return Output::shell("");
    case OutKind::nothing: return Output::nothing();
    }
    return Output::nothing();
}

} // namespace outKind

// Converts to the mask the shortcut recorder works with; chordRecorder() goes back through
// Mods::fromCarbon. Control with shift gives Shortcut::ctrl | Shortcut::shift, and no modifiers
// give 0.
std::uint32_t OutputEditor::carbon(Mods m) {
    std::uint32_t mask = 0;
    if (m.contains(Mods::control)) mask |= Shortcut::ctrl;
    if (m.contains(Mods::option)) mask |= Shortcut::opt;
    if (m.contains(Mods::shift)) mask |= Shortcut::shift;
    if (m.contains(Mods::command)) mask |= Shortcut::cmd;
    return mask;
}

// Works on its own copy and never returns an empty list. Removing index 1 from three chords leaves
// the first and third, while removing the only chord leaves the default one in its place. An index
// past the end removes nothing.
std::vector<Chord> OutputEditor::removing(std::vector<Chord> chords, std::size_t i) {
    if (i < chords.size()) chords.erase(chords.begin() + static_cast<std::ptrdiff_t>(i));
    if (chords.empty()) chords.push_back(Chord(53, Mods{}));
    return chords;
}

// Both closures read the binding when they are called, not when the box is drawn. Ticking ⌃ and
// then ⇧ therefore adds up to both, and clearing ⌃ afterwards leaves ⇧. Clearing the last box
// leaves a modifiers output with no bits set.
Element OutputEditor::modToggle(const std::string& title, Mods bit) const {
    auto out = output_;
    Binding<bool> on([out, bit] { return out.get().modsValue().contains(bit); },
                     [out, bit](bool v) {
                         const Mods m = out.get().modsValue();
                         out.set(Output::modifiers(v ? m | bit : m - bit));
                     });
    return Toggle(title, on).toggleStyle(ToggleStyle::checkbox);
}

Element OutputEditor::chordRecorder(const Chord& chord, std::function<void(Chord)> write) const {
    std::optional<Shortcut> shown;
    // The recorder takes a 32-bit key code. Checking the range before the cast keeps a negative or
    // larger key from wrapping into some other key; such a chord is shown as unset, and the stored
    // value stays as it is until a new one is recorded.
    if (chord.key >= 0 && chord.key <= std::numeric_limits<std::uint32_t>::max())
        shown = Shortcut(static_cast<std::uint32_t>(chord.key), carbon(chord.mods));
    return make<controls::ShortcutRecorder>(
               shown, false,
               [write = std::move(write)](std::optional<Shortcut> s) {
                   // An empty result from the recorder is ignored, so a chord can be replaced here
                   // but not cleared.
                   if (s) write(Chord(s->keyCode, Mods::fromCarbon(s->modifiers)));
               },
               input->services().inputSources)
        .frame(140, 22);
}

Element OutputEditor::detail() const {
    auto out = output_;
    // The controls below show this copy, taken when the view is built, while their setters write
    // through the binding.
    const Output o = out.get();
    // The factory passed as make fixes the kind: each edit builds a new Output of that same kind
    // from the field's text. One helper can so serve the layer, URL, shell and text cases.
    auto textField = [out](std::string placeholder, std::string value, Output (*make)(std::string)) {
        return TextField(std::move(placeholder),
                         seams::asItRuns(Binding<std::string>(
                             [value] { return value; }, [out, make](std::string t) { out.set(make(std::move(t))); })))
            .textFieldStyle(TextFieldStyle::roundedBorder);
    };
    switch (o.kind()) {
    case K::chord:
        return HStack(center,
                      {
                          chordRecorder(o.chordValue(), [out](Chord c) { out.set(Output::chord(c)); }),
                          Text("Click, then press the keys").font(Brand::caption2).foregroundStyle(Color::secondary()),
                      });
    case K::modifiers:
        return HStack(
            center, 10,
            {
                modToggle("⌃", Mods::control),
                modToggle("⌥", Mods::option),
                modToggle("⇧", Mods::shift),
                modToggle("⌘", Mods::command),
                Button("Hyper", [out] { out.set(Output::modifiers(Mods::hyper)); }).controlSize(ControlSize::regular),
            });
    case K::layer: return textField("Layer name", o.textValue(), &Output::layer);
    case K::media: {
        std::vector<Option<MediaKey>> options;
        for (MediaKey k : inputcore::media::allCases) options.push_back({k, std::string(inputcore::media::title(k))});
        return Picker(
                   "Media key",
                   Binding<MediaKey>([o] { return o.mediaValue(); }, [out](MediaKey k) { out.set(Output::media(k)); }),
                   options)
            .labelsHidden();
    }
    case K::mouseButton: {
        const std::int64_t b = o.buttonValue();
        // Buttons are stored from zero and shown from one, so 2 reads "Button 3". The largest
        // 64-bit value is shown as it is, because adding one to it would overflow.
        const std::string title =
            "Button " + (b == std::numeric_limits<std::int64_t>::max() ? std::to_string(b) : std::to_string(b + 1));
        return Stepper(
            title,
            Binding<int>([b] { return static_cast<int>(std::clamp<std::int64_t>(b, firstButton, lastButton)); },
                         [out](int v) { out.set(Output::mouseButton(v)); }),
            firstButton, lastButton);
    }
    case K::command: {
        std::vector<Option<std::string>> options;
        // The stored value is the command's id; the title is only for display. An id absent from
        // the list matches no option.
        for (const auto& c : input->commands) options.push_back({c.id, c.title});
        return Picker("Command",
                      Binding<std::string>([o] { return o.textValue(); },
                                           [out](std::string id) { out.set(Output::command(std::move(id))); }),
                      options)
            .labelsHidden();
    }
    case K::openApp:
        return HStack(center, {
                                  Text(support::unicode::isolated(support::unicode::revealed(o.textValue())))
                                      .font(Brand::caption)
                                      .lineLimit(1),
                                  Spacer(),
                                  Button("Choose",
                                         [a = *shell, out] {
                                             // The choice comes back through a callback, so the
                                             // closure holds its own copies of the shell actions
                                             // and the binding. A nullopt result keeps the app
                                             // chosen before.
                                             seams::chooseApp(a, [out](std::optional<std::string> id) {
                                                 if (id) out.set(Output::openApp(*id));
                                             });
                                         })
                                      .controlSize(ControlSize::regular),
                              });
    case K::openURL: return textField("https://…", o.textValue(), &Output::openURL);
    case K::shell:
        return textField("command", o.textValue(), &Output::shell)
            .font(Font::system(13, FontWeight::regular, FontDesign::monospaced));
    case K::text:
        return VStack(
            leading, 3,
            {
                textField("Text to type, e.g. .", o.textValue(), &Output::text),
                Text("Typed as real characters, so it comes out the same on any keyboard layout or regional setting.")
                    .font(Brand::caption2)
                    .foregroundStyle(Color::secondary()),
            });
    case K::sequence: {
        // The row closures each hold a copy of this list and write it back whole with their one
        // change. They depend on the rows being built again after every write, since a closure
        // from an earlier build would bring back the older list.
        const std::vector<Chord> chords = o.chords();
        std::vector<Element> rows;
        for (std::size_t i = 0; i < chords.size(); ++i) {
            // Rows are identified by position: after the first of three is removed, the former
            // second row takes over id "0". The label counts from one, the index from zero.
            rows.push_back(HStack(center,
                                  {
                                      Text(std::to_string(i + 1) + ".")
                                          .font(Brand::caption)
                                          .monospacedDigit()
                                          .foregroundStyle(Color::secondary()),
                                      chordRecorder(chords[i],
                                                    [out, chords, i](Chord c) {
                                                        auto next = chords;
                                                        // The index is in range because it was counted over
                                                        // the same list that was copied.
                                                        next[i] = c;
                                                        out.set(Output::sequence(next));
                                                    }),
                                      Button(Image("minus.circle"),
                                             [out, chords, i] { out.set(Output::sequence(removing(chords, i))); })
                                          .buttonStyle(BuiltinButtonStyle::plain)
                                          .accessibilityLabel("Remove key " + std::to_string(i + 1)),
                                  })
                               .id(Key(std::to_string(i))));
        }
        rows.push_back(Button("Add key", [out, chords] {
                           auto next = chords;
                           // The new key is an ordinary chord added at the end, to be changed with
                           // its own recorder.
                           next.push_back(Chord(49, Mods{}));
                           out.set(Output::sequence(next));
                       }).buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)));
        rows.push_back(Text("Pressed one after another. ⌥E then A types á on a US layout.")
                           .font(Brand::caption2)
                           .foregroundStyle(Color::secondary()));
        return VStack(leading, 4, Children(std::move(rows)));
    }
    case K::nothing: return Text("The key does nothing.").font(Brand::caption2).foregroundStyle(Color::secondary());
    }
    return Empty();
}

Element OutputEditor::body() const {
    auto out = output_;
    std::vector<Option<OutKind>> kinds;
    for (OutKind k : outKind::allCases) kinds.push_back({k, std::string(outKind::title(k))});
    Binding<OutKind> kind([out] { return outKind::of(out.get()); },
                          [out](OutKind k) {
                              // Choosing the kind already set must not write, or the user's values
                              // would be replaced by the starting ones. A real change does drop
                              // them: text "abc" switched to a key combo and back comes out as
                              // ".".
                              if (k != outKind::of(out.get())) out.set(outKind::start(k));
                          });
    return VStack(leading, 6,
                  {
                      Picker("Output kind", kind, kinds).labelsHidden().pickerStyle(PickerStyle::menu),
                      detail(),
                  });
}

} // namespace input
