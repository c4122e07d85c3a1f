/*
 * Exercises parallelFor, which calls a body once for each index of a half-open range, and the
 * process-wide cap that setMaxThreads sets and maxThreads reads. The body receives the index and a
 * worker number, and the calling thread runs as worker 0. The tests watch the shared atomic
 * activeWorkerCount, which stays at 0 on the caller-only path and peaks at kThreads - 1 when
 * kThreads threads run. With it they check how many extra threads a call starts, that nested and
 * concurrent calls draw on one shared allowance, and how an exception ends a loop.
 */
#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zentrik {
namespace {

// Every test leaves the process-wide cap as it found it (no cap).
class ParallelForTest : public ::testing::Test {
protected:
    // Runs after every test. It lifts any cap a test set, then checks that no extra worker is
    // still counted as active once parallelFor has returned.
    void TearDown() override {
        setMaxThreads(0);
        EXPECT_EQ(activeWorkerCount.load(), 0);
    }
};

TEST_F(ParallelForTest, MaxThreadsFollowsTheCap) {
    // hardware_concurrency may report 0, so the expected default is raised to at least 1.
    const int hw = std::max(1u, std::thread::hardware_concurrency());
    setMaxThreads(0);
    EXPECT_EQ(maxThreads(), hw);
    // A negative cap is stored as 0, which means no cap, so maxThreads falls back to the hardware
    // count.
    setMaxThreads(-3);
    EXPECT_EQ(workerThreadCap.load(), 0);
    EXPECT_EQ(maxThreads(), hw);
    setMaxThreads(1);
    EXPECT_EQ(maxThreads(), 1);
    // A cap above the hardware count does not raise maxThreads past it.
    setMaxThreads(1000);
    EXPECT_EQ(maxThreads(), std::min(hw, 1000));
}

TEST_F(ParallelForTest, EmptyRangeCallsNothing) {
    int calls = 0;
    // Both an empty range (begin == end) and a reversed range (begin > end) must return without
    // calling the body.
    parallelFor(5, 5, [&](int, int) { ++calls; });
    parallelFor(7, 3, [&](int, int) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST_F(ParallelForTest, EveryIndexExactlyOnceWithWorkersBelowE) {
    constexpr int kThreads = 4;
    constexpr int kBegin = 3;
    constexpr int kEnd = 1003;
    // The vector is sized to kEnd rather than kEnd - kBegin, so indices 0..2 can be checked to
    // stay at zero hits.
    std::vector<std::atomic<int>> hits(kEnd);
    std::atomic<int> maxWorker{0};
    std::atomic<int> peakActive{0};
    parallelFor(
        kBegin, kEnd,
        [&](int i, int worker) {
            hits[i].fetch_add(1);
            // Compare-and-swap loop that keeps the largest worker number seen. A failed exchange
            // reloads seen, and the loop ends once the stored value is at least worker.
            int seen = maxWorker.load();
            while (worker > seen && !maxWorker.compare_exchange_weak(seen, worker)) {
            }
            // Records the highest activeWorkerCount seen from inside the body, using the same
            // compare-and-swap pattern.
            int active = activeWorkerCount.load();
            int peak = peakActive.load();
            while (active > peak && !peakActive.compare_exchange_weak(peak, active)) {
            }
        },
        kThreads);
    for (int i = 0; i < kEnd; ++i) EXPECT_EQ(hits[i].load(), i >= kBegin ? 1 : 0) << i;
    EXPECT_LT(maxWorker.load(), kThreads);
    // The caller counts as one of the kThreads, so at most kThreads - 1 extra threads are counted.
    // The test expects all of them to be active at some point.
    EXPECT_EQ(peakActive.load(), kThreads - 1);
}

TEST_F(ParallelForTest, RangeEndingAtIntMaxRunsEachIndexOnce) {
    // Participants fetch past the end before they leave; that must not wrap.
    constexpr int kCount = 5000;
    std::vector<std::atomic<int>> hits(kCount);
    parallelFor(
        INT_MAX - kCount, INT_MAX,
        [&](int i, int) { hits[static_cast<std::size_t>(i - (INT_MAX - kCount))].fetch_add(1); }, 4);
    // The offset subtraction maps INT_MAX - 5000 to slot 0 and INT_MAX - 1 to slot 4999, so every
    // slot must be hit exactly once.
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(hits[static_cast<std::size_t>(i)].load(), 1) << i;
}

TEST_F(ParallelForTest, SmallRangesStartOnlyWhatTheyNeed) {
    // One index runs on the caller; two indices want one extra thread.
    std::vector<int> workers;
    // A single index runs only on the caller, as worker 0.
    parallelFor(0, 1, [&](int, int worker) { workers.push_back(worker); }, 4);
    EXPECT_EQ(workers, std::vector<int>{0});

    std::atomic<int> peak{0};
    parallelFor(
        0, 2, [&](int, int) { peak.store(std::max(peak.load(), activeWorkerCount.load())); }, 4);
    EXPECT_LE(peak.load(), 1);
}

// No thread count is passed here, so the cap of 1 alone must force the serial path.
TEST_F(ParallelForTest, CapOfOneRunsSeriallyInOrder) {
    setMaxThreads(1);
    std::vector<int> order;
    std::set<std::thread::id> threads;
    parallelFor(0, 50, [&](int i, int worker) {
        EXPECT_EQ(worker, 0);
        EXPECT_EQ(activeWorkerCount.load(), 0);
        order.push_back(i);
        threads.insert(std::this_thread::get_id());
    });
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    // Every call ran on the test's own thread, and activeWorkerCount stayed at 0 throughout.
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(ParallelForTest, SerialPathStopsAtTheFirstException) {
    std::vector<int> ran;
    // An explicit count of 1 takes the serial path, which stops at index 12. Indices 13 to 19
    // never run.
    EXPECT_THROW(parallelFor(
                     10, 20,
                     [&](int i, int) {
                         ran.push_back(i);
                         if (i == 12) throw std::runtime_error("boom");
                     },
                     1),
                 std::runtime_error);
    EXPECT_EQ(ran, (std::vector<int>{10, 11, 12}));
}

TEST_F(ParallelForTest, ParallelPathRethrowsOneExceptionAfterJoining) {
    std::vector<std::atomic<int>> hits(400);
    try {
        // Indices 7 and 9 may fail on different threads. Only one of the two exceptions reaches
        // the caller, and it keeps its type and message.
        parallelFor(
            0, 400,
            [&](int i, int) {
                hits[i].fetch_add(1);
                if (i == 7) throw std::invalid_argument("seven");
                if (i == 9) throw std::out_of_range("nine");
            },
            4);
        FAIL() << "expected an exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "seven");
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "nine");
    }
    // The rethrow happens only after every extra thread has stopped. Indices after a failure may
    // be skipped, but none runs twice.
    EXPECT_EQ(activeWorkerCount.load(), 0);
    for (auto& h : hits) EXPECT_LE(h.load(), 1);
}

// While the outer loop holds the extra threads, each inner parallelFor must find none free and run
// all 16 of its indices as worker 0.
TEST_F(ParallelForTest, NestedLoopsRunSeriallyWhileOuterHoldsThreads) {
    constexpr int kThreads = 4;
    std::atomic<int> innerNonZeroWorker{0};
    std::atomic<int> innerCalls{0};
    parallelFor(
        0, 8,
        [&](int, int) {
            // Give every outer worker time to start before the inner loops run.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            parallelFor(
                0, 16,
                [&](int, int worker) {
                    innerCalls.fetch_add(1);
                    if (worker != 0) innerNonZeroWorker.fetch_add(1);
                },
                kThreads);
        },
        kThreads);
    // Every inner body still runs: 8 outer indices times 16 inner indices gives 128 calls.
    EXPECT_EQ(innerCalls.load(), 8 * 16);
    EXPECT_EQ(innerNonZeroWorker.load(), 0);

    // The threads are free again afterwards.
    std::atomic<int> peak{0};
    parallelFor(
        0, 100,
        [&](int, int) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            peak.store(std::max(peak.load(), activeWorkerCount.load()));
        },
        kThreads);
    // The short sleep in each body gives the extra threads time to start, so a peak of 3 shows the
    // nested calls released them.
    EXPECT_EQ(peak.load(), kThreads - 1);
}

TEST_F(ParallelForTest, ConcurrentCallersShareTheReservation) {
    constexpr int kThreads = 4;
    std::atomic<int> peak{0};
    auto body = [&](int, int) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        peak.store(std::max(peak.load(), activeWorkerCount.load()));
    };
    // Two callers run parallelFor at once. activeWorkerCount is shared by both, so a peak of at
    // most 3 means the two calls together never exceed kThreads - 1 extra threads.
    std::thread other([&] { parallelFor(0, 200, body, kThreads); });
    parallelFor(0, 200, body, kThreads);
    other.join();
    EXPECT_LE(peak.load(), kThreads - 1);
}

}  // namespace
}  // namespace zentrik
