// Many independent reads of the disk, side by side: environments are scanned and fingerprinted on a few threads,
// each result kept at its own index so that the order stays that of the input.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace orbiquill::conda {

inline constexpr std::size_t kMaxScanThreads = 8;

// Runs work(i) for every i below count; work must not throw and must touch only what belongs to its index.
template <class Work>
void for_each_index_in_parallel(std::size_t count, const Work& work) {
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++) work(i);
    };
    const std::size_t threads =
        std::min<std::size_t>({count, kMaxScanThreads, std::max(1U, std::thread::hardware_concurrency())});
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < threads; ++i) helpers.emplace_back(run);
    run();
}

}  // namespace orbiquill::conda
