#pragma once
// A service an object cannot work without is refused when the object is made, the same way in
// every build (an assert would vanish from the optimised one): std::invalid_argument with
// "<owner>: no <service> was handed".
//
//     hardware_(support::requireService(std::move(hardware), "MicEngine", "audio hardware"))

#include <string_view>
#include <utility>

namespace support {

[[noreturn]] void refuseMissing(std::string_view owner, std::string_view service);

// `service` itself, or the refusal when it is empty (a null pointer, an empty function).
template <class Service> Service&& requireService(Service&& service, std::string_view owner, std::string_view what) {
    if (!service) refuseMissing(owner, what);
    return std::forward<Service>(service);
}

} // namespace support
