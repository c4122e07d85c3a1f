/*
 * Checks runL2NS and resolveL2NSConfig against what they are expected to do. referenceRun and the
 * two referenceDestroyRepair overloads replay one search through the public graph API, drawing
 * from their own engine seeded like the search's. The typed tests run the real search and the
 * replay on clones of one start, for both graph kinds, and require the same result, removed set
 * and graph engine state. Other tests compare objectives with the independent counts in the
 * fixtures. They also check that results do not depend on the thread cap, that settings giving no
 * iteration leave the graph alone, and that bad settings throw before any move. A parameterised
 * suite maps strategy names to resolved settings or to exact error messages.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/cnp_graph.h"
#include "core/dcnp_graph.h"
#include "core/local_search.h"
#include "core/parallel.h"
#include "core/problem_data.h"
#include "core/random.h"
#include "fixtures.h"

namespace zentrik {
namespace {

// The latest representable deadline, so the idle limit alone ends runs that are given it.
const Deadline kNoDeadline = Deadline::max();

// ---------------------------------------------------------------------------
// Fixtures
// ---------------------------------------------------------------------------

using testing::GraphKind;
using testing::kDistance;

// A seeded random graph whose last three ids stay isolated when n allows.
ProblemData randomInstance(int n, int m, unsigned seed) {
    // Example: n = 60 leaves ids 57, 58 and 59 without edges. Very small graphs keep every id in
    // the edge draws.
    return testing::randomInstance(n, m, seed, n > 6 ? 3 : 0);
}

// The next draws of a graph's own engine, read through a clone so the graph
// itself is left alone. Equal sequences mean equal engine states.
template <typename Graph>
std::vector<int> nextGraphDraws(const Graph& graph) {
    // The draws advance only the probe's engine, so expectSameState can compare two graphs without
    // changing either of them.
    auto probe = graph.clone();
    std::vector<int> draws;
    for (int i = 0; i < 4; ++i) draws.push_back(probe->randomSelectNodeToRemove());
    return draws;
}

// Removed set, objective and engine state.
template <typename Graph>
void expectSameState(const Graph& a, const Graph& b) {
    EXPECT_EQ(a.getRemovedNodes(), b.getRemovedNodes());
    EXPECT_EQ(a.getObjectiveValue(), b.getObjectiveValue());
    EXPECT_EQ(nextGraphDraws(a), nextGraphDraws(b));
}

// Fixed-size or growing mode. referenceRun sizes each batch as min(hi, lo + 2 * (idle / interval))
// when lo != hi. With (1, 7, 3, 25), idle counts 0-2 give 1, 3-5 give 3, 6-8 give 5 and 9 or more
// give 7; 25 idle iterations in a row end the run.
L2NSConfig adaptive(int lo, int hi, int interval, int idleLimit) {
    L2NSConfig c;
    c.randomize_destroy_size = false;
    c.adaptive_min_destroy_size = lo;
    c.adaptive_max_destroy_size = hi;
    c.adaptive_growth_interval = interval;
    c.adaptive_max_idle_iterations = idleLimit;
    return c;
}

// Randomized mode draws one size d in [lo, hi] per run, and its idle limit is min(cap, max(floor,
// allowable / d)). For (1, 3, 10, 2, 4), d = 1 gives min(4, 10) = 4 and d = 3 gives min(4, 3) = 3.
// For (2, 6, 5, 7, 30), 5 / d is at most 2, so the floor 7 applies.
L2NSConfig randomized(int lo, int hi, int allowable, int floor, int cap) {
    L2NSConfig c;
    c.min_destroy_size = lo;
    c.max_destroy_size = hi;
    c.allowable_idle_iterations = allowable;
    c.idle_iteration_floor = floor;
    c.idle_iteration_cap = cap;
    return c;
}

// The rate is compared as rate > x, so a NaN rate always takes the second choice: every comparison
// with NaN is false.
L2NSConfig withRate(L2NSConfig c, double rate) {
    c.impact_selection_rate = rate;
    return c;
}

// ---------------------------------------------------------------------------
// Reference walk-through of one search, step by step as documented for
// runL2NS, on the public graph API. Comparing the final graph (removed set and
// engine state) with the real search pins the number of iterations (idle
// limit, adaptive growth, size cut) and the draw order on the search engine.
// ---------------------------------------------------------------------------

void referenceDestroyRepair(CNP_Graph& g, std::mt19937& e, double rate, int k, int t) {
    for (int i = 0; i < k; ++i) {
        const int c = g.selectLargeComponent();
        const double x = canonicalDouble(e);
        const int v =
            rate > x ? g.selectBestNodeToRemoveInComponent(c) : g.selectOldestNodeInComponent(c);
        g.removeNode(v);
        g.setNodeAge(v, t);
    }
    for (int i = 0; i < k; ++i) {
        const int v = g.selectBestNodeToAdd();
        // No node can be added, so the rest of the repair is skipped.
        if (v == -1) break;
        g.addNode(v);
        g.setNodeAge(v, t);
    }
}

// Removals can fail here. A draw is consumed before the failure shows, the destroy phase stops,
// and m counts the nodes actually removed.
void referenceDestroyRepair(DCNP_Graph& g, std::mt19937& e, double rate, int k, int t) {
    int m = 0;
    for (int i = 0; i < k; ++i) {
        const double x = canonicalDouble(e);
        // The second choice draws from the graph's own engine, not from e. The impact choice
        // returns -1 when no removal pays off, for example when every gain is 0.
        const int v = rate > x ? g.findBestNodeToRemove() : g.randomSelectNodeToRemove();
        if (v == -1) break;
        g.removeNode(v);
        g.setNodeAge(v, t);
        ++m;
    }
    // The repair tries exactly m times. Unlike the CNP repair, it keeps going past a -1.
    for (int i = 0; i < m; ++i) {
        const int v = g.findBestNodeToAdd();
        if (v != -1) {
            g.addNode(v);
            g.setNodeAge(v, t);
        }
    }
}

// The engine gets the seed cast to 32 bits, so seed -7 becomes 4294967289. The result starts as
// the graph's current state. t counts iterations and is also the age stamp. The graph keeps its
// last state, even when that state is worse than the result.
template <typename Graph>
LocalSearchResult referenceRun(Graph& g, int seed, const L2NSConfig& c, int* iterations) {
    std::mt19937 e(static_cast<std::uint32_t>(seed));
    LocalSearchResult r{g.getRemovedNodes(), g.getObjectiveValue()};
    int d = 0;
    int limit = 0;
    if (c.randomize_destroy_size) {
        // One draw on e before any move. With the defaults 1..50 this is d = 1 + uniformInt(e,
        // 50).
        d = c.min_destroy_size + uniformInt(e, c.max_destroy_size - c.min_destroy_size + 1);
        limit = std::min(c.idle_iteration_cap,
                         std::max(c.idle_iteration_floor, c.allowable_idle_iterations / d));
    } else {
        d = c.adaptive_min_destroy_size;
        // Adaptive mode draws nothing on e here. Its idle limit is fixed.
        limit = c.adaptive_max_idle_iterations;
    }
    int idle = 0;
    int t = 0;
    // A limit of 0 or less runs no iteration and leaves t at 0. The real search also stops at the
    // deadline, which the replay ignores.
    while (limit > 0) {
        ++t;
        int h = d;
        if (!c.randomize_destroy_size &&
            c.adaptive_min_destroy_size != c.adaptive_max_destroy_size) {
            // Integer division truncates toward zero. A negative interval therefore shrinks the
            // batch: with (3, 9, -2), idle counts 0 and 1 give 3, 2 and 3 give 1, and 4 gives -1.
            // Equal bounds skip this step, so an interval of 0 is never divided by.
            h = std::min(c.adaptive_max_destroy_size,
                         c.adaptive_min_destroy_size + 2 * (idle / c.adaptive_growth_interval));
        }
        const int n = g.getNumNodes();
        const int removed = static_cast<int>(g.getRemovedNodes().size());
        // At least one node stays live. With n = 60 and 8 removed, k is at most 51, so a size of
        // 500 becomes 51. With one live node left, k is 0.
        const int k = std::min(h, std::max(0, n - (removed + 1)));
        if (k <= 0) {
            // The iteration counts as idle without any draw or move.
            ++idle;
        } else {
            referenceDestroyRepair(g, e, c.impact_selection_rate, k, t);
            const Objective obj = g.getObjectiveValue();
            // Every iteration counts as idle. Only a strict improvement resets the count and
            // replaces the result, so an equal objective keeps the earlier set.
            ++idle;
            if (obj < r.obj_value) {
                r = {g.getRemovedNodes(), obj};
                idle = 0;
            }
        }
        // Example: with a limit of 4, four iterations in a row without improvement end the run.
        if (idle >= limit) break;
    }
    *iterations = t;
    return r;
}

// ---------------------------------------------------------------------------
// Typed tests over both graph kinds
// ---------------------------------------------------------------------------

template <typename Graph>
class LocalSearchTest : public ::testing::Test {
protected:
    using Kind = GraphKind<Graph>;

    // A 60-node graph with a random full-budget start.
    void SetUp() override {
        // 60 nodes, 80 edges and isolated ids 57-59. The budget is 8 and the start is a random
        // full-budget set drawn with seed 21.
        data = randomInstance(60, 80, 11);
        original = Kind::make(data, 8, 3);
        start = original->getRandomFullBudgetGraph(21);
    }

    ProblemData data;
    std::unique_ptr<Graph> original;
    std::unique_ptr<Graph> start;
};

using GraphTypes = ::testing::Types<CNP_Graph, DCNP_Graph>;
TYPED_TEST_SUITE(LocalSearchTest, GraphTypes);

// Settings that exercise every rule of the loop; each row names its purpose.
struct NamedConfig {
    const char* what;
    L2NSConfig config;
};

std::vector<NamedConfig> searchSettings() {
    // Together the rows cover both idle-limit clamps, growing, shrinking and fixed sizes, a size
    // larger than the live count, and rates 1, 0 and NaN.
    return {
        {"defaults (randomized 1..50)", L2NSConfig{}},
        {"randomized, clamped idle limit", randomized(1, 3, 10, 2, 4)},
        {"randomized, floor above the quotient", randomized(2, 6, 5, 7, 30)},
        {"adaptive growth 1..7 every 3 idle", adaptive(1, 7, 3, 25)},
        {"adaptive shrinking (negative interval)", adaptive(3, 9, -2, 12)},
        {"fixed size 2, interval unused", adaptive(2, 2, 0, 15)},
        {"size above the live count", adaptive(500, 500, 1, 4)},
        {"impact always", withRate(adaptive(1, 3, 4, 20), 1.0)},
        {"impact never", withRate(randomized(1, 4, 40, 1, 40), 0.0)},
        {"impact rate NaN", withRate(adaptive(2, 4, 5, 20), std::nan(""))},
    };
}

TYPED_TEST(LocalSearchTest, FollowsTheDocumentedStepsExactly) {
    // One worker thread, so the comparison rests on the draw order alone.
    const testing::ThreadCap oneThread(1);
    for (const NamedConfig& row : searchSettings()) {
        for (int seed : {1, -7}) {
            SCOPED_TRACE(std::string(row.what) + ", seed " + std::to_string(seed));
            // Both clones start with the same removed set and engine state.
            auto real = this->start->clone();
            auto ref = this->start->clone();
            const LocalSearchResult got = runL2NS(*real, seed, row.config, kNoDeadline);
            int iterations = 0;
            const LocalSearchResult want = referenceRun(*ref, seed, row.config, &iterations);
            // Guards against a vacuous pass. Every row must run at least one iteration.
            EXPECT_GT(iterations, 0);
            EXPECT_EQ(got.solution, want.solution);
            EXPECT_EQ(got.obj_value, want.obj_value);
            expectSameState(*real, *ref);
        }
    }
}

TYPED_TEST(LocalSearchTest, ResultIsNeverWorseAndMatchesAFreshCount) {
    const testing::ThreadCap oneThread(1);
    for (const NamedConfig& row : searchSettings()) {
        for (int startSeed : {21, 22}) {
            SCOPED_TRACE(std::string(row.what) + ", start " + std::to_string(startSeed));
            auto graph = this->original->getRandomFullBudgetGraph(startSeed);
            const NodeSet before = graph->getRemovedNodes();
            const Objective startObjective = graph->getObjectiveValue();
            // The graph's own objective must match the independent count before the search can be
            // judged.
            ASSERT_EQ(startObjective, TestFixture::Kind::count(this->data, before));

            const LocalSearchResult r = runL2NS(*graph, startSeed * 3, row.config, kNoDeadline);
            // The result starts as the start state and is replaced only on a strict decrease, so
            // it can never be worse.
            EXPECT_LE(r.obj_value, startObjective);
            EXPECT_EQ(r.solution.size(), before.size());
            EXPECT_EQ(r.obj_value, TestFixture::Kind::count(this->data, r.solution));
            // The graph keeps its last state, consistent and of the same size.
            EXPECT_EQ(graph->getRemovedNodes().size(), before.size());
            EXPECT_EQ(graph->getObjectiveValue(),
                      TestFixture::Kind::count(this->data, graph->getRemovedNodes()));
            // Applying the returned set to a fresh graph gives the same objective.
            auto fresh = this->original->clone();
            // Rebuilding the set on a clone of the original checks the returned set independently
            // of the graph that produced it.
            fresh->updateGraphByRemovedNodes(r.solution);
            EXPECT_EQ(fresh->getObjectiveValue(), r.obj_value);
        }
    }
}

TYPED_TEST(LocalSearchTest, SameInputsGiveSameRunUnderAnyThreadCap) {
    // A larger graph so that the DCNP selection loops really go parallel.
    const ProblemData big = randomInstance(400, 700, 5);
    auto origin = TestFixture::Kind::make(big, 40, 9);
    auto startGraph = origin->getRandomFullBudgetGraph(4);
    const L2NSConfig config = adaptive(2, 6, 5, 30);

    std::vector<std::unique_ptr<TypeParam>> graphs;
    std::vector<LocalSearchResult> results;
    // 0: every processor; threaded: the graph's loops start their workers
    // for any amount of work.
    for (auto [cap, threaded] : {std::pair{1, false}, {0, false}, {1, false}, {0, false},
                                 {2, true}, {0, true}}) {
        // The cap is set before cloning and the search, and the forced path applies only to that
        // clone. Every run must match run 0, which used one thread.
        setMaxThreads(cap);
        graphs.push_back(startGraph->clone());
        if (threaded) testing::forceThreadedPath(*graphs.back());
        results.push_back(runL2NS(*graphs.back(), 77, config, kNoDeadline));
    }
    // No ThreadCap guards this test, so the cap is lifted by hand.
    setMaxThreads(0);
    for (std::size_t i = 1; i < graphs.size(); ++i) {
        EXPECT_EQ(results[i].solution, results[0].solution);
        EXPECT_EQ(results[i].obj_value, results[0].obj_value);
        expectSameState(*graphs[i], *graphs[0]);
    }
    // Requires a real improvement, so the comparison is not between runs that did nothing.
    EXPECT_LT(results[0].obj_value, startGraph->getObjectiveValue());
}

TYPED_TEST(LocalSearchTest, NoIterationLeavesGraphAndEngineUntouched) {
    const Deadline passed = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    struct Case {
        const char* what;
        L2NSConfig config;
        Deadline deadline;
    };
    // Idle cap 0 or -3 makes the limit at most 0. A negative fixed size gives k of 0 or less on
    // every iteration. A negative drawn size gives max(1, 1000 / d) = 1, then one idle iteration.
    // The draws fall only on the search's own engine, so the graph's engine is left as it was.
    const Case cases[] = {
        {"deadline passed, randomized", L2NSConfig{}, passed},
        {"deadline passed, adaptive", adaptive(2, 10, 100, 500), passed},
        {"idle cap 0", randomized(1, 50, 1000, 1, 0), kNoDeadline},
        {"idle cap negative", randomized(1, 50, 1000, 5, -3), kNoDeadline},
        {"adaptive idle limit 0", adaptive(2, 10, 100, 0), kNoDeadline},
        {"negative fixed size", adaptive(-2, -2, 0, 40), kNoDeadline},
        {"negative drawn size", randomized(-4, -1, 1000, 1, 30), kNoDeadline},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto graph = this->start->clone();
        const LocalSearchResult r = runL2NS(*graph, 5, c.config, c.deadline);
        EXPECT_EQ(r.solution, this->start->getRemovedNodes());
        EXPECT_EQ(r.obj_value, this->start->getObjectiveValue());
        expectSameState(*graph, *this->start);
    }
}

TYPED_TEST(LocalSearchTest, NearDeadlineStopsAnOtherwiseEndlessRun) {
    // With this idle limit only the deadline can end the run in test time.
    const L2NSConfig config = adaptive(1, 1, 1, INT_MAX);
    auto graph = this->start->clone();
    const Deadline soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    const LocalSearchResult r = runL2NS(*graph, 3, config, soon);
    EXPECT_LE(r.obj_value, this->start->getObjectiveValue());
    // Shows that the stop leaves a consistent result.
    EXPECT_EQ(r.obj_value, TestFixture::Kind::count(this->data, r.solution));
}

TYPED_TEST(LocalSearchTest, OneLiveNodeMeansNoMove) {
    // A single isolated node; and a path 0-1-2 with two of its nodes removed.
    ProblemData single(1);
    single.addNode(0);
    ProblemData path(3);
    path.addEdge(0, 1);
    path.addEdge(1, 2);
    // The single node has budget 0. On the path only node 2 stays live, so k is 0 on every
    // iteration: 50 idle iterations with no draws.
    auto lone = TestFixture::Kind::make(single, 0, 1);
    auto two = TestFixture::Kind::make(path, 2, 1);
    two->updateGraphByRemovedNodes(NodeSet{0, 1});
    for (TypeParam* g : {lone.get(), two.get()}) {
        auto graph = g->clone();
        const LocalSearchResult r = runL2NS(*graph, 9, adaptive(2, 10, 3, 50), kNoDeadline);
        EXPECT_EQ(r.solution, g->getRemovedNodes());
        EXPECT_EQ(r.obj_value, 0);
        expectSameState(*graph, *g);
    }
}

TYPED_TEST(LocalSearchTest, UnsupportedSettingsThrowBeforeAnyMove) {
    struct Case {
        const char* what;
        L2NSConfig config;
        std::string message;  // what() contains this
    };
    // The search is expected to reject these: an empty range, a drawn size of 0, INT_MIN / -1,
    // which does not fit an int, a range width that overflows, and a growth interval of 0 with
    // unequal bounds. The message is matched as a substring.
    const Case cases[] = {
        {"empty size range", randomized(5, 4, 1000, 1, 500), "max must be positive"},
        {"drawn size 0", randomized(0, 0, 1000, 1, 500), "min_destroy_size"},
        {"INT_MIN / -1", randomized(-1, -1, INT_MIN, 1, 500), "allowable_idle_iterations"},
        {"range wider than a draw", randomized(-5, INT_MAX, 1000, 1, 500), "min_destroy_size"},
        {"growth interval 0", adaptive(2, 10, 0, 500), "adaptive_growth_interval"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A deadline of now still has to throw, so the checks must come before the deadline test.
        for (Deadline deadline : {kNoDeadline, std::chrono::steady_clock::now()}) {
            auto graph = this->start->clone();
            try {
                (void)runL2NS(*graph, 1, c.config, deadline);
                ADD_FAILURE() << "no exception";
            } catch (const std::invalid_argument& e) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            }
            expectSameState(*graph, *this->start);
        }
    }
}

// A drawn size of 0 is rejected only when it is drawn: the same range with
// another seed draws a usable size and runs.
TYPED_TEST(LocalSearchTest, ZeroInTheSizeRangeFailsOnlyWhenDrawn) {
    // Sizes 0..1 with sixteen seeds. Some seeds draw 0 and throw; others draw 1 and run.
    const L2NSConfig config = randomized(0, 1, 10, 1, 10);
    int failures = 0;
    int runs = 0;
    for (int seed = 0; seed < 16; ++seed) {
        auto graph = this->start->clone();
        try {
            (void)runL2NS(*graph, seed, config, kNoDeadline);
            ++runs;
        } catch (const std::invalid_argument&) {
            ++failures;
            // The size is drawn before any move, so a rejected run leaves the graph as it was.
            expectSameState(*graph, *this->start);
        }
    }
    EXPECT_GT(failures, 0);
    EXPECT_GT(runs, 0);
}

// ---------------------------------------------------------------------------
// Variant-specific cases
// ---------------------------------------------------------------------------

TEST(DCNPLocalSearch, NoNodeWorthRemovingCountsAsIdle) {
    // Five isolated nodes, one removed: every gain is 0, so the impact choice
    // finds nothing, nothing is removed or re-inserted.
    ProblemData data(5);
    for (int v = 0; v < 5; ++v) data.addNode(v);
    auto graph = data.createOriginalDCNPGraph(1, 2, 4);
    // Budget 1 and hop limit 2, with node 3 removed. Every pair count is 0, so the objective
    // starts at 0 and cannot improve.
    graph->updateGraphByRemovedNodes(NodeSet{3});
    auto before = graph->clone();
    // With rate 1 every removal asks for the impact choice, gets -1, and m stays 0: 30 idle
    // iterations with no move.
    const L2NSConfig config = withRate(adaptive(1, 3, 2, 30), 1.0);
    const LocalSearchResult r = runL2NS(*graph, 2, config, kNoDeadline);
    EXPECT_EQ(r.solution, NodeSet{3});
    EXPECT_EQ(r.obj_value, 0);
    expectSameState(*graph, *before);
}

TEST(DCNPLocalSearch, HopLimitsPastEveryPathCountAllConnectedPairs) {
    // From twice the node count on, a hop limit changes nothing: every pair
    // of one component counts, as in CNP, and every search takes the same
    // steps, up to the largest int.
    const ProblemData data = randomInstance(60, 80, 11);
    // Holds the result for the first hop limit, so that later limits can be compared with it.
    std::unique_ptr<LocalSearchResult> first;
    for (int distance : {120, INT_MAX - 1, INT_MAX}) {
        SCOPED_TRACE(distance);
        // 120 is twice the 60 nodes. INT_MAX - 1 and INT_MAX test the largest hop limits.
        auto start = data.createOriginalDCNPGraph(8, distance, 3)->getRandomFullBudgetGraph(21);
        auto reference = start->clone();
        int iterations = 0;
        const LocalSearchResult expected =
            referenceRun(*reference, 5, testing::quickSearch(), &iterations);
        const LocalSearchResult r = runL2NS(*start, 5, testing::quickSearch(), kNoDeadline);
        EXPECT_EQ(r.solution, expected.solution);
        EXPECT_EQ(r.obj_value, expected.obj_value);
        // The CNP count is used because a hop limit this large leaves no pair out.
        EXPECT_EQ(r.obj_value, GraphKind<CNP_Graph>::count(data, r.solution));
        EXPECT_EQ(start->getObjectiveValue(), GraphKind<CNP_Graph>::count(data, start->getRemovedNodes()));
        if (!first) first = std::make_unique<LocalSearchResult>(r);
        EXPECT_EQ(r.solution, first->solution);
    }
}

TEST(CNPLocalSearch, DefaultsReachTheOptimumOnTwoStars) {
    // Two stars joined leaf to leaf: centres 0 and 5, leaves 1-4 and 6-9,
    // edge 4-6. With budget 2 the optimum removes both centres (objective 1:
    // the pair 4-6), and the search reaches it from a poor start.
    ProblemData data(10);
    for (int leaf : {1, 2, 3, 4}) data.addEdge(0, leaf);
    for (int leaf : {6, 7, 8, 9}) data.addEdge(5, leaf);
    data.addEdge(4, 6);
    auto graph = data.createOriginalGraph(2, 1);
    graph->updateGraphByRemovedNodes(NodeSet{1, 9});
    // Removing leaves 1 and 9 leaves one component of 8 nodes: 8 * 7 / 2 = 28.
    ASSERT_EQ(graph->getObjectiveValue(), 28);
    const LocalSearchResult r = runL2NS(*graph, 8, L2NSConfig{}, kNoDeadline);
    EXPECT_EQ(r.solution, (NodeSet{0, 5}));
    EXPECT_EQ(r.obj_value, 1);
}

// ---------------------------------------------------------------------------
// Strategy resolution
// ---------------------------------------------------------------------------

enum class Outcome { Randomized, Adaptive, Fixed, InvalidArgument, OutOfRange, Runtime };

struct StrategyCase {
    std::string name;
    Outcome outcome;
    int size;             // fixed size for Outcome::Fixed
    std::string message;  // expected what() for failures
};

// Prints only the name when gtest shows a parameter.
void PrintTo(const StrategyCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class ResolveTest : public ::testing::TestWithParam<StrategyCase> {};

TEST_P(ResolveTest, NameGivesSettingsOrError) {
    const StrategyCase& c = GetParam();
    SolverConfig config;
    config.search = c.name;
    // A non-default block shows which fields come through unchanged.
    config.l2ns.randomize_destroy_size = c.outcome != Outcome::Randomized;
    config.l2ns.adaptive_min_destroy_size = 3;
    config.l2ns.adaptive_max_destroy_size = 9;
    config.l2ns.min_destroy_size = 6;
    config.l2ns.impact_selection_rate = 0.7;
    const L2NSConfig before = config.l2ns;

    // The tag's type chooses which exception is caught. Any other type escapes and fails the test.
    // The message must match exactly.
    auto expectThrow = [&](auto tag) {
        using E = decltype(tag);
        try {
            (void)resolveL2NSConfig(config);
            FAIL() << "no exception for " << c.name;
        } catch (const E& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    };
    switch (c.outcome) {
        case Outcome::InvalidArgument: expectThrow(std::invalid_argument("")); return;
        case Outcome::OutOfRange: expectThrow(std::out_of_range("")); return;
        case Outcome::Runtime: expectThrow(std::runtime_error("")); return;
        default: break;
    }
    const L2NSConfig r = resolveL2NSConfig(config);
    EXPECT_EQ(r.randomize_destroy_size, c.outcome == Outcome::Randomized);
    // A fixed size is written to both adaptive bounds. The other outcomes keep 3 and 9 from the
    // input.
    EXPECT_EQ(r.adaptive_min_destroy_size, c.outcome == Outcome::Fixed ? c.size : 3);
    EXPECT_EQ(r.adaptive_max_destroy_size, c.outcome == Outcome::Fixed ? c.size : 9);
    EXPECT_EQ(r.min_destroy_size, 6);
    EXPECT_EQ(r.impact_selection_rate, 0.7);
    // Resolution returns a copy and leaves the input block unchanged.
    EXPECT_EQ(config.l2ns.randomize_destroy_size, before.randomize_destroy_size);
    EXPECT_EQ(config.l2ns.adaptive_min_destroy_size, 3);
}

const char* kUnsupported = "Unsupported search strategy: ";

// Only the exact names L2NS and L2NS-ADAPT pick a mode. Any other text after L2NS is expected to
// be read as an int. Hence "-ADAPTIVE" and "x" fail as invalid, the eleven digits fail as out of
// range, and sizes of 0 or less are refused.
INSTANTIATE_TEST_SUITE_P(
    StrategyNames, ResolveTest,
    ::testing::Values(
        StrategyCase{"L2NS", Outcome::Randomized, 0, ""},
        StrategyCase{"L2NS-ADAPT", Outcome::Adaptive, 0, ""},
        StrategyCase{"L2NS12", Outcome::Fixed, 12, ""},
        StrategyCase{"L2NS 7", Outcome::Fixed, 7, ""},         // leading blank skipped
        StrategyCase{"L2NS5x", Outcome::Fixed, 5, ""},         // trailing text ignored
        StrategyCase{"L2NS+4", Outcome::Fixed, 4, ""},         // sign accepted
        StrategyCase{"L2NS0", Outcome::Runtime, 0, "L2NS fixed batch size must be positive"},
        StrategyCase{"L2NS-3", Outcome::Runtime, 0, "L2NS fixed batch size must be positive"},
        StrategyCase{"L2NS-ADAPTIVE", Outcome::InvalidArgument, 0, "stoi"},
        StrategyCase{"L2NSx", Outcome::InvalidArgument, 0, "stoi"},
        StrategyCase{"L2NS99999999999", Outcome::OutOfRange, 0, "stoi"},
        StrategyCase{"l2ns", Outcome::Runtime, 0, std::string(kUnsupported) + "l2ns"},
        StrategyCase{"NS", Outcome::Runtime, 0, std::string(kUnsupported) + "NS"},
        StrategyCase{"", Outcome::Runtime, 0, kUnsupported}));

// Defaults: randomized sizes 1..50, adaptive bounds 2..10 and 1000 allowable idle iterations.
TEST(ResolveDefaults, DefaultConfigResolvesToItsBlock) {
    const SolverConfig config;
    const L2NSConfig r = resolveL2NSConfig(config);
    EXPECT_TRUE(r.randomize_destroy_size);
    EXPECT_EQ(r.min_destroy_size, 1);
    EXPECT_EQ(r.max_destroy_size, 50);
    EXPECT_EQ(r.adaptive_min_destroy_size, 2);
    EXPECT_EQ(r.adaptive_max_destroy_size, 10);
    EXPECT_EQ(r.allowable_idle_iterations, 1000);
}

}  // namespace
}  // namespace zentrik
