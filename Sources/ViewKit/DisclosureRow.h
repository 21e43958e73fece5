#pragma once
// An expandable row: a label row that opens and closes the content below it, drawn in the
// shared row style. The expansion lives in the caller's state when a binding is given, else
// in the row's own state, collapsed at first; the content is built only while expanded.
//
//     DisclosureRow(Text("Other recipes (2)"), {rows...}, othersExpanded.binding())

#include <optional>
#include <string>

#include "ViewKit/View.h"
#include "ViewKit/Views.h"

namespace viewkit {

class DisclosureRow final : public View {
  public:
    DisclosureRow(Element label, Children content, std::optional<Binding<bool>> isExpanded = std::nullopt)
        : label_(std::move(label)), content_(std::move(content)), binding_(std::move(isExpanded)) {}
    DisclosureRow(std::string title, Children content, std::optional<Binding<bool>> isExpanded = std::nullopt)
        : DisclosureRow(Text(std::move(title)), std::move(content), std::move(isExpanded)) {}
    Element body() const override;

  private:
    Element label_;
    Children content_;
    std::optional<Binding<bool>> binding_;
    State<bool> expanded_{this, false};
};

} // namespace viewkit
