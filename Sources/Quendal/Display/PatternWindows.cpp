/*
 * Builds the grey test pattern and works out the size, position and title of the window that holds
 * it. The body stacks three reference fields over a strip with one cell per entry of
 * Pattern::steps(), each cell labelled with its percentage. The upper row takes the height that
 * the fixed strip leaves free. Nothing here keeps state apart from the step list, which is built
 * once.
 */
#include "Quendal/Display/PatternWindows.h"
#include "Support/Unicode.h"

#include "Support/ShownText.h"
#include "ViewKit/ViewKit.h"

#include <algorithm>

namespace displayapp {

using namespace viewkit;

const std::vector<double>& Pattern::steps() {
    // Each step is divided out rather than summed up from 0.1, so the fifth is exactly 0.5 and
    // whiteStepLabel's comparison with 0.5 holds for it. The list is static, so references to it
    // stay valid.
    static const std::vector<double> s = [] {
        std::vector<double> v{0.0};
        for (int k = 1; k <= 10; ++k) v.push_back(k / 10.0);
        return v;
    }();
    return s;
}

Rect Pattern::windowFrame(Rect visible) {
    // A visible area of 1920 x 1080 at the origin would give 1152 x 648, so both limits apply and
    // the window is 900 x 560 at (510, 260). On 1440 x 900 neither limit applies and it is 864 x
    // 540.
    const double w = std::min(0.6 * visible.width(), 900.0);
    const double h = std::min(0.6 * visible.height(), 560.0);
    const double cx = visible.minX() + visible.width() / 2;
    const double cy = visible.minY() + visible.height() / 2;
    return Rect{Point{cx - w / 2, cy - h / 2}, Size{w, h}};
}

std::string Pattern::windowTitle(const std::string& screenName) {
    return "Test pattern — " + support::shown::name(screenName);
}

namespace {
// The rectangle comes first in the stack so that the label is drawn over it.
Element field(Color colour, std::string label, Color labelColour) {
    return ZStack({
        Rectangle().fill(colour),
        Text(std::move(label)).font(Brand::callout).fontWeight(FontWeight::medium).foregroundStyle(labelColour),
    });
}
} // namespace

Element PatternView::body() const {
    const auto& steps = Pattern::steps();
    return VStack(center, 0,
                  {
                      HStack(0,
                             {
                                 field(Color::sRGB(1, 1, 1), "sRGB 255 white", Color::black().opacity(0.7)),
                                 field(Color::sRGB(128 / 255.0, 128 / 255.0, 128 / 255.0), "sRGB 128 neutral gray",
                                       Color::black().opacity(0.7)),
                                 field(Color::sRGB(64 / 255.0, 64 / 255.0, 64 / 255.0), "sRGB 64",
                                       Color::white().opacity(0.8)),
                             })
                          .frame(FrameSpec{.maxWidth = infinity, .maxHeight = infinity}),
                      HStack(0, {ForEach(steps.size(),
                                         [&steps](std::size_t i) {
                                             // The index gives the label and the value gives the
                                             // grey: cell 3 has v = 0.3 and reads "30". Cells 0 to
                                             // 5 get white digits, cells 6 to 10 black ones.
                                             const double v = steps[i];
                                             return ZStack(Alignment::bottom(),
                                                           {
                                                               Rectangle().fill(Color::sRGB(v, v, v)),
                                                               Text(std::to_string(i * 10))
                                                                   .font(Brand::caption2)
                                                                   .monospacedDigit()
                                                                   .foregroundStyle(PatternView::whiteStepLabel(v)
                                                                                        ? Color::white()
                                                                                        : Color::black())
                                                                   .padding(Edge::bottom, 6),
                                                           });
                                         })})
                          .frame(std::nullopt, Pattern::stripHeight),
                  })
        .background(Rectangle().fill(Color::black()));
}

} // namespace displayapp
