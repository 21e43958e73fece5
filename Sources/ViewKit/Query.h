#pragma once
// Finding nodes in a built tree: by text, accessibility label, role, symbol or identifier.
//
//     host.find(q::button("Apply")).press();
//     host.find(q::label("Dismiss recipe message")).press();
//     host.findAll(q::role(Role::toggle)).size();

#include <functional>
#include <string>
#include <vector>

#include "ViewKit/Node.h"

namespace viewkit {

class Query {
  public:
    Query(std::string description, std::function<bool(const Node&)> match)
        : description_(std::move(description)), match_(std::move(match)) {}

    bool matches(const Node& n) const { return match_(n); }
    const std::string& describe() const { return description_; }
    // Also look inside menus (their items are not shown until the menu opens).
    Query inMenus() const {
        Query q = *this;
        q.inMenus_ = true;
        return q;
    }
    bool searchesMenus() const { return inMenus_; }
    // Both conditions.
    Query operator&&(const Query& other) const;

  private:
    std::string description_;
    std::function<bool(const Node&)> match_;
    bool inMenus_ = false;
};

namespace q {
// A text showing exactly `s`, or a control titled `s` (button, toggle, menu, link, picker,
// stepper, disclosure group); the control comes first, as it encloses its label.
Query text(std::string s);
// A text or control title containing `part`.
Query containing(std::string part);
// A node whose accessibility label is `s`.
Query label(std::string s);
Query role(Role r);
Query button(std::string title);
Query toggle(std::string title);
Query menu(std::string title);
Query picker(std::string title);
Query stepper(std::string title);
Query slider();
// A text field by its placeholder or accessibility label.
Query textField(std::string placeholderOrLabel);
Query disclosure(std::string title);
Query link(std::string title);
// An image (or a label's icon) of the system symbol `name`.
Query image(std::string name);
Query identifier(std::string id);
Query kind(Kind k);
// A node with this help tooltip.
Query help(std::string text);
} // namespace q

} // namespace viewkit
