#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace morvane {

// Applies `transform(index)` to every index in [0, count) and returns the results in index
// order. Large inputs are split into contiguous chunks run on up to `maxWorkers` threads (the
// calling thread takes the first chunk); inputs of fewer than two chunks of `minimumChunk` run on
// the calling thread alone. `transform` must be safe to call from several threads at once. The
// first exception thrown by any chunk is rethrown after every thread has finished.
template <class Result, class Transform>
std::vector<Result> parallelMap(std::size_t count, const Transform& transform, std::size_t minimumChunk = 64,
                                std::size_t maxWorkers = 8) {
    std::vector<Result> results(count);
    const std::size_t hardware = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    const std::size_t workers =
        std::min({maxWorkers, hardware, count / std::max<std::size_t>(1, minimumChunk)});
    if (workers <= 1) {
        for (std::size_t index = 0; index < count; ++index) {
            results[index] = transform(index);
        }
        return results;
    }

    std::vector<std::exception_ptr> failures(workers);
    auto runChunk = [&](std::size_t worker) {
        const std::size_t begin = count * worker / workers;
        const std::size_t end = count * (worker + 1) / workers;
        try {
            for (std::size_t index = begin; index < end; ++index) {
                results[index] = transform(index);
            }
        } catch (...) {
            failures[worker] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> threads;
        threads.reserve(workers - 1);
        for (std::size_t worker = 1; worker < workers; ++worker) {
            threads.emplace_back(runChunk, worker);
        }
        runChunk(0);
    } // joins
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    return results;
}

} // namespace morvane
