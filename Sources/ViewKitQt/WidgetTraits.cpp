// The view layer's accessibility traits on Qt widgets: each view widget carries them as
// properties, and an accessibility factory gives such widgets an interface that adds the
// selected state to what Qt reports for a plain widget. Qt 6 has no state for a value that
// updates often, so that trait stays a property of the widget.

#include "ViewKitQt/WidgetTraits.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace viewkitqt {

namespace {

constexpr const char* axSelectedProperty = "viewkitAXSelected";
constexpr const char* axFrequentProperty = "viewkitAXUpdatesFrequently";

class TraitedAccessible final : public QAccessibleWidget {
  public:
    explicit TraitedAccessible(QWidget* w) : QAccessibleWidget(w) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (widget()->property(axSelectedProperty).toBool()) {
            s.selectable = true;
            s.selected = true;
        }
        return s;
    }
};

QAccessibleInterface* traitedAccessible(const QString&, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    // Only the view widgets carry the properties; every other widget keeps Qt's own interface.
    if (!w || !w->property(axSelectedProperty).isValid()) return nullptr;
    return new TraitedAccessible(w);
}

} // namespace

void setAccessibleTraits(QWidget& widget, bool selected, bool updatesFrequently) {
    static const bool installed = [] {
        QAccessible::installFactory(traitedAccessible);
        return true;
    }();
    (void)installed;
    const QVariant oldSelected = widget.property(axSelectedProperty);
    const bool wasSelected = oldSelected.toBool();
    if (widget.property(axFrequentProperty).toBool() != updatesFrequently)
        widget.setProperty(axFrequentProperty, updatesFrequently);
    if (oldSelected.isValid() && wasSelected == selected) return;
    widget.setProperty(axSelectedProperty, selected);
    if (!oldSelected.isValid() || !QAccessible::isActive()) return;
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(&widget, changed);
    QAccessible::updateAccessibility(&event);
}

bool updatesFrequently(const QWidget& widget) { return widget.property(axFrequentProperty).toBool(); }

} // namespace viewkitqt
