/*
 * Finds an application's focused window and reads or writes its frame through the accessibility
 * service. The service is checked for null once, in focused, and then shared with the window it
 * returns; frame and setFrame use it unchecked, so code that calls the constructor directly must
 * pass a real one. setFrame reports only whether its writes were accepted, so a caller that needs
 * the resulting frame has to call frame afterwards.
 */
#include "WindowCore/AXWindow.h"

namespace windowcore {

namespace ax = platform::accessibility;

std::optional<AXWindow> AXWindow::focused(const platform::workspace::RunningApp& app,
                                          std::shared_ptr<ax::Accessibility> service) {
    if (!service) return std::nullopt;
    ax::AXValue value;
    if (service->copyAttributeValue({app.pid, 0}, ax::attribute::focusedWindow, value) != ax::AXError::success)
        return std::nullopt;
    auto* element = std::get_if<ax::AXElement>(&value);
    // An answer of another type, or one naming the application itself, counts as no window.
    if (!element || element->isApplication()) return std::nullopt;
    return AXWindow(*element, std::move(service));
}

AXWindow::AXWindow(ax::AXElement element, std::shared_ptr<ax::Accessibility> service)
    : element_(element), ax_(std::move(service)) {}

std::optional<Rect> AXWindow::frame() const {
    ax::AXValue position, size;
    if (ax_->copyAttributeValue(element_, ax::attribute::position, position) != ax::AXError::success)
        return std::nullopt;
    if (ax_->copyAttributeValue(element_, ax::attribute::size, size) != ax::AXError::success) return std::nullopt;
    auto* p = std::get_if<ax::Point>(&position);
    auto* s = std::get_if<ax::Size>(&size);
    if (!p || !s) return std::nullopt;
    return Rect(*p, *s);
}

bool AXWindow::setFrame(const Rect& frame) const {
    const ax::AXElement app{element_.pid, 0};
    ax::AXValue enhanced;
    const bool wasEnhanced =
        ax_->copyAttributeValue(app, ax::attribute::enhancedUserInterface, enhanced) == ax::AXError::success &&
        std::get_if<bool>(&enhanced) && std::get<bool>(enhanced);
    // Touched only when it read as true, so an application without the attribute gets no extra
    // write.
    if (wasEnhanced) ax_->setAttributeValue(app, ax::attribute::enhancedUserInterface, false);

    const bool sized = ax_->setAttributeValue(element_, ax::attribute::size, frame.size()) == ax::AXError::success;
    const bool moved =
        ax_->setAttributeValue(element_, ax::attribute::position, frame.origin()) == ax::AXError::success;
    const bool resized = ax_->setAttributeValue(element_, ax::attribute::size, frame.size()) == ax::AXError::success;

    // Runs whether or not the frame writes succeeded.
    if (wasEnhanced) ax_->setAttributeValue(app, ax::attribute::enhancedUserInterface, true);
    return sized && moved && resized;
}

} // namespace windowcore
