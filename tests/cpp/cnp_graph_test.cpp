/*
 * Checks CNP_Graph, which keeps the connected components of its live (not removed) nodes up to
 * date as nodes are removed and re-added, along with an objective equal to the sum of C(size, 2)
 * over those components. CNPGraphInspector reads and sets the graph's internal fields. Model is an
 * independent adjacency-set copy whose components are recounted from scratch, so every incremental
 * result can be compared with a recount. Selection tests copy the graph's engine before a call and
 * replay the expected draws on the copy, which pins both the chosen node and the exact number of
 * draws. Further groups cover stamp wraparound, the greedy fill against an oracle, and random
 * copies that must leave their source untouched.
 */
#include "core/cnp_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/problem_data.h"
#include "core/random.h"
#include "fixtures.h"

namespace zentrik {

// Read access to the graph's internals for the tests.
struct CNPGraphInspector {
    // These accessors return references into the graph, so a test that needs an old value after a
    // mutation copies it first, as PathRemoveAndReinsertOrder does with its component lists.
    static const std::vector<CNP_Graph::Component>& components(const CNP_Graph& g) {
        return g.components;
    }
    // Indexed by id: a live id holds its component's index in components, and any removed or
    // reduced-away id holds -1, as expectMatches checks.
    static const std::vector<int>& nodeToComponent(const CNP_Graph& g) { return g.nodeToComponent; }
    static const NodeSet& nodes(const CNP_Graph& g) { return g.topology->nodes; }
    static int budget(const CNP_Graph& g) { return g.budget; }
    // Non-const so tests can copy the engine, replay the draws a selection should make, and
    // compare states afterwards to count the draws exactly.
    static std::mt19937& rng(CNP_Graph& g) { return g.rng; }
    // Tests compare this pair across no-op calls and after the wraparound sequence.
    static std::pair<int, int> stamps(const CNP_Graph& g) {
        return {g.visitStamp, g.componentStamp};
    }
    // Puts both stamps at `stamp` with every mark left at 1, as if stamp 1
    // had been handed out long ago.
    static void ageStamps(CNP_Graph& g, int stamp) {
        g.visitStamp = stamp;
        g.componentStamp = stamp;
        std::fill(g.visitMark.begin(), g.visitMark.end(), 1);
        std::fill(g.componentMark.begin(), g.componentMark.end(), 1);
    }
    // Puts every scratch stamp of the selections (gain marks, discovery base
    // of the cut-vertex search) and the two graph stamps just below their
    // limits, with stale marks left behind, so that the next calls wrap.
    static void ageAllStamps(CNP_Graph& g) {
        // Each counter is left two increments short of passing INT_MAX.
        g.visitStamp = g.componentStamp = g.gainStamp = INT_MAX - 1;
        for (std::size_t i = 0; i < g.visitMark.size(); ++i) {
            // Only live ids receive the stale mark; removed ids keep whatever mark they already
            // had.
            if (g.removedFlags[i] == 0) g.visitMark[i] = 1;
        }
        std::fill(g.componentMark.begin(), g.componentMark.end(), 1);
        std::fill(g.gainMark.begin(), g.gainMark.end(), 1);
        // Each scratch entry is overwritten with a record stamped 1 and zero in its last three
        // fields, and the timer restarts from 0 against a base 12 below INT_MAX.
        g.cutScratch.assign(g.visitMark.size(), CNP_Graph::CutEntry{1, 1, 1, 1, 0, 0, 0});
        g.cutBase = INT_MAX - 12;
        g.dfsTimer = 0;
    }
    static std::vector<int> neighbours(const CNP_Graph& g, int v) {
        const auto& t = *g.topology;
        // Slices the CSR arrays from csrOffsets[v] to csrOffsets[v + 1]; the result keeps CSR
        // order and still lists removed neighbours and self-loops, which the split and merge
        // expectations rely on.
        return std::vector<int>(t.csrAdj.begin() + t.csrOffsets[v],
                                t.csrAdj.begin() + t.csrOffsets[v + 1]);
    }
    // Objective increase if removed node v were re-added; e.g. 11 in BestNodeToAdd, where v joins
    // pieces of 2 and 3 into one of 6.
    static Objective addGain(CNP_Graph& g, int v) { return g.addGain(v); }
    // Scores of the last scoring run, by node id.
    static std::map<int, Objective> lastScores(const CNP_Graph& g, int component) {
        std::map<int, Objective> scores;
        // cutVertexScore is read for each listed node, so the map is only meaningful right after
        // selectBestNodeToRemoveInComponent ran on this component.
        for (int x : g.components[component].nodes) scores[x] = g.cutVertexScore(x);
        return scores;
    }
    static std::vector<int> componentOf(CNP_Graph& g, int v) { return g.componentOf(v); }
    // Ids of capacity held by the component lists, the merge buffer and the
    // spares together.
    static std::size_t listCapacity(const CNP_Graph& g) {
        // Capacities rather than sizes are summed, so storage kept by emptied or shrunk lists
        // still counts against the bound in ListStorageStaysProportionalToTheGraph.
        std::size_t total = g.mergeBuffer.capacity();
        for (const auto& c : g.components) total += c.nodes.capacity();
        for (const auto& list : g.spareLists) total += list.capacity();
        return total;
    }
};

namespace {

using Inspector = CNPGraphInspector;
using ComponentSets = std::set<std::vector<int>>;

// Pairs among k nodes, in Objective arithmetic: choose2(5) = 10 and choose2(50000) =
// 1,249,975,000.
Objective choose2(Objective k) { return k * (k - 1) / 2; }

// Independent model of a graph: adjacency sets, the ids still in the graph
// and the removed ids. Components are recounted from scratch by BFS.
struct Model {
    // Kept symmetric by addEdge; a self-loop puts an id into its own set once.
    std::vector<std::set<int>> adj;
    std::set<int> present;
    std::set<int> removed;

    // Every id 0..n-1 starts present and none removed; present only shrinks when a test mirrors a
    // reduction.
    explicit Model(int n) : adj(static_cast<std::size_t>(n)) {
        for (int i = 0; i < n; ++i) present.insert(i);
    }

    void addEdge(int u, int v) {
        adj[u].insert(v);
        adj[v].insert(u);
    }

    // An id counts as live only when it is still in the graph and not removed; reduced-away ids
    // fail the first test.
    bool live(int v) const { return present.count(v) != 0 && removed.count(v) == 0; }

    // Iterative search with the vector as a stack; ids are marked seen when pushed, so each is
    // pushed once even when several neighbours reach it. Sorting each component and collecting
    // them in a set makes the result independent of list order.
    ComponentSets components() const {
        ComponentSets result;
        std::set<int> seen;
        for (int s : present) {
            if (!live(s) || seen.count(s) != 0) continue;
            std::vector<int> comp;
            std::vector<int> queue{s};
            seen.insert(s);
            while (!queue.empty()) {
                const int x = queue.back();
                queue.pop_back();
                comp.push_back(x);
                for (int y : adj[x]) {
                    if (live(y) && seen.insert(y).second) queue.push_back(y);
                }
            }
            std::sort(comp.begin(), comp.end());
            result.insert(comp);
        }
        return result;
    }

    // E.g. a 0-4 path without node 2 leaves {0, 1} and {3, 4}: 1 + 1 = 2.
    Objective objective() const {
        Objective total = 0;
        for (const auto& comp : components()) total += choose2(static_cast<Objective>(comp.size()));
        return total;
    }

    // Marks v removed only for the recount; the restore is skipped when v was already removed, so
    // a call on a removed id leaves the model as it was.
    Objective objectiveWithout(int v) {
        const bool wasRemoved = removed.count(v) != 0;
        removed.insert(v);
        const Objective result = objective();
        if (!wasRemoved) removed.erase(v);
        return result;
    }

    // Every id of adj is added as a node, isolated ones included, so the graph has the same ids as
    // the model.
    std::unique_ptr<CNP_Graph> build(int budget, int seed) const {
        ProblemData data(static_cast<int>(adj.size()));
        for (std::size_t i = 0; i < adj.size(); ++i) data.addNode(static_cast<int>(i));
        for (std::size_t u = 0; u < adj.size(); ++u) {
            for (int v : adj[u]) {
                // Each undirected edge is sent once, from its smaller end; a loop (u == v) passes
                // this test once as well.
                if (static_cast<int>(u) <= v) data.addEdge(static_cast<int>(u), v);
            }
        }
        auto g = data.createOriginalGraph(budget, seed);
        // Removals are replayed on the built graph, so its incremental state, not a fresh build,
        // is what gets compared.
        for (int v : removed) g->removeNode(v);
        return g;
    }
};

Model pathModel(int n) {
    Model m(n);
    // Edges i - (i + 1) only: for n = 5 the objective is C(5, 2) = 10.
    for (int i = 0; i + 1 < n; ++i) m.addEdge(i, i + 1);
    return m;
}

// Random graph: each pair with probability `density`, an occasional self-loop.
Model randomModel(int n, double density, std::mt19937& engine) {
    Model m(n);
    for (int u = 0; u < n; ++u) {
        for (int v = u + 1; v < n; ++v) {
            if (canonicalDouble(engine) < density) m.addEdge(u, v);
        }
        // Loops exercise the full rebuild that addNode takes when v is its own neighbour.
        if (canonicalDouble(engine) < 0.05) m.addEdge(u, u);
    }
    return m;
}

// Random connected graph: a random tree plus extra edges.
Model randomConnectedModel(int n, double density, std::mt19937& engine) {
    Model m(n);
    // uniformInt(engine, v) lies in [0, v), so each new id attaches to an earlier one and ids
    // 0..n-1 form one tree before the extra edges.
    for (int v = 1; v < n; ++v) m.addEdge(v, uniformInt(engine, v));
    for (int u = 0; u < n; ++u) {
        for (int v = u + 1; v < n; ++v) {
            if (canonicalDouble(engine) < density) m.addEdge(u, v);
        }
    }
    return m;
}

ComponentSets graphComponents(const CNP_Graph& g) {
    ComponentSets result;
    // Node lists are sorted before insertion so only membership, not list order, is compared with
    // the model.
    for (const auto& comp : Inspector::components(g)) {
        std::vector<int> ids = comp.nodes;
        std::sort(ids.begin(), ids.end());
        result.insert(ids);
    }
    return result;
}

std::set<int> removedSet(const CNP_Graph& g) {
    // Copied into std::set so it compares directly with Model::removed.
    return std::set<int>(g.getRemovedNodes().begin(), g.getRemovedNodes().end());
}

// The graph agrees with the model: same removed set, same component sets, an
// exact component map, and the objective of a recount from scratch.
void expectMatches(const CNP_Graph& g, const Model& m) {
    // ASSERT returns from expectMatches on a mismatch, so the remaining checks run only when the
    // removed sets agree.
    ASSERT_EQ(removedSet(g), m.removed);
    // getNumNodes counts every id still in the graph, removed or not, so it follows present rather
    // than live.
    EXPECT_EQ(g.getNumNodes(), static_cast<int>(m.present.size()));
    EXPECT_EQ(g.getObjectiveValue(), m.objective());
    EXPECT_EQ(graphComponents(g), m.components());

    const auto& comps = Inspector::components(g);
    // Ids absent from every list must map to -1, which covers removed and reduced-away ids.
    std::vector<int> expectedMap(m.adj.size(), -1);
    std::size_t total = 0;
    for (std::size_t c = 0; c < comps.size(); ++c) {
        // An empty list would still count as a component, so none may stay behind after a split or
        // move.
        EXPECT_FALSE(comps[c].nodes.empty());
        total += comps[c].nodes.size();
        for (int x : comps[c].nodes) expectedMap[x] = static_cast<int>(c);
    }
    EXPECT_EQ(Inspector::nodeToComponent(g), expectedMap);
    // Total listed ids equal live ids; since the map checks each id's index, this also rules out
    // an id listed twice.
    EXPECT_EQ(total, static_cast<std::size_t>(std::count_if(
                         m.present.begin(), m.present.end(), [&](int v) { return m.live(v); })));
    // Reduced-away ids must report not removed, since the model drops them from removed as well.
    for (int v = 0; v < static_cast<int>(m.adj.size()); ++v) {
        EXPECT_EQ(g.isNodeRemoved(v), m.removed.count(v) != 0);
    }
}

// Draws among present ids, removed ones included, so add and remove calls sometimes hit the no-op
// cases.
int randomPresent(const Model& m, std::mt19937& engine) {
    auto it = m.present.begin();
    std::advance(it, uniformInt(engine, static_cast<int>(m.present.size())));
    return *it;
}

// Each present id joins independently with probability rate, so the subset can be empty or contain
// removed ids.
NodeSet randomSubset(const Model& m, double rate, std::mt19937& engine) {
    NodeSet s;
    for (int v : m.present) {
        if (canonicalDouble(engine) < rate) s.insert(v);
    }
    return s;
}

// Builds components in a chosen order: starting with everything removed,
// re-inserting nodes along each path appends that path as the next component.
std::unique_ptr<CNP_Graph> pathsInOrder(const std::vector<int>& sizes, int seed = 1) {
    const int n = std::accumulate(sizes.begin(), sizes.end(), 0);
    Model m(n);
    int next = 0;
    for (int size : sizes) {
        for (int i = 1; i < size; ++i) m.addEdge(next + i - 1, next + i);
        next += size;
    }
    // The budget plays no part in these moves; the bulk update accepts more removals than the
    // budget.
    auto g = m.build(0, seed);
    NodeSet all;
    for (int v = 0; v < n; ++v) all.insert(v);
    g->updateGraphByRemovedNodes(all);
    // Adding ids in ascending order: an id whose lower neighbour is live merges into that path's
    // component, otherwise it opens a new one at the end, so component c holds the c-th path. For
    // {1, 2, 2}: 0 opens one, 1 opens a second, 2 joins it, 3 opens a third.
    for (int v = 0; v < n; ++v) g->addNode(v);
    return g;
}

// ---------------------------------------------------------------------------
// Incremental state against a recount
// ---------------------------------------------------------------------------

TEST(CNPGraphState, RandomOperationSequencesMatchRecount) {
    // Fixed seed: the trial and step in a failure message point to the same sequence on every run.
    std::mt19937 engine(20240611u);
    for (int trial = 0; trial < 60; ++trial) {
        const int n = 1 + uniformInt(engine, 40);
        // Densities cycle per trial, from mostly isolated ids to dense graphs.
        const double density = std::vector<double>{0.02, 0.06, 0.15, 0.4}[trial % 4];
        Model m = randomModel(n, density, engine);
        auto g = m.build(5, trial);
        expectMatches(*g, m);

        // The guard matters after reductions, which can empty present, and randomPresent needs a
        // non-empty set.
        for (int step = 0; step < 150 && !m.present.empty(); ++step) {
            // Out of 20: 8 removals, 8 additions, then one each of bulk update, reduction, removal
            // delta and clone.
            const int op = uniformInt(engine, 20);
            if (op < 8) {
                const int v = randomPresent(m, engine);
                // a is -1 when v is already removed, and then the split check is skipped.
                const int a = Inspector::nodeToComponent(*g)[v];
                const int countBefore = static_cast<int>(Inspector::components(*g).size());
                g->removeNode(v);
                m.removed.insert(v);
                // Pieces come in the CSR order of v's live neighbours: the first
                // keeps v's old index, later ones are appended in turn.
                if (a >= 0) {
                    std::set<int> seen;
                    // Pieces are numbered by the first live neighbour seen in each; e.g. with
                    // countBefore 3, v in component 1 and three pieces, they land at indices 1, 3
                    // and 4.
                    for (int u : Inspector::neighbours(*g, v)) {
                        if (g->isNodeRemoved(u)) continue;
                        const int c = Inspector::nodeToComponent(*g)[u];
                        if (!seen.insert(c).second) continue;
                        const int piece = static_cast<int>(seen.size()) - 1;
                        EXPECT_EQ(c, piece == 0 ? a : countBefore + piece - 1) << "piece " << piece;
                    }
                }
            } else if (op < 16) {
                const int v = randomPresent(m, engine);
                // Expected merge: v, then the adjacent components by old index.
                std::set<int> adjacent;
                bool rebuild = false;
                for (int u : Inspector::neighbours(*g, v)) {
                    rebuild = rebuild || u == v;  // a loop meets v itself: full rebuild
                    if (g->isNodeRemoved(u)) continue;
                    adjacent.insert(Inspector::nodeToComponent(*g)[u]);
                }
                // adjacent is a std::set, so its indices ascend: the expected list is v, then each
                // touched component's list from the lowest index up, and the merge keeps the
                // lowest index.
                std::vector<int> merged{v};
                for (int c : adjacent) {
                    const auto& ids = Inspector::components(*g)[static_cast<std::size_t>(c)].nodes;
                    merged.insert(merged.end(), ids.begin(), ids.end());
                }
                const bool wasRemoved = g->isNodeRemoved(v);
                g->addNode(v);
                m.removed.erase(v);
                // Checked only for a real insertion without a loop and with a live neighbour;
                // otherwise v is appended alone or the graph is rebuilt.
                if (wasRemoved && !rebuild && !adjacent.empty()) {
                    EXPECT_EQ(Inspector::nodeToComponent(*g)[v], *adjacent.begin());
                    EXPECT_EQ(Inspector::components(*g)[static_cast<std::size_t>(*adjacent.begin())].nodes,
                              merged);
                }
            } else if (op == 16) {
                // Replaces the removed set outright, even beyond the budget; removed ids not in s
                // come back.
                const NodeSet s = randomSubset(m, 0.3, engine);
                g->updateGraphByRemovedNodes(s);
                m.removed = std::set<int>(s.begin(), s.end());
            } else if (op == 17) {
                const NodeSet s = randomSubset(m, 0.1, engine);
                const int budgetBefore = Inspector::budget(*g);
                // Ids in s leave the graph and the budget falls by their count.
                g->getReducedGraphByRemovedNodes(s);
                EXPECT_EQ(Inspector::budget(*g), budgetBefore - static_cast<int>(s.size()));
                // After a reduction no id is removed: previously removed ids outside s become live
                // again, so the model only clears removed.
                m.removed.clear();
                for (int v : s) {
                    m.present.erase(v);
                    for (int w : m.adj[v]) {
                        // Skipping w == v keeps a loop's erase from invalidating the iteration
                        // over m.adj[v].
                        if (w != v) m.adj[w].erase(v);
                    }
                    m.adj[v].clear();
                }
            } else if (op == 18) {
                const int v = randomPresent(m, engine);
                // removalDelta is only compared for live ids; a removed pick skips this step's
                // checks.
                if (!m.live(v)) continue;
                // Expected delta is the objective drop: on the 0-4 path, removing 2 gives 10 - 2 =
                // 8.
                EXPECT_EQ(g->removalDelta(v), m.objective() - m.objectiveWithout(v));
            } else {
                // Continue on a clone; the old graph must be untouched by it.
                auto copy = g->clone();
                const Objective before = g->getObjectiveValue();
                const int v = randomPresent(m, engine);
                // Each branch puts v back in its starting state on the copy, so the model stays
                // the same while the clone goes through two updates.
                if (m.removed.count(v) != 0) {
                    copy->addNode(v);
                    copy->removeNode(v);
                } else {
                    copy->removeNode(v);
                    copy->addNode(v);
                }
                // The original's objective must not move although the copy was changed.
                EXPECT_EQ(g->getObjectiveValue(), before);
                // Later steps go on with the clone, so its incremental state is checked too.
                g = std::move(copy);
            }
            // ASSERT_NO_FATAL_FAILURE ends the trial at the first step that disagrees with the
            // recount.
            ASSERT_NO_FATAL_FAILURE(expectMatches(*g, m)) << "trial " << trial << " step " << step;
        }
    }
}

TEST(CNPGraphState, ListStorageStaysProportionalToTheGraph) {
    // A long remove/add sequence on a sparse random graph splits and merges
    // its large component over and over. The lists must not keep the storage
    // of the large components they once held: all of them together stay
    // within a few ids of capacity per node plus a little per component.
    const int n = 3000;
    // 3000 ids and 3750 edges keep the graph sparse, so removing one node often splits a large
    // component.
    const ProblemData data = testing::randomInstance(n, 3750, 11u);
    // The copy starts with its budget of 150 ids removed, and each step keeps that count.
    auto g = data.createOriginalGraph(150, 1)->getRandomFullBudgetGraph(2);
    std::mt19937 engine(5u);
    std::vector<int> removed(g->getRemovedNodes().begin(), g->getRemovedNodes().end());
    for (int step = 0; step < 20000; ++step) {
        const int v = uniformInt(engine, n);
        // Only live ids are removed; a removed pick skips the step.
        if (g->isNodeRemoved(v)) continue;
        g->removeNode(v);
        removed.push_back(v);
        // Swapping a uniformly chosen entry, possibly v itself, to the back and re-adding it makes
        // a uniform pick from the removed ids regardless of removal order.
        std::swap(removed[uniformInt(engine, static_cast<int>(removed.size()))], removed.back());
        g->addNode(removed.back());
        removed.pop_back();
        const std::size_t components = Inspector::components(*g).size();
        // For n = 3000 the bound is 15,000 ids of capacity plus 40 per component.
        ASSERT_LE(Inspector::listCapacity(*g), 5 * static_cast<std::size_t>(n) + 40 * components)
            << "step " << step << ", " << components << " components";
    }
}

TEST(CNPGraphState, PathRemoveAndReinsertOrder) {
    // 0 - 1 - 2 - 3 - 4
    auto g = pathModel(5).build(1, 3);
    // One component of 5: C(5, 2) = 10.
    EXPECT_EQ(g->getObjectiveValue(), 10);
    ASSERT_EQ(Inspector::components(*g).size(), 1u);

    g->removeNode(2);
    // Removing 2 leaves {0, 1} and {3, 4}: 1 + 1 = 2.
    EXPECT_EQ(g->getObjectiveValue(), 2);
    const auto comps = Inspector::components(*g);
    ASSERT_EQ(comps.size(), 2u);
    // The first CSR neighbour of 2 lies in the piece that keeps index 0.
    const int firstNeighbour = Inspector::neighbours(*g, 2).front();
    EXPECT_NE(std::find(comps[0].nodes.begin(), comps[0].nodes.end(), firstNeighbour),
              comps[0].nodes.end());
    EXPECT_EQ(graphComponents(*g), (ComponentSets{{0, 1}, {3, 4}}));

    // Re-adding 2 merges both pieces, in index order, behind 2.
    g->addNode(2);
    EXPECT_EQ(g->getObjectiveValue(), 10);
    std::vector<int> expected{2};
    expected.insert(expected.end(), comps[0].nodes.begin(), comps[0].nodes.end());
    expected.insert(expected.end(), comps[1].nodes.begin(), comps[1].nodes.end());
    ASSERT_EQ(Inspector::components(*g).size(), 1u);
    EXPECT_EQ(Inspector::components(*g)[0].nodes, expected);
}

TEST(CNPGraphState, ComponentListsFollowPopOrder) {
    //   1 - 0 - 2
    //   |
    //   3
    Model m(4);
    m.addEdge(0, 1);
    m.addEdge(0, 2);
    m.addEdge(1, 3);
    auto g = m.build(1, 1);
    // Ids are listed when popped; the neighbour pushed last is popped first.
    const std::vector<int> first = Inspector::neighbours(*g, 0);
    // The search starts at 0; if its CSR list is [1, 2], 1 is pushed before 2, so 2 pops first and
    // 3 comes last; otherwise 1 and its child 3 come before 2.
    const std::vector<int> expected =
        first == std::vector<int>{1, 2} ? std::vector<int>{0, 2, 1, 3} : std::vector<int>{0, 1, 3, 2};
    EXPECT_EQ(Inspector::componentOf(*g, 0), expected);
    g->removeNode(3);
    // componentOf yields nothing for a removed id.
    EXPECT_TRUE(Inspector::componentOf(*g, 3).empty());
}

TEST(CNPGraphState, IsolatedNodesAndNoOps) {
    // Components [0], [1 - 2], [3 - 4].
    auto g = pathsInOrder({1, 2, 2});
    ASSERT_EQ(Inspector::components(*g).size(), 3u);

    // Removing the isolated node 0 moves the last entry into its place.
    const auto lastBefore = Inspector::components(*g)[2].nodes;
    g->removeNode(0);
    ASSERT_EQ(Inspector::components(*g).size(), 2u);
    EXPECT_EQ(Inspector::components(*g)[0].nodes, lastBefore);
    // Left are {1, 2} and {3, 4}: 1 + 1 = 2.
    EXPECT_EQ(g->getObjectiveValue(), 2);

    // Re-inserting a node whose neighbours are all removed appends [v].
    g->removeNode(2);
    g->removeNode(1);
    g->addNode(2);
    EXPECT_EQ(Inspector::components(*g).back().nodes, std::vector<int>{2});

    // No-ops leave the stamps alone.
    const auto stamps = Inspector::stamps(*g);
    // 1 is already removed and 3 already live, so neither call may advance a stamp.
    g->removeNode(1);
    g->addNode(3);
    EXPECT_EQ(Inspector::stamps(*g), stamps);
}

TEST(CNPGraphState, StampsWrapAround) {
    // 0 - 1 - 2   3 - 4 - 5   6 - 7   8
    Model m(9);
    for (auto [u, v] : std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {3, 4}, {4, 5}, {6, 7}}) {
        m.addEdge(u, v);
    }
    auto g = m.build(3, 1);
    // The next stamps are INT_MAX, then 1 again; marks left at 1 are stale
    // and must not count as visited or met.
    Inspector::ageStamps(*g, INT_MAX - 1);
    // Pairs are (node, remove); node -1 asks for a full rebuild instead. The steps split 0-1-2,
    // rebuild, re-merge it, split and re-merge 3-4-5, then remove 7 from 6 - 7.
    const std::vector<std::pair<int, bool>> steps{
        {1, true}, {-1, true}, {1, false}, {4, true}, {4, false}, {7, true}};
    for (auto [v, remove] : steps) {
        if (v < 0) {
            g->initializeComponentsAndMapping();
        } else if (remove) {
            g->removeNode(v);
            m.removed.insert(v);
        } else {
            g->addNode(v);
            m.removed.erase(v);
        }
        ASSERT_NO_FATAL_FAILURE(expectMatches(*g, m)) << "step at node " << v;
    }
    // Both counters end small, so both wrapped; the pair pins how many stamps the steps used after
    // the wrap.
    EXPECT_EQ(Inspector::stamps(*g), std::make_pair(3, 1));
}

TEST(CNPGraphState, ValueConstructedBeforeInitialisation) {
    // 0 - 1 - 2 - 3, not initialised: no components, objective 0.
    std::vector<NodeSet> adj{{1}, {0, 2}, {1, 3}, {2}};
    // Built directly from a node set and adjacency, budget 1, seed 5, without
    // initializeComponentsAndMapping.
    CNP_Graph g(NodeSet{0, 1, 2, 3}, adj, 1, 5);
    EXPECT_EQ(g.getObjectiveValue(), 0);
    EXPECT_TRUE(Inspector::components(g).empty());
    g.addNode(1);  // live already: nothing happens
    EXPECT_TRUE(Inspector::components(g).empty());
    // Components {0} and {2, 3}: 0 + 1 = 1.
    g.removeNode(1);  // falls back to a full rebuild
    EXPECT_EQ(graphComponents(g), (ComponentSets{{0}, {2, 3}}));
    EXPECT_EQ(g.getObjectiveValue(), 1);
}

TEST(CNPGraphState, SelfLoopReinsertionRebuilds) {
    // 0 - 1 with a loop on 1.
    Model m(2);
    m.addEdge(0, 1);
    m.addEdge(1, 1);
    auto g = m.build(0, 1);
    // Re-adding 1 meets 1 itself among its neighbours, which sends addNode to a full rebuild; the
    // model check shows the result is still exact.
    g->removeNode(1);
    g->addNode(1);
    expectMatches(*g, m);
    // Reducing 1 away leaves node 0 alone: one node, objective 0.
    g->getReducedGraphByRemovedNodes(NodeSet{1});
    EXPECT_EQ(g->getNumNodes(), 1);
    EXPECT_EQ(g->getObjectiveValue(), 0);
}

TEST(CNPGraphState, DefaultConstructedGraphIsEmpty) {
    CNP_Graph g;
    EXPECT_EQ(g.getObjectiveValue(), 0);
    EXPECT_EQ(g.getNumNodes(), 0);
    g.initializeComponentsAndMapping();
    EXPECT_TRUE(Inspector::components(g).empty());
    // With no components 0 comes back, as in SelectLargeComponentWithoutComponentsDoesNotDraw.
    EXPECT_EQ(g.selectLargeComponent(), 0);
    // -1 means there is no removed node to add.
    EXPECT_EQ(g.selectBestNodeToAdd(), -1);
    EXPECT_EQ(g.getRandomFullBudgetGraph(3)->getNumNodes(), 0);
    std::mt19937 fresh(5489u);
    // 5489 is std::mt19937's default seed, so the default-constructed graph's engine is in the
    // default state.
    EXPECT_EQ(Inspector::rng(g), fresh);
}

TEST(CNPGraphState, UpdateAndReduce) {
    // 0 - 1 - 2 - 3 - 4, budget 2.
    auto g = pathModel(5).build(2, 1);
    // Removing 0, 1 and 3 leaves 2 and 4 alone: objective 0.
    g->updateGraphByRemovedNodes(NodeSet{0, 1, 3});  // more than the budget is fine
    EXPECT_EQ(g->getObjectiveValue(), 0);
    g->updateGraphByRemovedNodes(NodeSet{});
    EXPECT_EQ(g->getObjectiveValue(), 10);
    // Passing the current removed set back must leave it and the objective unchanged; here it is
    // empty, so the path stays whole.
    g->updateGraphByRemovedNodes(g->getRemovedNodes());  // self-assignment
    EXPECT_EQ(g->getObjectiveValue(), 10);

    // 1 leaves the graph: budget 2 drops to 1 and four ids remain.
    g->updateGraphByRemovedNodes(NodeSet{1});
    g->getReducedGraphByRemovedNodes(NodeSet{1});
    EXPECT_TRUE(g->getRemovedNodes().empty());
    EXPECT_EQ(Inspector::budget(*g), 1);
    EXPECT_EQ(g->getNumNodes(), 4);
    EXPECT_FALSE(g->isNodeRemoved(1));
    EXPECT_EQ(Inspector::nodeToComponent(*g)[1], -1);
    EXPECT_EQ(g->getObjectiveValue(), 3);  // {2, 3, 4}; 0 alone
    // Remove and re-add on the reduced graph must not reconnect 0 through the departed 1.
    g->removeNode(3);
    g->addNode(3);
    EXPECT_EQ(g->getObjectiveValue(), 3);
}

TEST(CNPGraphState, CloneIsIndependentAndSharesEngineState) {
    auto g = pathModel(6).build(2, 9);
    g->removeNode(2);
    // The clone copies list order as well, which the loop below checks index by index.
    auto copy = g->clone();
    EXPECT_EQ(removedSet(*copy), removedSet(*g));
    EXPECT_EQ(copy->getObjectiveValue(), g->getObjectiveValue());
    ASSERT_EQ(Inspector::components(*copy).size(), Inspector::components(*g).size());
    for (std::size_t c = 0; c < Inspector::components(*g).size(); ++c) {
        EXPECT_EQ(Inspector::components(*copy)[c].nodes, Inspector::components(*g)[c].nodes);
    }
    // Equal next draws: the clone's engine starts in the source's current state.
    EXPECT_EQ(Inspector::rng(*copy)(), Inspector::rng(*g)());

    // Changes on either side must not show in the other.
    copy->removeNode(4);
    EXPECT_FALSE(g->isNodeRemoved(4));
    g->addNode(2);
    EXPECT_TRUE(copy->isNodeRemoved(2));
}

TEST(CNPGraphState, ObjectiveIs64BitOnLongPath) {
    // One path component of 100,001 nodes: 5,000,050,000 pairs.
    const int n = 100001;
    auto g = pathModel(n).build(1, 4);
    // C(100001, 2) = 100001 * 100000 / 2 = 5,000,050,000.
    EXPECT_EQ(g->getObjectiveValue(), 5000050000LL);

    // The middle node leaves two halves of 50,000: every score exceeds 2^31.
    EXPECT_EQ(g->selectBestNodeToRemoveInComponent(0), 50000);
    // Removing 50000 leaves 0..49999 and 50001..100000: 2 * C(50000, 2) = 2,499,950,000.
    EXPECT_EQ(Inspector::lastScores(*g, 0).at(50000), 2 * choose2(50000));
    // Delta: 5,000,050,000 - 2,499,950,000 = 2,500,100,000.
    EXPECT_EQ(g->removalDelta(50000), 5000050000LL - 2 * choose2(50000));

    g->removeNode(50000);
    EXPECT_EQ(g->getObjectiveValue(), 2499950000LL);
    // Re-adding 50000 restores the whole path, so the gain equals that delta.
    EXPECT_EQ(Inspector::addGain(*g, 50000), 2500100000LL);
    g->removeNode(0);  // a second removed node with a smaller gain
    // Node 0 would join 1..49999: gain C(50000, 2) - C(49999, 2) = 49,999, the smaller gain, and
    // the selection takes the smallest.
    EXPECT_EQ(g->selectBestNodeToAdd(), 0);
    g->addNode(50000);
    // With 0 still removed, 1..100000 form one path: C(100000, 2).
    EXPECT_EQ(g->getObjectiveValue(), choose2(n - 1));
}

TEST(CNPGraphState, CreateOriginalGraph) {
    // 0 - 1 - 2 - 3
    ProblemData data(4);
    for (int v = 0; v < 3; ++v) data.addEdge(v, v + 1);
    auto g = data.createOriginalGraph(1, 7);
    auto h = data.createOriginalGraph(1, 7);
    // Path of 4: C(4, 2) = 6; nothing is removed at creation.
    EXPECT_EQ(g->getObjectiveValue(), 6);
    EXPECT_TRUE(g->getRemovedNodes().empty());
    // Same seed, same first draw.
    EXPECT_EQ(Inspector::rng(*g)(), Inspector::rng(*h)());

    data.addEdge(3, 4);  // the graph keeps its own copies
    EXPECT_EQ(g->getNumNodes(), 4);
    EXPECT_EQ(g->getObjectiveValue(), 6);

    ProblemData gapped(0);
    gapped.addEdge(0, 2);
    // Ids 0 and 2 with nothing at 1 make createOriginalGraph throw std::invalid_argument.
    EXPECT_THROW(gapped.createOriginalGraph(1, 1), std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Selection rules
// ---------------------------------------------------------------------------

struct LargeComponentCase {
    // Component sizes in list order, and the indices a selection may return.
    std::vector<int> sizes;
    std::vector<int> candidates;
};

class SelectLargeComponent : public ::testing::TestWithParam<LargeComponentCase> {};

TEST_P(SelectLargeComponent, PicksAmongComponentsAboveMidSize) {
    const LargeComponentCase& tc = GetParam();
    for (int seed = 0; seed < 8; ++seed) {
        // pathsInOrder builds components in exactly this order, as the asserts confirm, so
        // candidate indices match list positions.
        auto g = pathsInOrder(tc.sizes, seed);
        ASSERT_EQ(Inspector::components(*g).size(), tc.sizes.size());
        for (std::size_t c = 0; c < tc.sizes.size(); ++c) {
            ASSERT_EQ(Inspector::components(*g)[c].nodes.size(),
                      static_cast<std::size_t>(tc.sizes[c]));
        }
        std::mt19937 expected = Inspector::rng(*g);
        // One uniform draw over the candidates, replayed on a copy of the engine.
        const int pick = tc.candidates[static_cast<std::size_t>(
            uniformInt(expected, static_cast<int>(tc.candidates.size())))];
        EXPECT_EQ(g->selectLargeComponent(), pick);
        EXPECT_EQ(Inspector::rng(*g), expected);  // always exactly one draw
    }
}

// The cases fit a threshold at the midpoint of the smallest and largest size, with sizes equal to
// it included: {4, 6, 5} gives (4 + 6) / 2 = 5, so sizes 6 and 5 qualify.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SelectLargeComponent,
    ::testing::Values(LargeComponentCase{{5}, {0}},              // one component: still draws
                      LargeComponentCase{{1, 3}, {1}},           // threshold 2
                      LargeComponentCase{{2, 2, 5}, {2}},        // threshold 3.5
                      LargeComponentCase{{4, 6, 5}, {1, 2}}),  // threshold 5
    [](const auto& info) {
        std::string name = "Sizes";
        for (int size : info.param.sizes) name += "_" + std::to_string(size);
        return name;
    });

TEST(CNPGraphSelection, SelectLargeComponentWithoutComponentsDoesNotDraw) {
    // Both ids removed, so there are no components.
    auto g = pathModel(2).build(2, 1);
    g->updateGraphByRemovedNodes(NodeSet{0, 1});
    const std::mt19937 before = Inspector::rng(*g);
    EXPECT_EQ(g->selectLargeComponent(), 0);
    // With no components nothing is drawn.
    EXPECT_EQ(Inspector::rng(*g), before);
}

TEST(CNPGraphSelection, OldestNode) {
    auto g = pathModel(6).build(1, 11);
    const std::vector<int> ids = Inspector::components(*g)[0].nodes;

    // All ages 0: uniform pick over the component's order.
    std::mt19937 expected = Inspector::rng(*g);
    // Six ids with equal ages: one draw of [0, 6) indexes the component's list.
    const int pick = ids[static_cast<std::size_t>(uniformInt(expected, 6))];
    EXPECT_EQ(g->selectOldestNodeInComponent(0), pick);
    EXPECT_EQ(Inspector::rng(*g), expected);

    // A unique smallest age wins without a draw.
    for (int v = 0; v < 6; ++v) g->setNodeAge(v, 10 + v);
    g->setNodeAge(4, 3);
    const std::mt19937 before = Inspector::rng(*g);
    EXPECT_EQ(g->selectOldestNodeInComponent(0), 4);
    EXPECT_EQ(Inspector::rng(*g), before);

    // Index 1 does not exist with one component, and -1 is rejected as well; both throw
    // std::out_of_range.
    EXPECT_THROW(g->selectOldestNodeInComponent(1), std::out_of_range);
    EXPECT_THROW(g->selectBestNodeToRemoveInComponent(-1), std::out_of_range);
}

// Re-inserting `root` lists it first in its component, so the scoring search
// starts from it. Returns the component index.
int makeRoot(CNP_Graph& g, int root) {
    // Removal splits or drops root's component; re-adding merges the pieces behind root, so it
    // heads the list.
    g.removeNode(root);
    g.addNode(root);
    const int c = Inspector::nodeToComponent(g)[root];
    EXPECT_EQ(Inspector::components(g)[c].nodes.front(), root);
    return c;
}

struct ScoreCase {
    const char* name;
    int n;
    std::vector<std::pair<int, int>> edges;
    int root;
    // Expected score per node: the objective left after removing that node alone.
    std::map<int, Objective> scores;
    int best;  // -1: a tie, decided by one draw
};

class CutVertexScores : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(CutVertexScores, WorkedExamples) {
    const ScoreCase& tc = GetParam();
    Model m(tc.n);
    for (auto [u, v] : tc.edges) m.addEdge(u, v);
    auto g = m.build(1, 2);
    // A single node has nothing to re-merge and is already component 0.
    const int c = tc.n > 1 ? makeRoot(*g, tc.root) : 0;

    // A copy of the engine, advanced only in the tie branch to replay the one draw.
    std::mt19937 before = Inspector::rng(*g);
    const int chosen = g->selectBestNodeToRemoveInComponent(c);
    EXPECT_EQ(Inspector::lastScores(*g, c), tc.scores);
    if (tc.best >= 0) {
        EXPECT_EQ(chosen, tc.best);
        EXPECT_EQ(Inspector::rng(*g), before);
    } else {
        const auto& ids = Inspector::components(*g)[c].nodes;
        // The two tied ids are the whole component here, so a draw of [0, 2) indexes its list.
        EXPECT_EQ(chosen, ids[static_cast<std::size_t>(uniformInt(before, 2))]);
        EXPECT_EQ(Inspector::rng(*g), before);
    }
}

// Worked numbers: on a - b - c, removing an end leaves a pair (1) and removing b leaves singles
// (0), so b wins; the star's centre leaves singles (0) while each leaf leaves a star of 5, C(5, 2)
// = 10; the two-node graph ties at 0.
INSTANTIATE_TEST_SUITE_P(
    Shapes, CutVertexScores,
    ::testing::Values(
        // a - b - c listed [a, b, c]: the root has one search child
        ScoreCase{"PathRootEnd", 3, {{0, 1}, {1, 2}}, 0, {{0, 1}, {1, 0}, {2, 1}}, 1},
        // a - b - c listed [b, a, c]: the root has two search children
        ScoreCase{"PathRootMiddle", 3, {{0, 1}, {1, 2}}, 1, {{0, 1}, {1, 0}, {2, 1}}, 1},
        // star, centre 0 first: leaves leave C(5, 2) pairs
        ScoreCase{"StarCentreRoot",
                  6,
                  {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}},
                  0,
                  {{0, 0}, {1, 10}, {2, 10}, {3, 10}, {4, 10}, {5, 10}},
                  0},
        ScoreCase{"SingleNode", 1, {}, 0, {{0, 0}}, 0},
        ScoreCase{"TwoNodes", 2, {{0, 1}}, 0, {{0, 0}, {1, 0}}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CNPGraphSelection, CutVertexScoresMatchBruteForce) {
    std::mt19937 engine(777u);
    int cutRoots = 0;
    int plainRoots = 0;
    for (int trial = 0; trial < 40; ++trial) {
        // n lies in [2, 31]; density 0 gives a bare random tree.
        const int n = 2 + uniformInt(engine, 30);
        const double density = std::vector<double>{0.0, 0.03, 0.1, 0.3}[trial % 4];
        Model m = randomConnectedModel(n, density, engine);
        // Extra ids form a tree hanging off 0: the first attaches to 0 and each later one to an
        // earlier extra id.
        if (trial % 3 == 0) {
            // Glue a second random blob onto node 0 so that 0 is a cut vertex.
            const int extra = 1 + uniformInt(engine, 8);
            m.adj.resize(static_cast<std::size_t>(n + extra));
            for (int v = n; v < n + extra; ++v) {
                m.present.insert(v);
                m.addEdge(v, v == n ? 0 : n + uniformInt(engine, v - n));
            }
        }
        auto g = m.build(1, trial);
        const int total = static_cast<int>(m.adj.size());
        const Objective whole = choose2(total);
        for (int root = 0; root < total; ++root) {
            const int c = makeRoot(*g, root);
            std::mt19937 expected = Inspector::rng(*g);
            const int chosen = g->selectBestNodeToRemoveInComponent(c);
            const auto scores = Inspector::lastScores(*g, c);

            // Score before any removal; any single removal from this connected graph is lower, so
            // the first listed node always sets best.
            Objective best = whole;
            std::vector<int> ties;
            for (const int x : Inspector::components(*g)[c].nodes) {
                // The model recounts the whole graph; with one component that equals the score of
                // removing x.
                const Objective brute = m.objectiveWithout(x);
                ASSERT_EQ(scores.at(x), brute) << "trial " << trial << " root " << root << " x " << x;
                if (brute < best) {
                    best = brute;
                    ties = {x};
                } else if (brute == best) {
                    ties.push_back(x);
                }
            }
            // A single minimum is returned without a draw; ties take one draw over them in the
            // component's list order.
            const int pick = ties.size() == 1 ? ties[0]
                                              : ties[static_cast<std::size_t>(uniformInt(
                                                    expected, static_cast<int>(ties.size())))];
            EXPECT_EQ(chosen, pick);
            EXPECT_EQ(Inspector::rng(*g), expected);

            // Removing root disconnects the rest exactly when fewer than C(total - 1, 2) pairs
            // remain.
            if (m.objectiveWithout(root) < choose2(total - 1)) {
                ++cutRoots;
            } else {
                ++plainRoots;
            }
        }
    }
    // Both kinds of root must occur often, so the search's root handling is tried both as a cut
    // vertex and as a plain node.
    EXPECT_GT(cutRoots, 20);
    EXPECT_GT(plainRoots, 20);
}

TEST(CNPGraphSelection, CutVertexSearchStaysInItsBuffersWithOneSidedAdjacency) {
    // Ids o0 .. o9 in the node set's iteration order; one-sided edges
    // o0 -> o1 -> ... -> o8 and o9 -> o0. The component search from o0 takes
    // o0 .. o8, so o9 is a component of its own; the scoring search from o9
    // still follows the chain through all ten ids. The graph breaks the
    // symmetry precondition: the scores may be wrong, the buffers must hold.
    const int n = 10;
    NodeSet nodes;
    for (int v = 0; v < n; ++v) nodes.insert(v);
    const std::vector<int> order(nodes.begin(), nodes.end());
    std::vector<NodeSet> adj(n);
    // i runs 0..7, giving the chain o0 -> ... -> o8; o9 gets only its edge back to o0.
    for (int i = 0; i + 1 < n - 1; ++i) adj[order[i]].insert(order[i + 1]);
    adj[order[n - 1]].insert(order[0]);
    CNP_Graph g(nodes, adj, 1, 1);
    g.initializeComponentsAndMapping();
    ASSERT_EQ(Inspector::components(g).size(), 2u);
    ASSERT_EQ(Inspector::components(g)[1].nodes, std::vector<int>{order[n - 1]});

    // A one-node component yields its only node.
    EXPECT_EQ(g.selectBestNodeToRemoveInComponent(1), order[n - 1]);
    const auto& first = Inspector::components(g)[0].nodes;
    const int pick = g.selectBestNodeToRemoveInComponent(0);
    EXPECT_NE(std::find(first.begin(), first.end(), pick), first.end());
}

TEST(CNPGraphSelection, BestNodeToAdd) {
    // 1 - 0 - 3, 1 - 2, 3 - 4 - 5, 0 - 7; 6 has no edges.
    Model m(8);
    for (auto [u, v] : std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {0, 3}, {3, 4}, {4, 5}, {0, 7}}) {
        m.addEdge(u, v);
    }
    auto g = m.build(3, 5);

    std::mt19937 before = Inspector::rng(*g);
    // Nothing removed: -1, and no draw.
    EXPECT_EQ(g->selectBestNodeToAdd(), -1);
    EXPECT_EQ(Inspector::rng(*g), before);

    g->removeNode(6);  // no neighbours at all
    // 6 has no neighbours, so adding it back changes nothing.
    EXPECT_EQ(Inspector::addGain(*g, 6), 0);
    EXPECT_EQ(g->selectBestNodeToAdd(), 6);  // single candidate: no draw
    EXPECT_EQ(Inspector::rng(*g), before);

    g->removeNode(7);
    // With 7 and 0 gone, the pieces are {1, 2} and {3, 4, 5}.
    g->removeNode(0);
    EXPECT_EQ(Inspector::addGain(*g, 0), 11);  // C(6, 2) - C(2, 2) - C(3, 2)
    EXPECT_EQ(Inspector::addGain(*g, 7), 0);   // only neighbour removed
    std::vector<int> ties;
    for (int v : g->getRemovedNodes()) {
        if (v != 0) ties.push_back(v);
    }
    std::mt19937 expected = Inspector::rng(*g);
    // 6 and 7 tie at gain 0, below 0's 11; one draw of [0, 2) picks between them in removed-set
    // order.
    const int pick = ties[static_cast<std::size_t>(uniformInt(expected, 2))];
    EXPECT_EQ(g->selectBestNodeToAdd(), pick);
    EXPECT_EQ(Inspector::rng(*g), expected);
}

TEST(CNPGraphSelection, RandomSelectNodeToRemove) {
    auto g = pathsInOrder({2, 3});
    std::mt19937 expected = Inspector::rng(*g);
    // First a uniform component of the two, then a uniform id from its list.
    const int c = uniformInt(expected, 2);
    const auto& ids = Inspector::components(*g)[static_cast<std::size_t>(c)].nodes;
    const int pick = ids[static_cast<std::size_t>(uniformInt(expected, static_cast<int>(ids.size())))];
    EXPECT_EQ(g->randomSelectNodeToRemove(), pick);
    EXPECT_EQ(Inspector::rng(*g), expected);

    // A lone node in a lone component still costs both draws.
    auto single = pathsInOrder({1});
    std::mt19937 twoDraws = Inspector::rng(*single);
    // Each draw over a single choice still uses one engine output, as the discard of 2 asserts.
    twoDraws.discard(2);
    EXPECT_EQ(single->randomSelectNodeToRemove(), 0);
    EXPECT_EQ(Inspector::rng(*single), twoDraws);

    CNP_Graph empty;
    try {
        // With no components the component draw has no choices and throws.
        empty.randomSelectNodeToRemove();
        FAIL() << "expected std::invalid_argument";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "max must be positive");
    }
}

// ---------------------------------------------------------------------------
// Greedy fill
// ---------------------------------------------------------------------------

TEST(CNPGraphGreedyFill, MatchesGreedyOracle) {
    std::mt19937 engine(31337u);
    for (int trial = 0; trial < 40; ++trial) {
        const int n = 2 + uniformInt(engine, 25);
        Model m = randomModel(n, 0.12, engine);
        const NodeSet initial = randomSubset(m, 0.1, engine);
        const NodeSet candidatesSet = randomSubset(m, 0.7, engine);
        // Budget is 0..3 above the initial removals.
        const int budget = static_cast<int>(initial.size()) + uniformInt(engine, 4);

        auto g = m.build(budget, trial);
        g->updateGraphByRemovedNodes(initial);
        m.removed = std::set<int>(initial.begin(), initial.end());

        // Oracle: trial-remove each candidate, recount, keep the first minimum.
        std::vector<int> live;
        for (int x : candidatesSet) {
            if (!m.removed.count(x)) live.push_back(x);
        }
        // enough: the live candidates can fill the remaining budget.
        const bool enough =
            static_cast<int>(live.size()) >= budget - static_cast<int>(m.removed.size());
        if (!enough) {
            EXPECT_THROW(g->removeBestNodesFromSet(candidatesSet), std::invalid_argument);
            // A failed fill leaves the removed set as it was.
            EXPECT_EQ(removedSet(*g), m.removed);
            continue;
        }
        while (static_cast<int>(m.removed.size()) < budget) {
            std::size_t bestPos = 0;
            Objective best = -1;
            for (std::size_t i = 0; i < live.size(); ++i) {
                const Objective e = m.objectiveWithout(live[i]);
                // -1 marks no best yet, since objectives are never negative; strict < keeps the
                // earliest of equal values.
                if (best < 0 || e < best) {
                    best = e;
                    bestPos = i;
                }
            }
            m.removed.insert(live[bestPos]);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(bestPos));
        }
        const std::mt19937 before = Inspector::rng(*g);
        g->removeBestNodesFromSet(candidatesSet);
        expectMatches(*g, m);
        // The fill is deterministic: no draw is made.
        EXPECT_EQ(Inspector::rng(*g), before);
    }
}

TEST(CNPGraphGreedyFill, ErrorsAndFullBudget) {
    // 0 - 1 - 2 - 3 - 4, budget 2.
    auto g = pathModel(5).build(2, 1);
    auto expectMessage = [&](const NodeSet& candidates, const std::string& message) {
        try {
            g->removeBestNodesFromSet(candidates);
            FAIL() << "expected std::invalid_argument";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), message);
        }
        EXPECT_TRUE(g->getRemovedNodes().empty());
    };
    const std::string notEnough =
        "candidate node set does not contain enough available nodes to reach budget";
    // Neither {} nor {3} offers the two ids the budget needs.
    expectMessage(NodeSet{}, notEnough);
    expectMessage(NodeSet{3}, notEnough);
    // 17 is not in the graph, although enough valid candidates are present; -1 fails the same way.
    expectMessage(NodeSet{0, 1, 2, 3, 17}, "candidate node is not present in the graph");
    expectMessage(NodeSet{-1, 2, 3}, "candidate node is not present in the graph");

    // Budget already reached: only the components are rebuilt.
    g->updateGraphByRemovedNodes(NodeSet{0, 4});
    g->removeBestNodesFromSet(NodeSet{});
    EXPECT_EQ(removedSet(*g), (std::set<int>{0, 4}));
    EXPECT_EQ(g->getObjectiveValue(), 3);

    // From scratch the path loses its middle, then a node of one half.
    g->updateGraphByRemovedNodes(NodeSet{});
    // Removing 2 leaves 2 (the least; 1 or 3 would leave 3, an end 6), then any remaining
    // candidate leaves one pair and a single: 1.
    g->removeBestNodesFromSet(NodeSet{0, 1, 2, 3, 4});
    EXPECT_TRUE(g->isNodeRemoved(2));
    EXPECT_EQ(g->getObjectiveValue(), 1);
}

// ---------------------------------------------------------------------------
// Random copies
// ---------------------------------------------------------------------------

TEST(CNPGraphRandomCopies, DrawsFromLocalEngineOnly) {
    std::mt19937 engine(99u);
    Model m = randomModel(30, 0.1, engine);
    auto g = m.build(6, 17);
    g->removeNode(3);
    g->selectLargeComponent();  // move the graph's engine off its seed state

    const std::set<int> removedBefore = removedSet(*g);
    const Objective objectiveBefore = g->getObjectiveValue();
    const auto componentsBefore = Inspector::components(*g);
    const std::mt19937 rngBefore = Inspector::rng(*g);

    // The removed set is a partial Fisher-Yates over the node order.
    std::vector<int> order(Inspector::nodes(*g).begin(), Inspector::nodes(*g).end());
    // Seed -5 is converted to its unsigned 32-bit value to seed the local engine that replays the
    // expected draws.
    std::mt19937 local(static_cast<std::uint32_t>(-5));
    std::set<int> expected;
    for (int l = 0; l < 6; ++l) {
        // Step l swaps position l with a uniform one of the 30 - l positions from l on; the first
        // 6 positions become the removed set.
        const int j = uniformInt(local, 30 - l);
        std::swap(order[static_cast<std::size_t>(l)], order[static_cast<std::size_t>(l + j)]);
        expected.insert(order[static_cast<std::size_t>(l)]);
    }

    // Full budget (6), twice with the same seed, and a partial copy of 6: all three remove the
    // same ids.
    auto full = g->getRandomFullBudgetGraph(-5);
    auto again = g->getRandomFullBudgetGraph(-5);
    auto partial = g->getRandomPartialGraph(6, -5);
    EXPECT_EQ(removedSet(*full), expected);
    EXPECT_EQ(removedSet(*again), expected);
    EXPECT_EQ(removedSet(*partial), expected);
    m.removed = expected;
    // The copy's removed set is exactly the drawn ids; the source's removal of 3 does not carry
    // over.
    expectMatches(*full, m);
    EXPECT_EQ(Inspector::budget(*full), 6);
    // The copy's engine equals the source's state, not the local one.
    EXPECT_EQ(Inspector::rng(*full), rngBefore);

    // A count of 0 or below removes nothing.
    EXPECT_TRUE(g->getRandomPartialGraph(0, 1)->getRemovedNodes().empty());
    EXPECT_TRUE(g->getRandomPartialGraph(-3, 1)->getRemovedNodes().empty());
    // A count above the 30 ids removes them all, leaving objective 0.
    auto everything = g->getRandomPartialGraph(100, 1);
    EXPECT_EQ(everything->getRemovedNodes().size(), 30u);
    EXPECT_EQ(everything->getObjectiveValue(), 0);

    // The source is untouched, engine included.
    EXPECT_EQ(removedSet(*g), removedBefore);
    EXPECT_EQ(g->getObjectiveValue(), objectiveBefore);
    ASSERT_EQ(Inspector::components(*g).size(), componentsBefore.size());
    for (std::size_t c = 0; c < componentsBefore.size(); ++c) {
        EXPECT_EQ(Inspector::components(*g)[c].nodes, componentsBefore[c].nodes);
    }
    EXPECT_EQ(Inspector::rng(*g), rngBefore);
}

TEST(CNPGraphState, SelectionsDoNotDependOnWhereScratchStampsWrap) {
    // Two equal graphs, one with every stamp about to wrap: the same moves
    // choose the same nodes and leave the same components.
    Model m(40);
    std::mt19937 e(7);
    // Random ends can repeat pairs or meet themselves; the model's sets drop duplicates.
    for (int i = 0; i < 55; ++i) m.addEdge(uniformInt(e, 40), uniformInt(e, 40));
    auto fresh = m.build(8, 3);
    fresh->updateGraphByRemovedNodes(NodeSet{1, 4, 9});
    auto aged = fresh->clone();
    // Only the aged copy starts near the limits; identical moves on both must keep them in step.
    Inspector::ageAllStamps(*aged);
    for (int step = 0; step < 60; ++step) {
        for (CNP_Graph* g : {fresh.get(), aged.get()}) {
            // Every third step re-adds the best node (none when -1); the others remove from a
            // large component, alternating the cut-vertex choice and the oldest node, and set the
            // node's age to the step.
            if (step % 3 == 2) {
                const int v = g->selectBestNodeToAdd();
                if (v >= 0) g->addNode(v);
            } else {
                const int c = g->selectLargeComponent();
                const int v = step % 2 == 0 ? g->selectBestNodeToRemoveInComponent(c)
                                            : g->selectOldestNodeInComponent(c);
                g->removeNode(v);
                g->setNodeAge(v, step);
            }
        }
        // Removed sets, objectives, list order and gains must all agree after each step.
        ASSERT_EQ(aged->getRemovedNodes(), fresh->getRemovedNodes()) << "step " << step;
        ASSERT_EQ(aged->getObjectiveValue(), fresh->getObjectiveValue());
        const auto& a = Inspector::components(*aged);
        const auto& f = Inspector::components(*fresh);
        ASSERT_EQ(a.size(), f.size());
        for (std::size_t c = 0; c < a.size(); ++c) ASSERT_EQ(a[c].nodes, f[c].nodes);
        for (int v : fresh->getRemovedNodes()) {
            ASSERT_EQ(Inspector::addGain(*aged, v), Inspector::addGain(*fresh, v)) << v;
        }
        // Every sixth step both graphs also re-add their first removed id.
        if (step % 6 == 5) {
            fresh->addNode(*fresh->getRemovedNodes().begin());
            aged->addNode(*aged->getRemovedNodes().begin());
        }
    }
}

TEST(CNPGraphRandomCopies, NeverPickCutNodes) {
    auto g = pathModel(10).build(4, 1);
    // Ids 0 and 5 leave the graph, and budget 4 drops to 2.
    g->getReducedGraphByRemovedNodes(NodeSet{0, 5});
    for (int seed = 0; seed < 20; ++seed) {
        // Each copy removes two ids, never one that was reduced away.
        auto copy = g->getRandomFullBudgetGraph(seed);
        EXPECT_EQ(copy->getRemovedNodes().size(), 2u);
        EXPECT_EQ(copy->getRemovedNodes().count(0), 0u);
        EXPECT_EQ(copy->getRemovedNodes().count(5), 0u);
    }
}

}  // namespace
}  // namespace zentrik
