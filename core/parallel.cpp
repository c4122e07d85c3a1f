/*
 * Defines the shared cap and worker counter that parallelFor reads, and computes its default
 * thread count from the processor count.
 */
#include "core/parallel.h"

namespace zentrik {

std::atomic<int> workerThreadCap{0};
std::atomic<int> activeWorkerCount{0};

int maxThreads() {
    const unsigned reported = std::thread::hardware_concurrency();
    const int hw = reported == 0 ? 1 : static_cast<int>(reported);
    const int cap = workerThreadCap.load();
    // With 8 processors reported, a cap of 4 gives 4 and a cap of 16 gives 8.
    return cap > 0 ? std::min(hw, cap) : hw;
}

void setMaxThreads(int count) { workerThreadCap.exchange(std::max(count, 0)); }

}  // namespace zentrik
