/*
 * Provides the wall clock as one shared static object, built on the first call with thread-safe
 * initialization.
 */
#include "MorvaneCore/Platform/Clock.h"

namespace morvane {

namespace {
class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
};
} // namespace

const Clock& Clock::system() noexcept {
    static const SystemClock clock;
    return clock;
}

} // namespace morvane
