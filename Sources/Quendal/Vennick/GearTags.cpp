/*
 * Draws gear as a wrapping flow of capsules whose colours and spoken words depend on the fit.
 * GearTags pairs gear with fits by position and builds one GearTag per item; GearTag then asks its
 * three static lookups for fill, text colour and words. Those lookups treat the same enum
 * separately, so a new kind of fit needs a case in each.
 */
#include "Quendal/Vennick/GearTags.h"

#include <algorithm>

#include "Support/ShownText.h"
#include "ViewKit/ViewKit.h"

namespace vennickapp {

using namespace viewkit;

Color GearTag::fillColor(GearFit fit) {
    switch (fit) {
    case GearFit::have: return Color::rgb255(31, 185, 85, 0.14);
    case GearFit::sameKind: return Brand::violet.opacity(0.14);
    case GearFit::missing: return Color::primary().opacity(0.07);
    }
    // Reached by a value outside the named cases, which then gets the look of missing gear.
    return Color::primary().opacity(0.07);
}

Color GearTag::textColor(GearFit fit) {
    switch (fit) {
    case GearFit::have: return Color::dynamic(0x0F7D37, 0x4ADE80); // follows the appearance it is drawn in
    case GearFit::sameKind: return Brand::accentText;
    case GearFit::missing: return Color::secondary();
    }
    return Color::secondary();
}

const char* GearTag::words(GearFit fit) {
    switch (fit) {
    case GearFit::have: return "you have it";
    case GearFit::sameKind: return "you have the same kind of gear";
    case GearFit::missing: return "you do not have it";
    }
    return "";
}

Element GearTag::body() const {
    const std::string model = support::shown::name(model_);
    Element text = Text(model).font(font).lineLimit(1).foregroundStyle(textColor(fit_));
    if (fit_ == GearFit::missing) text = std::move(text).strikethrough(Color::secondary());
    // The strikethrough and colours say nothing to VoiceOver, so the child text is ignored and one
    // label joins the model and its fit, such as "X, you have it".
    return std::move(text)
        .padding(EdgeInsets{3, 8, 3, 8})
        .background(Capsule(true).fill(fillColor(fit_)))
        .accessibilityElement(Semantics::Children::ignore)
        .accessibilityLabel(model + ", " + words(fit_));
}

// With three items and fits holding just {have}, the tags come out as have, missing, missing.
GearFit GearTags::fitAt(const std::vector<GearFit>& fits, std::size_t index) {
    return index < fits.size() ? fits[index] : GearFit::missing;
}

Element GearTags::body() const {
    if (gear_.empty()) return Empty();
    // No more tags than a setup may list gear: a card from the venue can claim any number.
    const std::size_t shown = std::min<std::size_t>(gear_.size(), maxTags);
    std::vector<Element> tags;
    tags.reserve(shown);
    // The position is the key, so two items of the same model remain two tags.
    for (std::size_t i = 0; i < shown; ++i)
        tags.push_back(Element(GearTag(gear_[i].model, fitAt(fits_, i))).fixedSize().id(Key(std::int64_t(i))));
    return Flow(spacing, Children(std::move(tags)));
}

} // namespace vennickapp
