#pragma once
// The view layer's hook for a window's activation: a watch on the window that has the keys now
// (with the sheets, pop-ups and other windows it owns) tells once when it stops being the
// active one, because another window took the focus or the application lost it.
//
//     auto watch = std::make_unique<viewkitqt::ActiveWindowWatch>([] { recorder.stop(); });
//     watch.reset();   // no longer interested
//
// Without an application or an active window there is nothing to watch and it never tells.

#include <functional>
#include <memory>

namespace viewkitqt {

class ActiveWindowWatch {
  public:
    // `left` runs on the main thread, at most once. It may destroy the watch.
    explicit ActiveWindowWatch(std::function<void()> left);
    ~ActiveWindowWatch();
    ActiveWindowWatch(const ActiveWindowWatch&) = delete;
    ActiveWindowWatch& operator=(const ActiveWindowWatch&) = delete;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

} // namespace viewkitqt
