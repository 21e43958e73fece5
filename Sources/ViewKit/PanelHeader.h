#pragma once
// The page header: a centre-aligned row, 10 points apart, of the symbol (white, semibold 16
// points) on a 34-point tile filled with a gradient from Brand.violet to Brand.violetDeep; the
// title (system font, 19 points, semibold, rounded) with the optional subtitle below it in the
// secondary colour; a flexible space; and the trailing content the page supplies.
//
//     PanelHeader("fork.knife", "Recipes", std::nullopt, Menu("New recipe", {...}))
//     PanelHeader({.symbol = "keyboard", .title = "Keys and mouse", .subtitle = "Remap, transform, layer"})

#include <optional>
#include <string>

#include "ViewKit/View.h"
#include "ViewKit/Views.h"

namespace viewkit {

class PanelHeader final : public View {
  public:
    struct Options {
        std::string symbol{};
        std::string title{};
        std::optional<std::string> subtitle{};
        Element trailing{};
    };

    PanelHeader(std::string symbol, std::string title, std::optional<std::string> subtitle = std::nullopt,
                Element trailing = {})
        : o_{std::move(symbol), std::move(title), std::move(subtitle), std::move(trailing)} {}
    explicit PanelHeader(Options options) : o_(std::move(options)) {}
    Element body() const override;

    static constexpr double spacing = 10;
    static constexpr double tileSize = 34;
    static constexpr double tileCornerRadius = 9;
    static inline const Font symbolFont = Font::system(16, FontWeight::semibold);
    static inline const Font titleFont = Font::system(19, FontWeight::semibold, FontDesign::rounded);
    static inline const Font subtitleFont = Font::system(13);

  private:
    Options o_;
};

} // namespace viewkit
