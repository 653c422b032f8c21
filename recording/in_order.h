#pragma once
// Work cut into numbered chunks, done on several threads and taken in order on the caller's.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

// Runs work(i) for every chunk i below chunks on up to jobs threads, and hands each result to
// take(i, result) on the calling thread in the order of i, until take returns false (the chunks
// not yet begun are then not worked on). At most a few results per thread wait to be taken, so
// memory does not grow with the count of chunks.
template <typename Result, typename Work, typename Take>
void run_in_order(std::uint64_t chunks, unsigned jobs, const Work& work, const Take& take) {
    if (jobs <= 1) {
        for (std::uint64_t i = 0; i < chunks; ++i) {
            if (!take(i, work(i))) {
                return;
            }
        }
        return;
    }
    const std::uint64_t window = 4ull * jobs;
    std::vector<std::optional<Result>> ready(window);
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t claimed = 0, taken = 0;
    bool stopping = false;
    const auto worker = [&] {
        for (;;) {
            std::uint64_t i = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stopping || claimed >= chunks || claimed < taken + window; });
                if (stopping || claimed >= chunks) {
                    return;
                }
                i = claimed++;
            }
            Result result = work(i);
            {
                std::lock_guard lock(mutex);
                ready[i % window] = std::move(result);
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    try {
        for (unsigned j = 0; j < jobs; ++j) {
            threads.emplace_back(worker);
        }
    } catch (const std::system_error&) {
        // Fewer threads than asked for: those that started do the work.
    }
    if (threads.empty()) {
        run_in_order<Result>(chunks, 1, work, take);
        return;
    }
    for (std::uint64_t i = 0; i < chunks; ++i) {
        Result result;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return ready[i % window].has_value(); });
            result = std::move(*ready[i % window]);
            ready[i % window].reset();
            ++taken;
        }
        changed.notify_all();
        if (!take(i, std::move(result))) {
            break;
        }
    }
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    for (auto& t : threads) {
        t.join();
    }
}
