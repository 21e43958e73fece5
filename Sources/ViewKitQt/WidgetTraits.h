#pragma once
// The view layer's accessibility traits on a widget.

class QWidget;

namespace viewkitqt {

// Gives the widget the accessibility state of the view's selected trait, telling assistive
// tools when it changes, and keeps its updates-frequently trait (which Qt 6 has no state for).
void setAccessibleTraits(QWidget& widget, bool selected, bool updatesFrequently);
bool updatesFrequently(const QWidget& widget);

} // namespace viewkitqt
