/*
 * Shows one file problem as a header, a card of reasons, a card saying what happened and a button.
 * The text comes from the view's own copy of the problem, while the button clears the controller's
 * fileProblem, so emptying that value does not change the strings being drawn.
 */
#include "Quendal/Vennick/FileProblemView.h"
#include "Support/Unicode.h"

#include "QuendalKit/Vennick/VennickWords.h"
#include "ViewKit/ViewKit.h"

namespace vennickapp {

using namespace viewkit;

Element FileProblemView::body() const {
    VennickController* venue = &controller.get();
    const auto& lines = problem_.violations;
    // Bounds the index used in the row builder, so a short or empty list is not read past its end.
    const std::size_t shown = std::min(lines.size(), shownLines);
    std::vector<Element> why{SectionLabel("Why"), Text(problem_.why).font(Brand::subheadline).fixedSize(false, true)};
    // Lines are keyed by their place: two equal lines are two rows.
    why.push_back(ForEach(shown, [&lines](std::size_t i) {
        return Text("• " + lines[i]).font(Brand::caption).foregroundStyle(Color::secondary()).fixedSize(false, true);
    }));
    // The test also guards the unsigned subtraction: 7 lines give five rows and "…and 2 more",
    // while exactly 5 give no tail.
    if (lines.size() > shownLines)
        why.push_back(Text("…and " + std::to_string(lines.size() - shownLines) + " more")
                          .font(Brand::caption)
                          .foregroundStyle(Color::secondary()));
    return VStack(leading, 12,
                  {
                      PanelHeader("doc.badge.ellipsis", problem_.title,
                                  support::unicode::isolated(problem_.name) + " · from a file on this Mac"),
                      BrandCard(Children(std::move(why))),
                      BrandCard({
                          SectionLabel("What happened"),
                          Text(std::string(quendalkit::VennickWords::tamperedNothing))
                              .font(Brand::subheadline)
                              .fixedSize(false, true),
                      }),
                      Button("OK", [venue] { venue->fileProblem.set(std::nullopt); })
                          .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
                  });
}

} // namespace vennickapp
