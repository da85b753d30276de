#pragma once

#include <stdexcept>
#include <string>

namespace morvane {

// A failed system call: carries the errno and a readable message
// ("<what was attempted>: <strerror text>"). A plain value, safe to pass between threads.
class PosixError : public std::runtime_error {
public:
    PosixError(int errorNumber, const std::string& context);

    // The system's text for an errno value, as strerror gives it, but safe to ask from any thread.
    static std::string description(int errorNumber);

    int errorNumber() const noexcept { return errorNumber_; }

private:
    int errorNumber_;
};

} // namespace morvane
