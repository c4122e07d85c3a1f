#pragma once

#include <climits>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/random.h"
#include "core/types.h"

namespace zentrik {

// Structure operations that both graph classes perform the same way: the flat
// CSR form of the adjacency sets, the removed-flag array, cutting nodes out of
// the graph and drawing the removed set of a random copy.

// Rebuilds `offsets` (n + 1 entries) and `adj` from the adjacency sets of ids
// 0 .. n-1, each id's neighbours in its set's iteration order. Throws
// std::length_error when the total does not fit the int positions of the CSR.
inline void buildCsr(const std::vector<NodeSet>& adjList, int numNodes, std::vector<int>& offsets,
                     std::vector<int>& adj) {
    const std::size_t n = static_cast<std::size_t>(numNodes);
    long long total = 0;
    for (std::size_t i = 0; i < n; ++i) total += static_cast<long long>(adjList[i].size());
    if (total > INT_MAX) throw std::length_error("adjacency too large for a graph");

    offsets.assign(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        offsets[i + 1] = offsets[i] + static_cast<int>(adjList[i].size());
    }
    adj.resize(static_cast<std::size_t>(offsets[n]));
    for (std::size_t i = 0; i < n; ++i) {
        int pos = offsets[i];
        for (int w : adjList[i]) adj[static_cast<std::size_t>(pos++)] = w;
    }
}

// `flags` becomes n zeros with a 1 for every id of `removed`.
inline void fillRemovedFlags(const NodeSet& removed, int numNodes,
                             std::vector<std::uint8_t>& flags) {
    flags.assign(static_cast<std::size_t>(numNodes), 0);
    for (int v : removed) flags[static_cast<std::size_t>(v)] = 1;
}

// Cuts the ids of `cut` out of the graph: each leaves `nodes` and loses its
// edges (in `cut`'s iteration order). `budget` drops by their number in 32-bit
// wrapping arithmetic (it may already sit at the bottom of its range) and
// `removed` is emptied. `cut` may be `removed` itself.
inline void cutNodesOut(const NodeSet& cut, NodeSet& nodes, std::vector<NodeSet>& adjList,
                        NodeSet& removed, int& budget) {
    NodeSet aliasCopy;
    const NodeSet* ids = &cut;
    if (ids == &removed) {
        aliasCopy = removed;
        ids = &aliasCopy;
    }
    removed.clear();
    budget = static_cast<int>(static_cast<std::uint32_t>(budget) -
                              static_cast<std::uint32_t>(ids->size()));
    for (int v : *ids) {
        nodes.erase(v);
        for (int w : adjList[static_cast<std::size_t>(v)]) {
            if (w != v) adjList[static_cast<std::size_t>(w)].erase(v);
        }
        adjList[static_cast<std::size_t>(v)].clear();
    }
}

// The removed set of a random copy: `count` ids of `nodes` (a node-id set or
// the list of its ids in iteration order) drawn with a local engine seeded
// with `seed` (randomSubset), and the matching flags.
template <typename Ids>
void drawRandomRemovedSet(const Ids& nodes, int count, int seed, int numNodes,
                                 NodeSet& removed, std::vector<std::uint8_t>& flags) {
    std::mt19937 engine(static_cast<std::uint32_t>(seed));
    removed = randomSubset(nodes, count, engine);
    fillRemovedFlags(removed, numNodes, flags);
}

}  // namespace zentrik
