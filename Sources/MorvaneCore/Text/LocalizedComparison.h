#pragma once

#include <string_view>

// Locale-aware (ICU default locale) case-insensitive comparison and substring search, at secondary
// collation strength (case ignored, accents significant). Each thread builds its own collator on
// first use; the table of the locale's contractions is built once per process and shared under a
// lock. Every function may be called from any thread.
namespace morvane::Unicode {

// -1, 0 or 1. The POSIX variant that ICU makes of the C locale collates as its language and region.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);
// An empty needle is found nowhere.
bool localizedCaseInsensitiveContains(std::string_view haystack, std::string_view needle);

namespace detail {

// localizedCaseInsensitiveContains by ICU's StringSearch alone, without the paths that
// answer without it: the reference those paths must agree with (for tests).
bool localizedCaseInsensitiveContainsICU(std::string_view haystack, std::string_view needle);

} // namespace detail

} // namespace morvane::Unicode
