#pragma once

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/local_search.h"
#include "core/random.h"
#include "core/records.h"
#include "core/search_use.h"
#include "core/types.h"

namespace zentrik {

// Jaccard similarity of one member to another member of the same population.
struct SimilarityEntry {
    double similarity = 0.0;
    std::int64_t otherId = 0;
};

// One member of a population. The removal set is made once and never changed;
// copies of the member (and the parent pairs of offspring tasks) share it.
struct Individual {
    std::shared_ptr<NodeSet> solution;
    Objective objective = INT_MAX;
    // Rank fitness; only meaningful right after assignFitness (high is bad).
    double fitness = 0.0;
    std::int64_t id = 0;
    // One entry per other member of the population.
    std::vector<SimilarityEntry> similarities;
};

// Co-evolutionary search over a main population (solutions of mainBudget
// nodes) and an auxiliary population (auxiliaryBudget nodes) on one original
// graph, which must outlive the object and stay unchanged while it is used.
//
// Only the task bodies (random solutions, offspring) run in parallel; seeds,
// parent draws, insertions, counters and events are handled on the calling
// thread, so results do not depend on the thread count unless the deadline
// cuts work short. One object is used by one thread at a time.
template <class G>
class DualPopulationT {
public:
    using Clock = std::chrono::steady_clock;
    using Population = std::vector<Individual>;
    using ParentPair = std::pair<std::shared_ptr<NodeSet>, std::shared_ptr<NodeSet>>;

    struct InitTask {
        int size = 0;
        int seed = 0;
        bool isMain = true;
    };

    struct OffspringTask {
        int population = 0;  // 0 main, 1 auxiliary
        ParentPair parents;
        std::optional<int> target;
        int seed = 0;
    };

    // Reads no clock: `start` is the origin of elapsed times and of the
    // deadline (config.max_runtime seconds later; none when max_runtime is
    // not positive, NaN or beyond a 64-bit nanosecond count). Resolves the
    // local-search settings once. Throws std::invalid_argument, checking in
    // this order, for a negative main or auxiliary budget and for a main budget
    // other than the graph's budget (an auxiliary budget above the main one is
    // accepted); then what resolveL2NSConfig throws.
    DualPopulationT(const G& originalGraph, int mainBudget, int auxiliaryBudget,
                    SolverConfig config, Clock::time_point start);
    DualPopulationT(const DualPopulationT&) = delete;
    DualPopulationT& operator=(const DualPopulationT&) = delete;

    // --- Store ---------------------------------------------------------------

    // Appends a member unconditionally, with the next id and its similarities.
    void addIndividual(Population& population, const NodeSet& solution, Objective objective);
    // Capacity-bounded insertion: a full population rejects a duplicate set and
    // an objective not below its worst; an insertion above capacity evicts
    // one member by rank fitness.
    void tryInsert(Population& population, const NodeSet& solution, Objective objective,
                   std::size_t capacity);
    static double jaccardSimilarity(const NodeSet& a, const NodeSet& b);
    // 0.7 x objective rank + 0.3 x mean-similarity rank, per member.
    void assignFitness(Population& population) const;
    // Ranks 1..n, ties ranked by index.
    static std::vector<int> rankValues(const std::vector<double>& values);
    // Evicts the first member with the largest fitness; empty: nothing.
    void removeWorstIndividual(Population& population) const;
    const Individual& bestIndividual(const Population& population) const;
    const Individual& worstIndividual(const Population& population) const;
    bool containsSolution(const NodeSet& solution, const Population& population) const;

    // --- Accessors and records -----------------------------------------------

    const G& getOriginalGraph() const { return *originalGraph; }
    SolutionPair getBestSolution() const;
    std::vector<SolutionPair> getMainPopulation() const;
    int getMainPopulationSize() const { return static_cast<int>(mainPopulation.size()); }
    int getMainGenerationCount() const { return mainGenerationCount; }
    int getAuxiliaryGenerationCount() const { return auxiliaryGenerationCount; }
    std::vector<IterationEvent> drainIterationEvents();
    std::vector<HPCEvent> drainHPCEvents();
    double elapsedSeconds() const;
    bool isTimeUp() const;
    IterationEvent makeIterationEvent(int iteration) const;

    // --- Generation cycle ----------------------------------------------------

    // Empties and refills both populations; returns the best main member.
    SolutionPair initialize();
    // Breeds thread_count children per population, offers the best of each,
    // runs the HPC step every interaction_period generations and records an
    // IterationEvent.
    void advanceOneGeneration();

    SolutionPair buildRandomSolution(int size, int seed) const;
    SolutionPair makeOffspring(const ParentPair& parents, std::optional<int> target,
                               int seed) const;
    ParentPair selectParents(const Population& members, const RandomGenerator& rng) const;
    void buildOffspringTasks(int population, int generation, const RandomGenerator& rng,
                             std::vector<OffspringTask>& tasks) const;
    void insertBestOffspring(Population& members, int population,
                             const std::vector<OffspringTask>& tasks,
                             const std::vector<SolutionPair>& results);

    // --- HPC step ------------------------------------------------------------

    HPCReport runHPC(int generation);
    SolutionPair completeBaseSolution(const NodeSet& base, int target, int seed) const;
    void runPR(int generation);

    // Calls running on this object with the interpreter lock let go (kept by
    // the Python binding).
    SearchUse searchUse;

private:
    friend struct DualPopulationTestAccess;
    friend struct AllocationFailureTestAccess;

    // An insertion made in two steps, so that two of them either both happen
    // or neither: stageInsert adds the member (when the offer is taken) and
    // picks the member to evict, and on failure leaves the population as it
    // was; unstageInsert takes the addition back, commitInsert evicts. Neither
    // of the two can fail. Between the steps only other populations change.
    struct StagedInsert {
        Population* population = nullptr;
        bool added = false;
        std::optional<std::size_t> evict;
    };
    StagedInsert stageInsert(Population& population, const NodeSet& solution,
                             Objective objective, std::size_t capacity);
    void unstageInsert(const StagedInsert& staged) noexcept;
    void commitInsert(const StagedInsert& staged) noexcept;
    StagedInsert stageBestOffspring(Population& members, int population,
                                    const std::vector<OffspringTask>& tasks,
                                    const std::vector<SolutionPair>& results);
    // Takes back the last addIndividual on `population`, its id included.
    void undoLastAddition(Population& population) noexcept;
    // The member removeWorstIndividual evicts (fitness assigned), and the
    // eviction itself.
    std::size_t worstByFitness(Population& population) const;
    static void eraseMember(Population& population, std::size_t index) noexcept;
    // The fill passes of initialize, into the given (empty) populations.
    void fillInitialPopulations(Population& main, Population& auxiliary);

    const G* originalGraph;
    int mainBudget;
    int auxiliaryBudget;
    SolverConfig config;
    Population mainPopulation;
    Population auxiliaryPopulation;
    std::vector<IterationEvent> iterationEvents;
    std::vector<HPCEvent> hpcEvents;
    int stagnationCount = 0;
    // 64-bit like every objective, so that the first best counts as an
    // improvement whatever its size.
    Objective bestMainObjective = std::numeric_limits<Objective>::max();
    RandomGenerator mainRng;
    RandomGenerator auxiliaryRng;
    std::int64_t nextIndividualId = 0;
    int mainGenerationCount = 0;
    int auxiliaryGenerationCount = 0;
    Clock::time_point startTime;
    Clock::time_point deadline;
};

class CNP_Graph;
class DCNP_Graph;
extern template class DualPopulationT<CNP_Graph>;
extern template class DualPopulationT<DCNP_Graph>;

}  // namespace zentrik
