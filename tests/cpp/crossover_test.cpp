/*
 * Tests the RSC crossover in three parts: the split of one seed into three sub-seeds, the backbone
 * walk that keeps common parent nodes by random draws, and the whole crossover on both graph
 * types. CountingEngine lets a test count engine outputs or feed chosen ones. The typed fixture
 * rebuilds the expected child from the public steps and compares it with what rscCrossover
 * returns. Those steps are the walk, the graph reduced by the backbone, a random fill chosen by
 * the target, and the L2NS search. Further tests cover refused rates, equal children under any
 * thread cap, and search errors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/crossover.h"
#include "core/parallel.h"
#include "fixtures.h"

namespace zentrik {
namespace {

using testing::GraphKind;
using testing::quickSearch;
using testing::randomInstance;

// No search in these tests has a time limit.
const Deadline kNoDeadline = Deadline::max();

// Half-open range: range(0, 5) is {0, 1, 2, 3, 4}, and lo >= hi gives an empty set.
NodeSet range(int lo, int hi) {
    NodeSet s;
    for (int v = lo; v < hi; ++v) s.insert(v);
    return s;
}

// An mt19937 that counts its outputs, or replays a script when given one.
struct CountingEngine {
    // Seeded with mt19937's default seed, so without a script it gives the outputs of a
    // default-constructed engine.
    std::mt19937 inner{5489u};
    std::vector<std::uint32_t> script;
    std::size_t calls = 0;
    std::uint32_t operator()() {
        // Scripted and inner outputs are both counted.
        const std::size_t i = calls++;
        // Script entries are used first, in order; once they run out, calls fall through to the
        // inner engine.
        return i < script.size() ? script[i] : inner();
    }
};

// ---------------------------------------------------------------------------
// Sub-seeds and the backbone walk
// ---------------------------------------------------------------------------

TEST(RscSubSeeds, WorkedValuesForSeedOne) {
    // Pinned outputs for seed 1: any change to the mixing, or to how the three sub-seeds are taken
    // from it, shows up here.
    EXPECT_EQ(splitmix64(1), 0x910A2DEC89025CC1ULL);
    const RscSubSeeds s = rscSubSeeds(1);
    EXPECT_EQ(s.fillWithoutTarget, 1165589055);
    EXPECT_EQ(s.fillWithTarget, 1028551769);
    EXPECT_EQ(s.search, 591072502);
}

TEST(RscSubSeeds, AlwaysPositive) {
    // Zero, negatives and both int extremes must each give three positive sub-seeds.
    for (int seed : {0, -1, 7, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
        const RscSubSeeds s = rscSubSeeds(seed);
        EXPECT_GT(s.fillWithoutTarget, 0);
        EXPECT_GT(s.fillWithTarget, 0);
        EXPECT_GT(s.search, 0);
    }
}

// One walk scenario: the two parents, the keep rate, the limit, and the expected kept size and
// output count.
struct WalkCase {
    const char* name;
    NodeSet a, b;
    double rate;
    int limit;
    std::size_t keptSize;
    std::size_t outputs;  // engine outputs consumed
};

// Each draw takes two engine outputs, so the outputs column is twice the number of visited common
// nodes. In "limit", 4 nodes kept at rate 1 means 4 draws and 8 outputs; in "rate1", the common
// nodes {3, 4, 5} give 6 outputs.
TEST(RscBackbone, DrawsOncePerVisitedCommonNodeAndStopsAtTheLimit) {
    const std::vector<WalkCase> cases = {
        // rate 0 still draws for every common node but keeps none
        {"rate0", range(0, 5), range(0, 5), 0.0, 5, 0, 10},
        // rate 1 keeps every common node: the common part of the parents
        {"rate1", range(0, 6), range(3, 9), 1.0, 6, 3, 6},
        // no common node: no draw at all
        {"disjoint", range(0, 5), range(10, 15), 1.0, 5, 0, 0},
        // the limit stops the walk after 4 kept nodes
        {"limit", range(0, 10), range(0, 10), 1.0, 4, 4, 8},
        // limit 0 (target 1): stops before the first element
        {"limit0", range(0, 10), range(0, 10), 1.0, 0, 0, 0},
        // empty parent
        {"empty", NodeSet{}, range(0, 3), 1.0, 0, 0, 0},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        CountingEngine e;
        const NodeSet kept = rscBackbone(c.a, c.b, c.rate, c.limit, e);
        EXPECT_EQ(kept.size(), c.keptSize);
        EXPECT_EQ(e.calls, c.outputs);
        // Every kept node must be common to both parents.
        for (int v : kept) {
            EXPECT_TRUE(c.a.count(v) && c.b.count(v));
        }
    }
}

TEST(RscBackbone, KeepTestIsStrict) {
    // Outputs 0 and 2^31 make the canonical double exactly 0.5.
    CountingEngine e;
    // These two outputs together form the single draw for node 1.
    e.script = {0u, 0x80000000u};
    EXPECT_TRUE(rscBackbone(NodeSet{1}, NodeSet{1}, 0.5, 1, e).empty());
    CountingEngine f;
    f.script = {0u, 0x80000000u};
    EXPECT_EQ(rscBackbone(NodeSet{1}, NodeSet{1}, 0.5000000000000001, 1, f), NodeSet{1});
}

TEST(RscBackbone, NaNRateKeepsNothing) {
    CountingEngine e;
    // Every comparison with NaN is false, so nothing is kept, yet all 4 common nodes are still
    // drawn: 8 outputs.
    EXPECT_TRUE(rscBackbone(range(0, 4), range(0, 4), std::nan(""), 4, e).empty());
    EXPECT_EQ(e.calls, 8u);
}

// ---------------------------------------------------------------------------
// The whole crossover, on both graph types
// ---------------------------------------------------------------------------

template <typename Graph>
class CrossoverTest : public ::testing::Test {
protected:
    // The instance and base graph are built afresh for each test, and the quick search settings go
    // into resolved_l2ns, the block the crossover reads.
    CrossoverTest() : data(randomInstance(36, 60, 11)), base(GraphKind<Graph>::make(data, 6, 3)) {
        config.resolved_l2ns = quickSearch();
    }

    // The documented steps on the public graph API, with the real walk.
    NodeSet expectedChild(const NodeSet& a, const NodeSet& b, double rate,
                          std::optional<int> target, int seed) {
        // The walk uses an engine seeded with the raw seed; the fill and the search take their own
        // sub-seeds.
        std::mt19937 e(static_cast<std::uint32_t>(seed));
        // With a target the limit is target - 1, floored at 0, so target 3 gives 2 and leaves at
        // least one fill slot, while targets 0 and -5 give 0; without a target it is the smaller
        // parent's size.
        std::int64_t limit = target ? std::max<std::int64_t>(*target - 1, 0)
                                    : static_cast<std::int64_t>(std::min(a.size(), b.size()));
        const NodeSet backbone = rscBackbone(a, b, rate, static_cast<int>(limit), e);
        // Reducing a clone keeps the base graph untouched.
        auto reduced = base->clone();
        // Backbone nodes are cut out, so the fill and the search work only on the rest of the
        // graph.
        reduced->getReducedGraphByRemovedNodes(backbone);
        const RscSubSeeds s = rscSubSeeds(seed);
        std::unique_ptr<Graph> start;
        if (!target) {
            start = reduced->getRandomFullBudgetGraph(s.fillWithoutTarget);
        } else if (*target - static_cast<int>(backbone.size()) >= 1) {
            start = reduced->getRandomPartialGraph(*target - static_cast<int>(backbone.size()),
                                                   s.fillWithTarget);
        } else {
            // Reached only for targets of 0 or below, since for any positive target the backbone
            // holds at most target - 1 nodes; the search then starts from the reduced graph as it
            // is.
            start = std::move(reduced);
        }
        const LocalSearchResult r = runL2NS(*start, s.search, config.resolved_l2ns, kNoDeadline);
        NodeSet child = backbone;
        // The child is the backbone joined with the search result.
        child.insert(r.solution.begin(), r.solution.end());
        return child;
    }

    ProblemData data;
    std::unique_ptr<Graph> base;
    SolverConfig config;
};

using GraphTypes = ::testing::Types<CNP_Graph, DCNP_Graph>;
// Each typed test runs once for CNP_Graph and once for DCNP_Graph.
TYPED_TEST_SUITE(CrossoverTest, GraphTypes);

TYPED_TEST(CrossoverTest, ChildIsBackbonePlusSearchResultOnTheFullGraph) {
    const testing::ThreadCap oneThread(1);
    const NodeSet a{0, 1, 2, 3, 4, 5};
    const NodeSet b{3, 4, 5, 6, 7, 8};
    const NodeSet aCopy = a, bCopy = b;
    // The base starts with its own removed nodes; the loop checks that the crossover leaves this
    // state and its objective unchanged.
    this->base->updateGraphByRemovedNodes(NodeSet{20, 21});
    const NodeSet baseRemoved = this->base->getRemovedNodes();
    const Objective baseObjective = this->base->getObjectiveValue();

    struct Case {
        double rate;
        std::optional<int> target;
        int seed;
    };
    const std::vector<Case> cases = {
        {0.9, std::nullopt, 1},  // main child: full-budget fill
        {1.0, std::nullopt, 5},  // every common node kept
        {0.0, std::nullopt, 9},  // nothing kept: the search result alone
        {0.9, 3, 2},             // auxiliary child: backbone below the target
        {1.0, 1, 4},             // target 1: no backbone, one random node
        {1.0, 0, 4},             // target 0: no fill, search from nothing removed
        {1.0, -5, 4},            // negative target acts like 0
    };
    for (const Case& c : cases) {
        // A missing target is shown as -99 in the trace.
        SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.target.value_or(-99)));
        auto child =
            rscCrossover(*this->base, a, b, c.rate, c.target, c.seed, this->config, kNoDeadline);
        const NodeSet expected = this->expectedChild(a, b, c.rate, c.target, c.seed);
        EXPECT_EQ(child->getRemovedNodes(), expected);
        // The child's reported objective must match a recount from its removed set.
        EXPECT_EQ(child->getObjectiveValue(),
                  GraphKind<TypeParam>::count(this->data, child->getRemovedNodes()));
        // A positive target bounds the child's size.
        if (c.target && *c.target >= 1) {
            EXPECT_LE(child->getRemovedNodes().size(), static_cast<std::size_t>(*c.target));
        }
        EXPECT_EQ(this->base->getRemovedNodes(), baseRemoved);
        EXPECT_EQ(this->base->getObjectiveValue(), baseObjective);
        EXPECT_EQ(a, aCopy);
        EXPECT_EQ(b, bCopy);
    }
}

TYPED_TEST(CrossoverTest, RateOutsideTheUnitIntervalIsRefused) {
    const NodeSet a{0, 1}, b{1, 2};
    // Values just outside [0, 1] on both sides, plus negative infinity.
    for (double rate : {-0.1, 1.0000001, -std::numeric_limits<double>::infinity()}) {
        try {
            rscCrossover(*this->base, a, b, rate, std::nullopt, 1, this->config, kNoDeadline);
            ADD_FAILURE() << "no error for " << rate;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "backboneRate for the RSC crossover must be in [0, 1]");
        }
    }
    // Both ends of the interval are allowed; 0 must not throw.
    EXPECT_NO_THROW(
        rscCrossover(*this->base, a, b, 0.0, std::nullopt, 1, this->config, kNoDeadline));
}

TYPED_TEST(CrossoverTest, SameChildUnderAnyThreadCap) {
    const NodeSet a{0, 2, 4, 6, 8, 10}, b{0, 4, 8, 12, 16, 20};
    std::vector<NodeSet> children;
    auto threadedBase = this->base->clone();
    testing::forceThreadedPath(*threadedBase);  // its loops start workers for any amount of work
    // Each pair is a cap and whether the workers are forced; cap 0 is the value restored after the
    // loop.
    for (auto [cap, threaded] : {std::pair{1, false}, {2, false}, {0, false}, {2, true},
                                 {0, true}}) {
        setMaxThreads(cap);
        children.push_back(rscCrossover(threaded ? *threadedBase : *this->base, a, b, 0.7,
                                        std::nullopt, 77, this->config, kNoDeadline)
                               ->getRemovedNodes());
    }
    // The cap is process-wide, so it is reset for the tests that follow.
    setMaxThreads(0);
    // Every child must equal the first, whatever the cap or the forced worker path.
    for (std::size_t i = 1; i < children.size(); ++i) EXPECT_EQ(children[i], children[0]) << i;
}

TYPED_TEST(CrossoverTest, SearchErrorsPropagate) {
    this->config.resolved_l2ns.max_destroy_size = 0;  // below the minimum
    try {
        rscCrossover(*this->base, NodeSet{0}, NodeSet{0}, 0.5, std::nullopt, 1, this->config,
                     kNoDeadline);
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        // The search's invalid_argument reaches the caller with its own message.
        EXPECT_STREQ(e.what(), "max must be positive");
    }
}

}  // namespace
}  // namespace zentrik
