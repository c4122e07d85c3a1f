#include "core/dcnp_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <queue>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "core/parallel.h"
#include "core/problem_data.h"
#include "core/random.h"
#include "fixtures.h"

namespace zentrik {

// Read access to the state that the public interface does not show.
struct DCNPGraphTestAccess {
    static const std::vector<std::vector<int>>& trees(const DCNP_Graph& g) { return g.khopTree; }
    static Objective objective(const DCNP_Graph& g) { return g.objective; }
    static const std::mt19937& rng(const DCNP_Graph& g) { return g.rng; }
    static std::size_t poolSize(const DCNP_Graph& g) { return g.scratchPool.size(); }
    static int budget(const DCNP_Graph& g) { return g.budget; }
    static const NodeSet& nodes(const DCNP_Graph& g) { return g.nodes; }
    static const std::vector<NodeSet>& adjList(const DCNP_Graph& g) { return g.adjList; }
};

namespace {

using Access = DCNPGraphTestAccess;
using Edges = std::vector<std::pair<int, int>>;

std::vector<NodeSet> adjacencyOf(int n, const Edges& edges) {
    std::vector<NodeSet> adj(static_cast<std::size_t>(n));
    for (auto [u, v] : edges) {
        adj[u].insert(v);
        adj[v].insert(u);
    }
    return adj;
}

DCNP_Graph makeGraph(int n, const Edges& edges, int distance, int budget = 0, int seed = 1) {
    NodeSet nodes;
    for (int i = 0; i < n; ++i) nodes.insert(i);
    return DCNP_Graph(std::move(nodes), distance, adjacencyOf(n, edges), budget, seed);
}

Edges randomEdges(int n, double p, std::mt19937& engine) {
    Edges edges;
    for (int u = 0; u < n; ++u) {
        for (int v = u + 1; v < n; ++v) {
            if (canonicalDouble(engine) < p) edges.emplace_back(u, v);
        }
    }
    return edges;
}

// Independent recount: pairs of live nodes joined by a path of at most `distance`
// hops over live nodes, by a plain BFS from every live node.
Objective recountPairs(const std::vector<NodeSet>& adj, const DCNP_Graph& g, int distance) {
    const int n = g.getNumNodes();
    Objective ordered = 0;
    for (int s = 0; s < n; ++s) {
        if (g.isNodeRemoved(s)) continue;
        std::vector<int> dist(static_cast<std::size_t>(n), -1);
        std::queue<int> q;
        dist[s] = 0;
        q.push(s);
        while (!q.empty()) {
            const int u = q.front();
            q.pop();
            if (dist[u] >= distance) continue;
            for (int w : adj[u]) {
                if (dist[w] < 0 && !g.isNodeRemoved(w)) {
                    dist[w] = dist[u] + 1;
                    ++ordered;
                    q.push(w);
                }
            }
        }
    }
    return ordered / 2;
}

// Restores the process-wide thread cap when a test ends.
struct ThreadCapGuard {
    ~ThreadCapGuard() { setMaxThreads(0); }
};

int processorCount() {
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : static_cast<int>(hw);
}

// 0 - 1 - 2 - 3
const Edges kPath4 = {{0, 1}, {1, 2}, {2, 3}};

}  // namespace

TEST(KhopScratchTest, StampWrapClearsMarksOnlyAtZero) {
    KhopScratch s;
    s.reserve(4);
    ASSERT_EQ(s.mark, std::vector<int>(4, 0));
    EXPECT_EQ(s.depth.size(), 4u);
    EXPECT_EQ(s.queue.size(), 4u);

    // Passing INT_MAX continues into the negative stamps without clearing.
    s.stamp = INT_MAX;
    s.mark = {INT_MAX, 5, 0, 0};
    EXPECT_EQ(s.nextStamp(), INT_MIN);
    EXPECT_EQ(s.mark, (std::vector<int>{INT_MAX, 5, 0, 0}));

    // Wrapping to 0: stale marks (here one equal to the next stamp, 1) must go.
    s.stamp = -1;
    s.mark = {1, -1, 7, 0};
    EXPECT_EQ(s.nextStamp(), 1);
    EXPECT_EQ(s.mark, std::vector<int>(4, 0));

    // A smaller request keeps the record as it is.
    s.mark[2] = 1;
    s.reserve(3);
    EXPECT_EQ(s.mark.size(), 4u);
    EXPECT_EQ(s.mark[2], 1);
    EXPECT_EQ(s.stamp, 1);
}

TEST(DCNPGraphTest, DefaultConstructedGraphIsEmpty) {
    DCNP_Graph g;
    g.buildTree();
    EXPECT_EQ(g.getNumNodes(), 0);
    EXPECT_EQ(g.getObjectiveValue(), 0);
    EXPECT_EQ(g.calculateKhopTreeSize(), 0);
    EXPECT_TRUE(g.getRemovedNodes().empty());
    EXPECT_EQ(g.findBestNodeToRemove(), -1);
    EXPECT_EQ(g.findBestNodeToAdd(), -1);
    try {
        g.randomSelectNodeToRemove();
        FAIL() << "expected std::invalid_argument";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "max must be positive");
    }
    EXPECT_EQ(Access::rng(g), std::mt19937(5489u));
}

struct TreeCase {
    const char* name;
    int n;
    Edges edges;
    int distance;
    std::vector<std::vector<int>> trees;
};

// Adjacency listed at one end only breaks the precondition of the gains and
// tree updates: results may be wrong, but every operation must stay within
// its arrays (the sanitizer build checks this).
TEST(DCNPGraphTest, OneSidedAdjacencyStaysInBounds) {
    ThreadCapGuard guard;
    std::mt19937 e(99);
    for (int distance = 1; distance <= 5; ++distance) {
        const int n = 40;
        std::vector<NodeSet> adj(static_cast<std::size_t>(n));
        for (int i = 0; i < 90; ++i) adj[uniformInt(e, n)].insert(uniformInt(e, n));
        NodeSet nodes;
        for (int v = 0; v < n; ++v) nodes.insert(v);
        DCNP_Graph g(std::move(nodes), distance, std::move(adj), 6, 5);
        testing::forceThreadedPath(g);
        for (int round = 0; round < 40; ++round) {
            g.beginChangeBatch();
            for (int step = 0; step < 6; ++step) {
                const int worst = g.findBestNodeToRemove();
                g.removeNode(worst >= 0 ? worst : uniformInt(e, n));
                const int back = g.findBestNodeToAdd();
                if (back >= 0 && uniformInt(e, 2) == 0) g.addNode(back);
                g.removeNode(uniformInt(e, n));
                g.addNode(uniformInt(e, n));
            }
            g.endChangeBatch();
        }
        g.buildTree();
        EXPECT_GE(g.getObjectiveValue(), 0);
    }
}

// A batch leaves trees stale until a selection or its end needs them. An id
// whose tree is searched within the batch (its own removal and re-insertion)
// and made stale again must still be searched once, and the objective must
// come out right whatever the order of the changes. A copy is in no batch:
// taken inside one, it comes with the trees and objective of its state.
TEST(DCNPGraphTest, ChangeBatchEndsWithTheTreesOfTheLastState) {
    ThreadCapGuard guard;
    // 0 - 1 - 2 - 3 - 4 - 5
    const Edges path6 = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}};
    for (bool threaded : {false, true}) {
        setMaxThreads(threaded ? 4 : 1);
        DCNP_Graph g = makeGraph(6, path6, 2);
        if (threaded) testing::forceThreadedPath(g);
        g.beginChangeBatch();
        g.removeNode(1);  // 2's tree goes stale
        g.removeNode(2);  // and is emptied
        g.addNode(2);     // then searched with 2's return
        g.removeNode(3);  // and stale again
        const auto freshOn = [&](const NodeSet& removed) {
            DCNP_Graph f = makeGraph(6, path6, 2);
            f.updateGraphByRemovedNodes(removed);
            return f;
        };
        const DCNP_Graph copy(g);
        EXPECT_EQ(copy.getObjectiveValue(), freshOn(copy.getRemovedNodes()).getObjectiveValue());
        EXPECT_EQ(Access::trees(copy), Access::trees(freshOn(copy.getRemovedNodes())));
        g.findBestNodeToAdd();
        g.endChangeBatch();
        EXPECT_EQ(Access::objective(g), 2 * recountPairs(adjacencyOf(6, path6), g, 2));
        EXPECT_EQ(Access::trees(g), Access::trees(freshOn(g.getRemovedNodes())));
    }
}

TEST(DCNPGraphTest, TreesOfSmallGraphs) {
    const std::vector<TreeCase> cases = {
        {"path3 d1", 3, {{0, 1}, {1, 2}}, 1, {{1}, {0, 2}, {1}}},
        {"path4 d2", 4, kPath4, 2, {{1, 2}, {0, 2, 3}, {1, 3, 0}, {2, 1}}},
        {"path4 d0", 4, kPath4, 0, {{}, {}, {}, {}}},
        {"path4 d-1", 4, kPath4, -1, {{}, {}, {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DCNP_Graph g = makeGraph(c.n, c.edges, c.distance);
        const auto& trees = Access::trees(g);
        ASSERT_EQ(trees.size(), c.trees.size());
        Objective total = 0;
        for (std::size_t v = 0; v < trees.size(); ++v) {
            // Order within one breadth-first layer follows the adjacency set, so
            // compare contents here; the order is checked below where it is fixed.
            std::vector<int> got = trees[v];
            std::vector<int> want = c.trees[v];
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want) << "tree of " << v;
            total += static_cast<Objective>(trees[v].size());
        }
        EXPECT_EQ(Access::objective(g), total);
        EXPECT_EQ(g.getObjectiveValue(), total / 2);
    }

    // Path 0-1-2-3 with hop limit 2: breadth-first order puts hop 1 before hop 2.
    DCNP_Graph g = makeGraph(4, kPath4, 2);
    EXPECT_EQ(Access::trees(g)[0], (std::vector<int>{1, 2}));
    EXPECT_EQ(Access::trees(g)[3], (std::vector<int>{2, 1}));
    EXPECT_EQ(Access::objective(g), 10);
    EXPECT_EQ(g.getObjectiveValue(), 5);

    DCNP_Graph p3 = makeGraph(3, {{0, 1}, {1, 2}}, 1);
    EXPECT_EQ(Access::objective(p3), 4);
    p3.removeNode(1);
    EXPECT_EQ(Access::objective(p3), 0);
    EXPECT_TRUE(p3.isNodeRemoved(1));
    p3.addNode(1);
    EXPECT_EQ(Access::objective(p3), 4);
    EXPECT_FALSE(p3.isNodeRemoved(1));
}

// Incremental updates against a recount from scratch, for hop limits 1..4.
class DCNPGraphOracleTest : public ::testing::TestWithParam<int> {};

TEST_P(DCNPGraphOracleTest, IncrementalObjectiveMatchesRecount) {
    const int distance = GetParam();
    for (int round = 0; round < 6; ++round) {
        std::mt19937 engine(static_cast<std::uint32_t>(100 * distance + round));
        const int n = 20 + 5 * round;
        const Edges edges = randomEdges(n, 2.5 / n, engine);
        const auto adj = adjacencyOf(n, edges);
        DCNP_Graph g = makeGraph(n, edges, distance);
        ASSERT_EQ(g.getObjectiveValue(), recountPairs(adj, g, distance));

        for (int step = 0; step < 60; ++step) {
            const int v = uniformInt(engine, n);
            const bool wasRemoved = g.isNodeRemoved(v);
            const auto treesBefore = Access::trees(g);
            const Objective objectiveBefore = Access::objective(g);

            if (uniformInt(engine, 3) == 0) {
                // No-op calls: adding a live node or removing a removed one.
                if (wasRemoved) g.removeNode(v); else g.addNode(v);
                ASSERT_EQ(Access::trees(g), treesBefore);
                ASSERT_EQ(Access::objective(g), objectiveBefore);
                continue;
            }
            if (!wasRemoved && uniformInt(engine, 2) == 0) {
                // Round trip restores every tree, order included.
                g.removeNode(v);
                g.addNode(v);
                ASSERT_EQ(Access::trees(g), treesBefore) << "round trip of " << v;
                ASSERT_EQ(Access::objective(g), objectiveBefore);
            }
            if (wasRemoved) g.addNode(v); else g.removeNode(v);

            ASSERT_EQ(g.isNodeRemoved(v), !wasRemoved);
            ASSERT_EQ(g.getRemovedNodes().count(v), wasRemoved ? 0u : 1u);
            ASSERT_EQ(Access::objective(g) % 2, 0);
            ASSERT_EQ(g.getObjectiveValue(), recountPairs(adj, g, distance))
                << "round " << round << " step " << step;
        }
        // The incrementally kept trees equal a full rebuild.
        auto rebuilt = g.clone();
        rebuilt->buildTree();
        EXPECT_EQ(Access::trees(*rebuilt), Access::trees(g));
        EXPECT_EQ(Access::objective(*rebuilt), Access::objective(g));
    }
}

INSTANTIATE_TEST_SUITE_P(HopLimits, DCNPGraphOracleTest, ::testing::Values(1, 2, 3, 4));

// The selection rules against brute force: every candidate's effect is
// measured by removing or re-inserting it on a clone.
TEST(DCNPGraphSelectionTest, BestNodesMatchMeasuredEffects) {
    int removeDraws = 0;
    int addDraws = 0;
    for (int round = 0; round < 60; ++round) {
        std::mt19937 engine(static_cast<std::uint32_t>(7000 + round));
        const int n = 8 + uniformInt(engine, 20);
        const int distance = 1 + uniformInt(engine, 4);
        const Edges edges = randomEdges(n, (1.5 + uniformInt(engine, 3)) / n, engine);
        DCNP_Graph g = makeGraph(n, edges, distance, 0, round);
        for (int k = uniformInt(engine, n / 2 + 1); k > 0; --k) g.removeNode(uniformInt(engine, n));

        // findBestNodeToRemove: the largest positive drop; ties in id order.
        Objective bestDrop = 0;
        std::vector<int> ties;
        for (int v = 0; v < n; ++v) {
            if (g.isNodeRemoved(v)) continue;
            auto c = g.clone();
            c->removeNode(v);
            const Objective drop = g.getObjectiveValue() - c->getObjectiveValue();
            if (drop <= 0) continue;
            if (drop > bestDrop) {
                bestDrop = drop;
                ties = {v};
            } else if (drop == bestDrop) {
                ties.push_back(v);
            }
        }
        std::mt19937 reference = Access::rng(g);
        int expected = ties.empty() ? -1 : ties.front();
        if (ties.size() >= 2) {
            expected = ties[static_cast<std::size_t>(uniformInt(reference, static_cast<int>(ties.size())))];
            ++removeDraws;
        }
        ASSERT_EQ(g.findBestNodeToRemove(), expected) << "round " << round;
        ASSERT_EQ(Access::rng(g), reference);

        // findBestNodeToAdd: the smallest rise; ties in removed-set order.
        Objective bestRise = std::numeric_limits<Objective>::max();
        ties.clear();
        for (int c : g.getRemovedNodes()) {
            auto copy = g.clone();
            copy->addNode(c);
            const Objective rise = copy->getObjectiveValue() - g.getObjectiveValue();
            if (rise < bestRise) {
                bestRise = rise;
                ties = {c};
            } else if (rise == bestRise) {
                ties.push_back(c);
            }
        }
        expected = ties.empty() ? -1 : ties.front();
        if (ties.size() >= 2) {
            expected = ties[static_cast<std::size_t>(uniformInt(reference, static_cast<int>(ties.size())))];
            ++addDraws;
        }
        ASSERT_EQ(g.findBestNodeToAdd(), expected) << "round " << round;
        ASSERT_EQ(Access::rng(g), reference);
    }
    // Both tie-break paths were exercised.
    EXPECT_GT(removeDraws, 0);
    EXPECT_GT(addDraws, 0);
}

TEST(DCNPGraphSelectionTest, WorkedExamples) {
    {
        // Star: centre 0, leaves 1, 2, 3; gains 6, 2, 2, 2.
        DCNP_Graph g = makeGraph(4, {{0, 1}, {0, 2}, {0, 3}}, 1, 0, 11);
        EXPECT_EQ(g.findBestNodeToRemove(), 0);
        EXPECT_EQ(Access::rng(g), std::mt19937(11u));
    }
    {
        // Path 0-1-2: gains 2, 4, 2; re-inserting 1 costs 4.
        DCNP_Graph g = makeGraph(3, {{0, 1}, {1, 2}}, 1);
        EXPECT_EQ(g.findBestNodeToRemove(), 1);
        g.removeNode(1);
        EXPECT_EQ(Access::objective(g), 0);
        EXPECT_EQ(g.findBestNodeToAdd(), 1);
        g.addNode(1);
        EXPECT_EQ(Access::objective(g), 4);
    }
    {
        // Path 0-1-2-3, hop limit 2: removing 1 takes the sum from 10 to 2.
        DCNP_Graph g = makeGraph(4, kPath4, 2);
        g.removeNode(1);
        EXPECT_EQ(Access::objective(g), 2);
    }
    {
        // Two disjoint edges: four equal gains, one draw in [0, 4).
        DCNP_Graph g = makeGraph(4, {{0, 1}, {2, 3}}, 1, 0, 23);
        std::mt19937 reference(23u);
        const int j = uniformInt(reference, 4);
        EXPECT_EQ(g.findBestNodeToRemove(), j);
        EXPECT_EQ(Access::rng(g), reference);
    }
    {
        // Clique 0..7 beside the star 8 (centre) - 9, 10, 11, hop limit 2. Each
        // clique member gains 14 (7 pairs); the centre only 12 (3 direct pairs
        // plus 3 leaf pairs that run through it), so the draw is among 0..7.
        Edges edges = {{8, 9}, {8, 10}, {8, 11}};
        for (int u = 0; u < 8; ++u) {
            for (int v = u + 1; v < 8; ++v) edges.emplace_back(u, v);
        }
        DCNP_Graph g = makeGraph(12, edges, 2, 0, 41);
        std::mt19937 reference(41u);
        EXPECT_EQ(g.findBestNodeToRemove(), uniformInt(reference, 8));
        EXPECT_EQ(Access::rng(g), reference);
        // Re-inserting the centre would restore 6 pairs, a clique member 7.
        g.updateGraphByRemovedNodes({7, 8});
        EXPECT_EQ(g.findBestNodeToAdd(), 8);
        EXPECT_EQ(Access::rng(g), reference);
    }
    {
        // No positive gain (isolated live nodes): no result, no draw.
        DCNP_Graph g = makeGraph(3, {}, 2, 0, 5);
        EXPECT_EQ(g.findBestNodeToRemove(), -1);
        EXPECT_EQ(Access::rng(g), std::mt19937(5u));
    }
    {
        // Everything removed: nothing to remove; all three re-insertions cost 0.
        DCNP_Graph g = makeGraph(3, {{0, 1}, {1, 2}}, 1, 0, 9);
        g.updateGraphByRemovedNodes({0, 1, 2});
        std::mt19937 reference(9u);
        EXPECT_EQ(g.findBestNodeToRemove(), -1);
        EXPECT_EQ(g.randomSelectNodeToRemove(), -1);
        EXPECT_EQ(Access::rng(g), reference);
        const std::vector<int> order(g.getRemovedNodes().begin(), g.getRemovedNodes().end());
        const int j = uniformInt(reference, 3);
        EXPECT_EQ(g.findBestNodeToAdd(), order[static_cast<std::size_t>(j)]);
        EXPECT_EQ(Access::rng(g), reference);
    }
}

TEST(DCNPGraphSelectionTest, RandomSelectRedrawsUntilLive) {
    DCNP_Graph g = makeGraph(6, kPath4, 1, 0, 31);
    g.updateGraphByRemovedNodes({0, 1, 2, 4});
    std::mt19937 reference(31u);
    for (int call = 0; call < 20; ++call) {
        int expected = 0;
        do expected = uniformInt(reference, 6);
        while (expected != 3 && expected != 5);
        ASSERT_EQ(g.randomSelectNodeToRemove(), expected);
    }
    EXPECT_EQ(Access::rng(g), reference);
}

// Same graph and engine state give the same trees, choices and engine state
// whatever the worker count.
TEST(DCNPGraphThreadTest, ResultsIndependentOfThreadCap) {
    ThreadCapGuard guard;
    std::mt19937 engine(4242u);
    std::vector<DCNP_Graph> bases;
    {
        const int n = 300;
        const Edges edges = randomEdges(n, 3.0 / n, engine);
        bases.push_back(makeGraph(n, edges, 3, 0, 77));
        for (int k = 0; k < 30; ++k) bases.back().removeNode(uniformInt(engine, n));
    }
    {
        // 60 copies of the path 0-1-2-3: every choice is a tie.
        Edges edges;
        for (int c = 0; c < 60; ++c) {
            for (auto [u, v] : kPath4) edges.emplace_back(4 * c + u, 4 * c + v);
        }
        bases.push_back(makeGraph(240, edges, 2, 0, 78));
        for (int c = 0; c < 60; c += 3) bases.back().removeNode(4 * c + 1);
    }

    for (const DCNP_Graph& base : bases) {
        struct Outcome {
            std::vector<std::vector<int>> trees;  // after the rebuild
            Objective objective;
            std::vector<int> choices;
            std::vector<std::vector<int>> finalTrees;  // after the changes too
            Objective finalObjective;
            std::mt19937 rng;
        };
        std::vector<Outcome> outcomes;
        // Threaded: every loop starts its workers, however small its work.
        for (auto [cap, threaded] : {std::pair{1, false}, {2, false}, {processorCount(), false},
                                     {2, true}, {processorCount(), true}}) {
            setMaxThreads(cap);
            auto g = base.clone();
            if (threaded) testing::forceThreadedPath(*g);
            g->buildTree();
            EXPECT_EQ(Access::poolSize(*g), static_cast<std::size_t>(maxThreads()));
            Outcome o{Access::trees(*g), Access::objective(*g), {}, {}, 0, {}};
            for (int step = 0; step < 4; ++step) {
                const int worst = g->findBestNodeToRemove();
                o.choices.push_back(worst);
                if (worst >= 0) g->removeNode(worst);
                const int back = g->findBestNodeToAdd();
                o.choices.push_back(back);
                if (step % 2 == 0 && back >= 0) g->addNode(back);
            }
            o.finalTrees = Access::trees(*g);
            o.finalObjective = Access::objective(*g);
            o.rng = Access::rng(*g);
            outcomes.push_back(std::move(o));
            // A rebuild from the changed state back to the start.
            g->updateGraphByRemovedNodes(base.getRemovedNodes());
            EXPECT_EQ(Access::trees(*g), Access::trees(base));
            EXPECT_EQ(Access::objective(*g), Access::objective(base));
        }
        for (std::size_t i = 1; i < outcomes.size(); ++i) {
            EXPECT_EQ(outcomes[i].trees, outcomes[0].trees);
            EXPECT_EQ(outcomes[i].objective, outcomes[0].objective);
            EXPECT_EQ(outcomes[i].choices, outcomes[0].choices);
            EXPECT_EQ(outcomes[i].finalTrees, outcomes[0].finalTrees);
            EXPECT_EQ(outcomes[i].finalObjective, outcomes[0].finalObjective);
            EXPECT_EQ(outcomes[i].rng, outcomes[0].rng);
        }
        EXPECT_NE(outcomes[0].rng, Access::rng(base));  // the tie draws did happen
    }
}

TEST(DCNPGraphTest, CloneIsIndependentWithEmptyPool) {
    DCNP_Graph g = makeGraph(4, kPath4, 2, 2, 3);
    g.removeNode(2);
    g.randomSelectNodeToRemove();
    auto c = g.clone();
    EXPECT_EQ(Access::poolSize(*c), 0u);
    EXPECT_EQ(c->getRemovedNodes(), g.getRemovedNodes());
    EXPECT_EQ(Access::trees(*c), Access::trees(g));
    EXPECT_EQ(Access::objective(*c), Access::objective(g));
    EXPECT_EQ(Access::rng(*c), Access::rng(g));
    EXPECT_EQ(Access::budget(*c), 2);

    c->removeNode(0);
    c->randomSelectNodeToRemove();
    EXPECT_FALSE(g.isNodeRemoved(0));
    EXPECT_EQ(Access::objective(g), 2);  // with 2 removed only the pair 0-1 is left
    EXPECT_NE(Access::rng(*c), Access::rng(g));
}

TEST(DCNPGraphTest, ReducedGraphCutsNodesOut) {
    // 0 - 1 - 2 - 3 plus 1 - 4, hop limit 2, removed {1}.
    const Edges edges = {{0, 1}, {1, 2}, {2, 3}, {1, 4}};
    for (bool passOwnSet : {false, true}) {
        SCOPED_TRACE(passOwnSet ? "own removed set" : "separate set");
        DCNP_Graph g = makeGraph(5, edges, 2, 3);
        g.removeNode(1);
        const NodeSet cut = {1};
        g.getReducedGraphByRemovedNodes(passOwnSet ? g.getRemovedNodes() : cut);

        EXPECT_TRUE(g.getRemovedNodes().empty());
        EXPECT_FALSE(g.isNodeRemoved(1));
        EXPECT_EQ(Access::budget(g), 2);
        EXPECT_EQ(g.getNumNodes(), 5);
        EXPECT_EQ(Access::nodes(g).count(1), 0u);
        EXPECT_TRUE(Access::adjList(g)[1].empty());
        for (int w : {0, 2, 4}) EXPECT_EQ(Access::adjList(g)[w].count(1), 0u);
        // Only 2-3 remains; 1 is a live isolated node.
        EXPECT_EQ(g.getObjectiveValue(), 1);
        EXPECT_TRUE(Access::trees(g)[1].empty());
    }
}

TEST(DCNPGraphTest, ReducedGraphBudgetWrapsAt32Bits) {
    // Any int budget is accepted; lowering it is 32-bit arithmetic, also at the
    // bottom of the range (no signed overflow).
    DCNP_Graph g = makeGraph(4, kPath4, 1, INT_MIN);
    g.getReducedGraphByRemovedNodes({0, 3});
    EXPECT_EQ(Access::budget(g), INT_MAX - 1);
    EXPECT_EQ(g.getObjectiveValue(), 1);
}

TEST(DCNPGraphTest, UpdateGraphByRemovedNodes) {
    std::mt19937 engine(5u);
    const Edges edges = randomEdges(40, 0.08, engine);
    const auto adj = adjacencyOf(40, edges);
    DCNP_Graph g = makeGraph(40, edges, 2);
    g.updateGraphByRemovedNodes({3, 5, 8, 13});
    EXPECT_EQ(g.getRemovedNodes(), (NodeSet{3, 5, 8, 13}));
    EXPECT_EQ(g.getObjectiveValue(), recountPairs(adj, g, 2));
    g.updateGraphByRemovedNodes(g.getRemovedNodes());  // passing its own set keeps it
    EXPECT_EQ(g.getRemovedNodes(), (NodeSet{3, 5, 8, 13}));
    g.updateGraphByRemovedNodes({});
    EXPECT_FALSE(g.isNodeRemoved(3));
    EXPECT_EQ(g.getObjectiveValue(), recountPairs(adj, g, 2));
}

TEST(DCNPGraphTest, RandomCopies) {
    std::mt19937 engine(17u);
    const int n = 12;
    const Edges edges = randomEdges(n, 0.3, engine);
    DCNP_Graph g = makeGraph(n, edges, 2, 4, 99);
    g.removeNode(0);
    const std::mt19937 sourceRng = Access::rng(g);

    EXPECT_TRUE(g.getRandomPartialGraph(0, 1)->getRemovedNodes().empty());
    EXPECT_TRUE(g.getRandomPartialGraph(-2, 1)->getRemovedNodes().empty());
    auto all = g.getRandomPartialGraph(n + 5, 1);
    EXPECT_EQ(all->getRemovedNodes().size(), static_cast<std::size_t>(n));
    EXPECT_EQ(all->getObjectiveValue(), 0);

    // The pick: a partial shuffle of the node set's order with a local engine.
    auto full = g.getRandomFullBudgetGraph(8);
    std::vector<int> ids(Access::nodes(g).begin(), Access::nodes(g).end());
    std::mt19937 local(8u);
    NodeSet expected;
    for (int l = 0; l < 4; ++l) {
        const int j = uniformInt(local, n - l);
        std::swap(ids[static_cast<std::size_t>(l)], ids[static_cast<std::size_t>(l + j)]);
        expected.insert(ids[static_cast<std::size_t>(l)]);
    }
    EXPECT_EQ(full->getRemovedNodes(), expected);
    EXPECT_EQ(full->getRemovedNodes(), g.getRandomFullBudgetGraph(8)->getRemovedNodes());
    EXPECT_EQ(Access::budget(*full), 4);
    EXPECT_EQ(Access::rng(*full), sourceRng);
    auto rebuilt = full->clone();
    rebuilt->buildTree();
    EXPECT_EQ(Access::objective(*full), Access::objective(*rebuilt));

    EXPECT_EQ(Access::rng(g), sourceRng);
    EXPECT_EQ(g.getRemovedNodes(), NodeSet{0});

    // Ids cut out of the graph are never picked.
    g.getReducedGraphByRemovedNodes({1, 2});
    auto rest = g.getRandomPartialGraph(n, 3);
    EXPECT_EQ(rest->getRemovedNodes().size(), static_cast<std::size_t>(n - 2));
    EXPECT_EQ(rest->getRemovedNodes().count(1) + rest->getRemovedNodes().count(2), 0u);
}

TEST(DCNPGraphTest, CreateFromProblemData) {
    ProblemData data(4);
    for (auto [u, v] : kPath4) data.addEdge(u, v);

    try {
        data.createOriginalDCNPGraph(2, 0, 1);
        FAIL() << "expected std::invalid_argument";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "DCNP distance must be positive");
    }
    EXPECT_EQ(data.createOriginalDCNPGraph(1, 1, 7)->getObjectiveValue(), 3);
    auto g = data.createOriginalDCNPGraph(1, 3, 7);
    EXPECT_EQ(g->getObjectiveValue(), 6);
    EXPECT_EQ(Access::budget(*g), 1);
    EXPECT_TRUE(g->getRemovedNodes().empty());
    EXPECT_EQ(Access::rng(*g), Access::rng(*data.createOriginalDCNPGraph(1, 3, 7)));

    // The graph owns copies: later changes to the instance do not reach it.
    data.addEdge(0, 3);
    EXPECT_EQ(g->getObjectiveValue(), 6);
    EXPECT_EQ(Access::adjList(*g)[0].count(3), 0u);

    // Ids with a gap cannot index the graph's arrays.
    ProblemData gappy(0);
    gappy.addEdge(0, 5);
    EXPECT_THROW(gappy.createOriginalDCNPGraph(1, 2, 1), std::invalid_argument);
    // The distance check comes first.
    try {
        gappy.createOriginalDCNPGraph(1, 0, 1);
        FAIL() << "expected std::invalid_argument";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "DCNP distance must be positive");
    }
}

}  // namespace zentrik
