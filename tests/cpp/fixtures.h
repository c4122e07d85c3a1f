#pragma once

// Small instances and independent objective counts shared by the local-search,
// crossover and population tests.

#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "core/cnp_graph.h"
#include "core/config.h"
#include "core/dcnp_graph.h"
#include "core/parallel.h"
#include "core/problem_data.h"
#include "core/random.h"
#include "core/types.h"

namespace zentrik::testing {

// Seeded random graph on ids 0..n-1 with about m edges (loops dropped); the
// last `isolated` ids get no edge.
inline ProblemData randomInstance(int n, int m, unsigned seed, int isolated = 0) {
    ProblemData data(n);
    for (int v = 0; v < n; ++v) data.addNode(v);
    std::mt19937 e(seed);
    const int span = n - isolated;
    for (int i = 0; i < m; ++i) {
        const int u = uniformInt(e, span);
        const int v = uniformInt(e, span);
        if (u != v) data.addEdge(u, v);
    }
    return data;
}

// Live nodes within `limit` hops of `start` (start included), by plain BFS.
inline int reach(const ProblemData& data, const NodeSet& removed, int start, int limit) {
    const auto& adj = data.getAdjList();
    std::vector<int> depth(adj.size(), -1);
    std::deque<int> queue{start};
    depth[static_cast<std::size_t>(start)] = 0;
    int count = 0;
    while (!queue.empty()) {
        const int u = queue.front();
        queue.pop_front();
        ++count;
        if (depth[static_cast<std::size_t>(u)] == limit) continue;
        for (int w : adj[static_cast<std::size_t>(u)]) {
            if (depth[static_cast<std::size_t>(w)] < 0 && removed.count(w) == 0) {
                depth[static_cast<std::size_t>(w)] = depth[static_cast<std::size_t>(u)] + 1;
                queue.push_back(w);
            }
        }
    }
    return count;
}

constexpr int kDistance = 2;

// Caps the worker threads for one test and lifts the cap when it ends. Tests
// that pin steps and draws run on one thread: independence of the thread count
// has tests of its own, and starting workers for every whole-graph DCNP
// operation would make them the slowest of the suite.
class ThreadCap {
public:
    explicit ThreadCap(int cap) { setMaxThreads(cap); }
    ~ThreadCap() { setMaxThreads(0); }
    ThreadCap(const ThreadCap&) = delete;
    ThreadCap& operator=(const ThreadCap&) = delete;
};

// What the tests need to know per graph type: how to make the original graph
// and how to count the objective of a removal set independently.
template <typename Graph>
struct GraphKind;

template <>
struct GraphKind<CNP_Graph> {
    static std::unique_ptr<CNP_Graph> make(const ProblemData& d, int budget, int seed) {
        return d.createOriginalGraph(budget, seed);
    }
    static Objective count(const ProblemData& d, const NodeSet& removed) {
        const int n = d.numNodes();
        Objective pairs = 0;
        std::vector<char> seen(static_cast<std::size_t>(n), 0);
        for (int v = 0; v < n; ++v) {
            if (seen[static_cast<std::size_t>(v)] || removed.count(v)) continue;
            const Objective size = reach(d, removed, v, n);
            pairs += size * (size - 1) / 2;
            // Mark the component so it is counted once.
            std::deque<int> q{v};
            seen[static_cast<std::size_t>(v)] = 1;
            while (!q.empty()) {
                const int u = q.front();
                q.pop_front();
                for (int w : d.getAdjList()[static_cast<std::size_t>(u)]) {
                    if (!seen[static_cast<std::size_t>(w)] && !removed.count(w)) {
                        seen[static_cast<std::size_t>(w)] = 1;
                        q.push_back(w);
                    }
                }
            }
        }
        return pairs;
    }
};

template <>
struct GraphKind<DCNP_Graph> {
    static std::unique_ptr<DCNP_Graph> make(const ProblemData& d, int budget, int seed) {
        return d.createOriginalDCNPGraph(budget, kDistance, seed);
    }
    static Objective count(const ProblemData& d, const NodeSet& removed) {
        Objective ordered = 0;
        for (int v = 0; v < d.numNodes(); ++v) {
            if (!removed.count(v)) ordered += reach(d, removed, v, kDistance) - 1;
        }
        return ordered / 2;
    }
};

// Local-search settings that keep each search to a few dozen iterations.
inline L2NSConfig quickSearch() {
    L2NSConfig c;
    c.allowable_idle_iterations = 40;
    c.min_destroy_size = 1;
    c.max_destroy_size = 3;
    c.idle_iteration_cap = 20;
    return c;
}

}  // namespace zentrik::testing

namespace zentrik {

// The DCNP graph starts worker threads only for loops with plenty of work, so
// small test graphs would never take the threaded path. This sends a graph,
// and every copy made from it, down that path for any amount of work.
struct DCNPThreadingTestAccess {
    static void startThreadsForAnyWork(DCNP_Graph& g) { g.edgeVisitsPerThread = 0.0; }
};

namespace testing {

inline void forceThreadedPath(DCNP_Graph& g) { DCNPThreadingTestAccess::startThreadsForAnyWork(g); }
// CNP graph operations run no loops of their own.
inline void forceThreadedPath(CNP_Graph&) {}

}  // namespace testing
}  // namespace zentrik
