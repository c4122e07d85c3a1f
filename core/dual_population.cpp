/*
 * Keeps two populations of node sets, each scored by an objective where lower is better: a main
 * one at the graph's own budget and an auxiliary one at a second budget. Every member stores its
 * Jaccard similarity to every other member, and eviction ranks members by objective and by mean
 * similarity. initialize fills both populations in parallel from random starts refined by runL2NS,
 * and must succeed before advanceOneGeneration, which needs two members to pick parents. Each
 * generation breeds offspring by crossover and local search and offers the best one to each
 * population. At times it completes the best auxiliary set up to the main budget and offers that
 * to the main population (runHPC); after long stagnation it rebuilds the auxiliary population
 * around its best member (runPR).
 */
#include "core/dual_population.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

#include "core/cnp_graph.h"
#include "core/crossover.h"
#include "core/dcnp_graph.h"
#include "core/parallel.h"

namespace zentrik {

namespace {

// Seed streams of the population.
constexpr std::uint64_t kMainRngStream = 0xF001;
constexpr std::uint64_t kAuxiliaryRngStream = 0xF002;
constexpr std::uint64_t kInitMainStream = 0x1001;
constexpr std::uint64_t kInitAuxiliaryStream = 0x1002;
constexpr std::uint64_t kOffspringStream = 0x2001;  // + population number
constexpr std::uint64_t kHpcStream = 0x3001;
constexpr std::uint64_t kRebuildStream = 0x4001;
constexpr std::uint64_t kRandomFullStream = 0x4001;
constexpr std::uint64_t kRandomPartialStream = 0x4002;
constexpr std::uint64_t kRandomSearchStream = 0x4003;
constexpr std::uint64_t kCompleteFullStream = 0x6001;
constexpr std::uint64_t kCompletePartialStream = 0x6002;
constexpr std::uint64_t kCompleteFirstSearchStream = 0x6003;
constexpr std::uint64_t kCompleteSecondSearchStream = 0x6004;

// Fitness is 0.7 times the objective rank plus 0.3 times the mean-similarity rank. A higher
// fitness marks a member worse: its objective is poorer or it sits closer to the others.
constexpr double kObjectiveWeight = 0.7;

// Deadline `maxRuntime` seconds after `start`; the largest time point (none)
// when maxRuntime is not positive or NaN, or when the offset or the sum does
// not fit a signed 64-bit nanosecond count.
std::chrono::steady_clock::time_point deadlineAfter(std::chrono::steady_clock::time_point start,
                                                    double maxRuntime) {
    using TimePoint = std::chrono::steady_clock::time_point;
    using Ns = std::chrono::nanoseconds;
    // Written as a negated comparison so that NaN, for which every comparison is false, also means
    // no deadline.
    if (!(maxRuntime > 0.0)) return TimePoint::max();
    const double ns = maxRuntime * 1e9;
    // Converting a double at or beyond 2^63 to int64 is undefined behaviour, so such values never
    // reach the cast.
    if (!(ns < 9223372036854775808.0)) return TimePoint::max();  // 2^63 and +inf
    const std::int64_t offset = static_cast<std::int64_t>(ns);
    const std::int64_t origin = std::chrono::duration_cast<Ns>(start.time_since_epoch()).count();
    const std::int64_t latest =
        std::chrono::duration_cast<Ns>(TimePoint::max().time_since_epoch()).count();
    // Testing origin + offset > latest directly could overflow; the subtraction cannot. For
    // example, maxRuntime 1.5 gives an offset of 1500000000 ns, and the deadline is start plus 1.5
    // s unless that passes the clock's maximum.
    if (origin > latest - offset) return TimePoint::max();
    return start + std::chrono::duration_cast<TimePoint::duration>(Ns(offset));
}

// Room for one more element, growing by doubling, so that a push_back after
// it cannot fail.
template <typename Vector>
void makeRoomForOne(Vector& list) {
    // Sizes 0 and 4 (when full) reserve 4 and 8. Doubling keeps the total copying linear even
    // though this runs before every insert.
    if (list.size() == list.capacity()) list.reserve(std::max<std::size_t>(4, 2 * list.size()));
}

// Equal sizes plus every element of member found in offered means the two sets are identical. The
// size check answers most mismatches without any lookups.
bool sameSet(const NodeSet& member, const NodeSet& offered) {
    if (member.size() != offered.size()) return false;
    for (int v : member) {
        if (offered.count(v) == 0) return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction, clock, records
// ---------------------------------------------------------------------------

template <class G>
DualPopulationT<G>::DualPopulationT(const G& original, int mainBudgetIn, int auxiliaryBudgetIn,
                                    SolverConfig configIn, Clock::time_point start)
    : originalGraph(&original),
      mainBudget(mainBudgetIn),
      auxiliaryBudget(auxiliaryBudgetIn),
      config(std::move(configIn)),
      startTime(start) {
    // Main members are built with the graph's own budget (full-budget random
    // copies, the HPC completion), so any other main budget would mix sizes.
    if (mainBudget < 0) throw std::invalid_argument("main_budget must be non-negative");
    if (auxiliaryBudget < 0) throw std::invalid_argument("auxiliary_budget must be non-negative");
    if (mainBudget != original.getBudget()) {
        throw std::invalid_argument("main_budget must equal the budget of original_graph (" +
                                    std::to_string(mainBudget) + " given, graph budget " +
                                    std::to_string(original.getBudget()) + ")");
    }
    // Resolved once here; every runL2NS call in this class passes this resolved form.
    config.resolved_l2ns = resolveL2NSConfig(config);
    // Fixed when the object is built, measured from the caller's start time rather than from
    // construction. isTimeUp compares the clock against it.
    deadline = deadlineAfter(startTime, config.max_runtime);
}

template <class G>
double DualPopulationT<G>::elapsedSeconds() const {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - startTime).count();
    return static_cast<double>(ns) / 1e9;
}

template <class G>
bool DualPopulationT<G>::isTimeUp() const {
    // The maximum time point stands for no deadline, so the clock is not even read.
    if (deadline == Clock::time_point::max()) return false;
    return Clock::now() >= deadline;
}

template <class G>
IterationEvent DualPopulationT<G>::makeIterationEvent(int iteration) const {
    IterationEvent event;
    event.iteration = iteration;
    event.elapsed = elapsedSeconds();
    // bestIndividual throws on an empty main population, so events can only be made once
    // initialize has succeeded.
    event.best_objective = bestIndividual(mainPopulation).objective;
    event.population_size = static_cast<int>(mainPopulation.size());
    return event;
}

template <class G>
std::vector<IterationEvent> DualPopulationT<G>::drainIterationEvents() {
    // A moved-from vector is valid but its contents are unspecified; clearing it guarantees the
    // next drain starts empty.
    std::vector<IterationEvent> out = std::move(iterationEvents);
    iterationEvents.clear();
    return out;
}

template <class G>
std::vector<HPCEvent> DualPopulationT<G>::drainHPCEvents() {
    std::vector<HPCEvent> out = std::move(hpcEvents);
    hpcEvents.clear();
    return out;
}

template <class G>
SolutionPair DualPopulationT<G>::getBestSolution() const {
    const Individual& best = bestIndividual(mainPopulation);
    return {*best.solution, best.objective};
}

template <class G>
std::vector<SolutionPair> DualPopulationT<G>::getMainPopulation() const {
    std::vector<SolutionPair> out;
    out.reserve(mainPopulation.size());
    for (const Individual& member : mainPopulation) {
        out.emplace_back(*member.solution, member.objective);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Store
// ---------------------------------------------------------------------------

template <class G>
double DualPopulationT<G>::jaccardSimilarity(const NodeSet& a, const NodeSet& b) {
    // Relies on count returning 0 or 1, as for a set. Example: {1,2,3} and {2,3,4} share 2 of 4
    // distinct ids, giving 0.5. Two empty sets give 0 instead of dividing by zero.
    std::size_t common = 0;
    for (int v : a) common += b.count(v);
    const std::size_t all = a.size() + b.size() - common;
    if (all == 0) return 0.0;
    return static_cast<double>(common) / static_cast<double>(all);
}

template <class G>
void DualPopulationT<G>::addIndividual(Population& population, const NodeSet& solution,
                                       Objective objective) {
    Individual member;
    member.solution = std::make_shared<NodeSet>(solution);
    member.objective = objective;
    // The new member takes the next id, but the counter advances only after the reservations
    // below, so a failed allocation leaves the counter untouched.
    member.id = nextIndividualId;
    member.similarities.reserve(population.size());
    // Make room first so that nothing below can fail halfway; room grows by
    // doubling so that a growing population does not copy every list per insert.
    makeRoomForOne(population);
    for (Individual& other : population) makeRoomForOne(other.similarities);
    ++nextIndividualId;
    // Both directions are appended in step, so each member's list holds one entry per other
    // member. The last entry of every existing list then names the newest member, which is what
    // undoLastAddition relies on.
    for (Individual& other : population) {
        const double s = jaccardSimilarity(*member.solution, *other.solution);
        member.similarities.push_back({s, other.id});
        other.similarities.push_back({s, member.id});
    }
    population.push_back(std::move(member));
}

template <class G>
void DualPopulationT<G>::undoLastAddition(Population& population) noexcept {
    // Valid only right after addIndividual on the same population. It drops the newest member and
    // the last similarity entry of each other member, which names it, and gives its id back.
    population.pop_back();
    for (Individual& other : population) other.similarities.pop_back();
    --nextIndividualId;
}

template <class G>
typename DualPopulationT<G>::StagedInsert DualPopulationT<G>::stageInsert(
    Population& population, const NodeSet& solution, Objective objective,
    std::size_t capacity) {
    StagedInsert staged;
    staged.population = &population;
    const std::size_t n = population.size();
    // A full population turns away a set it already holds and any offer not strictly better than
    // its worst objective. A population below capacity takes every offer, duplicates included.
    // Capacity 0 with no members still adds, and the new member is then the one marked for
    // eviction.
    if (n >= capacity && n > 0) {
        if (containsSolution(solution, population)) return staged;
        if (objective >= worstIndividual(population).objective) return staged;
    }
    addIndividual(population, solution, objective);
    staged.added = true;
    // One over capacity: the eviction is only chosen here, possibly the new member itself, and
    // applied by commitInsert. If choosing fails (allocation in assignFitness), the addition is
    // undone so the population is as before.
    if (population.size() > capacity) {
        try {
            staged.evict = worstByFitness(population);
        } catch (...) {
            undoLastAddition(population);
            throw;
        }
    }
    return staged;
}

template <class G>
void DualPopulationT<G>::unstageInsert(const StagedInsert& staged) noexcept {
    if (staged.added) undoLastAddition(*staged.population);
}

template <class G>
void DualPopulationT<G>::commitInsert(const StagedInsert& staged) noexcept {
    // Splitting stage and commit lets the caller make two inserts all-or-nothing: a staged add can
    // still be undone, and only commit erases anything.
    if (staged.evict) eraseMember(*staged.population, *staged.evict);
}

template <class G>
void DualPopulationT<G>::tryInsert(Population& population, const NodeSet& solution,
                                   Objective objective, std::size_t capacity) {
    commitInsert(stageInsert(population, solution, objective, capacity));
}

template <class G>
std::vector<int> DualPopulationT<G>::rankValues(const std::vector<double>& values) {
    // Ranks run from 1 to n, ascending, with ties broken by position. Example: {0.5, 0.2, 0.5}
    // sorts to positions 1, 0, 2 and yields ranks {2, 1, 3}.
    std::vector<int> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&values](int a, int b) {
        const double va = values[static_cast<std::size_t>(a)];
        const double vb = values[static_cast<std::size_t>(b)];
        return va < vb || (va == vb && a < b);
    });
    std::vector<int> rank(values.size());
    for (std::size_t p = 0; p < order.size(); ++p) {
        rank[static_cast<std::size_t>(order[p])] = static_cast<int>(p) + 1;
    }
    return rank;
}

template <class G>
void DualPopulationT<G>::assignFitness(Population& population) const {
    const std::size_t n = population.size();
    if (n == 0) return;
    // With one member there is nothing to rank against, and its fitness of 0 matters only when it
    // is the sole candidate.
    if (n == 1) {
        population.front().fitness = 0.0;
        return;
    }
    std::vector<double> objectives(n);
    std::vector<double> meanSimilarity(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Individual& member = population[i];
        objectives[i] = static_cast<double>(member.objective);
        double sum = 0.0;
        for (const SimilarityEntry& entry : member.similarities) sum += entry.similarity;
        meanSimilarity[i] = member.similarities.empty()
                                ? 0.0
                                : sum / static_cast<double>(member.similarities.size());
    }
    // Ranks rather than raw values make the two terms comparable whatever their scales. Example:
    // objective rank 3 and similarity rank 2 of three give 2.1 + 0.6 = 2.7.
    const std::vector<int> objectiveRank = rankValues(objectives);
    const std::vector<int> similarityRank = rankValues(meanSimilarity);
    const double similarityWeight = 1.0 - kObjectiveWeight;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = kObjectiveWeight * static_cast<double>(objectiveRank[i]);
        const double b = similarityWeight * static_cast<double>(similarityRank[i]);
        population[i].fitness = a + b;
    }
}

template <class G>
std::size_t DualPopulationT<G>::worstByFitness(Population& population) const {
    assignFitness(population);
    std::size_t worst = 0;
    // Strict comparison: on equal fitness the earliest member is the one chosen.
    for (std::size_t i = 1; i < population.size(); ++i) {
        if (population[i].fitness > population[worst].fitness) worst = i;
    }
    return worst;
}

template <class G>
void DualPopulationT<G>::eraseMember(Population& population, std::size_t index) noexcept {
    // Every list drops the entry naming the erased id, keeping lists at one entry per other
    // member. Ids are never reused, so the match is unambiguous.
    const std::int64_t id = population[index].id;
    for (Individual& member : population) {
        auto& list = member.similarities;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [id](const SimilarityEntry& e) { return e.otherId == id; }),
                   list.end());
    }
    population.erase(population.begin() + static_cast<std::ptrdiff_t>(index));
}

template <class G>
void DualPopulationT<G>::removeWorstIndividual(Population& population) const {
    if (population.empty()) return;
    eraseMember(population, worstByFitness(population));
}

template <class G>
const Individual& DualPopulationT<G>::bestIndividual(const Population& population) const {
    if (population.empty()) throw std::runtime_error("Population is empty");
    std::size_t best = 0;
    // The lowest objective wins; ties go to the earliest member.
    for (std::size_t i = 1; i < population.size(); ++i) {
        if (population[i].objective < population[best].objective) best = i;
    }
    return population[best];
}

template <class G>
const Individual& DualPopulationT<G>::worstIndividual(const Population& population) const {
    if (population.empty()) throw std::runtime_error("Population is empty");
    std::size_t worst = 0;
    for (std::size_t i = 1; i < population.size(); ++i) {
        if (population[i].objective > population[worst].objective) worst = i;
    }
    return population[worst];
}

template <class G>
bool DualPopulationT<G>::containsSolution(const NodeSet& solution,
                                          const Population& population) const {
    // A linear scan over members, each comparing whole sets.
    for (const Individual& member : population) {
        if (sameSet(*member.solution, solution)) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Generation cycle
// ---------------------------------------------------------------------------

template <class G>
SolutionPair DualPopulationT<G>::buildRandomSolution(int size, int seed) const {
    // Each step draws its own seed from `seed` through its own stream: the random start, then the
    // local search. A full-budget size uses the full-budget builder, any other size a partial
    // graph of exactly that many removals.
    std::unique_ptr<G> start =
        size == mainBudget
            ? originalGraph->getRandomFullBudgetGraph(deterministicSeed(seed, kRandomFullStream, 0, 0))
            : originalGraph->getRandomPartialGraph(
                  size, deterministicSeed(seed, kRandomPartialStream, 0, 0));
    LocalSearchResult found = runL2NS(*start, deterministicSeed(seed, kRandomSearchStream, 0, 0),
                                      config.resolved_l2ns, deadline);
    return {std::move(found.solution), found.obj_value};
}

template <class G>
SolutionPair DualPopulationT<G>::initialize() {
    // The new populations are built aside and take the place of the old ones
    // only once complete: a failure on the way (out of memory) leaves the
    // object as it was before the call.
    Population newMain;
    Population newAuxiliary;
    std::optional<SolutionPair> best;
    const std::int64_t idsBefore = nextIndividualId;
    // Ids restart from 0 for the new populations. On failure the old counter comes back, so the
    // untouched old members keep consistent ids.
    nextIndividualId = 0;
    try {
        fillInitialPopulations(newMain, newAuxiliary);
        if (!newMain.empty()) {
            const Individual& first = bestIndividual(newMain);
            best.emplace(*first.solution, first.objective);
        }
    } catch (...) {
        nextIndividualId = idsBefore;
        throw;
    }

    // The best pair was copied before the swap. From here on nothing can throw until the
    // empty-population check, and by then the state has already been replaced.
    mainPopulation.swap(newMain);
    auxiliaryPopulation.swap(newAuxiliary);
    mainGenerationCount = 0;
    auxiliaryGenerationCount = 0;
    // Reseeding from config.seed makes the parent choices of every later generation repeat for the
    // same seed.
    mainRng.engine.seed(
        static_cast<std::uint32_t>(deterministicSeed(config.seed, kMainRngStream, 0, 0)));
    auxiliaryRng.engine.seed(
        static_cast<std::uint32_t>(deterministicSeed(config.seed, kAuxiliaryRngStream, 0, 0)));
    iterationEvents.clear();
    hpcEvents.clear();
    // Nothing was built (population_size of 0 or less): emptied and reset.
    if (!best) throw std::runtime_error("Population is empty");
    return std::move(*best);
}

template <class G>
void DualPopulationT<G>::fillInitialPopulations(Population& main, Population& auxiliary) {
    const std::int64_t target = config.population_size;
    std::vector<InitTask> tasks;
    std::vector<std::optional<SolutionPair>> slots;
    // At most target + 1 passes. Each pass schedules only the slots still missing, because
    // duplicates were dropped or builds were skipped for time. Seeds depend on the pass, so a
    // retry draws a different start. Example: target 3, with one main duplicate in pass 0, gives
    // pass 1 one main task for slot 2 with p = 1.
    for (std::int64_t pass = 0; pass <= target; ++pass) {
        tasks.clear();
        const auto p = static_cast<std::uint64_t>(pass);
        // A target of 0 or less schedules nothing, and the empty-task check ends the loop at once.
        for (std::int64_t j = static_cast<std::int64_t>(main.size()); j < target; ++j) {
            tasks.push_back({mainBudget,
                             deterministicSeed(config.seed, kInitMainStream, p,
                                               static_cast<std::uint64_t>(j)),
                             true});
        }
        const std::size_t mainTasks = tasks.size();
        for (std::int64_t k = static_cast<std::int64_t>(auxiliary.size()); k < target; ++k) {
            tasks.push_back({auxiliaryBudget,
                             deterministicSeed(config.seed, kInitAuxiliaryStream, p,
                                               static_cast<std::uint64_t>(k)),
                             false});
        }
        if (tasks.empty()) break;

        // Pass 0 always builds the first task of each population, so that
        // both populations have a member even when the deadline has passed.
        const bool firstPass = pass == 0;
        const bool hasMain = mainTasks > 0;
        const bool hasAuxiliary = tasks.size() > mainTasks;
        auto guaranteed = [&](std::size_t i) {
            return firstPass && ((hasMain && i == 0) || (hasAuxiliary && i == mainTasks));
        };

        slots.assign(tasks.size(), std::nullopt);
        // Each task writes only its own slot, so the workers share no written state. Tasks skipped
        // for time leave their slot empty.
        parallelFor(0, static_cast<int>(tasks.size()), [&](int index, int) {
            const auto i = static_cast<std::size_t>(index);
            if (!guaranteed(i) && isTimeUp()) return;
            slots[i] = buildRandomSolution(tasks[i].size, tasks[i].seed);
        });

        // Results join in task order, not completion order, so membership and ids do not depend on
        // thread timing.
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            if (!slots[i]) continue;
            Population& population = tasks[i].isMain ? main : auxiliary;
            if (containsSolution(slots[i]->first, population)) continue;
            addIndividual(population, slots[i]->first, slots[i]->second);
        }
        if (isTimeUp()) break;
    }
}

template <class G>
typename DualPopulationT<G>::ParentPair DualPopulationT<G>::selectParents(
    const Population& members, const RandomGenerator& rng) const {
    if (members.size() < 2) {
        throw std::runtime_error("Cannot select two parents from a population with size < 2");
    }
    const int size = static_cast<int>(members.size());
    // The second draw repeats until it differs from the first, which is why at least two members
    // are required.
    const int first = rng.nextInt(size);
    int second = rng.nextInt(size);
    while (second == first) second = rng.nextInt(size);
    return {members[static_cast<std::size_t>(first)].solution,
            members[static_cast<std::size_t>(second)].solution};
}

template <class G>
void DualPopulationT<G>::buildOffspringTasks(int population, int generation,
                                             const RandomGenerator& rng,
                                             std::vector<OffspringTask>& tasks) const {
    const Population& members = population == 0 ? mainPopulation : auxiliaryPopulation;
    // Main offspring get no explicit target, while auxiliary offspring are asked for the auxiliary
    // budget. The stream differs per population, and each seed varies with generation and task
    // index.
    const std::optional<int> target =
        population == 0 ? std::nullopt : std::optional<int>(auxiliaryBudget);
    const std::uint64_t stream = kOffspringStream + static_cast<std::uint64_t>(population);
    for (int i = 0; i < config.thread_count; ++i) {
        if (isTimeUp()) break;
        const int seed = deterministicSeed(config.seed, stream,
                                           static_cast<std::uint64_t>(generation),
                                           static_cast<std::uint64_t>(i));
        tasks.push_back({population, selectParents(members, rng), target, seed});
    }
}

template <class G>
SolutionPair DualPopulationT<G>::makeOffspring(const ParentPair& parents,
                                               std::optional<int> target, int seed) const {
    std::unique_ptr<G> child = rscCrossover<G>(*originalGraph, *parents.first, *parents.second,
                                               config.backbone_rate, target, seed, config,
                                               deadline);
    // The task seed plus 10000, wrapping in 32 bits.
    const int searchSeed = static_cast<int>(static_cast<std::uint32_t>(seed) + 10000u);
    LocalSearchResult found = runL2NS(*child, searchSeed, config.resolved_l2ns, deadline);
    return {std::move(found.solution), found.obj_value};
}

template <class G>
typename DualPopulationT<G>::StagedInsert DualPopulationT<G>::stageBestOffspring(
    Population& members, int population, const std::vector<OffspringTask>& tasks,
    const std::vector<SolutionPair>& results) {
    std::optional<std::size_t> best;
    // The lowest objective among this population's tasks wins; ties go to the earliest task.
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (tasks[i].population != population) continue;
        if (!best || results[i].second < results[*best].second) best = i;
    }
    // No tasks for this population (time ran out while building tasks): nothing is staged, so
    // commit and unstage do nothing.
    if (!best) return StagedInsert{&members, false, std::nullopt};
    return stageInsert(members, results[*best].first, results[*best].second,
                       static_cast<std::size_t>(config.population_size));
}

template <class G>
void DualPopulationT<G>::insertBestOffspring(Population& members, int population,
                                             const std::vector<OffspringTask>& tasks,
                                             const std::vector<SolutionPair>& results) {
    commitInsert(stageBestOffspring(members, population, tasks, results));
}

template <class G>
void DualPopulationT<G>::advanceOneGeneration() {
    // The counters advance only after both inserts commit, so a throw before that leaves them
    // unchanged.
    const int mainGeneration = mainGenerationCount + 1;
    const int auxiliaryGeneration = auxiliaryGenerationCount + 1;
    // Room for this generation's records first, so that recording them
    // cannot fail once the populations have changed.
    makeRoomForOne(hpcEvents);
    makeRoomForOne(iterationEvents);
    // A negative thread_count asks for more than max_size() and throws
    // std::length_error here, before anything changes.
    std::vector<OffspringTask> tasks;
    tasks.reserve(static_cast<std::size_t>(2 * static_cast<std::int64_t>(config.thread_count)));
    buildOffspringTasks(0, mainGeneration, mainRng, tasks);
    buildOffspringTasks(1, auxiliaryGeneration, auxiliaryRng, tasks);

    std::vector<SolutionPair> results(tasks.size());
    parallelFor(0, static_cast<int>(tasks.size()), [&](int index, int) {
        const auto i = static_cast<std::size_t>(index);
        results[i] = makeOffspring(tasks[i].parents, tasks[i].target, tasks[i].seed);
    });

    // Both offers or neither: the auxiliary one is staged before either is
    // made final.
    const StagedInsert mainOffer = stageBestOffspring(mainPopulation, 0, tasks, results);
    StagedInsert auxiliaryOffer;
    try {
        auxiliaryOffer = stageBestOffspring(auxiliaryPopulation, 1, tasks, results);
    } catch (...) {
        unstageInsert(mainOffer);
        throw;
    }
    // commitInsert cannot throw, so once both offers are staged they are applied together.
    commitInsert(mainOffer);
    commitInsert(auxiliaryOffer);
    mainGenerationCount = mainGeneration;
    auxiliaryGenerationCount = auxiliaryGeneration;

    // A zero period would divide by zero; it turns the HPC step off.
    if (config.interaction_period != 0 && mainGeneration % config.interaction_period == 0 &&
        !isTimeUp()) {
        // Room for this record was reserved at the top, so recording the report cannot fail after
        // runHPC.
        const HPCReport report = runHPC(mainGeneration);
        hpcEvents.push_back({mainGeneration, report});
    }

    const Objective best = bestIndividual(mainPopulation).objective;
    // Only a strict improvement resets the stagnation counter; an equal best counts as another
    // stagnant generation.
    if (best < bestMainObjective) {
        bestMainObjective = best;
        stagnationCount = 0;
    } else {
        ++stagnationCount;
    }
    iterationEvents.push_back(makeIterationEvent(mainGeneration));
}

// ---------------------------------------------------------------------------
// HPC step
// ---------------------------------------------------------------------------

template <class G>
SolutionPair DualPopulationT<G>::completeBaseSolution(const NodeSet& base, int target,
                                                      int seed) const {
    // The base must fit inside the target, since the completion adds target - base.size() removals
    // on top of it.
    if (target < 0 || static_cast<std::size_t>(target) < base.size()) {
        throw std::invalid_argument("base solution size exceeds target budget");
    }
    std::unique_ptr<G> reduced = originalGraph->clone();
    // The base nodes are removed from a copy, so the first search works only on the remaining
    // nodes. Example: base of 3 and target 10 fills 7 more, or uses the full-budget builder when
    // 10 is the main budget.
    reduced->getReducedGraphByRemovedNodes(base);
    const int baseSize = static_cast<int>(base.size());
    std::unique_ptr<G> filled;
    if (target == baseSize) {
        // Nothing to fill: search from the reduced graph with nothing removed.
    } else if (target == mainBudget) {
        filled = reduced->getRandomFullBudgetGraph(deterministicSeed(seed, kCompleteFullStream, 0, 0));
    } else {
        filled = reduced->getRandomPartialGraph(
            target - baseSize, deterministicSeed(seed, kCompletePartialStream, 0, 0));
    }
    G& start = filled ? *filled : *reduced;
    const LocalSearchResult first =
        runL2NS(start, deterministicSeed(seed, kCompleteFirstSearchStream, 0, 0),
                config.resolved_l2ns, deadline);
    // Both reduced graphs are released before a second full clone is made, so at most one pair of
    // graph copies is held at a time.
    filled.reset();
    reduced.reset();

    // The base joined with the first search's choices forms a start on the original graph. The
    // second search refines it as a whole, so base nodes may be exchanged too.
    NodeSet merged = base;
    merged.insert(first.solution.begin(), first.solution.end());
    std::unique_ptr<G> full = originalGraph->clone();
    full->updateGraphByRemovedNodes(merged);
    LocalSearchResult second =
        runL2NS(*full, deterministicSeed(seed, kCompleteSecondSearchStream, 0, 0),
                config.resolved_l2ns, deadline);
    return {std::move(second.solution), second.obj_value};
}

template <class G>
HPCReport DualPopulationT<G>::runHPC(int generation) {
    HPCReport report;
    report.hpc_triggered = true;
    // Copied so that the insert below cannot change the base while it is in use.
    const NodeSet base = *bestIndividual(auxiliaryPopulation).solution;
    const int seed =
        deterministicSeed(config.seed, kHpcStream, static_cast<std::uint64_t>(generation), 0);
    const SolutionPair candidate = completeBaseSolution(base, mainBudget, seed);
    report.candidate_obj_value = candidate.second;

    const Objective before = bestIndividual(mainPopulation).objective;
    tryInsert(mainPopulation, candidate.first, candidate.second,
              static_cast<std::size_t>(config.population_size));
    // True only when the candidate entered and is strictly better than the previous best.
    report.improved_main_best = bestIndividual(mainPopulation).objective < before;

    // Stagnation is checked only on generations that run this step, so a rebuild waits for the
    // next multiple of the period.
    if (stagnationCount > config.stagnation_threshold) {
        runPR(generation);
        stagnationCount = 0;
    }
    return report;
}

template <class G>
void DualPopulationT<G>::runPR(int generation) {
    const Individual& best = bestIndividual(auxiliaryPopulation);
    const NodeSet keep = *best.solution;
    const Objective keepObjective = best.objective;

    // Builds population_size - 1 new members beside the kept best; a size of 1 or less rebuilds
    // none. Example: size 5 gives 4 builds, fewer if time runs out.
    const int count = std::max(config.population_size, 1) - 1;
    std::vector<std::optional<SolutionPair>> slots(static_cast<std::size_t>(count));
    parallelFor(0, count, [&](int index, int) {
        if (isTimeUp()) return;
        slots[static_cast<std::size_t>(index)] = buildRandomSolution(
            auxiliaryBudget, deterministicSeed(config.seed, kRebuildStream,
                                               static_cast<std::uint64_t>(generation),
                                               static_cast<std::uint64_t>(index)));
    });

    // Built aside and swapped in once complete, so that a failure leaves the
    // auxiliary population as it was.
    Population rebuilt;
    const std::int64_t idsBefore = nextIndividualId;
    try {
        // The best is kept as values copied above, because its reference points into the
        // population that the swap replaces. Ids continue from the counter rather than restarting.
        addIndividual(rebuilt, keep, keepObjective);
        for (const auto& slot : slots) {
            if (!slot) continue;
            if (containsSolution(slot->first, rebuilt)) continue;
            addIndividual(rebuilt, slot->first, slot->second);
        }
    } catch (...) {
        nextIndividualId = idsBefore;
        throw;
    }
    // The rebuilt population holds only unique sets, the kept best first.
    auxiliaryPopulation.swap(rebuilt);
}

// Explicit instantiations for the two graph types, so these template definitions, which live only
// in this source file, link from other files.
template class DualPopulationT<CNP_Graph>;
template class DualPopulationT<DCNP_Graph>;

}  // namespace zentrik
