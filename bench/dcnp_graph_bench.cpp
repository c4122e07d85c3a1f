// Times the DCNP graph's whole-graph operations on a seeded Barabasi-Albert
// graph, serially and on every processor.
//
//   dcnp_graph_bench [nodes=2000] [edges_per_node=2] [hop_limit=3] [repeats=5]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/dcnp_graph.h"
#include "core/parallel.h"
#include "core/random.h"

namespace {

using zentrik::NodeSet;

// Preferential attachment: each new node links to m distinct earlier nodes,
// drawn with probability proportional to their degree; starts from a clique
// of m + 1 nodes.
std::vector<NodeSet> barabasiAlbert(int n, int m, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::vector<NodeSet> adj(static_cast<std::size_t>(n));
    // A uniform draw from this list picks a node with probability degree / (2 * edges), which is
    // what makes the attachment preferential.
    std::vector<int> endpoints;  // each node once per incident edge
    const auto link = [&](int u, int v) {
        adj[u].insert(v);
        adj[v].insert(u);
        endpoints.push_back(u);
        endpoints.push_back(v);
    };
    // Seed clique: with m = 2 it links 0-1, 0-2 and 1-2; the n bound keeps ids valid when n <= m.
    for (int u = 0; u <= m && u < n; ++u) {
        for (int v = u + 1; v <= m && v < n; ++v) link(u, v);
    }
    std::vector<int> targets;
    for (int u = m + 1; u < n; ++u) {
        targets.clear();
        // Redraws until m distinct targets are found; u's endpoints are added only afterwards, so
        // it never links to itself.
        while (static_cast<int>(targets.size()) < m) {
            const int t = endpoints[static_cast<std::size_t>(
                zentrik::uniformInt(engine, static_cast<int>(endpoints.size())))];
            if (std::find(targets.begin(), targets.end(), t) == targets.end()) targets.push_back(t);
        }
        for (int t : targets) link(u, t);
    }
    return adj;
}

// Times f once per repeat with no warm-up and keeps the fastest run; with repeats <= 0 it returns
// 1e300.
template <typename F>
double bestSeconds(int repeats, F&& f) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        f();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

}  // namespace

// std::atoi turns a non-numeric argument into 0, not into the default.
int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int m = argc > 2 ? std::atoi(argv[2]) : 2;
    const int hopLimit = argc > 3 ? std::atoi(argv[3]) : 3;
    const int repeats = argc > 4 ? std::atoi(argv[4]) : 5;

    NodeSet nodes;
    for (int i = 0; i < n; ++i) nodes.insert(i);
    zentrik::DCNP_Graph graph(std::move(nodes), hopLimit, barabasiAlbert(n, m, 20240611u), 0, 1);

    std::size_t maxDegree = 0;
    // The generator is rerun with the same seed to read the degrees of the graph just built.
    for (const auto& s : barabasiAlbert(n, m, 20240611u)) maxDegree = std::max(maxDegree, s.size());
    std::printf("Barabasi-Albert graph: %d nodes, m = %d, max degree %zu, hop limit %d\n", n, m,
                maxDegree, hopLimit);
    std::printf("pairs within the hop limit: %lld (mean tree size %.1f)\n",
                static_cast<long long>(graph.getObjectiveValue()),
                2.0 * static_cast<double>(graph.getObjectiveValue()) / n);

    const int all = [] {
        zentrik::setMaxThreads(0);
        return zentrik::maxThreads();
    }();
    double buildSerial = 0.0;
    double removeSerial = 0.0;
    int chosen = -1;
    // The serial pass runs first so its timings exist when the speed-up ratios are printed; if all
    // is 1, both rows are serial.
    for (int cap : {1, all}) {
        zentrik::setMaxThreads(cap);
        const double build = bestSeconds(repeats, [&] { graph.buildTree(); });
        const double remove = bestSeconds(repeats, [&] { chosen = graph.findBestNodeToRemove(); });
        if (cap == 1) {
            buildSerial = build;
            removeSerial = remove;
        }
        std::printf("threads %d: buildTree %8.3f ms (x%.2f)   findBestNodeToRemove %9.3f ms (x%.2f)  -> %d\n",
                    cap, build * 1e3, buildSerial / build, remove * 1e3, removeSerial / remove, chosen);
    }
    // Restores the hardware default cap after timing.
    zentrik::setMaxThreads(0);
    return 0;
}
