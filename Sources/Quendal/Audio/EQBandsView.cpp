/*
 * Draws the equalizer's band sliders with the response curve behind them, and the preamp row
 * below. body() takes a clamped copy of the profile for drawing, while the bindings read the
 * stored profile afresh and write it back with one value changed. VSlider maps pointer and keys to
 * gains through its static functions, and the end of a drag calls the callback its owner passed
 * in. The curve computes its own column positions, so the spacing and text height constants have
 * to be used by both the row and the curve.
 */
#include "Quendal/Audio/EQBandsView.h"

#include "AudioCore/EQWords.h"

#include "AudioCore/EQProcessor.h"

#include "AudioCore/BiquadCoefficients.h"
#include "ViewKit/ViewKit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace audioapp {

using namespace viewkit;
using audiocore::EQBand;
using audiocore::EQProfile;

namespace {

// snprintf limits the text to the buffer, so a huge number is cut off after 63 characters instead
// of overrunning it.
std::string printed(const char* format, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

// A whole number as text, truncated toward zero ("-0" never shows).
std::string truncated(double v) {
    if (!std::isfinite(v)) return "–";
    // Truncating -0.4 gives negative zero, which would print with its sign; adding 0.0 makes it
    // positive zero.
    return printed("%.0f", std::trunc(v) + 0.0);
}

const Font bandFont = Font::system(9);
// The gain and frequency texts have a fixed height so the curve can sit behind the sliders.
constexpr double bandTextHeight = 12;
constexpr double columnSpacing = 4;
constexpr double columnInnerSpacing = 2;

} // namespace

// ---- VSlider

double VSlider::snapped(double raw) {
    // Gives the slider a catch around zero: 0.5 becomes 0, 0.6 becomes 0.5, and 3.3 becomes 3.5.
    // The comparison is negated so that NaN, for which every comparison is false, also ends up at
    // 0.
    if (!(std::fabs(raw) >= 0.6)) return 0;
    return std::round(raw * 2) / 2;
}

double VSlider::keyStepped(double value, int direction, double lower, double upper) {
    // std::clamp would let NaN through, so it is replaced first. Clamping before the step matters
    // as well: in a range of -12 to 12 a stored 20 steps down to 11, not to 19 cut back to 12.
    if (!std::isfinite(value)) value = 0;
    value = std::clamp(value, lower, upper);
    // The label's "%+.0f" rounds halves to the even neighbour, as nearbyint does.
    const double shown = std::nearbyint(value);
    // Steps from the number on the label and not from the stored one. A gain of 2.5 reads +2, so
    // up gives 3 and down gives 1, and each key press changes what is shown unless an end is
    // reached.
    return std::clamp(shown + (direction > 0 ? 1.0 : -1.0), lower, upper);
}

double VSlider::valueAt(double y, double height, double lower, double upper) {
    // Before the control is measured (or when it is squeezed to nothing) there is no track to
    // map onto: the neutral value, never a division by zero.
    if (!(height > 0) || !std::isfinite(y)) return 0;
    // y grows downward, so the top is the upper bound. On a track 100 high with a range of -12 to
    // 12, y = 25 gives a fraction of 0.75 and a gain of 6. A pointer dragged beyond either end
    // stays at that end's value.
    const double t = y / height;
    const double fraction = t <= 0 ? 1 : 1 - std::min(t, 1.0);
    return snapped(lower + (upper - lower) * fraction);
}

Element VSlider::body() const {
    const Binding<double> value = value_;
    const double lower = lower_, upper = upper_;
    // A stored value beyond the range is drawn, and read out, at the range's end, as it plays.
    const double current = audiocore::ControlRange{lower, upper}.clamp(value.get());
    const std::string label = label_;
    const std::function<void()> ended = onEditingEnded_;
    // The drag handler needs the laid-out height to turn a position into a gain, hence the reader
    // around the canvas.
    return GeometryReader([value, lower, upper, current, label, ended](Size size) {
               const double h = size.height;
               auto draw = [lower, upper, current](Painter& p, Size s) {
                   const double w = s.width, hh = s.height;
                   p.fill(Path::roundedRect({{w / 2 - 2, 0}, {4, hh}}, 2), Color::quaternary());
                   // The mark sits at half the height, which is the position of 0 only for a range
                   // that is symmetric around zero.
                   p.fill(Path::rect({{w / 2 - 6, hh / 2 - 0.5}, {12, 1}}), Color::secondary().opacity(0.4));
                   // A range without extent would divide by zero, so the knob then rests in the
                   // middle.
                   double fraction = upper > lower ? (current - lower) / (upper - lower) : 0.5;
                   if (!std::isfinite(fraction)) fraction = 0.5;
                   const double y = (1 - std::clamp(fraction, 0.0, 1.0)) * hh;
                   p.fill(Path::circle({w / 2, y}, 6), Color::accent());
               };
               auto step = [value, lower, upper](int direction) {
                   // Reads the binding again instead of using the drawn value, so repeated key
                   // presses add up even if the view has not been rebuilt in between.
                   value.set(keyStepped(value.get(), direction, lower, upper));
                   return KeyResult::handled;
               };
               return Canvas(draw)
                   .contentShape(Shape::rectangle())
                   .onDrag([value, lower, upper,
                            h](const DragValue& d) { value.set(valueAt(d.location.y, h, lower, upper)); },
                           [ended](const DragValue&) {
                               // The callback is optional, and calling an empty std::function
                               // throws.
                               if (ended) ended();
                           })
                   .onTapGesture(2, [value] { value.set(0); })
                   .focusable()
                   .onKeyPress([step](const KeyEvent& e) {
                       if (e.keyCode == keycode::upArrow || e.keyCode == keycode::rightArrow) return step(1);
                       if (e.keyCode == keycode::downArrow || e.keyCode == keycode::leftArrow) return step(-1);
                       return KeyResult::ignored;
                   })
                   .accessibilityLabel(label)
                   .accessibilityValue(EQBandsView::gainText(current) + " dB");
           })
        .frame(width, height_);
}

// ---- EQBandsView

std::string EQBandsView::label(double hz) {
    if (!std::isfinite(hz)) return "–";
    // Both branches drop the fraction: 62.5 reads "62", 16000 reads "16k" and 1500 reads "1k".
    if (hz >= 1000) return truncated(hz / 1000) + "k";
    return truncated(hz);
}

std::string EQBandsView::gainText(double db) { return audiocore::shownGainDB(db); }

std::string EQBandsView::preampText(double db) { return printed("%+.1f dB", db); }

double EQBandsView::responseDB(const EQProfile& profile, double hz, double rate) {
    return audiocore::EQProcessor::responseDB(profile, hz, rate);
}

Element EQBandsView::curve(const EQProfile& p) const {
    // Behind the sliders: x follows the band columns (each band's frequency at its column's
    // centre, log-spaced in between), y the sliders' dB scale.
    return Canvas([p](Painter& painter, Size s) {
        const std::size_t n = p.bands.size();
        // Besides having nothing to draw, an empty profile would make n - 1 wrap round, as n is
        // unsigned.
        if (n == 0 || s.width <= 0 || s.height <= 0) return;
        // Repeats the layout of bandRow(), where the columns share the width equally. With 10
        // bands in 236 points a column is (236 - 36) / 10 = 20 wide, and the centres lie at 10,
        // 34, 58 and so on.
        const double column = (s.width - columnSpacing * static_cast<double>(n - 1)) / static_cast<double>(n);
        auto centre = [&](std::size_t i) { return static_cast<double>(i) * (column + columnSpacing) + column / 2; };
        auto yOf = [&](double db) {
            const double f = (db - minGainDB) / (maxGainDB - minGainDB);
            // The result stays within the canvas: a response beyond the gain range runs along the
            // edge, and one that is not a number is drawn at half height.
            return (1 - std::clamp(std::isfinite(f) ? f : 0.5, 0.0, 1.0)) * s.height;
        };
        // The logarithms below need finite frequencies above zero. One band that breaks this
        // leaves the curve undrawn, since the function returns before painting.
        auto positive = [](double f) { return std::isfinite(f) && f > 0; };
        std::vector<Point> points;
        auto add = [&](double x, double hz) { points.push_back({x, yOf(responseDB(p, hz))}); };
        constexpr int steps = 12;
        // A single band has no neighbour to set a frequency scale, so its response is drawn as a
        // level line across the full width.
        if (n == 1) {
            if (!positive(p.bands[0].freq)) return;
            add(0, p.bands[0].freq);
            add(s.width, p.bands[0].freq);
        } else {
            for (std::size_t i = 0; i + 1 < n; ++i) {
                const double f0 = p.bands[i].freq, f1 = p.bands[i + 1].freq;
                if (!positive(f0) || !positive(f1)) return;
                // Equal steps in x multiply the frequency by equal factors. Between 100 and 200 Hz
                // the ratio is ln 2, so halfway lies 100 * exp(0.5 * ln 2), about 141 Hz.
                const double ratio = std::log(f1 / f0);
                // The stretch before the first column's centre continues the first segment.
                if (i == 0)
                    for (int k = -steps / 2; k < 0; ++k) {
                        // t runs from -0.5 up to just below 0, half a column step to the left.
                        // With centres 24 apart and the first at 10, the curve starts at -2,
                        // slightly outside the canvas, so it reaches the edge.
                        const double t = static_cast<double>(k) / steps;
                        add(centre(0) + t * (column + columnSpacing), f0 * std::exp(ratio * t));
                    }
                // Stops before t = 1 because that point is the next segment's first one; the last
                // segment's end is added by the block below.
                for (int k = 0; k < steps; ++k) {
                    const double t = static_cast<double>(k) / steps;
                    add(centre(i) + t * (centre(i + 1) - centre(i)), f0 * std::exp(ratio * t));
                }
                // Mirrors the start: half a step past the last centre, beginning with that centre
                // itself. Ten bands give 6 + 9 * 12 + 7 = 121 points.
                if (i + 2 == n)
                    for (int k = 0; k <= steps / 2; ++k) {
                        const double t = static_cast<double>(k) / steps;
                        add(centre(i + 1) + t * (column + columnSpacing), f1 * std::exp(ratio * t));
                    }
            }
        }
        // The area is closed along the height of 0 dB, so boosts fill upward from it and cuts
        // downward. front() and back() are valid here, as each path that gets this far has added
        // points.
        const double zero = yOf(0);
        Path area;
        area.moveTo({points.front().x, zero});
        for (const Point& pt : points) area.lineTo(pt);
        area.lineTo({points.back().x, zero}).close();
        painter.fill(area, Brand::violetBright.opacity(0.16));
        Path line;
        line.moveTo(points.front());
        for (std::size_t i = 1; i < points.size(); ++i) line.lineTo(points[i]);
        painter.stroke(line, Brand::accentText.opacity(0.85), 1.5);
    });
}

Element EQBandsView::bandRow(const EQProfile& p) const {
    std::vector<Element> columns;
    columns.reserve(p.bands.size());
    for (std::size_t i = 0; i < p.bands.size(); ++i) {
        const EQBand& band = p.bands[i];
        // The closures keep the binding and the index, not the band: p is a clamped copy for
        // drawing, and a reference into it would not outlast this call.
        auto profile = profile_;
        Binding<double> gain(
            [profile, i] {
                const EQProfile now = profile.get();
                return i < now.bands.size() ? now.bands[i].gainDB : 0.0;
            },
            [profile, i](double v) {
                EQProfile now = profile.get();
                // The band may have gone while the pointer was down.
                if (i >= now.bands.size()) return;
                // Only this band's gain changes; the rest of the profile goes back as it was
                // stored, without the limits applied for drawing.
                now.bands[i].gainDB = v;
                profile.set(std::move(now));
            });
        columns.push_back(VStack(center, columnInnerSpacing,
                                 {
                                     Text(gainText(band.gainDB))
                                         .font(bandFont)
                                         .monospacedDigit()
                                         .foregroundStyle(Color::secondary())
                                         .frame(std::nullopt, bandTextHeight),
                                     make<VSlider>(gain, minGainDB, maxGainDB, sliderHeight, label(band.freq) + " Hz",
                                                   onEditingEnded_),
                                     Text(label(band.freq))
                                         .font(bandFont)
                                         .foregroundStyle(Color::secondary())
                                         .frame(std::nullopt, bandTextHeight),
                                 })
                              .frame(FrameSpec{.maxWidth = infinity}));
    }
    // The curve is inset by one text line and its gap, 12 + 2 = 14 at the top and bottom, so its
    // height matches the slider tracks and both use the same dB scale.
    const double textRoom = bandTextHeight + columnInnerSpacing;
    return HStack(bottom, columnSpacing, Children(std::move(columns)))
        .background(curve(p).padding(EdgeInsets{textRoom, 0, textRoom, 0}));
}

Element EQBandsView::preampRow(const EQProfile& p) const {
    auto profile = profile_;
    return HStack(center, {
                              Text("Preamp").font(Brand::caption),
                              Slider(profile.member(&EQProfile::preampDB), minPreampDB, maxPreampDB, preampStep,
                                     [ended = onEditingEnded_](bool editing) {
                                         if (!editing && ended) ended();
                                     })
                                  .accessibilityLabel("Preamp"),
                              Text(preampText(p.preampDB))
                                  .font(Brand::caption)
                                  .monospacedDigit()
                                  .frame(56, std::nullopt, Alignment::trailing()),
                              Button("Auto",
                                     [profile] {
                                         EQProfile now = profile.get();
                                         // Derived from the profile as it is at the click, not
                                         // from the copy that was drawn.
                                         now.preampDB = now.autoPreampDB();
                                         profile.set(std::move(now));
                                     })
                                  .controlSize(ControlSize::regular)
                                  .help(autoHelp),
                          });
}

Element EQBandsView::body() const {
    // Drawn as the equalizer plays it; edits still write into the stored profile.
    const EQProfile p = profile_.get().clamped();
    // A profile without bands still gets its preamp row.
    return VStack(leading, 6,
                  {
                      If(!p.bands.empty(), [&] { return bandRow(p); }),
                      preampRow(p),
                  });
}

} // namespace audioapp
