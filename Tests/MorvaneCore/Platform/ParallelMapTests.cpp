/*
 * Checks the promises of parallelMap: results come back in index order, the callback runs once for
 * each index, small inputs stay on the calling thread, and a failure in the callback reaches the
 * caller. The callbacks can run on several threads at once, so they count with atomics or record
 * under a mutex.
 */
#include "MorvaneCore/Platform/detail/ParallelMap.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace morvane {
namespace {

TEST(ParallelMapTests, KeepsIndexOrderAndCallsEachIndexOnce) {
    for (std::size_t count : {0u, 1u, 63u, 64u, 129u, 1000u, 4099u}) {
        SCOPED_TRACE(count);
        std::atomic<std::size_t> calls{0};
        const std::vector<std::string> results = parallelMap<std::string>(
            count,
            [&](std::size_t index) {
                ++calls;
                return std::to_string(index * 3);
            },
            8, 8);
        ASSERT_EQ(results.size(), count);
        EXPECT_EQ(calls.load(), count);
        for (std::size_t index = 0; index < count; ++index) {
            ASSERT_EQ(results[index], std::to_string(index * 3)) << index;
        }
    }
}

TEST(ParallelMapTests, SplitsLargeInputsAcrossThreadsAndSmallOnesNot) {
    auto threadsUsed = [](std::size_t count, std::size_t minimumChunk) {
        std::mutex mutex;
        std::set<std::thread::id> threads;
        (void)parallelMap<int>(
            count,
            [&](std::size_t) {
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
                return 0;
            },
            minimumChunk, 4);
        return threads;
    };
    const std::set<std::thread::id> small = threadsUsed(100, 64);
    // With a minimum chunk of 64, 100 items do not fill two chunks (128), so the work stays on the
    // caller's thread.
    ASSERT_EQ(small.size(), 1u);
    EXPECT_EQ(*small.begin(), std::this_thread::get_id());
    // hardware_concurrency may report 0 or 1, and then a split cannot be expected.
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(threadsUsed(4000, 64).size(), 1u);
    }
}

TEST(ParallelMapTests, RethrowsAFailureAfterEveryChunkFinished) {
    std::atomic<std::size_t> calls{0};
    EXPECT_THROW((void)parallelMap<int>(
                     1000,
                     [&](std::size_t index) {
                         ++calls;
                         if (index == 700) {
                             throw std::runtime_error("chunk failed");
                         }
                         return 0;
                     },
                     16, 4),
                 std::runtime_error);
    // With 1000 items in four chunks of 250, index 700 falls in the third, and the other three
    // alone make 750 calls.
    if (std::thread::hardware_concurrency() >= 4) {
        // Every chunk ran; only the rest of the failing chunk was skipped.
        EXPECT_GE(calls.load(), 750u);
    }
}

} // namespace
} // namespace morvane
