#pragma once

#include <optional>
#include <string_view>

// The numbers of a client's JSON configuration file, as the installer's rewrite keeps them. The
// rewrite goes through JSONValue, which holds an integer in 64 signed bits and every other number
// as a double: a number it cannot hold as written would come back altered, or not read at all.
namespace morvane::JSONConfigNumbers {

// The first number of the JSON text, outside strings, that a rewrite would not give back as it
// stands: an integer literal (no fraction, no exponent) outside the signed 64-bit range, or a
// number beyond the range of a double. Absent when every number is kept. What is not a JSON
// number is passed over, for the JSON reader to report.
std::optional<std::string_view> firstNumberNotKept(std::string_view json);

} // namespace morvane::JSONConfigNumbers
