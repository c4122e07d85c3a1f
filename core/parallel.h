#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zentrik {

// Process-wide thread state: the caller's cap (0 = none) and the number of extra
// worker threads currently reserved by all running parallelFor calls together.
extern std::atomic<int> workerThreadCap;
extern std::atomic<int> activeWorkerCount;

// Effective thread count: processor count (0 reported as 1), lowered to the cap.
int maxThreads();

// Sets the process-wide cap; 0 or a negative count removes it.
void setMaxThreads(int count);

namespace detail {

struct LoopState {
    explicit LoopState(int begin) : next(begin) {}
    // 64-bit, so handing out whole chunks past the end can never wrap.
    std::atomic<long long> next;
    std::atomic<bool> stop{false};
    std::mutex exceptionLock;
    std::exception_ptr exception;
};

// Indices are handed out in chunks of `chunk` consecutive ones per fetch-and-add;
// the stop flag is still read before every index.
template <typename Body>
void workerLoop(LoopState& state, int end, int chunk, Body& body, int worker) {
    try {
        while (!state.stop.load(std::memory_order_relaxed)) {
            const long long first = state.next.fetch_add(chunk);
            if (first >= end) return;
            const int last = static_cast<int>(std::min<long long>(end, first + chunk));
            for (int i = static_cast<int>(first); i < last; ++i) {
                if (i != first && state.stop.load(std::memory_order_relaxed)) return;
                body(i, worker);
            }
        }
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(state.exceptionLock);
            if (!state.exception) state.exception = std::current_exception();
        }
        state.stop.store(true, std::memory_order_relaxed);
    }
}

}  // namespace detail

// Runs body(index, worker) once for every index in [begin, end) on the calling
// thread (worker 0) and on up to threads - 1 worker threads started for this
// call and joined before it returns. Extra threads are reserved from
// activeWorkerCount, so all loops together (nested ones included) hold at most
// threads - 1 of them; a loop that gets none runs serially. On the parallel path
// the first exception thrown by any participant is rethrown after every join.
template <typename Body>
void parallelFor(int begin, int end, Body&& body, int threads) {
    const int n = end - begin;
    if (n <= 0) return;
    const int want = std::min(n, threads) - 1;
    int granted = 0;
    if (want > 0) {
        const int old = activeWorkerCount.fetch_add(want);
        const int avail = std::max(0, threads - 1 - old);
        granted = std::min(want, avail);
        if (granted < want) activeWorkerCount.fetch_sub(want - granted);
    }
    if (granted <= 0) {
        for (int i = begin; i < end; ++i) body(i, 0);
        return;
    }

    // Long ranges go out in chunks, small enough (about 1/16 of a participant's
    // share) that uneven bodies still balance; short ranges one index at a time.
    const int chunk = std::max(1, n / ((granted + 1) * 16));
    detail::LoopState state(begin);
    std::vector<std::thread> workers;
    try {
        workers.reserve(static_cast<std::size_t>(granted));
        for (int w = 1; w <= granted; ++w) {
            workers.emplace_back([&state, end, chunk, &body, w] {
                detail::workerLoop(state, end, chunk, body, w);
            });
        }
    } catch (...) {
        state.stop.store(true);
        for (auto& t : workers) t.join();
        activeWorkerCount.fetch_sub(granted);
        throw;
    }
    detail::workerLoop(state, end, chunk, body, 0);
    for (auto& t : workers) t.join();
    activeWorkerCount.fetch_sub(granted);
    if (state.exception) std::rethrow_exception(state.exception);
}

template <typename Body>
void parallelFor(int begin, int end, Body&& body) {
    parallelFor(begin, end, std::forward<Body>(body), maxThreads());
}

}  // namespace zentrik
