#pragma once
// Editing one equalizer profile: a column per band (its gain, a vertical slider, its frequency)
// over the response curve of the whole profile, and a preamp row with an "Auto" button that
// lowers the preamp by the largest boost. Every edit writes the whole profile back through the
// binding; the view keeps nothing else. What it shows (the labels, the knobs, the curve) is the
// profile as the equalizer plays it, each gain within its slider's range.
//
// VSlider is the band's vertical slider: dragging maps the pointer height onto the range and
// snaps to half decibels with a dead zone around 0; a double click sets 0. While it has the
// focus, the arrow keys move it to the next whole decibel up or down from the one its label
// shows, so each key changes the label by one and what is kept is what the label says.

#include "AudioCore/EQProfile.h"
#include "ViewKit/View.h"
#include "ViewKit/Views.h"

#include <functional>
#include <string>

namespace audioapp {

class VSlider final : public viewkit::View {
  public:
    VSlider(viewkit::Binding<double> value, double lower, double upper, double height, std::string label = {},
            std::function<void()> onEditingEnded = {})
        : value_(std::move(value)), lower_(lower), upper_(upper), height_(height), label_(std::move(label)),
          onEditingEnded_(std::move(onEditingEnded)) {}
    viewkit::Element body() const override;

    static constexpr double width = 22;

    // The value for a pointer at height `y` on a track `height` high (0 at the top): the top
    // gives `upper`, the bottom `lower`; then snapped. A track without height gives 0.
    static double valueAt(double y, double height, double lower, double upper);
    // Exactly 0 below 0.6 in magnitude, else the nearest multiple of 0.5 (ties away from zero).
    static double snapped(double raw);
    // One arrow key from `value` (up for a positive `direction`): the whole number one above or
    // below the one the band's label rounds it to (EQBandsView::gainText), within the range; a
    // value beyond the range steps from the range's end, where its label shows it.
    static double keyStepped(double value, int direction, double lower, double upper);

  private:
    viewkit::Binding<double> value_;
    double lower_, upper_, height_;
    std::string label_;
    std::function<void()> onEditingEnded_;
};

class EQBandsView final : public viewkit::View {
  public:
    // `onEditingEnded` runs when a drag of a band or of the preamp ends.
    explicit EQBandsView(viewkit::Binding<audiocore::EQProfile> profile, std::function<void()> onEditingEnded = {})
        : profile_(std::move(profile)), onEditingEnded_(std::move(onEditingEnded)) {}
    viewkit::Element body() const override;

    static constexpr double sliderHeight = 110;
    // The sliders' ranges are the equalizer's: a stored gain beyond them plays, and reads, as
    // the range's end.
    static constexpr double minGainDB = audiocore::EQBand::gainRange.lower,
                            maxGainDB = audiocore::EQBand::gainRange.upper;
    static constexpr double minPreampDB = audiocore::EQProfile::preampRange.lower,
                            maxPreampDB = audiocore::EQProfile::preampRange.upper, preampStep = 0.5;
    static constexpr double sampleRate = 48000;
    static inline const std::string autoHelp = "Lower the preamp by the largest boost so nothing clips";

    // 32 → "32", 1500 → "1k", 16000 → "16k" (truncated toward zero).
    static std::string label(double hz);
    // A band gain with its sign and no decimals: "+0", "+4", "-8", "-0".
    static std::string gainText(double db);
    // The preamp with its sign, one decimal and the unit: "-3.5 dB".
    static std::string preampText(double db);
    // What the profile does to a sine at `hz`, in dB, as the equalizer plays it: the bands'
    // responses and the preamp; 0 for a switched-off profile.
    static double responseDB(const audiocore::EQProfile& profile, double hz,
                             double sampleRate = EQBandsView::sampleRate);

  private:
    viewkit::Element bandRow(const audiocore::EQProfile& p) const;
    viewkit::Element curve(const audiocore::EQProfile& p) const;
    viewkit::Element preampRow(const audiocore::EQProfile& p) const;
    viewkit::Binding<audiocore::EQProfile> profile_;
    std::function<void()> onEditingEnded_;
};

} // namespace audioapp
