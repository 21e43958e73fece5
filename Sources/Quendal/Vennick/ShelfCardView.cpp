/*
 * Builds one shelf card as a single button from a ranked card, and the text a screen reader gets
 * for it. The drawn card and the spoken text share cookLine, so handle and rank are shortened the
 * same way in both. Texts from the venue pass through support::shown before they are joined or
 * drawn.
 */
#include "Quendal/Vennick/ShelfCardView.h"

#include "Quendal/Vennick/GearTags.h"
#include "QuendalKit/Vennick/VennickWords.h"
#include "Support/ShownText.h"
#include "ViewKit/ViewKit.h"

namespace vennickapp {

using namespace viewkit;
namespace words = quendalkit::VennickWords;

// Works on a copy, so the card keeps its full handle and rank. A missing rank stays missing and is
// left for words::cookLine to handle.
std::string ShelfCardView::cookLine(const quendalkit::ShelfCook& cook) {
    quendalkit::ShelfCook shown = cook;
    shown.handle = support::shown::name(cook.handle);
    if (cook.rank) shown.rank = support::shown::name(*cook.rank);
    return words::cookLine(shown);
}

std::string ShelfCardView::accessibilityText(const quendalkit::ShelfRanking::Ranked& ranked) {
    std::string text =
        support::shown::title(ranked.card.title) + ", " + ranked.card.kindLabel() + ", " + cookLine(ranked.card.cook);
    // Without a fit line the text ends after the cook line, with no trailing comma.
    if (auto fit = ranked.listFit()) text += ", " + *fit;
    return text;
}

Element ShelfCardView::body() const {
    const quendalkit::ShelfCard& card = ranked_.card;
    const auto gear = ranked_.listGear();
    const auto fit = ranked_.listFit();
    // The title, cook line and kind are added for every card. The author's line, gear tags and fit
    // line follow only when there is something to show, so the shortest card has three lines and
    // the fullest has six.
    std::vector<Element> lines;
    lines.push_back(HStack(firstTextBaseline, 8,
                           {
                               Text(support::shown::title(card.title))
                                   .font(Font::system(16, FontWeight::semibold, FontDesign::rounded))
                                   .lineLimit(2)
                                   .multilineTextAlignment(TextAlignment::leading),
                               Spacer(6),
                           }));
    lines.push_back(
        Text(cookLine(card.cook) + " · " + words::keeps(card.keeps) + " · " + words::kitchenDays(card.cook.kitchenDays))
            .font(Brand::caption)
            .foregroundStyle(Color::secondary())
            .lineLimit(2)
            .multilineTextAlignment(TextAlignment::leading));
    lines.push_back(Text(card.kindLabel()).font(Brand::caption).foregroundStyle(Color::secondary()).lineLimit(2));
    if (!card.line.empty())
        lines.push_back(Text(support::shown::line(card.line))
                            .font(Brand::caption)
                            .lineLimit(2)
                            .multilineTextAlignment(TextAlignment::leading));
    if (!gear.empty()) lines.push_back(GearTags(gear, ranked_.summary.perItem));
    if (fit) lines.push_back(Text(*fit).font(Brand::caption).foregroundStyle(Color::secondary()));

    const Element tile = Image("fork.knife")
                             .font(Font::system(16, FontWeight::medium))
                             .foregroundStyle(Brand::accentText)
                             .frame(38, 38)
                             .background(RoundedRectangle(10, true).fill(Brand::violet.opacity(0.14)));
    const Element label = HStack(top, 12, {tile, VStack(leading, 5, Children(std::move(lines)))})
                              .padding(12)
                              .maxWidth(Alignment::leading())
                              .background(RoundedRectangle(10, true).fill(Color::primary().opacity(0.07)))
                              .overlay(RoundedRectangle(10, true).strokeBorder(Color::primary().opacity(0.11), 1))
                              .contentShape(Shape::roundedRectangle(10));
    // Dimming changes the opacity only: a dimmed card can still be pressed. The spoken label is
    // set from accessibilityText, so a new line in the drawn card is not spoken until it is added
    // there too.
    return Button(label, open_)
        .buttonStyle(BuiltinButtonStyle::plain)
        .opacity(dim_ ? dimmedOpacity : 1.0)
        .accessibilityElement(Semantics::Children::combine)
        .accessibilityLabel(accessibilityText(ranked_))
        .accessibilityHint(std::string(hint));
}

} // namespace vennickapp
