#pragma once
// Where Qt's slider draws its handle and its track, for real clicks on them in tests.

#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWidget>

#include <cmath>

namespace qttest {

// The slider a slider view's widget holds (or is).
inline QSlider* sliderIn(QWidget* w) {
    auto* s = qobject_cast<QSlider*>(w);
    return s ? s : (w ? w->findChild<QSlider*>() : nullptr);
}

inline QStyleOptionSlider sliderOption(QSlider* slider) {
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = opt.sliderValue = slider->value();
    opt.orientation = slider->orientation();
    return opt;
}

inline QRect handleRect(QSlider* slider) {
    const QStyleOptionSlider opt = sliderOption(slider);
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
}

// The middle of the handle, in the slider's window.
inline QPoint handleCentre(QSlider* slider) { return slider->mapTo(slider->window(), handleRect(slider).center()); }

// The point of the track where the handle's middle stands at `fraction` of the range, in the
// slider's window.
inline QPoint trackPoint(QSlider* slider, double fraction) {
    const QStyleOptionSlider opt = sliderOption(slider);
    const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, slider);
    const QRect handle = handleRect(slider);
    const int x = groove.x() + handle.width() / 2 + int(std::lround((groove.width() - handle.width()) * fraction));
    return slider->mapTo(slider->window(), QPoint(x, handle.center().y()));
}

} // namespace qttest
