#include "ViewKit/Desktop.h"

#include <atomic>

namespace viewkit {

namespace {

std::atomic<Desktop*>& installed() {
    static std::atomic<Desktop*> d{nullptr};
    return d;
}

} // namespace

Desktop& desktop() {
    static Desktop plain;
    Desktop* d = installed().load();
    return d ? *d : plain;
}

void installDesktop(Desktop* desktop) { installed().store(desktop); }

} // namespace viewkit
