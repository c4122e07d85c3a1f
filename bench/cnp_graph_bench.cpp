// Timing of the CNP graph's hot operations on a 5,000-node scale-free graph.
//   cmake -S . -B build/bench -G Ninja -DZENTRIK_BUILD_BENCH=ON && cmake --build build/bench
//   ./build/bench/cnp_graph_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "core/cnp_graph.h"
#include "core/problem_data.h"
#include "core/random.h"

namespace {

using Clock = std::chrono::steady_clock;

// Barabasi-Albert: each new node attaches to `m` distinct earlier nodes chosen
// with probability proportional to their degree.
zentrik::ProblemData barabasiAlbert(int n, int m, unsigned seed) {
    std::mt19937 engine(seed);
    zentrik::ProblemData data(n);
    std::vector<int> endpoints;  // every edge contributes both ends
    for (int v = 0; v <= m; ++v) {
        for (int u = 0; u < v; ++u) {
            data.addEdge(u, v);
            endpoints.push_back(u);
            endpoints.push_back(v);
        }
    }
    std::vector<int> targets;
    for (int v = m + 1; v < n; ++v) {
        targets.clear();
        while (static_cast<int>(targets.size()) < m) {
            const int t = endpoints[static_cast<std::size_t>(
                zentrik::uniformInt(engine, static_cast<int>(endpoints.size())))];
            if (std::find(targets.begin(), targets.end(), t) == targets.end()) targets.push_back(t);
        }
        for (int t : targets) {
            data.addEdge(t, v);
            endpoints.push_back(t);
            endpoints.push_back(v);
        }
    }
    return data;
}

template <typename Body>
double microsecondsPerCall(int reps, Body&& body) {
    for (int i = 0; i < reps / 10 + 1; ++i) body();  // warm-up
    const auto start = Clock::now();
    for (int i = 0; i < reps; ++i) body();
    const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
    return elapsed.count() / reps;
}

volatile long long sink = 0;

}  // namespace

int main() {
    const int n = 5000;
    const zentrik::ProblemData data = barabasiAlbert(n, 3, 12345u);
    auto graph = data.createOriginalGraph(150, 1);
    std::printf("graph: %d nodes, scale-free (m = 3), objective %lld\n", graph->getNumNodes(),
                static_cast<long long>(graph->getObjectiveValue()));

    std::mt19937 engine(7u);
    const double removeAdd = microsecondsPerCall(5000, [&] {
        const int v = zentrik::uniformInt(engine, n);
        graph->removeNode(v);
        graph->addNode(v);
        sink += graph->getObjectiveValue();
    });
    std::printf("removeNode + addNode of a random node:          %9.2f us\n", removeAdd);

    // The same pairs again, timing the split: removeNode searches the pieces of
    // the split component, addNode merges them back.
    double removeOnly = 0.0;
    double addOnly = 0.0;
    const int pairs = 5000;
    for (int i = 0; i < pairs; ++i) {
        const int v = zentrik::uniformInt(engine, n);
        const auto t0 = Clock::now();
        graph->removeNode(v);
        const auto t1 = Clock::now();
        graph->addNode(v);
        const auto t2 = Clock::now();
        removeOnly += std::chrono::duration<double, std::micro>(t1 - t0).count();
        addOnly += std::chrono::duration<double, std::micro>(t2 - t1).count();
    }
    std::printf("  of which removeNode %.2f us, addNode %.2f us\n", removeOnly / pairs,
                addOnly / pairs);

    const double bestRemove = microsecondsPerCall(500, [&] {
        sink += graph->selectBestNodeToRemoveInComponent(0);  // the one component
    });
    std::printf("selectBestNodeToRemoveInComponent (%d nodes): %9.2f us\n", n, bestRemove);

    auto partial = graph->getRandomPartialGraph(150, 99);
    const double bestAdd = microsecondsPerCall(5000, [&] { sink += partial->selectBestNodeToAdd(); });
    std::printf("selectBestNodeToAdd with %zu removed nodes:     %9.2f us\n",
                partial->getRemovedNodes().size(), bestAdd);
    return 0;
}
