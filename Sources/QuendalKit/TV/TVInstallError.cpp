/*
 * Maps each failure to one fixed sentence, held as a string literal so that what() can return it
 * without allocating; errorDescription copies the same text.
 */
#include "QuendalKit/TV/TVInstallError.h"

namespace quendalkit {

const char* TVInstallError::what() const noexcept {
    switch (case_) {
    case badRelease: return "Norvane couldn’t read the current TV release. Try again in a few minutes.";
    case badChecksum: return "The download didn’t match the published checksum. Nothing was installed.";
    case installFailed: return "The TV couldn’t install Norvane. Keep it on and try again.";
    case timedOut: return "The TV took too long to answer. Check that it’s on, then try again.";
    case tools: return "Google’s platform-tools couldn’t be set up. Check your connection and try again.";
    }
    // Reached only if case_ holds a value outside the enumerators.
    return "";
}

std::string TVInstallError::errorDescription() const { return what(); }

} // namespace quendalkit
