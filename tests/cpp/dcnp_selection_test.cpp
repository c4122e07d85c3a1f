// The DCNP selections against a plain evaluation: every gain and cost computed
// from scratch by the defining formula, node by node, with plain breadth-first
// searches. The graph's own selections keep values between calls and search
// less; over long random sequences of changes they must return the same node,
// draw the same engine outputs and leave the same objective.

#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "core/dcnp_graph.h"
#include "core/parallel.h"
#include "core/random.h"
#include "fixtures.h"

namespace zentrik {

struct DCNPSelectionTestAccess {
    static const std::mt19937& rng(const DCNP_Graph& g) { return g.rng; }
};

namespace {

using Adjacency = std::vector<std::vector<int>>;

// Live ids that a search from v reaches within `distance` hops (v itself not
// counted), with `excluded` absent and `included` live; -1 = no such id.
int plainReach(const Adjacency& adj, const std::vector<char>& removed, int distance, int v,
               int excluded, int included) {
    auto live = [&](int w) { return w != excluded && (!removed[w] || w == included); };
    if (!live(v)) return 0;
    std::vector<int> depth(adj.size(), -1);
    std::deque<int> queue{v};
    depth[v] = 0;
    int count = 0;
    while (!queue.empty()) {
        const int u = queue.front();
        queue.pop_front();
        if (depth[u] >= distance) continue;
        for (int w : adj[u]) {
            if (depth[w] < 0 && live(w)) {
                depth[w] = depth[u] + 1;
                queue.push_back(w);
                ++count;
            }
        }
    }
    return count;
}

std::vector<int> plainTree(const Adjacency& adj, const std::vector<char>& removed, int distance,
                           int v, int included) {
    std::vector<int> tree;
    for (int u = 0; u < static_cast<int>(adj.size()); ++u) {
        if (u == v || (removed[u] && u != included)) continue;
        // u is in v's tree when v reaches it within the distance.
        std::vector<char> without = removed;
        if (included >= 0) without[included] = 0;
        std::vector<int> depth(adj.size(), -1);
        std::deque<int> queue{v};
        depth[v] = 0;
        while (!queue.empty()) {
            const int x = queue.front();
            queue.pop_front();
            if (depth[x] >= distance) continue;
            for (int w : adj[x]) {
                if (depth[w] < 0 && !without[w]) {
                    depth[w] = depth[x] + 1;
                    queue.push_back(w);
                }
            }
        }
        if (depth[u] > 0) tree.push_back(u);
    }
    return tree;
}

struct Plain {
    Adjacency adj;
    int distance;

    std::vector<char> removedOf(const DCNP_Graph& g) const {
        std::vector<char> removed(adj.size());
        for (int v = 0; v < static_cast<int>(adj.size()); ++v) removed[v] = g.isNodeRemoved(v);
        return removed;
    }

    Objective objective(const DCNP_Graph& g) const {
        const std::vector<char> removed = removedOf(g);
        Objective ordered = 0;
        for (int v = 0; v < static_cast<int>(adj.size()); ++v) {
            ordered += plainReach(adj, removed, distance, v, -1, -1);
        }
        return ordered / 2;
    }

    // gain(i) = |T(i)| + sum over u in T(i) of (|T(u)| - reach of u without i).
    Objective gain(const std::vector<char>& removed, int i) const {
        const std::vector<int> tree = plainTree(adj, removed, distance, i, -1);
        Objective g = static_cast<Objective>(tree.size());
        for (int u : tree) {
            g += plainReach(adj, removed, distance, u, -1, -1) -
                 plainReach(adj, removed, distance, u, i, -1);
        }
        return g;
    }

    // cost(c) = r + sum over the ids u that c would reach of (reach of u with c - |T(u)|).
    Objective cost(const std::vector<char>& removed, int c) const {
        const std::vector<int> reached = plainTree(adj, removed, distance, c, c);
        Objective k = static_cast<Objective>(reached.size());
        for (int u : reached) {
            k += plainReach(adj, removed, distance, u, -1, c) -
                 plainReach(adj, removed, distance, u, -1, -1);
        }
        return k;
    }

    int bestToRemove(const DCNP_Graph& g, std::mt19937& rng) const {
        const std::vector<char> removed = removedOf(g);
        Objective best = 0;
        std::vector<int> ties;
        for (int i = 0; i < static_cast<int>(adj.size()); ++i) {
            if (removed[i]) continue;
            const Objective value = gain(removed, i);
            if (value > best) {
                best = value;
                ties.assign(1, i);
            } else if (value == best && value > 0) {
                ties.push_back(i);
            }
        }
        if (ties.empty()) return -1;
        if (ties.size() == 1) return ties[0];
        return ties[static_cast<std::size_t>(uniformInt(rng, static_cast<int>(ties.size())))];
    }

    int bestToAdd(const DCNP_Graph& g, std::mt19937& rng) const {
        const std::vector<char> removed = removedOf(g);
        Objective best = std::numeric_limits<Objective>::max();
        std::vector<int> ties;
        for (int c : g.getRemovedNodes()) {
            const Objective value = cost(removed, c);
            if (value < best) {
                best = value;
                ties.assign(1, c);
            } else if (value == best) {
                ties.push_back(c);
            }
        }
        if (ties.empty()) return -1;
        if (ties.size() == 1) return ties[0];
        return ties[static_cast<std::size_t>(uniformInt(rng, static_cast<int>(ties.size())))];
    }
};

struct Case {
    int n;
    double edgeChance;  // per pair of the first n - isolated ids
    int isolated;       // the last ids get no edge
    int distance;
    unsigned seed;
    bool loops = false;  // every fifth id also lists itself as a neighbour
};

class DCNPSelectionTest : public ::testing::Test {
protected:
    void TearDown() override { setMaxThreads(0); }
};

// Plays a long random sequence of selections and changes on one graph and
// checks every selection, engine state and objective against the plain count.
// With `threaded` the graph's loops start their workers for any amount of work;
// with `batched` the changes come in batches of random length, inside which
// the selections must still be exact (the objective is checked between them).
void playSequence(const Case& c, int steps, bool threaded, bool batched = false) {
    std::mt19937 e(c.seed);
    Adjacency adj(static_cast<std::size_t>(c.n));
    std::vector<NodeSet> adjSets(static_cast<std::size_t>(c.n));
    for (int u = 0; u < c.n - c.isolated; ++u) {
        for (int v = u + 1; v < c.n - c.isolated; ++v) {
            if (canonicalDouble(e) < c.edgeChance) {
                adj[u].push_back(v);
                adj[v].push_back(u);
                adjSets[u].insert(v);
                adjSets[v].insert(u);
            }
        }
    }
    for (int u = 0; c.loops && u < c.n; u += 5) {
        adj[u].push_back(u);
        adjSets[u].insert(u);
    }
    NodeSet nodes;
    for (int v = 0; v < c.n; ++v) nodes.insert(v);
    const Plain plain{adj, c.distance};
    auto graph = std::make_unique<DCNP_Graph>(std::move(nodes), c.distance, std::move(adjSets),
                                              c.n / 5, static_cast<int>(c.seed));
    if (threaded) testing::forceThreadedPath(*graph);
    // Start from a removed set of a random size, from none to nearly all.
    graph = graph->getRandomPartialGraph(uniformInt(e, c.n), static_cast<int>(c.seed) + 1);

    bool inBatch = false;
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE(::testing::Message() << "step " << step << (inBatch ? " (batch)" : ""));
        if (batched && uniformInt(e, 12) == 0) {
            if (inBatch) {
                graph->endChangeBatch();
            } else {
                graph->beginChangeBatch();
            }
            inBatch = !inBatch;
        }
        const int op = uniformInt(e, 20);
        std::mt19937 expectedRng = DCNPSelectionTestAccess::rng(*graph);
        if (op < 8) {
            const int expected = plain.bestToRemove(*graph, expectedRng);
            ASSERT_EQ(graph->findBestNodeToRemove(), expected);
            ASSERT_EQ(DCNPSelectionTestAccess::rng(*graph), expectedRng);
            if (expected >= 0) graph->removeNode(expected);
        } else if (op < 15) {
            const int expected = plain.bestToAdd(*graph, expectedRng);
            ASSERT_EQ(graph->findBestNodeToAdd(), expected);
            ASSERT_EQ(DCNPSelectionTestAccess::rng(*graph), expectedRng);
            if (expected >= 0) graph->addNode(expected);
        } else if (op < 18) {
            // Any id, removed or live: no-op changes must keep the values too.
            const int v = uniformInt(e, c.n);
            if (uniformInt(e, 2) == 0) {
                graph->removeNode(v);
            } else {
                graph->addNode(v);
            }
        } else if (op == 18) {
            NodeSet removed;
            const int size = uniformInt(e, c.n + 1);
            while (static_cast<int>(removed.size()) < size) removed.insert(uniformInt(e, c.n));
            graph->updateGraphByRemovedNodes(removed);
        } else {
            // Carry on with a copy; the source must not be disturbed by it.
            // A copy is in no batch.
            auto copy = graph->clone();
            graph->removeNode(uniformInt(e, c.n));
            graph = std::move(copy);
            if (inBatch) graph->beginChangeBatch();
        }
        if (!inBatch) {
            ASSERT_EQ(graph->getObjectiveValue(), plain.objective(*graph));
        }
    }
    if (inBatch) graph->endChangeBatch();
    ASSERT_EQ(graph->getObjectiveValue(), plain.objective(*graph));
}

TEST_F(DCNPSelectionTest, SameNodesDrawsAndObjectivesAsThePlainFormula) {
    const Case cases[] = {
        // sparse with isolated ids, medium, dense; distances 1 to 6
        {40, 0.05, 4, 1, 11}, {40, 0.05, 4, 2, 12}, {40, 0.05, 4, 3, 13}, {40, 0.05, 4, 4, 14},
        {40, 0.05, 4, 5, 15}, {40, 0.05, 4, 6, 16},
        {36, 0.12, 0, 1, 21}, {36, 0.12, 0, 2, 22}, {36, 0.12, 0, 3, 23}, {36, 0.12, 0, 4, 24},
        {36, 0.12, 0, 5, 25}, {36, 0.12, 0, 6, 26},
        {28, 0.35, 0, 1, 31}, {28, 0.35, 0, 2, 32}, {28, 0.35, 0, 3, 33},
        // small and dense: every ball covers the whole graph
        {16, 0.3, 0, 4, 51}, {16, 0.3, 0, 5, 52}, {20, 0.25, 1, 6, 53},
        // hop limits past every path: the node count and the top of the int range
        {40, 0.05, 4, 40, 17}, {36, 0.12, 0, INT_MAX - 1, 27}, {28, 0.35, 0, INT_MAX, 34},
        {20, 0.25, 1, INT_MAX, 54},
        // self-loops must count for nothing
        {36, 0.12, 0, 2, 41, true}, {36, 0.12, 0, 3, 42, true}, {28, 0.35, 0, 3, 43, true},
        {36, 0.12, 0, 4, 44, true}, {16, 0.3, 0, 5, 45, true},
    };
    for (bool batched : {false, true}) {
        for (bool threaded : {false, true}) {
            for (int cap : {1, 2, 0}) {
                if (threaded && cap == 1) continue;  // one thread is the same path either way
                setMaxThreads(cap);
                for (const Case& c : cases) {
                    SCOPED_TRACE(::testing::Message()
                                 << (batched ? "batched, " : "") << (threaded ? "threaded, " : "")
                                 << "cap " << cap << ", n " << c.n << ", p " << c.edgeChance
                                 << ", distance " << c.distance);
                    playSequence(c, 120, threaded, batched);
                }
            }
        }
    }
}

// Two equal graphs, one asked after every single change and one asked only
// after a long run of changes, must agree: the kept values may never go stale
// unnoticed, however the changes pile up.
TEST_F(DCNPSelectionTest, ValuesKeptAcrossManyChangesMatchAFreshGraph) {
    std::mt19937 e(5);
    const int n = 60;
    std::vector<NodeSet> adj(n);
    for (int i = 0; i < 2 * n; ++i) {
        const int u = uniformInt(e, n);
        const int v = uniformInt(e, n);
        if (u != v) {
            adj[u].insert(v);
            adj[v].insert(u);
        }
    }
    for (int distance = 1; distance <= 4; ++distance) {
        NodeSet nodes;
        for (int v = 0; v < n; ++v) nodes.insert(v);
        DCNP_Graph kept(nodes, distance, adj, 6, 3);
        for (int round = 0; round < 30; ++round) {
            for (int change = 0; change < 6; ++change) {
                const int v = uniformInt(e, n);
                if (kept.isNodeRemoved(v)) {
                    kept.addNode(v);
                } else {
                    kept.removeNode(v);
                }
                kept.findBestNodeToRemove();
                kept.findBestNodeToAdd();
            }
            // A fresh graph in the same state (engine included) keeps nothing.
            auto fresh = kept.clone();
            fresh->updateGraphByRemovedNodes(kept.getRemovedNodes());
            ASSERT_EQ(kept.findBestNodeToRemove(), fresh->findBestNodeToRemove()) << distance;
            ASSERT_EQ(kept.findBestNodeToAdd(), fresh->findBestNodeToAdd()) << distance;
            ASSERT_EQ(DCNPSelectionTestAccess::rng(kept), DCNPSelectionTestAccess::rng(*fresh));
        }
    }
}

}  // namespace
}  // namespace zentrik
