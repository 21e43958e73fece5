/*
 * Draws an effect's editor straight from the live unit: each slider reads and writes the unit's
 * parameter, and no copy of the values is kept here. The view is therefore redrawn on two signals,
 * its own edit counter and the followed object that reports a restored state. The window's content
 * wraps this view and adds the bar below it.
 */
#include "AudioCore/PluginEditorView.h"

#include "ViewKit/Views.h"

#include <cmath>
#include <cstdio>

namespace audiocore {

using namespace viewkit;
namespace pau = platform::audiounits;

// The parameter's range, not the value, sets the decimals, so the text keeps its precision while
// the slider moves. A range of −24 to 24 spans 48 and gets one decimal: −6 shows as “−6.0”.
std::string PluginEditorView::valueText(const pau::ParameterInfo& p, double value) {
    char buf[48];
    const double span = double(p.maxValue) - double(p.minValue);
    const int decimals = span >= 100 ? 0 : span >= 10 ? 1 : 2;
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string text = buf;
    if (text.starts_with("-")) text = "−" + text.substr(1); // a real minus sign
    // Rounding can leave a signed zero: −0.04 with one decimal prints as “−0.0” and becomes “0.0”.
    // The minus sign takes three bytes in UTF-8, hence substr(3).
    if (text == "−0" || text == "−0.0" || text == "−0.00") text = text.substr(3);
    if (!p.unit.empty()) text += " " + p.unit;
    return text;
}

Element PluginEditorView::control(const pau::ParameterInfo& p) const {
    auto unit = content_.unit;
    const std::uint32_t address = p.address;
    // The closures hold the unit and the address by value, so they stay valid after this call and
    // keep the unit alive. Without a unit the value reads 0 and edits are ignored.
    Binding<double> value([unit, address] { return unit ? double(unit->parameter(address)) : 0.0; },
                          [counter = edits, unit, address](double v) {
                              if (unit) unit->setParameter(address, static_cast<float>(v));
                              counter.set(counter.get() + 1); // show the new value
                          });
    const double now = value.get();
    return HStack(10,
                  {
                      Text(p.name).frame(90, std::nullopt, Alignment::leading()),
                      Slider(value, p.minValue, p.maxValue).accessibilityLabel(p.name),
                      Text(valueText(p, now)).monospacedDigit().frame(80, std::nullopt, Alignment::trailing()),
                  })
        .frame(std::nullopt, pau::EditorDescription::rowHeight);
}

Element PluginEditorView::body() const {
    if (!content_.editor) {
        // The padding and the label add up to the frame: 20 + 320 + 20 = 360 wide, 20 + 60 + 20 =
        // 100 high.
        return VStack(HorizontalAlignment::leading, 0,
                      {Text(content_.fallbackText).frame(320, 60, Alignment::topLeading())})
            .padding(20)
            .frame(360, 100, Alignment::topLeading());
    }
    // The rows fill the view the unit asked for, row by row from the top.
    using Editor = pau::EditorDescription;
    std::vector<Element> rows;
    for (const auto& p : content_.editor->controls) rows.push_back(control(p));
    if (rows.empty())
        rows.push_back(Text(content_.title + " has no settings to change.")
                           .frame(std::nullopt, Editor::rowHeight, Alignment::leading()));
    return VStack(HorizontalAlignment::leading, Editor::rowSpacing, std::move(rows))
        .padding(Editor::margin)
        .frame(content_.width, content_.height, Alignment::topLeading());
}

// The bar gives up one point to the divider, 1 + 43 = 44, so the total height matches
// pluginEditorWindowSize.
Element pluginEditorElement(const PluginEditorContent& content, std::function<void()> done) {
    return VStack(HorizontalAlignment::leading, 0,
                  {
                      make<PluginEditorView>(content),
                      Divider(),
                      HStack(VerticalAlignment::center, 0,
                             {
                                 Spacer(),
                                 Button("Done", std::move(done)).keyboardShortcut(KeyboardShortcut::cancelAction()),
                             })
                          .padding(EdgeInsets{0, 16, 0, 16})
                          .frame(content.width, pluginEditorDoneBarHeight - 1),
                  })
        .frame(content.width, pluginEditorDoneBarHeight + content.height, Alignment::topLeading());
}

} // namespace audiocore
