/*
 * Builds the predicates that a tree search runs on nodes, each paired with the wording that
 * failure messages quote. The factories in q capture their arguments by value, so a Query stays
 * usable after the caller's strings are gone. A predicate judges one node by itself; walking the
 * tree, and deciding whether to enter menus, is left to the code that holds the Query. Larger
 * conditions are made with &&, which joins both the tests and the descriptions.
 */
#include "ViewKit/Query.h"

namespace viewkit {

Query Query::operator&&(const Query& other) const {
    // The new lambda outlives this call and often both operands, which tend to be temporaries, so
    // it owns copies of the two functions instead of referring to them.
    auto a = match_;
    auto b = other.match_;
    Query q(description_ + " and " + other.description_, [a, b](const Node& n) { return a(n) && b(n); });
    // The constructor starts with the flag off, so it has to be carried over; one operand asking
    // for menus is enough.
    q.inMenus_ = inMenus_ || other.inMenus_;
    return q;
}

namespace {

// Kinds whose title counts as visible text for text() and containing(). A control kind left out
// here is not found by its title through those two.
bool isTitled(Kind k) {
    switch (k) {
    case Kind::button:
    case Kind::link:
    case Kind::menu:
    case Kind::toggle:
    case Kind::picker:
    case Kind::stepper:
    case Kind::disclosure: return true;
    default: return false;
    }
}

Query titled(std::string what, Kind k, std::string title) {
    return Query(what + " \"" + title + "\"", [k, title](const Node& n) { return n.kind == k && n.title() == title; });
}

} // namespace

namespace q {

Query text(std::string s) {
    return Query("text \"" + s + "\"", [s](const Node& n) {
        if (n.kind == Kind::text) return n.displayText() == s || n.title() == s;
        if (n.kind == Kind::label) return n.desc->string == s || n.title() == s;
        return isTitled(n.kind) && n.title() == s;
    });
}

Query containing(std::string part) {
    return Query("text containing \"" + part + "\"", [part](const Node& n) {
        // An empty part is found at position 0 of any string, so it matches each text, label and
        // titled control.
        if (n.kind == Kind::text) return n.displayText().find(part) != std::string::npos;
        if (n.kind == Kind::label) return n.desc->string.find(part) != std::string::npos;
        return isTitled(n.kind) && n.title().find(part) != std::string::npos;
    });
}

Query label(std::string s) {
    return Query("accessibility label \"" + s + "\"",
                 [s](const Node& n) { return n.semantics() && n.semantics()->label && *n.semantics()->label == s; });
}

Query role(Role r) {
    return Query(std::string("role ") + roleName(r), [r](const Node& n) { return n.role() == r; });
}

Query button(std::string title) {
    return Query("button \"" + title + "\"", [title](const Node& n) {
        // A view of another kind that carries the button trait counts too, so custom pressable
        // views are found by title.
        return (n.kind == Kind::button || (n.semantics() && n.semantics()->isButtonTrait)) && n.title() == title;
    });
}
Query toggle(std::string title) { return titled("toggle", Kind::toggle, std::move(title)); }
Query menu(std::string title) { return titled("menu", Kind::menu, std::move(title)); }
Query picker(std::string title) { return titled("picker", Kind::picker, std::move(title)); }
Query stepper(std::string title) { return titled("stepper", Kind::stepper, std::move(title)); }
Query disclosure(std::string title) { return titled("disclosure group", Kind::disclosure, std::move(title)); }
Query link(std::string title) { return titled("link", Kind::link, std::move(title)); }
Query slider() {
    return Query("slider", [](const Node& n) { return n.kind == Kind::slider; });
}

Query textField(std::string s) {
    return Query("text field \"" + s + "\"", [s](const Node& n) {
        if (n.kind != Kind::textField) return false;
        return n.desc->string == s || (n.semantics() && n.semantics()->label && *n.semantics()->label == s);
    });
}

Query image(std::string name) {
    return Query("image \"" + name + "\"", [name](const Node& n) {
        // A label keeps its icon's symbol in the same field as an image does.
        return (n.kind == Kind::image || n.kind == Kind::label) && n.desc->symbol == name;
    });
}

Query identifier(std::string id) {
    return Query("identifier \"" + id + "\"", [id](const Node& n) {
        return n.semantics() && n.semantics()->identifier && *n.semantics()->identifier == id;
    });
}

Query kind(Kind k) {
    return Query(std::string("kind ") + kindName(k), [k](const Node& n) { return n.kind == k; });
}

Query help(std::string text) {
    return Query("help \"" + text + "\"", [text](const Node& n) {
        return n.semantics() && n.semantics()->help && *n.semantics()->help == text;
    });
}

} // namespace q

} // namespace viewkit
