#include "MorvaneCore/Platform/PosixError.h"

#include <cstring>

namespace morvane {

PosixError::PosixError(int errorNumber, const std::string& context)
    : std::runtime_error(context + ": " + description(errorNumber)), errorNumber_(errorNumber) {}

std::string PosixError::description(int errorNumber) {
    // strerror may build the text of an unknown value in a buffer that every thread shares; the GNU
    // strerror_r returns the same text, built (when it has to be) in ours.
    char buffer[128];
    return ::strerror_r(errorNumber, buffer, sizeof buffer);
}

} // namespace morvane
