#pragma once

#include <chrono>

namespace morvane {

// The source of "now" for everything that stamps dates, so that tests can set the time. The system
// clock may be read from any thread; a ManualClock belongs to the one thread of its test.
class Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;

    // The wall clock of the system; lives for the whole program.
    static const Clock& system() noexcept;
};

// A clock that stands still until a test moves it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{}) noexcept : now_(start) {}

    TimePoint now() const override { return now_; }
    void set(TimePoint time) noexcept { now_ = time; }
    void advance(std::chrono::system_clock::duration by) noexcept { now_ += by; }

private:
    TimePoint now_;
};

} // namespace morvane
