#pragma once

#include <string>
#include <vector>

namespace morvane::speechchain {

// Word-level edit distance (substitutions, insertions, deletions) over the reference's length;
// 0 for two empty sequences, 1 for a hypothesis against an empty reference.
double wordErrorRate(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis);

} // namespace morvane::speechchain
