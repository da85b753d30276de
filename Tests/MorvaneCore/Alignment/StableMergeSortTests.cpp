#include "MorvaneCore/Alignment/detail/StableMergeSort.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace morvane {
namespace {

struct Item {
    double key = 0;
    int order = 0; // position before sorting
};

TEST(StableMergeSortTests, OrdersLikeAStableSortUnderAStrictWeakOrder) {
    std::mt19937 random(7);
    for (std::size_t size : {0, 1, 2, 3, 7, 16, 33, 100}) {
        SCOPED_TRACE(size);
        std::vector<Item> items;
        for (std::size_t i = 0; i < size; ++i) {
            items.push_back({static_cast<double>(random() % 5), static_cast<int>(i)});
        }
        std::vector<Item> expected = items;
        auto byKeyDescending = [](const Item& a, const Item& b) { return a.key > b.key; };
        std::stable_sort(expected.begin(), expected.end(), byKeyDescending);
        stableMergeSort(items, byKeyDescending);
        ASSERT_EQ(items.size(), expected.size());
        for (std::size_t i = 0; i < size; ++i) {
            EXPECT_EQ(items[i].order, expected[i].order) << "at " << i;
        }
    }
}

// A tolerance comparison is not transitive: 3.0000, 3.0008, 3.0016 form a chain in which each
// neighbour is "equal" to the next but the ends are not. The sort must still return every item
// once and never put an item after one that it precedes by more than the tolerance when the two
// meet in a merge.
TEST(StableMergeSortTests, ANonTransitiveComparisonStillGivesAPermutation) {
    auto precedes = [](const Item& a, const Item& b) { return a.key > b.key + 0.001; };
    std::vector<Item> items{{3.0000, 0}, {3.0008, 1}, {3.0016, 2}, {3.0024, 3}, {2.0, 4}, {3.0032, 5}};
    stableMergeSort(items, precedes);
    std::vector<int> orders;
    for (const Item& item : items) {
        orders.push_back(item.order);
    }
    std::sort(orders.begin(), orders.end());
    EXPECT_EQ(orders, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // The clearly lowest key ends last, whatever the chain does.
    EXPECT_EQ(items.back().order, 4);
    // The fixed procedure: runs of 1 give [0 1][2 3][5 4] (only 5 beats its neighbour by more
    // than 0.001); runs of 2 merge [0 1] with [2 3] into [2 3 0 1] (2 and 3 each beat 0); runs of
    // 4 merge that with [5 4] into [5 2 3 0 1 4] (5 beats 2, and 4 beats nothing).
    std::vector<int> produced;
    for (const Item& item : items) {
        produced.push_back(item.order);
    }
    EXPECT_EQ(produced, (std::vector<int>{5, 2, 3, 0, 1, 4}));
}

} // namespace
} // namespace morvane
