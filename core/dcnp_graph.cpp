#include "core/dcnp_graph.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/graph_topology.h"
#include "core/parallel.h"
#include "core/random.h"

namespace zentrik {

// ---------------------------------------------------------------------------
// KhopScratch

void KhopScratch::reserve(int n) {
    const std::size_t size = static_cast<std::size_t>(n);
    if (mark.size() >= size) return;
    mark.assign(size, 0);
    stamp = 0;
    depth.resize(size);
    queue.resize(size);
}

int KhopScratch::nextStamp() {
    // Unsigned arithmetic gives the 32-bit wrap without signed overflow.
    stamp = static_cast<int>(static_cast<std::uint32_t>(stamp) + 1u);
    if (stamp == 0) {
        std::fill(mark.begin(), mark.end(), 0);
        stamp = 1;
    }
    return stamp;
}

// ---------------------------------------------------------------------------
// Construction

DCNP_Graph::DCNP_Graph() = default;

DCNP_Graph::DCNP_Graph(NodeSet nodes_, int distance_, std::vector<NodeSet> adjList_, int budget_,
                       int seed) {
    numNodes = static_cast<int>(nodes_.size());
    distance = distance_;
    nodes = std::move(nodes_);
    adjList = std::move(adjList_);
    rng.seed(static_cast<std::uint32_t>(seed));
    budget = budget_;
    const std::size_t n = static_cast<std::size_t>(numNodes);
    nodeAge.assign(n, 0);
    khopTree.assign(n, {});
    treeSize.assign(n, 0);
    objective = 0;
    rebuildCsr();
    buildTree();
}

DCNP_Graph::DCNP_Graph(const DCNP_Graph& other)
    : numNodes(other.numNodes),
      distance(other.distance),
      budget(other.budget),
      nodes(other.nodes),
      nodeAge(other.nodeAge),
      adjList(other.adjList),
      csrOffsets(other.csrOffsets),
      csrAdj(other.csrAdj),
      removedFlags(other.removedFlags),
      khopTree(other.khopTree),
      treeSize(other.treeSize),
      objective(other.objective),
      removedNodes(other.removedNodes),
      rng(other.rng),
      scratchPool(),
      oldTreeBuffer(other.oldTreeBuffer) {}

// ---------------------------------------------------------------------------
// Internal structure

void DCNP_Graph::rebuildCsr() {
    buildCsr(adjList, numNodes, csrOffsets, csrAdj);
    rebuildRemovedFlags();
}

void DCNP_Graph::rebuildRemovedFlags() { fillRemovedFlags(removedNodes, numNodes, removedFlags); }

void DCNP_Graph::growScratchPool(std::vector<KhopScratch>& pool, int k) {
    if (k > 0 && pool.size() < static_cast<std::size_t>(k)) pool.resize(static_cast<std::size_t>(k));
}

// ---------------------------------------------------------------------------
// Searches

int DCNP_Graph::countKhopReach(int v, int excluded, int included, KhopScratch& s) const {
    if (v == excluded) return 0;
    if (removedFlags[v] && v != included) return 0;

    s.reserve(numNodes);
    const int t = s.nextStamp();
    int* const mark = s.mark.data();
    int* const depth = s.depth.data();
    int* const queue = s.queue.data();
    const int* const offsets = csrOffsets.data();
    const int* const adj = csrAdj.data();
    const std::uint8_t* const removed = removedFlags.data();

    queue[0] = v;
    mark[v] = t;
    depth[v] = 0;
    int head = 0;
    int tail = 1;
    while (head < tail) {
        const int u = queue[head++];
        const int du = depth[u];
        if (du >= distance) continue;
        for (int e = offsets[u], end = offsets[u + 1]; e < end; ++e) {
            const int w = adj[e];
            if (w != excluded && (!removed[w] || w == included) && mark[w] != t) {
                mark[w] = t;
                depth[w] = du + 1;
                queue[tail++] = w;
            }
        }
    }
    return tail - 1;
}

void DCNP_Graph::computeKhopTree(int v, KhopScratch& s) {
    std::vector<int>& tree = khopTree[v];
    tree.clear();
    treeSize[v] = 0;
    if (removedFlags[v]) return;
    // The counting search with nothing excluded or added leaves the tree, in
    // breadth-first order, at queue positions 1 .. reach.
    const int reach = countKhopReach(v, -1, -1, s);
    tree.assign(s.queue.begin() + 1, s.queue.begin() + 1 + reach);
    treeSize[v] = reach;
}

void DCNP_Graph::refreshKhopTree(int v) {
    objective -= treeSize[v];
    if (scratchPool.empty()) scratchPool.emplace_back();
    computeKhopTree(v, scratchPool[0]);
    objective += treeSize[v];
}

// ---------------------------------------------------------------------------
// Whole-graph and incremental updates

void DCNP_Graph::buildTree() {
    // One reading of the worker count both sizes the pool and bounds the loop.
    const int k = maxThreads();
    growScratchPool(scratchPool, k);
    if (numNodes < 1) {
        objective = 0;
        return;
    }
    parallelFor(0, numNodes, [this](int i, int worker) { computeKhopTree(i, scratchPool[worker]); },
                k);
    Objective total = 0;
    for (int size : treeSize) total += size;
    objective = total;
}

void DCNP_Graph::addNode(int v) {
    removedNodes.erase(v);
    removedFlags[v] = 0;
    refreshKhopTree(v);
    // khopTree[v] is not touched by the refreshes of other ids below.
    for (int u : khopTree[v]) refreshKhopTree(u);
}

void DCNP_Graph::removeNode(int v) {
    removedNodes.insert(v);
    removedFlags[v] = 1;
    khopTree[v].swap(oldTreeBuffer);
    refreshKhopTree(v);
    for (int u : oldTreeBuffer) refreshKhopTree(u);
}

Objective DCNP_Graph::getObjectiveValue() const { return objective / 2; }

Objective DCNP_Graph::calculateKhopTreeSize() const { return objective / 2; }

void DCNP_Graph::updateGraphByRemovedNodes(const NodeSet& nodesToRemove) {
    if (&nodesToRemove != &removedNodes) removedNodes = nodesToRemove;
    rebuildRemovedFlags();
    buildTree();
}

void DCNP_Graph::getReducedGraphByRemovedNodes(const NodeSet& nodesToRemove) {
    cutNodesOut(nodesToRemove, nodes, adjList, removedNodes, budget);
    rebuildCsr();
    buildTree();
}

// ---------------------------------------------------------------------------
// Copies

std::unique_ptr<DCNP_Graph> DCNP_Graph::clone() const { return std::make_unique<DCNP_Graph>(*this); }

std::unique_ptr<DCNP_Graph> DCNP_Graph::randomCopy(int count, int seed) const {
    auto copy = std::make_unique<DCNP_Graph>(*this);
    drawRandomRemovedSet(nodes, count, seed, numNodes, copy->removedNodes, copy->removedFlags);
    copy->buildTree();
    return copy;
}

std::unique_ptr<DCNP_Graph> DCNP_Graph::getRandomPartialGraph(int partialBudget, int seed) const {
    return randomCopy(partialBudget, seed);
}

std::unique_ptr<DCNP_Graph> DCNP_Graph::getRandomFullBudgetGraph(int seed) const {
    return randomCopy(budget, seed);
}

// ---------------------------------------------------------------------------
// Node selection

Objective DCNP_Graph::removalGain(int v, KhopScratch& s) const {
    Objective gain = treeSize[v];
    for (int u : khopTree[v]) gain += treeSize[u] - countKhopReach(u, v, -1, s);
    return gain;
}

Objective DCNP_Graph::insertionCost(int c, KhopScratch& s) const {
    const int reach = countKhopReach(c, -1, c, s);
    // The searches below reuse the queue, so keep this search's ids apart.
    s.reachList.assign(s.queue.begin() + 1, s.queue.begin() + 1 + reach);
    Objective cost = reach;
    for (int u : s.reachList) cost += countKhopReach(u, -1, c, s) - treeSize[u];
    return cost;
}

int DCNP_Graph::findBestNodeToRemove() {
    constexpr Objective notEvaluated = std::numeric_limits<Objective>::min();
    std::vector<Objective>& gains = selectionValues;
    gains.assign(static_cast<std::size_t>(numNodes), notEvaluated);
    const int k = maxThreads();
    growScratchPool(scratchPool, k);
    if (numNodes >= 1) {
        parallelFor(
            0, numNodes,
            [this, &gains](int i, int worker) {
                if (removedFlags[i]) return;
                gains[static_cast<std::size_t>(i)] = removalGain(i, scratchPool[worker]);
            },
            k);
    }

    // Choice on the calling thread, in id order.
    Objective best = 0;
    std::vector<int>& ties = tieList;
    ties.clear();
    for (int i = 0; i < numNodes; ++i) {
        const Objective g = gains[static_cast<std::size_t>(i)];
        if (g == notEvaluated || g <= 0) continue;
        if (g > best) {
            best = g;
            ties.clear();
            ties.push_back(i);
        } else if (g == best) {
            ties.push_back(i);
        }
    }
    if (ties.empty()) return -1;
    if (ties.size() == 1) return ties.front();
    return ties[static_cast<std::size_t>(uniformInt(rng, static_cast<int>(ties.size())))];
}

int DCNP_Graph::findBestNodeToAdd() {
    std::vector<int>& candidates = selectionIds;
    candidates.assign(removedNodes.begin(), removedNodes.end());
    const int m = static_cast<int>(candidates.size());
    std::vector<Objective>& costs = selectionValues;
    costs.assign(static_cast<std::size_t>(m), 0);
    const int k = maxThreads();
    growScratchPool(scratchPool, k);
    if (m >= 1) {
        parallelFor(
            0, m,
            [this, &candidates, &costs](int j, int worker) {
                const std::size_t slot = static_cast<std::size_t>(j);
                costs[slot] = insertionCost(candidates[slot], scratchPool[worker]);
            },
            k);
    }

    // Choice on the calling thread, in candidate order.
    Objective best = std::numeric_limits<Objective>::max();
    int result = -1;
    std::vector<int>& ties = tieList;
    ties.clear();
    for (int j = 0; j < m; ++j) {
        const std::size_t slot = static_cast<std::size_t>(j);
        if (costs[slot] < best) {
            best = costs[slot];
            result = candidates[slot];
            ties.clear();
            ties.push_back(result);
        } else if (costs[slot] == best) {
            ties.push_back(candidates[slot]);
        }
    }
    if (ties.size() >= 2) {
        result = ties[static_cast<std::size_t>(uniformInt(rng, static_cast<int>(ties.size())))];
    }
    return result;
}

int DCNP_Graph::randomSelectNodeToRemove() {
    if (numNodes < 1) throw std::invalid_argument("max must be positive");
    // Every removed id lies in [0, numNodes), so some id is live exactly when
    // fewer than numNodes are removed.
    if (removedNodes.size() >= static_cast<std::size_t>(numNodes)) return -1;
    for (;;) {
        const int v = uniformInt(rng, numNodes);
        if (!removedFlags[v]) return v;
    }
}

}  // namespace zentrik
