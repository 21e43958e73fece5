/*
 * Lays out the output's compressor and limiter as switches and slider lines that all edit one
 * value. d() wraps that value in a binding and body() derives a member binding for each control,
 * so moving one slider ends in a full copy of the settings given to the model. The two row() forms
 * differ in whether the text shown is clamped to a range; both pass on to line(), which draws the
 * slider and flushes the settings when a drag ends.
 */
#include "Quendal/Audio/OutputDynamicsView.h"

#include "ViewKit/ViewKit.h"

#include <cmath>
#include <cstdio>

namespace audioapp {

using namespace viewkit;
using audiocore::CompressorSettings;
using audiocore::OutputDynamicsSettings;

std::string OutputDynamicsView::valueText(double value, const std::string& unit) {
    char buffer[64];
    // The test for a whole value is exact: 4.0 gives "4 dB", while 3.96 fails it and is rounded by
    // the format to "4.0 dB".
    std::snprintf(buffer, sizeof buffer, std::round(value) == value ? "%.0f" : "%.1f", value);
    return std::string(buffer) + " " + unit;
}

Binding<OutputDynamicsSettings> OutputDynamicsView::d() const {
    AudioModel* model = &*m;
    // The closures hold the model, not its settings or this view, so a read sees the current
    // value. A write starts from the settings as they are at that moment and carries over what
    // lies outside the output dynamics.
    return Binding<OutputDynamicsSettings>([model] { return model->settings().eq.dynamics; },
                                           [model](OutputDynamicsSettings v) {
                                               auto next = model->settings();
                                               next.eq.dynamics = v;
                                               model->setSettings(std::move(next));
                                           });
}

Element OutputDynamicsView::row(std::string label, Binding<double> value, double lower, double upper,
                                std::string unit) const {
    const std::string shown = valueText(value.get(), unit);
    return line(std::move(label), std::move(value), lower, upper, shown);
}

Element OutputDynamicsView::row(std::string label, Binding<double> value, audiocore::ControlRange range,
                                std::string unit) const {
    // Clamping touches the text alone; the slider gets the unchanged binding, so drawing the line
    // does not rewrite a stored value beyond the range. With a range of -60 to 0, a stored -72
    // would read "-60 dB".
    const std::string shown = valueText(range.clamp(value.get()), unit);
    return line(std::move(label), std::move(value), range.lower, range.upper, shown);
}

Element OutputDynamicsView::line(std::string label, Binding<double> value, double lower, double upper,
                                 std::string shown) const {
    return HStack(center,
                  {
                      Text(label).font(Brand::caption).frame(90, std::nullopt, Alignment::leading()),
                      Slider(value, lower, upper, std::nullopt,
                             [model = &*m](bool editing) {
                                 if (!editing) model->flushSettings();
                             })
                          .accessibilityLabel(label),
                      Text(shown).font(Brand::caption).monospacedDigit().frame(64, std::nullopt, Alignment::trailing()),
                  });
}

Element OutputDynamicsView::body() const {
    const auto dyn = d();
    const auto compressor = dyn.member(&OutputDynamicsSettings::compressor);
    // `now` decides which lines appear, while the bindings carry the edits. Switching a stage off
    // writes its enabled flag and hides its lines, so its levels are still there when it is
    // switched on again.
    const OutputDynamicsSettings now = dyn.get();
    return VStack(
        leading, 8,
        {
            SectionLabel("Dynamics"),
            Toggle("Compressor: even out loud and quiet parts", compressor.member(&CompressorSettings::enabled)),
            If(now.compressor.enabled,
               [&] {
                   return Group({
                       row("Threshold", compressor.member(&CompressorSettings::thresholdDB),
                           CompressorSettings::thresholdRange, "dB"),
                       row("Ratio", compressor.member(&CompressorSettings::ratio), 1, 12, ": 1"),
                       row("Attack", compressor.member(&CompressorSettings::attackMs), 1, 100, "ms"),
                       row("Release", compressor.member(&CompressorSettings::releaseMs), 20, 1000, "ms"),
                       row("Make-up gain", compressor.member(&CompressorSettings::makeupDB),
                           CompressorSettings::makeupRange, "dB"),
                   });
               }),
            Toggle("Limiter: never louder than a ceiling", dyn.member(&OutputDynamicsSettings::limiterEnabled)),
            If(now.limiterEnabled,
               [&] {
                   // This release is the limiter's own field, apart from the compressor's line of
                   // the same name, and runs from 10 to 500 ms instead of 20 to 1000.
                   return Group({
                       row("Ceiling", dyn.member(&OutputDynamicsSettings::ceilingDB),
                           OutputDynamicsSettings::ceilingRange, "dB"),
                       row("Release", dyn.member(&OutputDynamicsSettings::limiterReleaseMs), 10, 500, "ms"),
                   });
               }),
            Text(note).font(Brand::caption2).foregroundStyle(Color::secondary()).fixedSize(false, true),
        });
}

} // namespace audioapp
