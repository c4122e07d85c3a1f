#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "core/problem_data.h"
#include "core/random.h"

namespace zentrik::bench {

// Barabasi-Albert preferential attachment: starts from a clique of m + 1 nodes;
// each later node links to m distinct earlier nodes drawn with probability
// proportional to their degree. Ids are 0 .. n-1.
inline ProblemData barabasiAlbert(int n, int m, std::uint32_t seed) {
    std::mt19937 engine(seed);
    ProblemData data(n);
    std::vector<int> endpoints;  // each node once per incident edge
    const auto link = [&](int u, int v) {
        data.addEdge(u, v);
        endpoints.push_back(u);
        endpoints.push_back(v);
    };
    for (int v = 0; v <= m && v < n; ++v) {
        for (int u = 0; u < v; ++u) link(u, v);
    }
    std::vector<int> targets;
    for (int v = m + 1; v < n; ++v) {
        targets.clear();
        while (static_cast<int>(targets.size()) < m) {
            const int t = endpoints[static_cast<std::size_t>(
                uniformInt(engine, static_cast<int>(endpoints.size())))];
            if (std::find(targets.begin(), targets.end(), t) == targets.end()) targets.push_back(t);
        }
        for (int t : targets) link(t, v);
    }
    return data;
}

}  // namespace zentrik::bench
