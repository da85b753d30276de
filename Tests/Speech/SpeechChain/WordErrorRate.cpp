/*
 * Computes the fewest word edits that turn one sequence into the other, keeping just two rows of
 * the table, and divides by the reference length. The result can exceed 1: "a" against "b c d"
 * gives 3.
 */
#include "SpeechChain/WordErrorRate.h"

#include <algorithm>
#include <numeric>

namespace morvane::speechchain {

double wordErrorRate(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis) {
    if (reference.empty()) {
        return hypothesis.empty() ? 0.0 : 1.0;
    }
    // One row of the edit-distance table at a time.
    std::vector<std::size_t> previous(hypothesis.size() + 1);
    // Against an empty reference, j words cost j insertions.
    std::iota(previous.begin(), previous.end(), 0);
    std::vector<std::size_t> current(hypothesis.size() + 1);
    for (std::size_t i = 1; i <= reference.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= hypothesis.size(); ++j) {
            const std::size_t substitution =
                previous[j - 1] + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1);
            current[j] = std::min({substitution, previous[j] + 1, current[j - 1] + 1});
        }
        // The finished row becomes previous, which is why the result is read from there.
        std::swap(previous, current);
    }
    return static_cast<double>(previous[hypothesis.size()]) / static_cast<double>(reference.size());
}

} // namespace morvane::speechchain
