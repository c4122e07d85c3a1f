/*
 * Exercises DualPopulationT, which keeps a main and an auxiliary population of node sets, at two
 * levels. StoreTest drives the member store directly: pairwise Jaccard similarities kept on both
 * members, ids handed out from one counter shared by both populations, capacity-bounded insertion,
 * rank-based fitness with eviction of the highest fitness, and deadline arithmetic. The typed
 * GenerationTest runs the full cycle on CNP_Graph and DCNP_Graph. There, initialize must come
 * before advanceOneGeneration, which periodically runs the HPC step and, after stagnation, the
 * runPR restart. The last test rebuilds every derived seed stream to pin down exactly which draws
 * each call makes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/crossover.h"
#include "core/dual_population.h"
#include "core/parallel.h"
#include "fixtures.h"

namespace zentrik {

// Read and write access to the population's members for the tests.
struct DualPopulationTestAccess {
    // Returns a reference, so tests can clear the main population or add members to it directly,
    // as the HPC and iteration-record tests do.
    template <class G>
    static std::vector<Individual>& mainPop(DualPopulationT<G>& p) { return p.mainPopulation; }
    template <class G>
    static std::vector<Individual>& auxPop(DualPopulationT<G>& p) {
        return p.auxiliaryPopulation;
    }
    // A writable reference: the HPC test zeroes the counter so that no restart happens inside the
    // step it checks.
    template <class G>
    static int& stagnation(DualPopulationT<G>& p) { return p.stagnationCount; }
    // Returned by value; tests only compare it before and after a call.
    template <class G>
    static Objective bestSeen(DualPopulationT<G>& p) { return p.bestMainObjective; }
    template <class G>
    static std::int64_t nextId(DualPopulationT<G>& p) { return p.nextIndividualId; }
    // Compared with exact time points, so the constructor's clamping and truncation can be checked
    // to the nanosecond.
    template <class G>
    static std::chrono::steady_clock::time_point deadline(DualPopulationT<G>& p) {
        return p.deadline;
    }
    template <class G>
    static const SolverConfig& config(DualPopulationT<G>& p) { return p.config; }
    // The raw engines are exposed so a test can compare them with independently seeded engines and
    // see how many draws were consumed.
    template <class G>
    static std::mt19937& mainEngine(DualPopulationT<G>& p) { return p.mainRng.engine; }
    template <class G>
    static std::mt19937& auxEngine(DualPopulationT<G>& p) { return p.auxiliaryRng.engine; }
};

namespace {

using A = DualPopulationTestAccess;
using Clock = std::chrono::steady_clock;
using testing::GraphKind;
using testing::quickSearch;
using testing::randomInstance;

// ---------------------------------------------------------------------------
// Store: similarities, insertion, fitness and eviction
// ---------------------------------------------------------------------------

class StoreTest : public ::testing::Test {
protected:
    // make() succeeds with a main budget of 2, and construction requires that to equal the graph's
    // budget, so the graph built here has budget 2.
    StoreTest() : data(randomInstance(10, 12, 1)), graph(data.createOriginalGraph(2, 0)) {}

    // Each call builds an independent population, so id counters never carry across cases; start
    // defaults to now, and the deadline test passes its own.
    DualPopulationT<CNP_Graph> make(SolverConfig c = {}, Clock::time_point start = Clock::now()) {
        return DualPopulationT<CNP_Graph>(*graph, 2, 1, std::move(c), start);
    }

    ProblemData data;
    std::unique_ptr<CNP_Graph> graph;
};

using Pop = DualPopulationT<CNP_Graph>;

// Each member's list has one entry per other member, in id order (insertion
// order), carrying a freshly counted Jaccard similarity.
void expectConsistentSimilarities(const std::vector<Individual>& members) {
    for (const Individual& m : members) {
        std::vector<std::int64_t> others;
        for (const Individual& o : members) {
            if (o.id != m.id) others.push_back(o.id);
        }
        // Entries are kept in ascending otherId order, and ids grow with insertion, so sorting the
        // expected ids gives the required order.
        std::sort(others.begin(), others.end());
        // ASSERT stops this member before the loop indexes past a short list.
        ASSERT_EQ(m.similarities.size(), others.size());
        for (std::size_t i = 0; i < others.size(); ++i) {
            const SimilarityEntry& e = m.similarities[i];
            EXPECT_EQ(e.otherId, others[i]);
            const auto o = std::find_if(members.begin(), members.end(),
                                        [&](const Individual& x) { return x.id == e.otherId; });
            // Recomputing from the solutions catches stale values or entries left behind after an
            // eviction.
            EXPECT_DOUBLE_EQ(e.similarity, Pop::jaccardSimilarity(*m.solution, *o->solution));
        }
    }
}

TEST_F(StoreTest, JaccardSimilarity) {
    struct Case {
        NodeSet a, b;
        double expected;
    };
    // An empty union counts as 0 rather than dividing by zero; for {1,2} and {2,3}, an
    // intersection of 1 over a union of 3 gives 1/3.
    const std::vector<Case> cases = {
        {{}, {}, 0.0},             // both empty
        {{1}, {}, 0.0},            // one empty
        {{1, 2}, {2, 3}, 1.0 / 3},  // one shared of three
        {{1, 2}, {1, 2}, 1.0},     // equal
        {{1, 2, 3, 4}, {4}, 0.25},  // subset
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(Pop::jaccardSimilarity(c.a, c.b), c.expected);
        // Swapped arguments must give the same value, since each pair's similarity is stored on
        // both members.
        EXPECT_DOUBLE_EQ(Pop::jaccardSimilarity(c.b, c.a), c.expected);
    }
}

TEST_F(StoreTest, AddIndividualHandsOutIdsAndPairsSimilarities) {
    auto p = make();
    std::vector<Individual> main, aux;
    // The first member gets id 0 and has nothing to pair with.
    p.addIndividual(main, {1, 2}, 7);
    EXPECT_EQ(main[0].id, 0);
    EXPECT_TRUE(main[0].similarities.empty());
    // Adding a second member appends an entry to both lists: {1,2} and {2,3} share one node out of
    // three.
    p.addIndividual(main, {2, 3}, 9);
    ASSERT_EQ(main[0].similarities.size(), 1u);
    EXPECT_EQ(main[0].similarities[0].otherId, 1);
    EXPECT_EQ(main[1].similarities[0].otherId, 0);
    EXPECT_DOUBLE_EQ(main[0].similarities[0].similarity, 1.0 / 3);
    EXPECT_DOUBLE_EQ(main[1].similarities[0].similarity, 1.0 / 3);
    // Ids come from the population object, not the vector, so the first auxiliary member gets id 2
    // after the two main ones and is not paired with members of the other vector.
    p.addIndividual(aux, {1}, 3);
    EXPECT_EQ(aux[0].id, 2);
    EXPECT_TRUE(aux[0].similarities.empty());
}

TEST_F(StoreTest, TryInsertBelowCapacityTakesEverything) {
    auto p = make();
    std::vector<Individual> pop;
    // Capacity 3 is not reached, so neither the duplicate check nor the worst-objective check
    // applies; the copy is stored with similarity 1.0 to its twin.
    p.tryInsert(pop, {1, 2}, 5, 3);
    p.tryInsert(pop, {1, 2}, 50, 3);  // duplicate, worse objective
    ASSERT_EQ(pop.size(), 2u);
    EXPECT_DOUBLE_EQ(pop[1].similarities[0].similarity, 1.0);
}

TEST_F(StoreTest, FullPopulationRejectsDuplicatesAndNoBetterThanWorst) {
    auto p = make();
    std::vector<Individual> pop;
    p.tryInsert(pop, {1}, 10, 2);
    p.tryInsert(pop, {2}, 20, 2);
    // Refusals must happen before an id is taken, so the counter is expected unchanged.
    const std::int64_t before = A::nextId(p);
    p.tryInsert(pop, {1}, 1, 2);   // duplicate with a better objective
    // Lower objectives are better, and a newcomer must strictly beat the worst of 20; a tie is
    // refused.
    p.tryInsert(pop, {3}, 20, 2);  // equal to the worst objective
    EXPECT_EQ(pop.size(), 2u);
    EXPECT_EQ(A::nextId(p), before);
    EXPECT_EQ(*pop[0].solution, NodeSet{1});
    EXPECT_EQ(*pop[1].solution, NodeSet{2});
}

TEST_F(StoreTest, EvictionByRankFitnessWorkedExamples) {
    // Fitness is 0.7 times the objective rank plus 0.3 times the similarity rank, rank 1 being the
    // lowest objective or least similarity; the member with the highest fitness is removed.
    const double w = 1.0 - 0.7;
    auto fit = [w](int objectiveRank, int similarityRank) {
        return 0.7 * objectiveRank + w * similarityRank;
    };
    {
        // The newcomer {1, 3} is the most similar and ranks worst: it goes at once.
        auto p = make();
        std::vector<Individual> pop;
        p.tryInsert(pop, {1}, 10, 3);
        p.tryInsert(pop, {2}, 30, 3);
        p.tryInsert(pop, {3}, 20, 3);
        // With {1,3} at 25, objective ranks are 1,4,2,3; only {1} and {3} share a node with it, so
        // similarity ranks are 2,1,3,4 with ties broken by position; fitness is 1.3, 3.1, 2.3 and
        // 3.3, so the newcomer goes.
        p.tryInsert(pop, {1, 3}, 25, 3);
        ASSERT_EQ(pop.size(), 3u);
        EXPECT_EQ(pop[0].id, 0);
        EXPECT_EQ(pop[1].id, 1);
        EXPECT_EQ(pop[2].id, 2);
        // Survivors keep the fitness computed over all four members; it is not recomputed after
        // the eviction.
        EXPECT_DOUBLE_EQ(pop[0].fitness, fit(1, 2));  // 1.3
        EXPECT_DOUBLE_EQ(pop[1].fitness, fit(4, 1));  // 3.1
        EXPECT_DOUBLE_EQ(pop[2].fitness, fit(2, 3));  // 2.3
        expectConsistentSimilarities(pop);
        // The rejected newcomer still consumed id 3, unlike the refusals in the previous test.
        EXPECT_EQ(A::nextId(p), 4);
    }
    {
        // {4} with objective 15 evicts {2} instead.
        auto p = make();
        std::vector<Individual> pop;
        p.tryInsert(pop, {1}, 10, 3);
        p.tryInsert(pop, {2}, 30, 3);
        p.tryInsert(pop, {3}, 20, 3);
        // No sets overlap, so similarity ranks follow position (1 to 4), and objective ranks are
        // 1,4,3,2; fitness is 1.0, 3.4, 3.0 and 2.6, so {2}, at 3.4, is evicted.
        p.tryInsert(pop, {4}, 15, 3);
        ASSERT_EQ(pop.size(), 3u);
        EXPECT_EQ(pop[0].id, 0);
        EXPECT_EQ(pop[1].id, 2);
        EXPECT_EQ(pop[2].id, 3);
        EXPECT_DOUBLE_EQ(pop[0].fitness, fit(1, 1));  // 1.0
        EXPECT_DOUBLE_EQ(pop[1].fitness, fit(3, 3));  // 3.0
        EXPECT_DOUBLE_EQ(pop[2].fitness, fit(2, 4));  // 2.6
        expectConsistentSimilarities(pop);
    }
}

TEST_F(StoreTest, FitnessOfTwoMembersAndTies) {
    auto p = make();
    std::vector<Individual> pop;
    p.addIndividual(pop, {1}, 5);
    p.addIndividual(pop, {2}, 7);
    // Objective ranks are 1 and 2; both similarities are 0, so the similarity ranks are 1 and 2 by
    // position: 0.7+0.3 = 1.0 and 1.4+0.6 = 2.0.
    p.assignFitness(pop);
    EXPECT_DOUBLE_EQ(pop[0].fitness, 1.0);
    EXPECT_DOUBLE_EQ(pop[1].fitness, 2.0);

    std::vector<Individual> other;
    p.addIndividual(other, {1}, 7);
    p.addIndividual(other, {2}, 5);
    p.assignFitness(other);
    // Reversing the objectives gives 0.7*2+0.3*1 = 1.7 and 0.7*1+0.3*2 = 1.3.
    EXPECT_DOUBLE_EQ(other[0].fitness, 1.7);
    EXPECT_DOUBLE_EQ(other[1].fitness, 1.3);
    // The member with fitness 1.7 (objective 7) is removed, and the survivor's similarity entry
    // for it goes too.
    p.removeWorstIndividual(other);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].objective, 5);
    EXPECT_TRUE(other[0].similarities.empty());

    std::vector<Individual> single;
    p.addIndividual(single, {1}, 5);
    // A stale fitness shows that a lone member is reset to 0 rather than left alone.
    single[0].fitness = 9.0;
    p.assignFitness(single);
    EXPECT_EQ(single[0].fitness, 0.0);
    std::vector<Individual> empty;
    // Empty input is a no-op for both calls, not an error.
    p.assignFitness(empty);
    p.removeWorstIndividual(empty);
    EXPECT_TRUE(empty.empty());
}

TEST_F(StoreTest, RankValues) {
    // Ranks are 1-based in ascending order, with equal values ranked by position: the two 3.0
    // entries get 3 and 4.
    EXPECT_EQ(Pop::rankValues({3.0, 1.0, 3.0, 2.0}), (std::vector<int>{3, 1, 4, 2}));
    EXPECT_EQ(Pop::rankValues({}), std::vector<int>{});
    EXPECT_EQ(Pop::rankValues({0.5, 0.5, 0.5}), (std::vector<int>{1, 2, 3}));
}

TEST_F(StoreTest, BestAndWorstTakeTheFirstOfTies) {
    auto p = make();
    std::vector<Individual> pop;
    p.addIndividual(pop, {1}, 5);
    p.addIndividual(pop, {2}, 3);
    p.addIndividual(pop, {3}, 3);
    // Of the two members with objective 3, the earlier one, id 1, is the best.
    EXPECT_EQ(p.bestIndividual(pop).id, 1);
    std::vector<Individual> other;
    p.addIndividual(other, {1}, 5);
    p.addIndividual(other, {2}, 7);
    p.addIndividual(other, {3}, 7);
    // Worst is the highest objective, again the first of ties: id 4, since ids 3 to 5 continue the
    // shared counter.
    EXPECT_EQ(p.worstIndividual(other).id, 4);
    // containsSolution compares whole sets; a superset or the empty set is no match.
    EXPECT_TRUE(p.containsSolution({3}, other));
    EXPECT_FALSE(p.containsSolution({3, 4}, other));
    EXPECT_FALSE(p.containsSolution({}, other));
}

TEST_F(StoreTest, RandomInsertionsKeepSimilarityBookkeeping) {
    auto p = make();
    std::vector<Individual> pop;
    std::mt19937 e(3);
    for (int step = 0; step < 200; ++step) {
        NodeSet s;
        // Small random sets over few nodes, with random objectives and capacity 6, make duplicates
        // and overlaps common, so both refusals and evictions occur.
        const int size = uniformInt(e, 5);
        for (int i = 0; i < size; ++i) s.insert(uniformInt(e, 8));
        p.tryInsert(pop, s, uniformInt(e, 40), 6);
        ASSERT_LE(pop.size(), 6u);
        expectConsistentSimilarities(pop);
        // Eviction must erase in place, keeping the vector in id order.
        for (std::size_t i = 1; i < pop.size(); ++i) EXPECT_LT(pop[i - 1].id, pop[i].id);
    }
}

TEST_F(StoreTest, NegativeOrZeroCapacity) {
    auto p = make();
    std::vector<Individual> pop;
    // With capacity 0 the newcomer is added, takes id 0 and is evicted at once, so the counter
    // ends at 1.
    p.tryInsert(pop, {1}, 5, 0);  // added and evicted at once
    EXPECT_TRUE(pop.empty());
    EXPECT_EQ(A::nextId(p), 1);
    // Cast to size_t, the capacity behaves as unlimited: four identical sets are all kept.
    const auto huge = static_cast<std::size_t>(-1);  // a negative population_size
    for (int i = 0; i < 4; ++i) p.tryInsert(pop, {1}, 5, huge);
    EXPECT_EQ(pop.size(), 4u);
}

TEST_F(StoreTest, EmptyPopulationAccessorsAndDrains) {
    auto p = make();
    EXPECT_THROW(
        {
            try {
                // The rethrow lets EXPECT_THROW see the exception type after the message has been
                // checked.
                p.getBestSolution();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Population is empty");
                throw;
            }
        },
        std::runtime_error);
    // Calls that need a member throw on an empty population, while sizes, counts and event drains
    // return empty values.
    EXPECT_THROW(p.makeIterationEvent(1), std::runtime_error);
    EXPECT_THROW(p.worstIndividual(A::auxPop(p)), std::runtime_error);
    EXPECT_TRUE(p.getMainPopulation().empty());
    EXPECT_EQ(p.getMainPopulationSize(), 0);
    EXPECT_EQ(p.getMainGenerationCount(), 0);
    EXPECT_TRUE(p.drainIterationEvents().empty());
    EXPECT_TRUE(p.drainHPCEvents().empty());
}

TEST_F(StoreTest, DeadlineFromMaxRuntime) {
    const auto start = Clock::now();
    const auto none = Clock::time_point::max();
    struct Case {
        double seconds;
        Clock::time_point expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Non-positive, NaN, infinite and overflowing runtimes all mean no deadline, held as the
    // largest time point; 1e10 s is 1e19 ns, beyond the signed 64-bit range. 1e-10 s is 0.1 ns and
    // truncates to zero, so that deadline equals the start.
    const std::vector<Case> cases = {
        {0.0, none},                                    // zero
        {-0.0, none},                                   // negative zero
        {-1.0, none},                                   // negative
        {std::nan(""), none},                           // not a number
        {2.5, start + std::chrono::nanoseconds(2500000000LL)},  // ordinary
        {1.5, start + std::chrono::nanoseconds(1500000000LL)},  // ordinary
        {1e-10, start},                                 // truncates to 0 ns
        {1e10, none},                                   // past 2^63 ns
        {inf, none},                                    // infinite
    };
    for (const Case& c : cases) {
        SolverConfig config;
        config.max_runtime = c.seconds;
        auto p = make(config, start);
        EXPECT_EQ(A::deadline(p), c.expected) << c.seconds;
        // Only the zero-length deadline is already over; the others lie in the future or do not
        // exist.
        EXPECT_EQ(p.isTimeUp(), c.expected == start) << c.seconds;
    }
    // A start so late that the sum would pass the largest time point.
    SolverConfig config;
    config.max_runtime = 2.0;
    // start + 2 s would overflow, so the deadline saturates to the maximum instead of wrapping
    // into the past.
    auto late = make(config, none - std::chrono::seconds(1));
    EXPECT_EQ(A::deadline(late), none);
    EXPECT_FALSE(late.isTimeUp());
}

TEST_F(StoreTest, ConstructorResolvesTheStrategyOnce) {
    SolverConfig config;
    // The strategy string is parsed at construction: "L2NS7" yields adaptive_min_destroy_size 7
    // with randomize_destroy_size off.
    config.search = "L2NS7";
    auto p = make(config);
    EXPECT_FALSE(A::config(p).resolved_l2ns.randomize_destroy_size);
    EXPECT_EQ(A::config(p).resolved_l2ns.adaptive_min_destroy_size, 7);
    // An unknown name fails in the constructor with a runtime_error that quotes the string.
    config.search = "bogus";
    try {
        make(config);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported search strategy: bogus");
    }
}

TEST_F(StoreTest, ElapsedCountsFromTheStartTime) {
    // The start is backdated by 3 s; the upper bound only guards against a grossly wrong clock
    // base.
    auto p = make({}, Clock::now() - std::chrono::seconds(3));
    EXPECT_GE(p.elapsedSeconds(), 3.0);
    EXPECT_LT(p.elapsedSeconds(), 60.0);
}

// ---------------------------------------------------------------------------
// Generation cycle and HPC step, on both graph types
// ---------------------------------------------------------------------------

template <typename Graph>
class GenerationTest : public ::testing::Test {
protected:
    GenerationTest()
        : data(randomInstance(30, 40, 7)), graph(GraphKind<Graph>::make(data, 4, 1)) {
        // Small populations, 2 offspring tasks per population per generation, an HPC step every
        // second generation and a threshold of 1 make every path run within a few generations.
        config.population_size = 4;
        config.thread_count = 2;
        config.interaction_period = 2;
        config.stagnation_threshold = 1;
        config.seed = 42;
        // Short searches keep the runs fast and the populations diverse.
        config.l2ns = quickSearch();
        config.l2ns.allowable_idle_iterations = 2;
        config.l2ns.idle_iteration_cap = 2;
    }

    // The defaults match the graph's budget of 4; the auxiliary budget of 2 gives auxiliary
    // members two-node sets.
    std::unique_ptr<DualPopulationT<Graph>> make(int mainBudget = 4, int auxBudget = 2) {
        return std::make_unique<DualPopulationT<Graph>>(*graph, mainBudget, auxBudget, config,
                                                        Clock::now());
    }

    // Every member's objective matches an independent count of its set.
    void expectTrueObjectives(const std::vector<Individual>& members) {
        for (const Individual& m : members) {
            // An independent count catches objectives that fell out of step with their solutions
            // after crossover or search.
            EXPECT_EQ(m.objective, GraphKind<Graph>::count(data, *m.solution));
        }
    }

    ProblemData data;
    std::unique_ptr<Graph> graph;
    SolverConfig config;
};


using GraphTypes = ::testing::Types<CNP_Graph, DCNP_Graph>;
TYPED_TEST_SUITE(GenerationTest, GraphTypes);

// Everything a run shows except elapsed times.
struct Snapshot {
    // Ids are included, so equal snapshots mean the same insertion history, not only the same
    // sets.
    std::vector<std::tuple<std::int64_t, NodeSet, Objective>> main, aux;
    std::vector<std::tuple<int, Objective, int>> iterations;
    std::vector<std::tuple<int, bool, Objective, bool>> hpc;
    int stagnation = 0;
    Objective bestSeen = 0;

    bool operator==(const Snapshot& o) const {
        return main == o.main && aux == o.aux && iterations == o.iterations && hpc == o.hpc &&
               stagnation == o.stagnation && bestSeen == o.bestSeen;
    }
};

template <class G>
void record(DualPopulationT<G>& p, Snapshot& s) {
    // Drains the event queues, so a second record() sees only events raised since the first.
    s.main.clear();
    s.aux.clear();
    for (const Individual& m : A::mainPop(p)) s.main.emplace_back(m.id, *m.solution, m.objective);
    for (const Individual& m : A::auxPop(p)) s.aux.emplace_back(m.id, *m.solution, m.objective);
    for (const IterationEvent& e : p.drainIterationEvents()) {
        s.iterations.emplace_back(e.iteration, e.best_objective, e.population_size);
    }
    for (const HPCEvent& e : p.drainHPCEvents()) {
        s.hpc.emplace_back(e.iteration, e.report.hpc_triggered, e.report.candidate_obj_value,
                           e.report.improved_main_best);
    }
    s.stagnation = A::stagnation(p);
    s.bestSeen = A::bestSeen(p);
}

// Budgets are checked in argument order: main, auxiliary, then the main
// budget against the graph's; only then the local-search settings. An
// auxiliary budget of 0 or above the main budget is accepted.
TYPED_TEST(GenerationTest, ConstructionChecksTheBudgets) {
    const std::string negativeMain = "main_budget must be non-negative";
    const std::string negativeAuxiliary = "auxiliary_budget must be non-negative";
    // The message reports the given main budget against the graph's current budget of 4.
    auto otherThanGraph = [](int main) {
        return "main_budget must equal the budget of original_graph (" + std::to_string(main) +
               " given, graph budget 4)";
    };
    struct Case {
        int main, auxiliary;
        std::string error;  // empty when the population is constructed
    };
    // {-1,-1} and INT_MIN report the main budget first; {5,-1} reports the auxiliary budget before
    // the mismatch with the graph.
    const std::vector<Case> cases = {
        {-1, 2, negativeMain},
        {-1, -1, negativeMain},
        {std::numeric_limits<int>::min(), 2, negativeMain},
        {4, -1, negativeAuxiliary},
        {5, -1, negativeAuxiliary},
        {5, 2, otherThanGraph(5)},
        {3, 2, otherThanGraph(3)},
        {0, 0, otherThanGraph(0)},
        {4, 2, ""},
        {4, 0, ""},
        {4, 6, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("main " + std::to_string(c.main) + ", auxiliary " +
                     std::to_string(c.auxiliary));
        // Each case runs with a supported and an unsupported strategy: budget errors are
        // invalid_argument and come first, so only budget-valid cases reach the strategy check and
        // its runtime_error.
        for (const bool supported : {true, false}) {
            this->config.search = supported ? "L2NS" : "unsupported";
            try {
                this->make(c.main, c.auxiliary);
                EXPECT_EQ(c.error, "");
                EXPECT_TRUE(supported);
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(e.what(), c.error);
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(c.error, "") << e.what();
                EXPECT_FALSE(supported);
            }
        }
    }

    // The graph's budget as it is now: cutting a node out of the graph lowers it.
    this->config.search = "L2NS";
    this->graph->getReducedGraphByRemovedNodes({0});
    // 3 is accepted and 4 refused, so the check reads the graph's budget at construction, not a
    // value fixed earlier.
    EXPECT_NO_THROW(this->make(3, 2));
    EXPECT_THROW(this->make(4, 2), std::invalid_argument);
}

TYPED_TEST(GenerationTest, SameRunUnderAnyThreadCap) {
    std::vector<Snapshot> runs;
    // The last two runs send the graph operations down their threaded path
    // whatever the size of their work.
    for (auto [cap, threaded] : {std::pair{1, false}, {2, false}, {0, false}, {1, false},
                                 {2, true}, {0, true}}) {
        // Runs 0 and 3 share cap 1, so identical snapshots also show that two runs in one process
        // repeat exactly.
        setMaxThreads(cap);
        if (threaded) testing::forceThreadedPath(*this->graph);
        auto p = this->make();
        Snapshot s;
        const SolutionPair first = p->initialize();
        // initialize returns the best main solution with its objective, the same pair
        // getBestSolution gives afterwards.
        EXPECT_EQ(first, p->getBestSolution());
        for (int g = 0; g < 6; ++g) p->advanceOneGeneration();
        record(*p, s);
        this->expectTrueObjectives(A::mainPop(*p));
        this->expectTrueObjectives(A::auxPop(*p));
        // Main members fill the main budget of 4; auxiliary members hold exactly 2 nodes.
        for (const Individual& m : A::mainPop(*p)) EXPECT_EQ(m.solution->size(), 4u);
        for (const Individual& m : A::auxPop(*p)) EXPECT_EQ(m.solution->size(), 2u);
        runs.push_back(s);
    }
    // Cap 0 is set again after the loop so the last cap used does not carry into later tests.
    setMaxThreads(0);
    const Snapshot& s = runs[0];
    EXPECT_EQ(s.iterations.size(), 6u);
    ASSERT_EQ(s.hpc.size(), 3u);  // generations 2, 4, 6
    EXPECT_EQ(std::get<0>(s.hpc[0]), 2);
    EXPECT_EQ(std::get<0>(s.hpc[2]), 6);
    // Snapshots exclude times, so every thread cap and the threaded path must give the same ids,
    // sets, events and counters.
    for (std::size_t i = 1; i < runs.size(); ++i) EXPECT_TRUE(runs[i] == runs[0]) << i;
}

TYPED_TEST(GenerationTest, InitializeAgainStartsAfreshButKeepsStagnation) {
    auto p = this->make();
    Snapshot a, b;
    p->initialize();
    record(*p, a);
    for (int g = 0; g < 3; ++g) p->advanceOneGeneration();
    const int stagnation = A::stagnation(*p);
    const Objective best = A::bestSeen(*p);
    // The second initialize resets the generation counter and the iteration events.
    p->initialize();
    EXPECT_EQ(p->getMainGenerationCount(), 0);
    EXPECT_TRUE(p->drainIterationEvents().empty());
    // Stagnation and the best objective seen carry over the re-initialization.
    EXPECT_EQ(A::stagnation(*p), stagnation);
    EXPECT_EQ(A::bestSeen(*p), best);
    record(*p, b);
    // Snapshots carry ids, so equality shows the rebuilt populations use the same seeds and ids
    // start over from the same values.
    EXPECT_EQ(a.main, b.main);
    EXPECT_EQ(a.aux, b.aux);
}

TYPED_TEST(GenerationTest, GenerationBeforeInitialize) {
    auto p = this->make();
    try {
        // With empty populations the parent draw fails before any counter moves.
        p->advanceOneGeneration();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot select two parents from a population with size < 2");
    }
    EXPECT_EQ(p->getMainGenerationCount(), 0);
    EXPECT_NO_THROW(p->initialize());

    // With no tasks there is no parent draw, so the generation gets further and throws only after
    // both counters have reached 1.
    this->config.thread_count = 0;
    auto q = this->make();
    EXPECT_THROW(q->advanceOneGeneration(), std::runtime_error);  // "Population is empty"
    EXPECT_EQ(q->getMainGenerationCount(), 1);
    EXPECT_EQ(q->getAuxiliaryGenerationCount(), 1);
}

TYPED_TEST(GenerationTest, DeadlineAlreadyPassed) {
    // The deadline equals the start, so time is already up; initialize then leaves one member in
    // each population.
    this->config.max_runtime = 1e-10;
    this->config.interaction_period = 1;
    auto p = this->make();
    const SolutionPair best = p->initialize();
    ASSERT_EQ(A::mainPop(*p).size(), 1u);
    ASSERT_EQ(A::auxPop(*p).size(), 1u);
    EXPECT_EQ(best.first, *A::mainPop(*p)[0].solution);
    this->expectTrueObjectives(A::mainPop(*p));
    p->advanceOneGeneration();  // no task, no parent draw, no HPC step
    p->advanceOneGeneration();
    EXPECT_EQ(p->getMainGenerationCount(), 2);
    EXPECT_EQ(p->getAuxiliaryGenerationCount(), 2);
    EXPECT_TRUE(p->drainHPCEvents().empty());
    const auto events = p->drainIterationEvents();
    // Each generation still records an iteration event, carrying the one main member's objective.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].iteration, 2);
    EXPECT_EQ(events[1].best_objective, best.second);
    EXPECT_EQ(events[1].population_size, 1);
    EXPECT_EQ(A::stagnation(*p), 1);  // first generation set the best, second did not improve
}

TYPED_TEST(GenerationTest, PopulationSizeOneAndZero) {
    this->config.population_size = 1;
    auto p = this->make();
    p->initialize();
    EXPECT_EQ(A::mainPop(*p).size(), 1u);
    EXPECT_EQ(A::auxPop(*p).size(), 1u);
    // A single main member cannot give two distinct parents, so the generation throws before
    // counting.
    EXPECT_THROW(p->advanceOneGeneration(), std::runtime_error);
    EXPECT_EQ(p->getMainGenerationCount(), 0);
    // A restart with one member keeps only the best auxiliary member.
    const Objective auxBest = A::auxPop(*p)[0].objective;
    // runPR rebuilds the auxiliary population; with capacity 1 nothing is added beside the kept
    // best.
    p->runPR(1);
    ASSERT_EQ(A::auxPop(*p).size(), 1u);
    EXPECT_EQ(A::auxPop(*p)[0].objective, auxBest);
    EXPECT_EQ(A::auxPop(*p)[0].id, 2);  // a fresh id for the kept member

    this->config.population_size = 0;
    auto q = this->make();
    try {
        // Capacity 0 evicts every insert, so initialize has no best member to return.
        q->initialize();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Population is empty");
    }
}

TYPED_TEST(GenerationTest, RestartExactlyWhenStagnationExceedsTheThreshold) {
    this->config.interaction_period = 1;
    this->config.stagnation_threshold = 1;
    this->config.thread_count = 1;
    // A graph with budget 5 and an auxiliary budget of 3; thread_count 1 gives one offspring per
    // population per generation.
    this->graph = GraphKind<TypeParam>::make(this->data, 5, 1);
    auto p = this->make(5, 3);
    p->initialize();
    int restarts = 0, plain = 0;
    for (int g = 1; g <= 8; ++g) {
        // State is captured before the generation: stagnation decides the restart, and nextId
        // separates rebuilt members, which all get fresh ids.
        const int stagnationBefore = A::stagnation(*p);
        const std::int64_t idBefore = A::nextId(*p);
        Objective auxBestBefore = std::numeric_limits<Objective>::max();
        for (const Individual& m : A::auxPop(*p)) auxBestBefore = std::min(auxBestBefore, m.objective);
        p->advanceOneGeneration();
        const auto& aux = A::auxPop(*p);
        const bool rebuilt = std::all_of(aux.begin(), aux.end(),
                                         [&](const Individual& m) { return m.id >= idBefore; });
        // A restart happens exactly when stagnation entering the generation exceeds the threshold
        // of 1; with period 1 the HPC step, where the restart runs, comes every generation.
        EXPECT_EQ(rebuilt, stagnationBefore > 1) << "generation " << g;
        if (rebuilt) {
            ++restarts;
            // The kept best auxiliary member sits first and is no worse than the best before the
            // generation.
            EXPECT_LE(aux[0].objective, auxBestBefore);
            EXPECT_LE(A::stagnation(*p), 1);
        } else {
            ++plain;
        }
    }
    EXPECT_GT(restarts, 0);
    EXPECT_GT(plain, 0);
    // Period 1 gives one HPC event for each of the 8 generations.
    EXPECT_EQ(p->drainHPCEvents().size(), 8u);
}

TYPED_TEST(GenerationTest, NoOffspringStillCountsAndRecords) {
    this->config.interaction_period = 1;
    // With no offspring tasks, the generation must still count, record an iteration and run the
    // HPC step.
    this->config.thread_count = 0;
    auto p = this->make();
    p->initialize();
    Snapshot before;
    record(*p, before);
    p->advanceOneGeneration();
    EXPECT_EQ(p->getMainGenerationCount(), 1);
    EXPECT_EQ(p->getAuxiliaryGenerationCount(), 1);
    EXPECT_EQ(p->drainIterationEvents().size(), 1u);
    const auto hpc = p->drainHPCEvents();
    ASSERT_EQ(hpc.size(), 1u);
    EXPECT_TRUE(hpc[0].report.hpc_triggered);
    EXPECT_EQ(A::stagnation(*p), 0);  // the first generation sets the best seen
}

TYPED_TEST(GenerationTest, FailuresLeaveTheCountersAlone) {
    // A negative thread count makes the generation throw std::length_error after initialize, with
    // the counter left at 0.
    this->config.thread_count = -1;
    auto p = this->make();
    p->initialize();
    EXPECT_THROW(p->advanceOneGeneration(), std::length_error);
    EXPECT_EQ(p->getMainGenerationCount(), 0);

    this->config.thread_count = 2;
    // A backbone rate of 2.0 is refused inside the generation; the snapshots show populations,
    // events and counters unchanged.
    this->config.backbone_rate = 2.0;
    auto q = this->make();
    q->initialize();
    Snapshot before, after;
    record(*q, before);
    EXPECT_THROW(q->advanceOneGeneration(), std::invalid_argument);
    record(*q, after);
    EXPECT_TRUE(before == after);
    EXPECT_EQ(q->getMainGenerationCount(), 0);
}

TYPED_TEST(GenerationTest, InteractionPeriodZeroAndNegative) {
    // Period 0 disables the HPC step, while iteration events are still recorded.
    this->config.interaction_period = 0;
    auto p = this->make();
    p->initialize();
    for (int g = 0; g < 2; ++g) p->advanceOneGeneration();
    EXPECT_TRUE(p->drainHPCEvents().empty());
    EXPECT_EQ(p->drainIterationEvents().size(), 2u);

    // A negative period still gives an HPC step, but only once in two generations, at generation
    // 2.
    this->config.interaction_period = -2;
    auto q = this->make();
    q->initialize();
    for (int g = 0; g < 2; ++g) q->advanceOneGeneration();
    const auto hpc = q->drainHPCEvents();
    ASSERT_EQ(hpc.size(), 1u);
    EXPECT_EQ(hpc[0].iteration, 2);
}

TYPED_TEST(GenerationTest, CompleteBaseSolution) {
    auto p = this->make();
    try {
        // Five base nodes exceed the target of 4.
        p->completeBaseSolution({0, 1, 2, 3, 4}, 4, 1);
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "base solution size exceeds target budget");
    }
    // Full target, partial target and a base that already fills the target.
    for (const auto& [base, target] : std::vector<std::pair<NodeSet, int>>{
             {{0, 1}, 4}, {{0, 1}, 3}, {{0, 1, 2, 3}, 4}, {{}, 0}}) {
        // The pair {{},0} covers an empty base with a zero target; every case must score its set
        // correctly and repeat exactly for the same seed.
        const SolutionPair r = p->completeBaseSolution(base, target, 9);
        EXPECT_EQ(r.second, GraphKind<TypeParam>::count(this->data, r.first));
        EXPECT_EQ(r, p->completeBaseSolution(base, target, 9));
    }
}

// The HPC report flags only a strict improvement of the best main objective:
// a candidate tying the best main member is taken in (below capacity) but
// improves nothing.
TYPED_TEST(GenerationTest, HPCReportFlagsOnlyAStrictImprovement) {
    auto p = this->make();
    p->initialize();
    const NodeSet auxBest = *p->bestIndividual(A::auxPop(*p)).solution;
    const SolutionPair candidate =
        p->completeBaseSolution(auxBest, 4, deterministicSeed(this->config.seed, 0x3001, 3, 0));
    for (Objective worseBy : {0, 1}) {
        SCOPED_TRACE(worseBy);
        A::mainPop(*p).clear();
        // A single placeholder member {-1} sets the best main objective equal to the candidate's,
        // or one worse.
        p->addIndividual(A::mainPop(*p), NodeSet{-1}, candidate.second + worseBy);
        A::stagnation(*p) = 0;  // no restart inside the step
        const HPCReport report = p->runHPC(3);
        EXPECT_TRUE(report.hpc_triggered);
        EXPECT_EQ(report.candidate_obj_value, candidate.second);
        EXPECT_EQ(report.improved_main_best, worseBy > 0);
        // The candidate is inserted in both cases, since the main population is below its capacity
        // of 4.
        EXPECT_EQ(A::mainPop(*p).size(), 2u);
    }
}

// An iteration record counts the main members at that moment, not the
// capacity or the auxiliary population.
TYPED_TEST(GenerationTest, IterationRecordCountsTheMainMembers) {
    auto p = this->make();
    p->initialize();
    ASSERT_EQ(A::mainPop(*p).size(), 4u);
    ASSERT_EQ(A::auxPop(*p).size(), 4u);
    // After one of four members is removed, the record must report 3.
    p->removeWorstIndividual(A::mainPop(*p));
    const IterationEvent event = p->makeIterationEvent(7);
    EXPECT_EQ(event.iteration, 7);
    EXPECT_EQ(event.population_size, 3);
    EXPECT_EQ(event.best_objective, p->bestIndividual(A::mainPop(*p)).objective);
}

TYPED_TEST(GenerationTest, FirstOfEqualChildrenIsOffered) {
    auto p = this->make();
    using Task = typename DualPopulationT<TypeParam>::OffspringTask;
    // Tasks 0, 2 and 3 belong to population 0 (main) and task 1 to population 1; results pair with
    // tasks by index.
    std::vector<Task> tasks(4);
    tasks[1].population = 1;
    const std::vector<SolutionPair> results = {
        {{1}, 5}, {{2}, 1}, {{3}, 3}, {{4}, 3}};
    // Main results have objectives 5, 3 and 3; only the first 3, {3}, is inserted, not {4}.
    p->insertBestOffspring(A::mainPop(*p), 0, tasks, results);
    ASSERT_EQ(A::mainPop(*p).size(), 1u);
    EXPECT_EQ(*A::mainPop(*p)[0].solution, NodeSet{3});
    // Only task 1 belongs to population 1, so its result {2} is inserted.
    p->insertBestOffspring(A::auxPop(*p), 1, tasks, results);
    EXPECT_EQ(*A::auxPop(*p)[0].solution, NodeSet{2});
    std::vector<Task> none;
    std::vector<Individual> empty;
    // With no tasks, nothing is inserted.
    p->insertBestOffspring(empty, 0, none, {});
    EXPECT_TRUE(empty.empty());
}

TYPED_TEST(GenerationTest, ParentsAreTwoDistinctMembersShared) {
    auto p = this->make();
    p->initialize();
    const auto& main = A::mainPop(*p);
    // A separate engine, so these draws leave the population's own engines untouched.
    RandomGenerator rng;
    for (int i = 0; i < 20; ++i) {
        const auto parents = p->selectParents(main, rng);
        // Parents point at members' solutions: the inequality means two distinct members, and
        // pointer identity shows they are shared, not copied.
        EXPECT_NE(parents.first, parents.second);
        EXPECT_TRUE(std::any_of(main.begin(), main.end(),
                                [&](const Individual& m) { return m.solution == parents.first; }));
    }
    // The largest task seed wraps when 10000 is added for the second search.
    const auto parents = p->selectParents(main, rng);
    const SolutionPair child = p->makeOffspring(parents, std::nullopt, 2147483647);
    // Even with the wrapped seed, the child must be searched and scored correctly.
    EXPECT_EQ(child.second, GraphKind<TypeParam>::count(this->data, child.first));
}

// Every seed stream and parent draw, rebuilt from the graph operations, the
// local search and plain engines.
TYPED_TEST(GenerationTest, SeedStreamsAndParentDraws) {
    const testing::ThreadCap oneThread(1);
    this->config.seed = -7;  // mixed as its 32-bit pattern
    // A high threshold keeps a restart out of runHPC(8), so the auxiliary population runPR(9)
    // starts from is the one initialize built.
    this->config.stagnation_threshold = 100;
    this->config.thread_count = 6;  // enough draws for some second parents to be redrawn
    auto p = this->make(4, 2);
    const int base = this->config.seed;
    const L2NSConfig& l2ns = A::config(*p).resolved_l2ns;
    const TypeParam& g = *this->graph;
    const Deadline none = Deadline::max();
    auto pair = [](const LocalSearchResult& r) { return SolutionPair{r.solution, r.obj_value}; };

    // A random member: full-budget copy at the main budget, partial copy otherwise.
    auto randomSolution = [&](int size, int seed) {
        auto start = size == 4
                         ? g.getRandomFullBudgetGraph(deterministicSeed(seed, 0x4001, 0, 0))
                         : g.getRandomPartialGraph(size, deterministicSeed(seed, 0x4002, 0, 0));
        return pair(runL2NS(*start, deterministicSeed(seed, 0x4003, 0, 0), l2ns, none));
    };
    // buildRandomSolution(size, seed) must equal this reconstruction at both budgets.
    EXPECT_EQ(p->buildRandomSolution(4, 123), randomSolution(4, 123));
    EXPECT_EQ(p->buildRandomSolution(2, 123), randomSolution(2, 123));

    // Pass 0 of initialize: main tasks, then auxiliary tasks, duplicates dropped.
    p->initialize();
    auto distinct = [](const std::vector<SolutionPair>& all) {
        std::vector<SolutionPair> out;
        for (const SolutionPair& s : all) {
            if (std::none_of(out.begin(), out.end(),
                             [&](const SolutionPair& o) { return o.first == s.first; })) {
                out.push_back(s);
            }
        }
        return out;
    };
    std::vector<SolutionPair> mainPass, auxPass;
    // Seed j of each population's pass 0 uses the 0x1001 stream for main and 0x1002 for auxiliary.
    for (int j = 0; j < 4; ++j) {
        mainPass.push_back(randomSolution(4, deterministicSeed(base, 0x1001, 0, j)));
        auxPass.push_back(randomSolution(2, deterministicSeed(base, 0x1002, 0, j)));
    }
    // Initialize drops repeated sets, keeping the first occurrence.
    mainPass = distinct(mainPass);
    auxPass = distinct(auxPass);
    // GE, because members after pass 0 may come from later passes; only the leading entries are
    // pinned.
    ASSERT_GE(A::mainPop(*p).size(), mainPass.size());
    ASSERT_GE(A::auxPop(*p).size(), auxPass.size());
    for (std::size_t i = 0; i < mainPass.size(); ++i) {
        const Individual& m = A::mainPop(*p)[i];
        EXPECT_EQ(SolutionPair(*m.solution, m.objective), mainPass[i]);
        // Ids run from 0 through the main members, and the auxiliary members continue from there.
        EXPECT_EQ(m.id, static_cast<std::int64_t>(i));
    }
    for (std::size_t i = 0; i < auxPass.size(); ++i) {
        const Individual& m = A::auxPop(*p)[i];
        EXPECT_EQ(SolutionPair(*m.solution, m.objective), auxPass[i]);
        EXPECT_EQ(m.id, static_cast<std::int64_t>(mainPass.size() + i));
    }

    // Parent engines and offspring tasks.
    std::mt19937 mainEngine(static_cast<std::uint32_t>(deterministicSeed(base, 0xF001, 0, 0)));
    std::mt19937 auxEngine(static_cast<std::uint32_t>(deterministicSeed(base, 0xF002, 0, 0)));
    // After initialize, the parent engines still equal freshly seeded ones, so initialize draws
    // nothing from them.
    EXPECT_TRUE(A::mainEngine(*p) == mainEngine);
    EXPECT_TRUE(A::auxEngine(*p) == auxEngine);
    using Task = typename DualPopulationT<TypeParam>::OffspringTask;
    std::vector<Task> tasks;
    RandomGenerator mainRng, auxRng;
    mainRng.engine = mainEngine;
    auxRng.engine = auxEngine;
    // Iteration 5 for main and 6 for auxiliary; each call appends thread_count tasks, here 6.
    p->buildOffspringTasks(0, 5, mainRng, tasks);
    p->buildOffspringTasks(1, 6, auxRng, tasks);
    ASSERT_EQ(tasks.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        const bool isMain = i < 6;
        const auto& members = isMain ? A::mainPop(*p) : A::auxPop(*p);
        std::mt19937& e = isMain ? mainEngine : auxEngine;
        const int n = static_cast<int>(members.size());
        // Each parent draw takes two uniform indices, the second redrawn until it differs from the
        // first.
        const int first = uniformInt(e, n);
        int second = uniformInt(e, n);
        while (second == first) second = uniformInt(e, n);
        const Task& t = tasks[static_cast<std::size_t>(i)];
        EXPECT_EQ(t.population, isMain ? 0 : 1);
        // Task seeds mix the base seed, the population's stream, the iteration and the index
        // within that population.
        EXPECT_EQ(t.seed, isMain ? deterministicSeed(base, 0x2001, 5, i)
                                 : deterministicSeed(base, 0x2002, 6, i - 6));
        EXPECT_EQ(t.parents.first, members[static_cast<std::size_t>(first)].solution);
        EXPECT_EQ(t.parents.second, members[static_cast<std::size_t>(second)].solution);
        EXPECT_EQ(t.target, isMain ? std::nullopt : std::optional<int>(2));

        // The child: crossover with the task seed, then a search with seed + 10000.
        auto child = rscCrossover<TypeParam>(g, *t.parents.first, *t.parents.second,
                                             this->config.backbone_rate, t.target, t.seed,
                                             A::config(*p), none);
        EXPECT_EQ(p->makeOffspring(t.parents, t.target, t.seed),
                  pair(runL2NS(*child, t.seed + 10000, l2ns, none)));
    }
    // The copies advanced exactly as the replay did, so each task made just these draws.
    EXPECT_TRUE(mainRng.engine == mainEngine);
    EXPECT_TRUE(auxRng.engine == auxEngine);

    // Completion of an auxiliary solution.
    auto complete = [&](const NodeSet& b, int target, int s) {
        auto reduced = g.clone();
        reduced->getReducedGraphByRemovedNodes(b);
        // With base {0,1}: target 4 leaves 2 nodes to add, from a full-budget start on the reduced
        // graph; target 3 leaves 1, from a partial start; target 2 leaves 0, and the reduced graph
        // is searched as is.
        const int missing = target - static_cast<int>(b.size());
        std::unique_ptr<TypeParam> start =
            missing == 0 ? std::move(reduced)
            : target == 4
                ? reduced->getRandomFullBudgetGraph(deterministicSeed(s, 0x6001, 0, 0))
                : reduced->getRandomPartialGraph(missing, deterministicSeed(s, 0x6002, 0, 0));
        const LocalSearchResult first =
            runL2NS(*start, deterministicSeed(s, 0x6003, 0, 0), l2ns, none);
        // The first search's nodes join the base, and a second search runs on the original graph
        // with the merged set removed.
        NodeSet merged = b;
        merged.insert(first.solution.begin(), first.solution.end());
        auto full = g.clone();
        full->updateGraphByRemovedNodes(merged);
        return pair(runL2NS(*full, deterministicSeed(s, 0x6004, 0, 0), l2ns, none));
    };
    for (int target : {4, 3, 2}) {
        EXPECT_EQ(p->completeBaseSolution({0, 1}, target, 77), complete({0, 1}, target, 77))
            << target;
    }

    // The HPC step completes the best auxiliary member with its own stream.
    const NodeSet auxBest = *p->bestIndividual(A::auxPop(*p)).solution;
    // The HPC step at iteration 8 completes the best auxiliary member to the main budget with the
    // 0x3001 stream.
    const SolutionPair candidate = complete(auxBest, 4, deterministicSeed(base, 0x3001, 8, 0));
    const HPCReport report = p->runHPC(8);
    EXPECT_EQ(report.candidate_obj_value, candidate.second);

    // A restart keeps the best auxiliary member and rebuilds the others.
    const Individual& kept = p->bestIndividual(A::auxPop(*p));
    // The kept member comes first, then population_size - 1 = 3 rebuilt two-node members seeded
    // from the 0x4001 stream at iteration 9, with repeats dropped.
    std::vector<SolutionPair> rebuilt = {{*kept.solution, kept.objective}};
    for (int i = 0; i < 3; ++i) {
        rebuilt.push_back(randomSolution(2, deterministicSeed(base, 0x4001, 9, i)));
    }
    rebuilt = distinct(rebuilt);
    const std::int64_t nextId = A::nextId(*p);
    p->runPR(9);
    ASSERT_EQ(A::auxPop(*p).size(), rebuilt.size());
    for (std::size_t i = 0; i < rebuilt.size(); ++i) {
        const Individual& m = A::auxPop(*p)[i];
        EXPECT_EQ(SolutionPair(*m.solution, m.objective), rebuilt[i]);
        // Even the kept member gets a fresh id, numbered from nextId onward.
        EXPECT_EQ(m.id, nextId + static_cast<std::int64_t>(i));
    }
}

}  // namespace
}  // namespace zentrik
