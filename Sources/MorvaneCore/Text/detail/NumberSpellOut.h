#pragma once

#include <cstdint>
#include <string>

// Numbers in English words over ICU's rule-based spell-out for "en_US" ("twenty-one", "one
// thousand two hundred thirty-four"; from 10^18 up ICU writes grouped digits). One formatter per
// process, created on first use; ICU formatters are not thread-safe, so every call holds a lock
// for the formatting call alone. Safe on any thread.
namespace morvane::NumberSpellOut {

// The spell-out of `n` as ICU writes it; empty when the formatter is unavailable or gives nothing.
std::string cardinal(std::int64_t n);

} // namespace morvane::NumberSpellOut
