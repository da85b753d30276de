/*
 * Joins the context and the system's error text into one message, keeping the number separately.
 */
#include "MorvaneCore/Platform/PosixError.h"

#include <cstring>

namespace morvane {

PosixError::PosixError(int errorNumber, const std::string& context)
    : std::runtime_error(context + ": " + std::strerror(errorNumber)), errorNumber_(errorNumber) {}

} // namespace morvane
