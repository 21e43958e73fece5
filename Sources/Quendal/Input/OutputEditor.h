#pragma once
// The editor of one rule output: a kind picker, then the detail editor of the chosen kind.
// Choosing another kind starts from that kind's starting output; every control writes a whole
// new output of the same case through the binding.

#include "InputCore/Output.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Seams/ShellActions.h"
#include "ViewKit/View.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace input {

enum class OutKind : std::uint8_t {
    chord,
    text,
    sequence,
    modifiers,
    layer,
    media,
    mouse,
    command,
    app,
    url,
    shell,
    nothing
};

namespace outKind {
inline constexpr std::array<OutKind, 12> allCases{OutKind::chord, OutKind::text,  OutKind::sequence, OutKind::modifiers,
                                                  OutKind::layer, OutKind::media, OutKind::mouse,    OutKind::command,
                                                  OutKind::app,   OutKind::url,   OutKind::shell,    OutKind::nothing};
// The title, which is also the raw value: "Key combo", "Type text", ...
std::string_view title(OutKind kind);
// The kind with exactly this title.
std::optional<OutKind> fromTitle(std::string_view title);
// The kind of an output's case.
OutKind of(const inputcore::Output& output);
// The output a kind starts from when chosen.
inputcore::Output start(OutKind kind);
} // namespace outKind

class OutputEditor final : public viewkit::View {
  public:
    explicit OutputEditor(viewkit::Binding<inputcore::Output> output) : output_(std::move(output)) {}
    viewkit::Element body() const override;

    viewkit::Environment<InputController> input{this};
    // The shell's actions: where an application is chosen.
    seams::ShellActionsValue shell{this};

    // The Carbon modifier mask of the four main modifiers (fn dropped).
    static std::uint32_t carbon(inputcore::Mods mods);
    // The sequence after removing entry i: never empty (Escape stands in).
    static std::vector<inputcore::Chord> removing(std::vector<inputcore::Chord> chords, std::size_t i);

    static constexpr int firstButton = 2, lastButton = 15;

  private:
    viewkit::Element detail() const;
    viewkit::Element modToggle(const std::string& title, inputcore::Mods bit) const;
    viewkit::Element chordRecorder(const inputcore::Chord& chord, std::function<void(inputcore::Chord)> write) const;

    viewkit::Binding<inputcore::Output> output_;
};

} // namespace input
