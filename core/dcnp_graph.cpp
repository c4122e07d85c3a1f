// The DCNP graph state: k-hop trees kept up to date under removals and
// re-insertions, the random copies, and the node selections with the gains
// and costs they keep between calls.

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
#include "core/search_stamp.h"

namespace zentrik {

// ---------------------------------------------------------------------------
// KhopScratch

void KhopScratch::reserve(int n) {
    const std::size_t size = static_cast<std::size_t>(n);
    if (mark.size() >= size) return;
    // The size of `mark` says that the record is sized, so it is set last:
    // running out of memory on the way leaves the record to be sized again.
    depth.resize(size);
    queue.resize(size);
    bandMark.assign(size, 0);
    bandStamp = 0;
    mark.assign(size, 0);
    stamp = 0;
}

int KhopScratch::nextStamp() {
    return advanceSearchStamp(stamp, [this] { std::fill(mark.begin(), mark.end(), 0); });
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
    treeStale.assign(n, 0);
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
      oldTreeBuffer(other.oldTreeBuffer),
      treeStale(other.treeStale),
      staleTrees(other.staleTrees),
      cachedCost(other.cachedCost),
      costFresh(other.costFresh),
      edgeVisitsPerThread(other.edgeVisitsPerThread) {
    updateInterrupted = other.updateInterrupted;
    markAllSourcesStale();
    // A copy is in no batch: the trees that the source's batch left stale
    // are searched now, so that the copy's objective is that of its state.
    if (!updateInterrupted && !staleTrees.empty()) settleTrees(maxThreads());
}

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

int DCNP_Graph::threadsForWork(double edgeVisits, int k) const {
    if (!(edgeVisits > 0)) return 1;
    const double wanted = edgeVisits / edgeVisitsPerThread;
    if (wanted >= static_cast<double>(k)) return std::max(k, 1);
    return std::max(1, static_cast<int>(wanted));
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

KhopGraphView DCNP_Graph::view() const {
    return KhopGraphView{csrOffsets.data(), csrAdj.data(), removedFlags.data(), numNodes, distance};
}

// ---------------------------------------------------------------------------
// Whole-graph and incremental updates

// The public changes and selections rebuild the graph on their way out when
// they throw (see recoverFromFailedChange).
void DCNP_Graph::buildTree() try {
    buildAllTrees();
} catch (...) {
    recoverFromFailedChange();
    throw;
}

void DCNP_Graph::buildAllTrees() {
    // One reading of the worker count both sizes the pool and bounds the loop.
    const int k = maxThreads();
    growScratchPool(scratchPool, k);
    updateInterrupted = true;
    const std::size_t n = static_cast<std::size_t>(numNodes);
    cachedCost.resize(n);
    costFresh.assign(n, 0);
    markAllSourcesStale();
    // Every tree is searched below.
    treeStale.assign(n, 0);
    staleTrees.clear();
    if (numNodes < 1) {
        objective = 0;
        updateInterrupted = false;
        return;
    }
    // The first trees, built on the calling thread, show how much searching
    // the rest will take and so how many threads are worth starting.
    const int sample = std::max(1, std::min(numNodes / 2, 64));
    double sampled = 0;
    for (int i = 0; i < sample; ++i) {
        computeKhopTree(i, scratchPool[0]);
        sampled += treeSize[static_cast<std::size_t>(i)] + 1;
    }
    if (sample < numNodes) {
        const double work = sampled * (numNodes - sample) / sample * averageDegree();
        parallelFor(
            sample, numNodes,
            [this](int i, int worker) { computeKhopTree(i, scratchPool[worker]); },
            threadsForWork(work, k));
    }
    Objective total = 0;
    for (int size : treeSize) total += size;
    objective = total;
    updateInterrupted = false;
}

void DCNP_Graph::addNode(int v) try {
    // Re-inserting a live id changes nothing.
    if (!removedFlags[v]) return;
    const int k = maxThreads();
    growScratchPool(scratchPool, std::max(k, 1));
    recoverFromInterruptedUpdate();
    settleOutsideBatch(k);
    removedNodes.erase(v);
    removedFlags[v] = 0;
    // v's new tree is its search; its members are the trees that change.
    KhopScratch& s = scratchPool[0];
    const int reach = countKhopReach(v, -1, -1, s);
    markCostsStaleAround(v, s, reach);
    std::vector<int>& tree = khopTree[v];
    tree.assign(s.queue.begin() + 1, s.queue.begin() + 1 + reach);
    objective += reach - treeSize[v];
    treeSize[v] = reach;
    treeStale[static_cast<std::size_t>(v)] = 0;
    markSourceStale(v);
    for (int u : tree) markSourceStale(u);
    if (inChangeBatch) {
        for (int u : tree) markTreeStale(u);
    } else {
        // khopTree[v] is not touched by the refreshes of other ids.
        refreshTrees(tree, k);
    }
} catch (...) {
    recoverFromFailedChange();
    throw;
}

void DCNP_Graph::removeNode(int v) try {
    // Removing a removed id changes nothing: its tree is already empty.
    if (removedFlags[v]) return;
    const int k = maxThreads();
    growScratchPool(scratchPool, std::max(k, 1));
    recoverFromInterruptedUpdate();
    settleOutsideBatch(k);
    // v's tree, with every member's hops from v, while v is still live.
    KhopScratch& s = scratchPool[0];
    const int reach = countKhopReach(v, -1, -1, s);
    markCostsStaleAround(v, s, reach);
    // A member at the full distance from v reaches v last, through no other
    // id: without v its search runs exactly as before, so its tree only
    // loses v, and so do its losses (see dropFarId). Every other member is
    // searched again.
    farMembers.clear();
    oldTreeBuffer.clear();
    for (int p = 1; p <= reach; ++p) {
        const int u = s.queue[static_cast<std::size_t>(p)];
        if (s.depth[static_cast<std::size_t>(u)] == distance) {
            farMembers.push_back(u);
            if (!sourceStale[static_cast<std::size_t>(u)]) dropFarId(u, s);
        } else {
            oldTreeBuffer.push_back(u);
            markSourceStale(u);
        }
    }
    markSourceStale(v);

    removedNodes.insert(v);
    removedFlags[v] = 1;
    objective -= treeSize[v];
    khopTree[v].clear();
    treeSize[v] = 0;
    treeStale[static_cast<std::size_t>(v)] = 0;
    for (int u : farMembers) {
        // A stale tree is searched again anyway.
        if (treeStale[static_cast<std::size_t>(u)]) continue;
        std::vector<int>& tree = khopTree[static_cast<std::size_t>(u)];
        // v sits in the last level, so look from the back.
        const auto at = std::find(tree.rbegin(), tree.rend(), v);
        if (at == tree.rend()) continue;  // only with one-sided adjacency
        tree.erase(std::next(at).base());
        --treeSize[static_cast<std::size_t>(u)];
        --objective;
    }
    if (inChangeBatch) {
        for (int u : oldTreeBuffer) markTreeStale(u);
    } else {
        refreshTrees(oldTreeBuffer, k);
    }
} catch (...) {
    recoverFromFailedChange();
    throw;
}

void DCNP_Graph::endChangeBatch() try {
    inChangeBatch = false;
    recoverFromInterruptedUpdate();
    settleOutsideBatch(maxThreads());
} catch (...) {
    recoverFromFailedChange();
    throw;
}

void DCNP_Graph::settleTreesNear(std::size_t first, std::size_t last, int k) {
    // The cost of candidate c reads the trees of the ids within half the
    // distance of c (c counted live): those that a batch left stale are
    // searched again now, once each, the others stay stale.
    if (staleTrees.empty()) return;
    KhopScratch& s = scratchPool[0];
    s.reserve(numNodes);
    const int radius = distance / 2;
    settleBuffer.clear();
    for (std::size_t j = first; j < last; ++j) {
        const int c = staleIds[j];
        const int t = s.nextStamp();
        s.queue[0] = c;
        s.mark[static_cast<std::size_t>(c)] = t;
        s.depth[static_cast<std::size_t>(c)] = 0;
        int head = 0;
        int tail = 1;
        while (head < tail) {
            const int x = s.queue[static_cast<std::size_t>(head++)];
            const int dx = s.depth[static_cast<std::size_t>(x)];
            if (dx >= radius) continue;
            for (int e = csrOffsets[x]; e < csrOffsets[x + 1]; ++e) {
                const std::size_t w = static_cast<std::size_t>(csrAdj[static_cast<std::size_t>(e)]);
                if (removedFlags[w] || s.mark[w] == t) continue;
                s.mark[w] = t;
                s.depth[w] = dx + 1;
                s.queue[static_cast<std::size_t>(tail++)] = static_cast<int>(w);
                if (treeStale[w]) {
                    treeStale[w] = 0;
                    settleBuffer.push_back(static_cast<int>(w));
                }
            }
        }
    }
    refreshTrees(settleBuffer, k);
}

void DCNP_Graph::markTreeStale(int u) {
    std::uint8_t& stale = treeStale[static_cast<std::size_t>(u)];
    if (stale) return;
    staleTrees.push_back(u);
    stale = 1;
}

void DCNP_Graph::settleTrees(int k) {
    growScratchPool(scratchPool, std::max(k, 1));
    // An id flagged again after a search cleared its flag is listed twice.
    settleBuffer.clear();
    for (int u : staleTrees) {
        std::uint8_t& stale = treeStale[static_cast<std::size_t>(u)];
        if (!stale) continue;
        stale = 0;
        settleBuffer.push_back(u);
    }
    staleTrees.clear();
    refreshTrees(settleBuffer, k);
}

void DCNP_Graph::refreshTrees(const std::vector<int>& ids, int k) {
    double work = 0;
    for (int u : ids) {
        objective -= treeSize[static_cast<std::size_t>(u)];
        work += 1.0 + treeSize[static_cast<std::size_t>(u)];
    }
    updateInterrupted = true;
    parallelFor(
        0, static_cast<int>(ids.size()),
        [this, &ids](int j, int worker) {
            computeKhopTree(ids[static_cast<std::size_t>(j)], scratchPool[static_cast<std::size_t>(worker)]);
        },
        threadsForWork(work * averageDegree(), k));
    updateInterrupted = false;
    for (int u : ids) objective += treeSize[static_cast<std::size_t>(u)];
}

void DCNP_Graph::recoverFromInterruptedUpdate() {
    if (updateInterrupted) buildAllTrees();
}

void DCNP_Graph::recoverFromFailedChange() noexcept {
    // A change or selection threw part way (out of memory): trees, objective,
    // kept gains and costs and the stale lists may disagree with each other,
    // and a scratch record may be sized in part. Only the removed set is
    // sure to be whole (set operations either happen or not), so everything
    // else is rebuilt from it. No engine output is used.
    updateInterrupted = true;
    scratchPool.clear();
    try {
        rebuildRemovedFlags();
        buildAllTrees();
    } catch (...) {
        // Still out of memory: updateInterrupted stays set, so the next
        // change, selection or batch end rebuilds, and the objective is
        // counted afresh when read until then.
    }
}

void DCNP_Graph::dropFarId(int u, KhopScratch& s) {
    // v lies at the full distance from u, so it dominates nothing, lies on no
    // path within the distance to another id, and is lost exactly to its
    // dominators in u's shortest-path DAG: the ids that every shortest path
    // from u to v passes, i.e. the levels of the band of shortest paths (ids
    // w with hops(u, w) + hops(w, v) = distance) that hold a single id. A
    // dominator k hops from u counted v in lost(u, w) with 2 for 2 k below
    // the distance and 1 for 2 k equal to it; deeper ones did not count it.
    // `s` holds the hops from v.
    std::vector<int>& level = s.bandLevel;
    std::vector<int>& next = s.bandNext;
    level.assign(1, u);
    for (int near = 1; near <= distance / 2; ++near) {
        const int hops = distance - near;  // from v
        const int t = advanceSearchStamp(s.bandStamp, [&s] {
            std::fill(s.bandMark.begin(), s.bandMark.end(), 0);
        });
        next.clear();
        for (int w : level) {
            for (int e = csrOffsets[w]; e < csrOffsets[w + 1]; ++e) {
                const int z = csrAdj[static_cast<std::size_t>(e)];
                const std::size_t slot = static_cast<std::size_t>(z);
                if (removedFlags[slot] || s.mark[slot] != s.stamp || s.depth[slot] != hops ||
                    s.bandMark[slot] == t) {
                    continue;
                }
                s.bandMark[slot] = t;
                next.push_back(z);
            }
        }
        level.swap(next);
        if (level.size() != 1) continue;
        const int w = level.front();
        const int counted = 2 * near < distance ? 2 : 1;
        std::vector<NodeLoss>& losses = sourceLoss[static_cast<std::size_t>(u)];
        auto entry = std::find_if(losses.begin(), losses.end(),
                                  [w](const NodeLoss& l) { return l.node == w; });
        if (entry == losses.end() || entry->lost < counted) continue;  // one-sided adjacency
        entry->lost -= counted;
        if (entry->lost == 0) {
            *entry = losses.back();
            losses.pop_back();
        }
        lossTotal[static_cast<std::size_t>(w)] -= counted;
    }
}

void DCNP_Graph::markCostsStaleAround(int v, const KhopScratch& s, int reach) {
    // A removed id's cost is the gain it would have when live, and that gain
    // depends only on the live ids within `distance` hops of it. A change of
    // v therefore alters only the costs of the removed ids that v reaches
    // within `distance` hops (v counted live): removed ids end paths and are
    // never passed through. `s` holds the search from v.
    costFresh[static_cast<std::size_t>(v)] = 0;
    for (int p = 0; p <= reach; ++p) {
        const int u = s.queue[static_cast<std::size_t>(p)];
        if (s.depth[static_cast<std::size_t>(u)] >= distance) continue;
        for (int e = csrOffsets[u]; e < csrOffsets[u + 1]; ++e) {
            const std::size_t w = static_cast<std::size_t>(csrAdj[static_cast<std::size_t>(e)]);
            if (removedFlags[w]) costFresh[w] = 0;
        }
    }
}

void DCNP_Graph::markSourceStale(int u) {
    std::uint8_t& stale = sourceStale[static_cast<std::size_t>(u)];
    if (stale) return;
    staleSources.push_back(u);
    stale = 1;
}

void DCNP_Graph::markAllSourcesStale() {
    const std::size_t n = static_cast<std::size_t>(numNodes);
    sourceLoss.resize(n);
    for (std::vector<NodeLoss>& losses : sourceLoss) losses.clear();
    lossTotal.assign(n, 0);
    sourceStale.assign(n, 1);
    staleSources.resize(n);
    for (std::size_t i = 0; i < n; ++i) staleSources[i] = static_cast<int>(i);
}

Objective DCNP_Graph::treeTotal() const {
    if (!updateInterrupted) return objective;
    // The trees wait for a rebuild: count afresh, changing nothing, since a
    // read may run beside searches that read the same graph.
    KhopScratch s;
    Objective total = 0;
    for (int v = 0; v < numNodes; ++v) total += countKhopReach(v, -1, -1, s);
    return total;
}

Objective DCNP_Graph::getObjectiveValue() const { return treeTotal() / 2; }

Objective DCNP_Graph::calculateKhopTreeSize() const { return treeTotal() / 2; }

void DCNP_Graph::updateGraphByRemovedNodes(const NodeSet& nodesToRemove) try {
    if (&nodesToRemove != &removedNodes) {
        // Copied aside first: a copy that runs out of memory leaves the old set.
        NodeSet copy(nodesToRemove);
        removedNodes.swap(copy);
    }
    rebuildRemovedFlags();
    buildAllTrees();
} catch (...) {
    recoverFromFailedChange();
    throw;
}

void DCNP_Graph::getReducedGraphByRemovedNodes(const NodeSet& nodesToRemove) try {
    // The cut allocates only before it changes anything; the CSR arrays and
    // flags only shrink or keep their size.
    cutNodesOut(nodesToRemove, nodes, adjList, removedNodes, budget);
    rebuildCsr();
    buildAllTrees();
} catch (...) {
    recoverFromFailedChange();
    throw;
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

void DCNP_Graph::refreshSourceLosses(int k) {
    if (staleSources.empty()) return;
    double work = 0;
    sizeBefore.clear();
    for (int u : staleSources) {
        std::vector<NodeLoss>& losses = sourceLoss[static_cast<std::size_t>(u)];
        for (const NodeLoss& l : losses) lossTotal[static_cast<std::size_t>(l.node)] -= l.lost;
        losses.clear();
        sizeBefore.push_back(treeSize[static_cast<std::size_t>(u)]);
        if (!removedFlags[static_cast<std::size_t>(u)]) {
            work += 1.0 + treeSize[static_cast<std::size_t>(u)];
        }
    }
    updateInterrupted = true;
    parallelFor(
        0, static_cast<int>(staleSources.size()),
        [this](int j, int worker) {
            const std::size_t u = static_cast<std::size_t>(staleSources[static_cast<std::size_t>(j)]);
            if (removedFlags[u]) return;
            SourceLossSearch& search = scratchPool[static_cast<std::size_t>(worker)].losses;
            const int reach = search.run(view(), static_cast<int>(u), sourceLoss[u]);
            // The search's ball is u's tree: a tree left stale by a batch of
            // changes comes up to date on the way.
            if (reach >= 0 && treeStale[u]) {
                khopTree[u].assign(search.ball(), search.ball() + reach);
                treeSize[u] = reach;
                treeStale[u] = 0;
            }
        },
        threadsForWork(work * kLossSearchCost * averageDegree(), k));
    updateInterrupted = false;
    for (std::size_t j = 0; j < staleSources.size(); ++j) {
        const std::size_t u = static_cast<std::size_t>(staleSources[j]);
        for (const NodeLoss& l : sourceLoss[u]) lossTotal[static_cast<std::size_t>(l.node)] += l.lost;
        sourceStale[u] = 0;
        objective += treeSize[u] - sizeBefore[j];
    }
    staleSources.clear();
}

Objective DCNP_Graph::insertionCost(int c, KhopScratch& s) const {
    // The ids that c would reach, in breadth-first order at queue positions
    // 1 .. reach, with their hop counts from c.
    const int reach = countKhopReach(c, -1, c, s);
    const int* const queue = s.queue.data();
    const int* const depth = s.depth.data();
    std::vector<int>& levelEnd = s.levelEnd;
    const int last = reach > 0 ? depth[queue[reach]] : 0;
    levelEnd.assign(static_cast<std::size_t>(last) + 1, 0);
    for (int p = 1; p <= reach; ++p) levelEnd[depth[queue[p]]] = p;

    // Every reached id gains the pair with c. Beyond that, two reached ids u
    // and y form a new pair when c puts them within reach of each other
    // (hops(c, u) + hops(c, y) <= distance) and y is not in u's tree: any new
    // short path passes c. Each such pair is counted once from its end
    // nearer to c, for both orders (once from each end when both are equally
    // near), so only ids within half the distance of c need their trees:
    // marking the tree answers the question without a search, and the marks
    // disturb neither the queue nor the hop counts.
    Objective cost = 2 * Objective{reach};
    int* const mark = s.mark.data();
    for (int p = 1; p <= reach; ++p) {
        const int u = queue[p];
        const int d = depth[u];
        if (2LL * d > distance) break;  // the queue runs in rising hop counts
        const int first = levelEnd[static_cast<std::size_t>(d - 1)] + 1;
        const int end = levelEnd[static_cast<std::size_t>(std::min(distance - d, last))];
        const int t = s.nextStamp();
        mark[u] = t;
        for (int y : khopTree[static_cast<std::size_t>(u)]) mark[y] = t;
        for (int q = first; q <= end; ++q) {
            const int y = queue[q];
            if (mark[y] != t) cost += depth[y] == d ? 1 : 2;
        }
    }
    return cost;
}

double DCNP_Graph::averageDegree() const {
    return numNodes > 0 ? 1.0 + static_cast<double>(csrAdj.size()) / numNodes : 1.0;
}

int DCNP_Graph::findBestNodeToRemove() try {
    const int k = maxThreads();
    growScratchPool(scratchPool, k);
    recoverFromInterruptedUpdate();
    refreshSourceLosses(k);
    // The gains need every tree size; most stale trees came up to date above.
    if (!staleTrees.empty()) settleTrees(k);

    // Choice on the calling thread, in id order.
    Objective best = 0;
    std::vector<int>& ties = tieList;
    ties.clear();
    for (int i = 0; i < numNodes; ++i) {
        const std::size_t slot = static_cast<std::size_t>(i);
        if (removedFlags[slot]) continue;
        const Objective g = 2 * Objective{treeSize[slot]} + lossTotal[slot];
        if (g <= 0) continue;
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
} catch (...) {
    recoverFromFailedChange();
    throw;
}

int DCNP_Graph::findBestNodeToAdd() try {
    std::vector<int>& candidates = selectionIds;
    candidates.assign(removedNodes.begin(), removedNodes.end());
    const int k = maxThreads();
    growScratchPool(scratchPool, k);
    recoverFromInterruptedUpdate();
    settleOutsideBatch(k);
    const Objective known = boundStaleCosts(candidates, k);
    searchCostsWithinReach(known, k);
    return chooseCheapest(candidates);
} catch (...) {
    recoverFromFailedChange();
    throw;
}

Objective DCNP_Graph::boundStaleCosts(const std::vector<int>& candidates, int k) {
    // The smallest cost already known; only a stale cost whose lower bound
    // does not exceed it can be the smallest or tie with it.
    Objective best = std::numeric_limits<Objective>::max();
    staleIds.clear();
    for (int c : candidates) {
        const std::size_t slot = static_cast<std::size_t>(c);
        if (costFresh[slot]) {
            best = std::min(best, cachedCost[slot]);
        } else {
            staleIds.push_back(c);
        }
    }
    // Lower bounds: each of the r ids that c would reach gains at least c, so
    // a cost is at least 2 r. A stale entry holds its bound until its cost is
    // known. One search per stale candidate, about the union of its live
    // neighbours' trees.
    const double degree = averageDegree();
    double work = 0;
    for (int c : staleIds) {
        const std::size_t slot = static_cast<std::size_t>(c);
        double reach = 1;
        for (int e = csrOffsets[slot]; e < csrOffsets[slot + 1]; ++e) {
            const int w = csrAdj[static_cast<std::size_t>(e)];
            if (!removedFlags[static_cast<std::size_t>(w)]) {
                reach += 1 + treeSize[static_cast<std::size_t>(w)];
            }
        }
        work += std::min(reach, static_cast<double>(numNodes)) * degree;
    }
    if (!staleIds.empty()) {
        parallelFor(
            0, static_cast<int>(staleIds.size()),
            [this](int j, int worker) {
                const int c = staleIds[static_cast<std::size_t>(j)];
                cachedCost[static_cast<std::size_t>(c)] =
                    2 * Objective{countKhopReach(c, -1, c, scratchPool[worker])};
            },
            threadsForWork(work, k));
    }
    // Rising bound order, ties in candidate order.
    std::stable_sort(staleIds.begin(), staleIds.end(), [this](int a, int b) {
        return cachedCost[static_cast<std::size_t>(a)] < cachedCost[static_cast<std::size_t>(b)];
    });
    return best;
}

void DCNP_Graph::searchCostsWithinReach(Objective best, int k) {
    // Searches the stale costs in rising bound order, in rounds, until the
    // next bound exceeds the smallest cost found. The average tree size
    // prices the searches of every round.
    const double averageTree =
        static_cast<double>(objective) / std::max<double>(1.0, numNodes - removedNodes.size());
    std::size_t next = 0;
    while (next < staleIds.size() && cachedCost[static_cast<std::size_t>(staleIds[next])] <= best) {
        int threads = 1;
        const std::size_t end = costRoundEnd(next, best, averageTree, k, threads);
        settleTreesNear(next, end, k);
        parallelFor(
            static_cast<int>(next), static_cast<int>(end),
            [this](int j, int worker) {
                const int c = staleIds[static_cast<std::size_t>(j)];
                cachedCost[static_cast<std::size_t>(c)] = insertionCost(c, scratchPool[worker]);
                costFresh[static_cast<std::size_t>(c)] = 1;
            },
            threads);
        for (std::size_t j = next; j < end; ++j) {
            best = std::min(best, cachedCost[static_cast<std::size_t>(staleIds[j])]);
        }
        next = end;
    }
}

std::size_t DCNP_Graph::costRoundEnd(std::size_t next, Objective best, double averageTree, int k,
                                     int& threads) const {
    // Candidates still in reach, at least one per thread and at most four,
    // while their work does not keep every thread busy. A round too small
    // for a second thread searches one candidate only, so that its cost can
    // cut the search short before the next.
    const std::size_t perThread = static_cast<std::size_t>(k);
    std::size_t end = next;
    double roundWork = 0;
    while (end < staleIds.size() && end - next < 4 * perThread &&
           (end - next < perThread || roundWork < edgeVisitsPerThread * k) &&
           cachedCost[static_cast<std::size_t>(staleIds[end])] <= best) {
        // The bound is twice the reach; each reached id costs a search.
        const double reach = static_cast<double>(cachedCost[static_cast<std::size_t>(staleIds[end])]) / 2;
        roundWork += (1 + reach) * (1 + averageTree);
        ++end;
    }
    threads = threadsForWork(roundWork, k);
    return threads == 1 ? next + 1 : end;
}

int DCNP_Graph::chooseCheapest(const std::vector<int>& candidates) {
    // On the calling thread, in candidate order, among the known costs.
    Objective best = std::numeric_limits<Objective>::max();
    int result = -1;
    std::vector<int>& ties = tieList;
    ties.clear();
    for (int c : candidates) {
        if (!costFresh[static_cast<std::size_t>(c)]) continue;
        const Objective cost = cachedCost[static_cast<std::size_t>(c)];
        if (cost < best) {
            best = cost;
            result = c;
            ties.clear();
            ties.push_back(result);
        } else if (cost == best) {
            ties.push_back(c);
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
