/*
 * Throws the exception for a missing service, building its message from both names.
 */
#include "Support/Required.h"

#include <stdexcept>
#include <string>

namespace support {

void refuseMissing(std::string_view owner, std::string_view service) {
    throw std::invalid_argument(std::string(owner) + ": no " + std::string(service) + " was handed");
}

} // namespace support
