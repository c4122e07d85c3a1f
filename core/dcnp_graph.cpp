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

namespace {

// Adjacency reads a thread must have to do before starting it pays: well
// above what starting and joining it costs, even on a machine whose cores are
// busy with other work.
constexpr double kEdgeVisitsPerThread = 2000000.0;
// About the share of the full searches from every tree member that a removal
// gain reads (measured on small-world graphs at distance 3).
constexpr double kGainSearchShare = 0.125;

}  // namespace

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
    innerSize.assign(n, 0);
    gainBound.assign(n, 0);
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
      innerSize(other.innerSize),
      gainBound(other.gainBound),
      objective(other.objective),
      removedNodes(other.removedNodes),
      rng(other.rng),
      scratchPool(),
      oldTreeBuffer(other.oldTreeBuffer),
      cachedValue(other.cachedValue),
      valueFresh(other.valueFresh) {}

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
    const double wanted = edgeVisits / kEdgeVisitsPerThread;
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
    innerSize[v] = 0;
    gainBound[v] = 0;
    if (removedFlags[v]) return;
    // The counting search with nothing excluded or added leaves the tree, in
    // breadth-first order, at queue positions 1 .. reach.
    const int reach = countKhopReach(v, -1, -1, s);
    tree.assign(s.queue.begin() + 1, s.queue.begin() + 1 + reach);
    treeSize[v] = reach;
    if (reach == 0) return;

    // Members per hop count: levelEnd[d] = members at 1 to d hops (the levels
    // of a breadth-first order follow one another, none empty up to the last).
    const int last = s.depth[static_cast<std::size_t>(tree.back())];
    std::vector<int>& levelEnd = s.levelEnd;
    levelEnd.assign(static_cast<std::size_t>(last) + 1, 0);
    for (int p = 0; p < reach; ++p) levelEnd[s.depth[tree[p]]] = p + 1;
    auto upTo = [&](long long hops) { return levelEnd[std::min<long long>(hops, last)]; };
    const int inner = upTo(distance - 1LL);
    innerSize[v] = inner;
    // Removing v loses its own pairs and, for each member at the full
    // distance, only v; a member at d < distance hops loses at most v and the
    // other members within distance - d hops.
    Objective bound = Objective{reach} + (reach - inner);
    for (int d = 1; d <= last && d < distance; ++d) {
        const Objective atLevel = levelEnd[d] - levelEnd[d - 1];
        const Objective loss = 1 + upTo(Objective{distance} - d) - (2LL * d <= distance ? 1 : 0);
        bound += atLevel * loss;
    }
    gainBound[v] = bound;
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
    const std::size_t n = static_cast<std::size_t>(numNodes);
    cachedValue.resize(n);
    valueFresh.assign(n, 0);
    if (numNodes < 1) {
        objective = 0;
        return;
    }
    // The first trees, built on the calling thread, show how much searching
    // the rest will take and so how many threads are worth starting.
    const int sample = std::min(numNodes, 64);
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
}

void DCNP_Graph::addNode(int v) {
    invalidateAround(v);
    removedNodes.erase(v);
    removedFlags[v] = 0;
    refreshKhopTree(v);
    // khopTree[v] is not touched by the refreshes of other ids below.
    for (int u : khopTree[v]) refreshKhopTree(u);
}

void DCNP_Graph::removeNode(int v) {
    invalidateAround(v);
    removedNodes.insert(v);
    removedFlags[v] = 1;
    khopTree[v].swap(oldTreeBuffer);
    refreshKhopTree(v);
    for (int u : oldTreeBuffer) refreshKhopTree(u);
}

void DCNP_Graph::invalidateAround(int v) {
    // The gain of a live id i counts i's own pairs and the pairs a, b whose
    // every path of at most `distance` hops passes i. Such a path a..i..b and
    // a detour a..v..b add up to at most 2 distance hops, so v lies within
    // `distance` hops of i through a or through b. A change of v therefore
    // alters only the gains of ids within `distance` hops of v (v counted
    // live). A removed id's cost is the gain it would have when live, so the
    // removed ids met on the way are stale too; they end paths and are never
    // passed through.
    valueFresh[static_cast<std::size_t>(v)] = 0;
    if (distance < 1) return;
    if (scratchPool.empty()) scratchPool.emplace_back();
    KhopScratch& s = scratchPool[0];
    const int reach = countKhopReach(v, -1, v, s);
    for (int p = 0; p <= reach; ++p) {
        const int u = s.queue[static_cast<std::size_t>(p)];
        valueFresh[static_cast<std::size_t>(u)] = 0;
        if (s.depth[static_cast<std::size_t>(u)] >= distance) continue;
        for (int e = csrOffsets[u]; e < csrOffsets[u + 1]; ++e) {
            const std::size_t w = static_cast<std::size_t>(csrAdj[static_cast<std::size_t>(e)]);
            if (removedFlags[w]) valueFresh[w] = 0;
        }
    }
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

Objective DCNP_Graph::removalGain(int v, KhopScratch& s, Objective cutoff, bool& exact) const {
    exact = true;
    const std::vector<int>& tree = khopTree[static_cast<std::size_t>(v)];
    const int size = treeSize[static_cast<std::size_t>(v)];
    const int inner = innerSize[static_cast<std::size_t>(v)];
    // Every member at the full distance loses v and nothing else.
    Objective gain = Objective{size} + (size - inner);
    if (inner == 0) return gain;

    // A member u at d hops loses v and those members y within distance - d
    // hops of v (u aside) that it no longer reaches without v; every other id
    // it reaches has a path of at most `distance` hops that avoids v. Each
    // such y lies in u's tree through v. Lost pairs are symmetric, so each is
    // counted from its end farther from v: twice there, for both orders, or
    // once from each end when both are equally far. A search from u that
    // avoids v then only has to look for the members no farther from v than
    // u, and stops once it has found them all.
    countKhopReach(v, -1, -1, s);
    const std::size_t n = static_cast<std::size_t>(numNodes);
    if (s.targetMark.size() < n) {
        s.targetMark.assign(n, 0);
        s.targetDepth.assign(n, 0);
        s.targetStamp = 0;
    }
    s.targetStamp = static_cast<int>(static_cast<std::uint32_t>(s.targetStamp) + 1u);
    if (s.targetStamp == 0) {
        std::fill(s.targetMark.begin(), s.targetMark.end(), 0);
        s.targetStamp = 1;
    }
    const int tag = s.targetStamp;
    const int last = s.depth[static_cast<std::size_t>(tree.back())];
    std::vector<int>& levelEnd = s.levelEnd;
    levelEnd.assign(static_cast<std::size_t>(last) + 1, 0);
    for (int p = 0; p < size; ++p) {
        const int y = tree[static_cast<std::size_t>(p)];
        const int d = s.depth[static_cast<std::size_t>(y)];
        s.targetMark[static_cast<std::size_t>(y)] = tag;
        s.targetDepth[static_cast<std::size_t>(y)] = d;
        levelEnd[static_cast<std::size_t>(d)] = p + 1;
    }
    // Neighbours of v with no other live neighbour are lost to every member;
    // they are counted here and never searched for (a search would have to
    // run to its end to miss them).
    int hanging = 0;
    for (int p = 0; p < size && s.targetDepth[static_cast<std::size_t>(tree[p])] == 1; ++p) {
        const int y = tree[static_cast<std::size_t>(p)];
        bool alone = true;
        for (int e = csrOffsets[y]; e < csrOffsets[y + 1] && alone; ++e) {
            const int w = csrAdj[static_cast<std::size_t>(e)];
            alone = w == v || removedFlags[static_cast<std::size_t>(w)];
        }
        if (alone) {
            s.targetMark[static_cast<std::size_t>(y)] = 0;
            ++hanging;
        }
    }
    // Per member u: what it loses for certain (v and the hanging neighbours)
    // and the targets left to look for: members closer to v than u (each
    // counts twice) and, when u's own level is in reach, the rest of that
    // level (each counts once).
    struct Share {
        int depth, room, closer, level;
        Objective certain;
    };
    auto shareOf = [&](int u) {
        Share sh{s.targetDepth[static_cast<std::size_t>(u)], 0, 0, 0, 1};
        const int d = sh.depth;
        sh.room = std::min(d, distance - d);
        if (sh.room < 1) return sh;
        sh.closer = levelEnd[static_cast<std::size_t>(std::min(sh.room, d - 1))];
        sh.level = sh.room == d ? levelEnd[static_cast<std::size_t>(d)] - sh.closer - 1 : 0;
        if (hanging > 0) {
            // The hanging neighbours all lie at 1 hop; u may be one of them.
            const bool uHangs = d == 1 && s.targetMark[static_cast<std::size_t>(u)] != tag;
            const int lostCloser = d > 1 ? hanging : 0;
            const int lostLevel = d == 1 && sh.room == 1 ? hanging - (uHangs ? 1 : 0) : 0;
            sh.certain += 2 * Objective{lostCloser} + lostLevel;
            sh.closer -= lostCloser;
            sh.level -= lostLevel;
        }
        return sh;
    };

    if (cutoff > std::numeric_limits<Objective>::min()) {
        // A cheap bound first: targets next to u are found without a search.
        Objective bound = gain;
        for (int p = 0; p < inner; ++p) {
            const int u = tree[static_cast<std::size_t>(p)];
            const Share sh = shareOf(u);
            bound += sh.certain + 2 * Objective{sh.closer} + sh.level;
            if (sh.closer + sh.level == 0) continue;
            for (int e = csrOffsets[u]; e < csrOffsets[u + 1]; ++e) {
                const std::size_t w = static_cast<std::size_t>(csrAdj[static_cast<std::size_t>(e)]);
                if (static_cast<int>(w) == u || s.targetMark[w] != tag ||
                    s.targetDepth[w] > sh.room) {
                    continue;
                }
                bound -= s.targetDepth[w] == sh.depth ? 1 : 2;
            }
        }
        if (bound < cutoff) {
            exact = false;
            return bound;
        }
    }

    for (int p = 0; p < inner; ++p) {
        const int u = tree[static_cast<std::size_t>(p)];
        const Share sh = shareOf(u);
        gain += sh.certain;
        if (sh.closer + sh.level == 0) continue;
        int foundLevel = 0;
        const int found =
            countTargetsReached(u, v, sh.room, sh.closer + sh.level, s, sh.depth, foundLevel,
                                tree.data(), levelEnd[static_cast<std::size_t>(sh.room)]);
        gain += 2 * Objective{sh.closer - (found - foundLevel)} + (sh.level - foundLevel);
    }
    exact = true;
    return gain;
}

int DCNP_Graph::countTargetsReached(int u, int excluded, int room, int wanted, KhopScratch& s,
                                    int level, int& foundLevel, const int* targets,
                                    int targetCount) const {
    const int t = s.nextStamp();
    int* const mark = s.mark.data();
    int* const depth = s.depth.data();
    int* const queue = s.queue.data();
    const int* const targetMark = s.targetMark.data();
    const int* const targetDepth = s.targetDepth.data();
    const int tag = s.targetStamp;
    const int* const offsets = csrOffsets.data();
    const int* const adj = csrAdj.data();
    const std::uint8_t* const removed = removedFlags.data();

    queue[0] = u;
    mark[u] = t;
    depth[u] = 0;
    int head = 0;
    int tail = 1;
    int found = 0;
    // Every id up to distance - 1 hops from u, found level by level.
    while (head < tail) {
        const int x = queue[head++];
        const int dx = depth[x];
        if (dx >= distance - 1) continue;
        for (int e = offsets[x], end = offsets[x + 1]; e < end; ++e) {
            const int w = adj[e];
            if (w == excluded || removed[w] || mark[w] == t) continue;
            mark[w] = t;
            depth[w] = dx + 1;
            queue[tail++] = w;
            if (targetMark[w] != tag || targetDepth[w] > room) continue;
            foundLevel += targetDepth[w] == level;
            if (++found == wanted) return found;
        }
    }
    // The last hop: rather than expanding the widest level, ask each target
    // not yet found whether a neighbour of it was reached.
    for (int p = 0; p < targetCount; ++p) {
        const int y = targets[p];
        if (mark[y] == t || targetMark[y] != tag) continue;
        for (int e = offsets[y], end = offsets[y + 1]; e < end; ++e) {
            if (mark[adj[e]] == t) {
                foundLevel += targetDepth[y] == level;
                if (++found == wanted) return found;
                break;
            }
        }
    }
    return found;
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

    // A reached id u at d hops gains c and every id y that c reaches within
    // distance - d hops and u did not reach before: any new short path of u
    // passes c. u's old reach is its tree, so marking the tree answers that
    // without a search; the marks do not disturb the queue or the hop counts.
    Objective cost = reach;
    int* const mark = s.mark.data();
    for (int p = 1; p <= reach; ++p) {
        const int u = queue[p];
        const long long room = Objective{distance} - depth[u];
        const int near = room >= 1 ? levelEnd[std::min<long long>(room, last)] : 0;
        Objective gained = 1;
        if (near > 0) {
            const int t = s.nextStamp();
            mark[u] = t;
            for (int y : khopTree[static_cast<std::size_t>(u)]) mark[y] = t;
            for (int q = 1; q <= near; ++q) gained += mark[queue[q]] != t;
        }
        cost += gained;
    }
    return cost;
}

double DCNP_Graph::averageDegree() const {
    return numNodes > 0 ? 1.0 + static_cast<double>(csrAdj.size()) / numNodes : 1.0;
}

int DCNP_Graph::findBestNodeToRemove() {
    const int k = maxThreads();
    growScratchPool(scratchPool, k);

    // The largest gain already known; only a stale gain whose bound reaches it
    // can be the largest or tie with it (a gain of 0 never counts).
    Objective best = 1;
    staleIds.clear();
    for (int i = 0; i < numNodes; ++i) {
        const std::size_t slot = static_cast<std::size_t>(i);
        if (removedFlags[slot]) continue;
        if (valueFresh[slot]) {
            best = std::max(best, cachedValue[slot]);
        } else if (gainBound[slot] >= best) {
            staleIds.push_back(i);
        }
    }
    // Search the stale gains in falling bound order, in rounds, until the next
    // bound falls below the best gain found: every id left has a smaller gain,
    // so the tie list is complete.
    std::sort(staleIds.begin(), staleIds.end(), [this](int a, int b) {
        const Objective ba = gainBound[static_cast<std::size_t>(a)];
        const Objective bb = gainBound[static_cast<std::size_t>(b)];
        return ba != bb ? ba > bb : a < b;
    });
    const double degree = averageDegree();
    std::size_t next = 0;
    while (next < staleIds.size() && gainBound[static_cast<std::size_t>(staleIds[next])] >= best) {
        // One round: ids still in reach, as many as the threads can share. A
        // round too small to be worth a second thread searches one id only,
        // so that its gain can cut the search short before the next.
        std::size_t end = next;
        double work = 0;
        const std::size_t roundSize = static_cast<std::size_t>(4 * k);
        while (end < staleIds.size() && end - next < roundSize &&
               work < kEdgeVisitsPerThread * k &&
               gainBound[static_cast<std::size_t>(staleIds[end])] >= best) {
            const std::size_t slot = static_cast<std::size_t>(staleIds[end]);
            const std::vector<int>& tree = khopTree[slot];
            double edges = 1 + treeSize[slot];
            for (int p = 0; p < innerSize[slot]; ++p) {
                edges += treeSize[static_cast<std::size_t>(tree[static_cast<std::size_t>(p)])];
            }
            // The searches of a gain stop once every pair is settled and check
            // the last hop from the far side: they read only a small share of
            // what full searches from every member would.
            work += edges * degree * kGainSearchShare;
            ++end;
        }
        const int threads = threadsForWork(work, k);
        if (threads == 1) end = next + 1;
        const int first = static_cast<int>(next);
        const Objective cutoff = best;
        parallelFor(
            first, static_cast<int>(end),
            [this, cutoff](int j, int worker) {
                const int i = staleIds[static_cast<std::size_t>(j)];
                // A gain shown to fall below the best found so far stays stale.
                bool exact = true;
                const Objective gain = removalGain(i, scratchPool[worker], cutoff, exact);
                if (!exact) return;
                cachedValue[static_cast<std::size_t>(i)] = gain;
                valueFresh[static_cast<std::size_t>(i)] = 1;
            },
            threads);
        for (std::size_t j = next; j < end; ++j) {
            const std::size_t slot = static_cast<std::size_t>(staleIds[j]);
            if (valueFresh[slot]) best = std::max(best, cachedValue[slot]);
        }
        next = end;
    }

    // Choice on the calling thread, in id order, among the known gains.
    best = 0;
    std::vector<int>& ties = tieList;
    ties.clear();
    for (int i = 0; i < numNodes; ++i) {
        const std::size_t slot = static_cast<std::size_t>(i);
        if (removedFlags[slot] || !valueFresh[slot]) continue;
        const Objective g = cachedValue[slot];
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
}

int DCNP_Graph::findBestNodeToAdd() {
    std::vector<int>& candidates = selectionIds;
    candidates.assign(removedNodes.begin(), removedNodes.end());
    const int m = static_cast<int>(candidates.size());
    const int k = maxThreads();
    growScratchPool(scratchPool, k);

    // The smallest cost already known; only a stale cost whose lower bound
    // does not exceed it can be the smallest or tie with it.
    Objective best = std::numeric_limits<Objective>::max();
    staleIds.clear();
    for (int c : candidates) {
        const std::size_t slot = static_cast<std::size_t>(c);
        if (valueFresh[slot]) {
            best = std::min(best, cachedValue[slot]);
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
                cachedValue[static_cast<std::size_t>(c)] =
                    2 * Objective{countKhopReach(c, -1, c, scratchPool[worker])};
            },
            threadsForWork(work, k));
    }
    // Search the stale costs in rising bound order (ties in candidate order),
    // in rounds, until the next bound exceeds the smallest cost found.
    std::stable_sort(staleIds.begin(), staleIds.end(), [this](int a, int b) {
        return cachedValue[static_cast<std::size_t>(a)] < cachedValue[static_cast<std::size_t>(b)];
    });
    const double averageTree =
        static_cast<double>(objective) / std::max<double>(1.0, numNodes - removedNodes.size());
    std::size_t next = 0;
    while (next < staleIds.size() && cachedValue[static_cast<std::size_t>(staleIds[next])] <= best) {
        // One round, as in findBestNodeToRemove: a round too small for a
        // second thread searches one candidate only.
        std::size_t end = next;
        double roundWork = 0;
        const std::size_t roundSize = static_cast<std::size_t>(4 * k);
        while (end < staleIds.size() && end - next < roundSize &&
               roundWork < kEdgeVisitsPerThread * k &&
               cachedValue[static_cast<std::size_t>(staleIds[end])] <= best) {
            // The bound is twice the reach; each reached id costs a search.
            const double reach = static_cast<double>(cachedValue[static_cast<std::size_t>(staleIds[end])]) / 2;
            roundWork += (1 + reach) * (1 + averageTree);
            ++end;
        }
        const int threads = threadsForWork(roundWork, k);
        if (threads == 1) end = next + 1;
        parallelFor(
            static_cast<int>(next), static_cast<int>(end),
            [this](int j, int worker) {
                const int c = staleIds[static_cast<std::size_t>(j)];
                cachedValue[static_cast<std::size_t>(c)] = insertionCost(c, scratchPool[worker]);
                valueFresh[static_cast<std::size_t>(c)] = 1;
            },
            threads);
        for (std::size_t j = next; j < end; ++j) {
            best = std::min(best, cachedValue[static_cast<std::size_t>(staleIds[j])]);
        }
        next = end;
    }

    // Choice on the calling thread, in candidate order, among the known costs.
    best = std::numeric_limits<Objective>::max();
    int result = -1;
    std::vector<int>& ties = tieList;
    ties.clear();
    for (int j = 0; j < m; ++j) {
        const int c = candidates[static_cast<std::size_t>(j)];
        if (!valueFresh[static_cast<std::size_t>(c)]) continue;
        const Objective cost = cachedValue[static_cast<std::size_t>(c)];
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
