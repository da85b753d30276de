#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Dates in the form the files and results carry. Pure functions: any thread may call them.
namespace morvane::ISO8601 {

using TimePoint = std::chrono::system_clock::time_point;

// "yyyy-MM-ddTHH:mm:ssZ" in UTC; any fraction of a second is dropped (rounded toward the past).
std::string format(TimePoint time);

// Reads exactly the internet date-time form that `format` writes: four-digit year, "T", whole
// seconds, "Z". A fraction, a numeric offset, a lower-case "t"/"z" or an out-of-range field
// does not read.
std::optional<TimePoint> parse(std::string_view text) noexcept;

} // namespace morvane::ISO8601
