// One part switch on the share sheet: the session rebuilds its rows and export, seven exports
// for a recipe of all six parts, made like the demo desk's (speakers, a headset, an external
// monitor, key rules, window layouts, the clipboard). Aim: 16 ms per switch.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "../../../Tests/Quendal/Vennick/QuietVennick.h"
#include "AudioCore/AudioSettings.h"
#include "ClipboardCore/ClipboardSettings.h"
#include "InputCore/InputSettings.h"
#include "Quendal/Vennick/ShareSession.h"
#include "Quendal/Vennick/VennickController.h"
#include "Runtime/TestRuntime.h"
#include "Support/Coding.h"
#include "Support/JSONValue.h"
#include "WindowCore/WindowSettings.h"

namespace {

using quendalkit::DeviceRole;
using quendalkit::DeviceSignature;
using vennickapp::ShareSession;
using vennickapp::VennickController;

// Goes through a JSON value to the encoded bytes, the form in which the recipe takes its parts.
template <class T> support::Data partOf(const T& record) {
    return support::Data(support::json::encoded(support::encode(record), false));
}

// Holds five part entries, while the benchmark's check wants six rows on the sheet, so rows and
// entries are not one to one. Changing a part here can trip that check.
quendalkit::Recipe deskLikeRecipe() {
    using K = DeviceSignature::Kind;
    std::vector<DeviceSignature> devices{
        DeviceSignature::make(K::audioOutput, "uid-speakers", "Desk Speakers", DeviceRole::speaker(), "Desk Speakers"),
        DeviceSignature::make(K::audioOutput, "uid-headset", "USB Headset", DeviceRole::speaker(), "USB Headset"),
        DeviceSignature::make(K::audioInput, "uid-headset-mic", "USB Headset", DeviceRole::microphone(), "USB Headset"),
        DeviceSignature::make(K::display, "mon-1", "Strandvik 27Q", DeviceRole::display(), "Strandvik 27Q"),
    };
    // The profile keys are the uids of the two output devices above; a uid changed in one place
    // must be changed in the other, or the profile belongs to no device of the recipe.
    audiocore::AudioSettings audio;
    audio.eq.enabled = true;
    audio.eq.dynamics.limiterEnabled = true;
    audio.eq.profiles["uid-speakers"] = audiocore::EQProfile::flat();
    audio.eq.profiles["uid-headset"] = audiocore::EQProfile::flat();
    audio.mic.enabled = true;
    inputcore::InputSettings input;
    // Twelve rules with distinct triggers and outputs: keys 0 to 11 with option give chords 10 to
    // 21 with command, so no two rules are alike.
    for (int i = 0; i < 12; ++i)
        input.rules.emplace_back("", inputcore::Trigger::key(i), inputcore::Mods::option,
                                 inputcore::Output::chord(inputcore::Chord(i + 10, inputcore::Mods::command)));
    clipboardcore::ClipboardSettings clip;
    // Emptied so that the part carries no ignored bundles, whatever the defaults hold.
    clip.ignoredBundles.clear();
    return quendalkit::Recipe::make("Desk", "house", devices,
                                    {{"audio", partOf(audio)},
                                     {"input", partOf(input)},
                                     {"windows", partOf(windowcore::WindowSettings{})},
                                     {"clipboard", partOf(clip)},
                                     {"display", support::Data(std::string(R"({"preset":"Desk"})"))}},
                                    false, support::Date{});
}

// The inner block sets the order of teardown: session, venue and store are gone before the folder
// they were given is removed, and the runtime, declared first, outlives them all. The store also
// stands before the venue that uses it, since locals are destroyed in reverse order.
void BM_SharePartSwitch(benchmark::State& state) {
    runtime::TestRuntime rt;
    const auto dir = std::filesystem::temp_directory_path() / ("quendal-share-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        quendalkit::RecipeStore recipes(dir / "recipes.json");
        auto s = vennickharness::quietServices(dir, recipes);
        // The preset's name and monitor are those of the recipe's display part and display device,
        // so the part refers to a preset the venue can list.
        s.displayPresets = [] {
            return std::vector<VennickController::DisplayPreset>{
                {"Desk", "Strandvik 27Q", {{"brightness", 60}, {"contrast", 70}}}};
        };
        auto venue = VennickController::make(std::move(s));
        auto session = ShareSession::make(venue, deskLikeRecipe(), ShareSession::Mode::file(), std::nullopt,
                                          std::nullopt, ShareSession::Services{});
        // Guards the figure: with fewer rows, or a recipe that cannot be continued, a switch would
        // cost less than the case meant. After the error the loop below runs no iterations.
        if (session->rows.get().size() != 6 || !session->canContinue())
            state.SkipWithError("the recipe does not share six parts");
        bool on = false;
        for (auto _ : state) {
            // Flipped before use, so the calls pass true, false, true and so on. Each call after
            // the first asks for the opposite of the one before, and so is a real change.
            on = !on;
            session->setPart("clipboard", on);
            benchmark::DoNotOptimize(session->exported.get());
        }
    }
    // With an error code the removal does not throw, so a leftover folder cannot end the benchmark
    // run.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_SharePartSwitch)->Unit(benchmark::kMillisecond);

} // namespace
