// Pop-up menus of menu views: buttons, switches, pickers and submenus as Qt actions.

#include "ViewKitQt/QtHostImpl.h"
#include "ViewKitQt/ShownText.h"

namespace viewkitqt {

// ---- menus

namespace {

// A menu item draws its title; its accessibility label, when it has one, is kept on the action
// for assistive reading only.
void keepLabel(QAction* a, const Node& item) {
    if (const auto* sem = item.semantics(); sem && sem->label) a->setProperty("accessibleName", qs(*sem->label));
}

} // namespace

// Adds the node's children to the menu in order, calling itself for submenus and groups. The
// handlers copy the id, values and callbacks they need, so they don't depend on the node lasting;
// they do hold impl by reference, so it must outlive the menu's actions.
void fillMenu(QtHost::Impl& impl, QMenu& menu, const Node& n) {
    for (const auto& c : n.children) {
        const Node& item = *c;
        // A hidden item takes its whole subtree with it, as the recursion below is never reached.
        if (item.hidden()) continue;
        switch (item.kind) {
        case Kind::divider: menu.addSeparator(); break;
        case Kind::menu: {
            QMenu* sub = menu.addMenu(shownAsWritten(item.drawnTitle()));
            keepLabel(sub->menuAction(), item);
            sub->setEnabled(item.style.enabled);
            fillMenu(impl, *sub, item);
            break;
        }
        case Kind::toggle: {
            QAction* a = menu.addAction(shownAsWritten(item.drawnTitle()));
            keepLabel(a, item);
            a->setCheckable(true);
            a->setChecked(item.on);
            a->setEnabled(item.style.enabled);
            const NodeId id = item.id;
            const bool on = item.on;
            auto binding = item.control() ? item.control()->boolValue : Binding<bool>();
            // The new value comes from the state captured when the menu was filled, not from the
            // action's tick: an item filled as off sets true. The signal is triggered, which
            // setChecked does not emit, so filling the menu writes nothing to the binding.
            QObject::connect(a, &QAction::triggered,
                             [&impl, id, on, binding] { impl.performOn(id, [binding, on] { binding.set(!on); }); });
            break;
        }
        case Kind::button:
        case Kind::link: {
            QAction* a = menu.addAction(shownAsWritten(item.drawnTitle()));
            keepLabel(a, item);
            a->setEnabled(item.style.enabled);
            const NodeId id = item.id;
            if (item.kind == Kind::button) {
                auto action = item.control() ? item.control()->action : std::function<void()>();
                QObject::connect(a, &QAction::triggered, [&impl, id, action] { impl.performOn(id, action); });
            } else {
                const std::string url = item.desc->string;
                QObject::connect(a, &QAction::triggered, [&impl, url] { impl.self.openURL(url); });
            }
            break;
        }
        case Kind::picker: {
            QMenu* sub = menu.addMenu(shownAsWritten(item.drawnTitle()));
            keepLabel(sub->menuAction(), item);
            const auto* pc = item.control();
            // A picker without a control stays in the menu as an empty submenu.
            if (!pc) break;
            for (std::size_t i = 0; i < pc->options.size(); ++i) {
                QAction* a = sub->addAction(shownAsWritten(pc->options[i].title));
                a->setCheckable(true);
                // With three options and a selectedIndex of 1, the second is ticked; an index
                // outside the options ticks none.
                a->setChecked(int(i) == item.selectedIndex);
                const NodeId id = item.id;
                auto select = pc->select;
                const int index = int(i);
                QObject::connect(a, &QAction::triggered, [&impl, id, select, index] {
                    impl.performOn(id, [select, index] { select(index); });
                });
            }
            break;
        }
        case Kind::text: {
            QAction* a = menu.addAction(shownAsWritten(item.displayText()));
            // Disabled, so the text can be read in the menu but not chosen.
            a->setEnabled(false);
            break;
        }
        // The same menu is passed on, so no submenu appears, and a node of another kind with no
        // children adds nothing.
        default:
            // Groups inside a menu: their items in place.
            fillMenu(impl, menu, item);
            break;
        }
    }
}

} // namespace viewkitqt
