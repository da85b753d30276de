#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace morvane {

// Sorts `items` so that no item is placed after one it precedes in a single comparison of a
// merge; items that `precedes` does not separate keep their order. Unlike std::stable_sort it
// needs no strict weak order: `precedes` may be non-transitive (a tolerance-based comparison),
// and the result is then still a permutation, reached by the same fixed sequence of comparisons
// (bottom-up runs of 1, 2, 4, ...; on a tie the left run's item goes first).
template <typename T, typename Precedes> void stableMergeSort(std::vector<T>& items, Precedes precedes) {
    const std::size_t count = items.size();
    if (count < 2) {
        return;
    }
    std::vector<T> buffer;
    buffer.reserve(count);
    for (std::size_t width = 1; width < count; width *= 2) {
        buffer.clear();
        for (std::size_t left = 0; left < count; left += 2 * width) {
            const std::size_t middle = std::min(left + width, count);
            const std::size_t right = std::min(left + 2 * width, count);
            std::size_t i = left;
            std::size_t j = middle;
            while (i < middle && j < right) {
                // The right run's item moves ahead only when it strictly precedes.
                if (precedes(items[j], items[i])) {
                    buffer.push_back(std::move(items[j++]));
                } else {
                    buffer.push_back(std::move(items[i++]));
                }
            }
            while (i < middle) {
                buffer.push_back(std::move(items[i++]));
            }
            while (j < right) {
                buffer.push_back(std::move(items[j++]));
            }
        }
        items.swap(buffer);
    }
}

} // namespace morvane
