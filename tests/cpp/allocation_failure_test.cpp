// Running out of memory in the middle of a graph change, a selection, a
// local search or a population's initialize or generation. This file replaces the global allocation functions with ones
// that can be armed to make the N-th allocation from then on throw
// std::bad_alloc, on whichever thread makes it: that one allocation only, or
// every one from it on until the run ends (so that the graph's own recovery
// fails too). Each sweep runs one sequence of operations on a fresh graph
// once for every N, until the sequence completes without reaching the
// failing allocation. After every failure the graph must agree with one built
// fresh on its removed set: removed set and flags, objective, trees or
// components, and the next selections made from the same engine state. A
// population's initialize must leave the object exactly as it was, and a
// generation must leave whole populations.
//
// The replacement sends every form of new and delete to malloc and free, so
// that the sanitizer builds see matching allocation and release calls.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/cnp_graph.h"
#include "core/config.h"
#include "core/dcnp_graph.h"
#include "core/dual_population.h"
#include "core/local_search.h"
#include "core/parallel.h"
#include "core/problem_data.h"
#include "fixtures.h"

// ---------------------------------------------------------------------------
// Allocation functions

namespace {

enum FailureMode { kNoFailure, kFailOnce, kFailFromThenOn };

std::atomic<int> failureMode{kNoFailure};
// Allocations left before the first that fails.
std::atomic<long long> allocationsBeforeFailure{0};
std::atomic<long long> injectedFailures{0};
std::atomic<long long> failuresOnOtherThreads{0};
thread_local bool onTestThread = false;

void failIfArmed() {
    const int mode = failureMode.load(std::memory_order_relaxed);
    if (mode == kNoFailure) return;
    // Exactly one caller sees 0, whatever the threads; the ones after it see
    // less.
    const long long left = allocationsBeforeFailure.fetch_sub(1, std::memory_order_relaxed);
    if (left > 0 || (left < 0 && mode == kFailOnce)) return;
    injectedFailures.fetch_add(1, std::memory_order_relaxed);
    if (!onTestThread) failuresOnOtherThreads.fetch_add(1, std::memory_order_relaxed);
    throw std::bad_alloc();
}

void* allocate(std::size_t size) {
    failIfArmed();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    failIfArmed();
    const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (std::max<std::size_t>(size, 1) + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded)) return p;
    throw std::bad_alloc();
}

template <typename Allocate>
void* allocateOrNull(Allocate&& a) noexcept {
    try {
        return a();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocateOrNull([size] { return allocate(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocateOrNull([size] { return allocate(size); });
}
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateOrNull([size, a] { return allocateAligned(size, a); });
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateOrNull([size, a] { return allocateAligned(size, a); });
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace zentrik {

// The state that the comparisons below read and the engines they line up.
struct AllocationFailureTestAccess {
    static std::mt19937& rng(DCNP_Graph& g) { return g.rng; }
    static std::mt19937& rng(CNP_Graph& g) { return g.rng; }
    static const std::vector<std::vector<int>>& trees(const DCNP_Graph& g) { return g.khopTree; }
    static Objective treeTotal(const DCNP_Graph& g) { return g.objective; }
    static const NodeSet& nodes(const DCNP_Graph& g) { return g.nodes; }
    static const NodeSet& nodes(const CNP_Graph& g) { return g.topology->nodes; }
    static int budget(const DCNP_Graph& g) { return g.budget; }
    static int budget(const CNP_Graph& g) { return g.budget; }
    static Objective pairTotal(const CNP_Graph& g) { return g.objective; }
    static bool rebuildPending(const DCNP_Graph& g) { return g.updateInterrupted; }
    static bool rebuildPending(const CNP_Graph& g) { return g.updateInterrupted; }

    // Empty when the components, their sizes and the id-to-component map of
    // `g` describe the same partition as those of `fresh` (entry order may
    // differ: incremental changes order them differently from a rebuild).
    static std::string componentMismatch(const CNP_Graph& g, const CNP_Graph& fresh) {
        if (g.components.size() != g.componentSize.size()) return "component sizes out of step";
        std::set<std::vector<int>> parts;
        for (std::size_t c = 0; c < g.components.size(); ++c) {
            std::vector<int> ids = g.components[c].nodes;
            if (ids.empty()) return "empty component";
            if (static_cast<std::size_t>(g.componentSize[c]) != ids.size()) {
                return "component size " + std::to_string(g.componentSize[c]) + " for " +
                       std::to_string(ids.size()) + " ids";
            }
            for (int x : ids) {
                if (g.nodeToComponent[static_cast<std::size_t>(x)] != static_cast<int>(c)) {
                    return "id " + std::to_string(x) + " mapped to the wrong component";
                }
            }
            std::sort(ids.begin(), ids.end());
            parts.insert(ids);
        }
        std::set<std::vector<int>> expected;
        for (const auto& comp : fresh.components) {
            std::vector<int> ids = comp.nodes;
            std::sort(ids.begin(), ids.end());
            expected.insert(ids);
        }
        if (parts != expected) return "components differ";
        std::size_t mapped = 0;
        for (int c : g.nodeToComponent) mapped += c >= 0 ? 1 : 0;
        std::size_t listed = 0;
        for (const auto& comp : g.components) listed += comp.nodes.size();
        if (mapped != listed) return "ids mapped outside the components";
        return "";
    }

    // Everything a population keeps but the clock.
    struct PopulationState {
        // Per member: sorted set, objective, id, similarity entries.
        using Member = std::tuple<std::vector<int>, Objective, std::int64_t,
                                  std::vector<std::pair<double, std::int64_t>>>;
        std::vector<Member> main;
        std::vector<Member> auxiliary;
        std::int64_t nextId = 0;
        std::vector<int> counters;  // generations, main and auxiliary; stagnation
        Objective bestSeen = 0;
        std::mt19937 mainEngine;
        std::mt19937 auxiliaryEngine;
        // Records without their times.
        std::vector<std::tuple<int, Objective, int>> iterations;
        std::vector<std::tuple<int, bool, Objective, bool>> hpc;

        // The first part that differs from `other`, or empty.
        std::string difference(const PopulationState& other) const {
            if (main != other.main) return "main population";
            if (auxiliary != other.auxiliary) return "auxiliary population";
            if (nextId != other.nextId) return "next id";
            if (counters != other.counters) return "generation or stagnation counters";
            if (bestSeen != other.bestSeen) return "best objective seen";
            if (mainEngine != other.mainEngine || auxiliaryEngine != other.auxiliaryEngine) {
                return "parent-selection engines";
            }
            if (iterations != other.iterations || hpc != other.hpc) return "pending records";
            return "";
        }
    };

    template <class G>
    static PopulationState state(const DualPopulationT<G>& p) {
        const auto members = [](const std::vector<Individual>& population) {
            std::vector<PopulationState::Member> out;
            for (const Individual& m : population) {
                std::vector<int> set(m.solution->begin(), m.solution->end());
                std::sort(set.begin(), set.end());
                std::vector<std::pair<double, std::int64_t>> similar;
                for (const SimilarityEntry& e : m.similarities) similar.emplace_back(e.similarity, e.otherId);
                out.emplace_back(set, m.objective, m.id, similar);
            }
            return out;
        };
        PopulationState s;
        s.main = members(p.mainPopulation);
        s.auxiliary = members(p.auxiliaryPopulation);
        s.nextId = p.nextIndividualId;
        s.counters = {p.mainGenerationCount, p.auxiliaryGenerationCount, p.stagnationCount};
        s.bestSeen = p.bestMainObjective;
        s.mainEngine = p.mainRng.engine;
        s.auxiliaryEngine = p.auxiliaryRng.engine;
        for (const IterationEvent& e : p.iterationEvents) {
            s.iterations.emplace_back(e.iteration, e.best_objective, e.population_size);
        }
        for (const HPCEvent& e : p.hpcEvents) {
            s.hpc.emplace_back(e.iteration, e.report.hpc_triggered, e.report.candidate_obj_value,
                               e.report.improved_main_best);
        }
        return s;
    }

    // Makes `to` hold what `from` holds (members share their sets).
    template <class G>
    static void copyState(DualPopulationT<G>& to, const DualPopulationT<G>& from) {
        to.mainPopulation = from.mainPopulation;
        to.auxiliaryPopulation = from.auxiliaryPopulation;
        to.iterationEvents = from.iterationEvents;
        to.hpcEvents = from.hpcEvents;
        to.stagnationCount = from.stagnationCount;
        to.bestMainObjective = from.bestMainObjective;
        to.mainRng.engine = from.mainRng.engine;
        to.auxiliaryRng.engine = from.auxiliaryRng.engine;
        to.nextIndividualId = from.nextIndividualId;
        to.mainGenerationCount = from.mainGenerationCount;
        to.auxiliaryGenerationCount = from.auxiliaryGenerationCount;
    }

    // Empty when each population is whole: at most `capacity` members (unless
    // it held more before), distinct ids below the next one, and one
    // similarity entry for every other member, equal at both ends and to the
    // sets' Jaccard similarity.
    template <class G>
    static std::string populationProblem(const DualPopulationT<G>& p) {
        const auto capacity = static_cast<std::size_t>(p.config.population_size);
        for (const auto* population : {&p.mainPopulation, &p.auxiliaryPopulation}) {
            const char* name = population == &p.mainPopulation ? "main" : "auxiliary";
            const std::vector<Individual>& members = *population;
            if (members.size() > capacity) return std::string(name) + " population above capacity";
            std::set<std::int64_t> ids;
            for (const Individual& m : members) {
                if (m.id >= p.nextIndividualId || !ids.insert(m.id).second) {
                    return std::string(name) + " population: id " + std::to_string(m.id) +
                           " repeated or not yet handed out";
                }
            }
            for (const Individual& m : members) {
                if (m.similarities.size() + 1 != members.size()) {
                    return std::string(name) + " population: member " + std::to_string(m.id) +
                           " has " + std::to_string(m.similarities.size()) +
                           " similarity entries for " + std::to_string(members.size() - 1) +
                           " other members";
                }
                for (const SimilarityEntry& e : m.similarities) {
                    const auto other = std::find_if(members.begin(), members.end(),
                                                    [&e](const Individual& o) { return o.id == e.otherId; });
                    if (other == members.end() || other->id == m.id ||
                        e.similarity !=
                            DualPopulationT<G>::jaccardSimilarity(*m.solution, *other->solution)) {
                        return std::string(name) + " population: member " + std::to_string(m.id) +
                               " has a wrong similarity entry for " + std::to_string(e.otherId);
                    }
                }
            }
        }
        return "";
    }
};

namespace {

using A = AllocationFailureTestAccess;
const Deadline kNoDeadline = Deadline::max();

// ---------------------------------------------------------------------------
// Sweeps

// Arms the allocation functions for one run on the calling thread.
class ArmedAllocations {
public:
    ArmedAllocations(long long allowed, FailureMode mode) : before(injectedFailures.load()) {
        onTestThread = true;
        allocationsBeforeFailure.store(allowed);
        failureMode.store(mode);
    }
    ~ArmedAllocations() { failureMode.store(kNoFailure); }
    ArmedAllocations(const ArmedAllocations&) = delete;
    ArmedAllocations& operator=(const ArmedAllocations&) = delete;

    bool failed() const { return injectedFailures.load() != before; }

private:
    long long before;
};

struct SweepResult {
    bool completed = false;        // some run met no failure
    long long failedRuns = 0;      // runs in which an allocation failed
    long long escaped = 0;         // ... and std::bad_alloc reached the caller
    long long pending = 0;         // ... and left the graph waiting for a rebuild
    long long otherThreads = 0;    // failures injected off the test thread
    std::vector<std::string> wrong;  // runs that left the object wrong, with what
};

std::ostream& operator<<(std::ostream& out, const SweepResult& r) {
    out << r.failedRuns << " failed runs (" << r.escaped << " raised, " << r.pending
        << " left a rebuild pending, " << r.otherThreads << " failures on worker threads), "
        << r.wrong.size() << " left the object wrong";
    for (std::size_t i = 0; i < r.wrong.size() && i < 8; ++i) out << "\n  " << r.wrong[i];
    return out;
}

constexpr long long kMaxAllocations = 200000;

// A graph left to rebuild at its next call; populations keep no such state.
template <typename Graph>
bool rebuildPending(const Graph& g) {
    return A::rebuildPending(g);
}
template <class G>
bool rebuildPending(const DualPopulationT<G>&) {
    return false;
}

// Runs `run` on a graph from `setup` with allocation N failing (in `mode`),
// for N = 0, 1, ... (or every `stride`-th N) until a run completes without
// the failure; `check` describes what is wrong with the graph afterwards
// (empty when nothing is).
template <typename Setup, typename Run, typename Check>
SweepResult sweep(FailureMode mode, Setup&& setup, Run&& run, Check&& check,
                  long long stride = 1) {
    SweepResult result;
    const long long otherBefore = failuresOnOtherThreads.load();
    for (long long n = 0; n < kMaxAllocations; n += stride) {
        auto graph = setup();
        bool raised = false;
        bool failed = false;
        {
            ArmedAllocations armed(n, mode);
            try {
                run(*graph);
            } catch (const std::bad_alloc&) {
                raised = true;
            }
            failed = armed.failed();
        }
        if (!failed) {
            result.completed = true;
            break;
        }
        ++result.failedRuns;
        if (raised) ++result.escaped;
        if (rebuildPending(*graph)) ++result.pending;
        // A failure that no exception reports (a nothrow allocation with a
        // fallback) must leave the graph sound just the same.
        const std::string problem = check(*graph);
        if (!problem.empty()) {
            result.wrong.push_back("allocation " + std::to_string(n) + ": " + problem);
        }
    }
    result.otherThreads = failuresOnOtherThreads.load() - otherBefore;
    return result;
}

// `graph`: the swept object is a graph, which rebuilds on the way out of a
// failed call (populations keep no state to rebuild).
void expectSound(const SweepResult& r, FailureMode mode, const std::string& what,
                 bool graph = true) {
    const std::string name =
        what + (mode == kFailOnce ? ", one allocation failing" : ", allocations failing on");
    std::cout << "[ sweep    ] " << name << ": " << r << "\n";
    EXPECT_TRUE(r.completed) << name << ": no run completed within " << kMaxAllocations
                             << " allocations";
    EXPECT_GT(r.escaped, 0) << name << ": no failure reached the caller";
    // A single failure leaves the recovery on the way out free to rebuild;
    // failures that go on make it fail, and the next call rebuilds instead.
    if (!graph || mode == kFailOnce) {
        EXPECT_EQ(r.pending, 0) << name;
    } else {
        EXPECT_GT(r.pending, 0) << name;
    }
    EXPECT_TRUE(r.wrong.empty()) << name << ": " << r;
}

constexpr FailureMode kModes[] = {kFailOnce, kFailFromThenOn};

std::string describe(const char* what, long long got, long long expected) {
    std::ostringstream out;
    out << what << " " << got << ", fresh build " << expected;
    return out.str();
}

// ---------------------------------------------------------------------------
// Instance

ProblemData instance() { return testing::randomInstance(120, 250, 17, 3); }

constexpr int kBudget = 14;
constexpr int kSeed = 23;
constexpr int kDcnpDistance = 3;

NodeSet startingRemovedSet() { return {1, 9, 20, 33, 41, 58, 64, 77, 90, 102}; }
NodeSet cutSet() { return {5, 12, 47}; }

// Ids the change sequences remove and re-insert (live at the start).
constexpr int kFirst = 2;
constexpr int kSecond = 8;
constexpr int kThird = 30;

L2NSConfig shortSearch() {
    L2NSConfig c;
    c.randomize_destroy_size = false;
    c.adaptive_min_destroy_size = 2;
    c.adaptive_max_destroy_size = 3;
    c.adaptive_growth_interval = 1;
    c.adaptive_max_idle_iterations = 3;
    c.impact_selection_rate = 0.6;
    return c;
}

// True when the ids of `cut` have left the graph's node set.
template <typename Graph>
bool wasCut(const Graph& g) {
    for (int v : cutSet()) {
        if (A::nodes(g).count(v) != 0) return false;
    }
    return true;
}

// `fresh`, a graph just built from the instance, given g's node set (whole or
// cut) and removed set.
template <typename Graph>
std::unique_ptr<Graph> builtLike(const Graph& g, std::unique_ptr<Graph> fresh) {
    if (wasCut(g)) fresh->getReducedGraphByRemovedNodes(cutSet());
    fresh->updateGraphByRemovedNodes(g.getRemovedNodes());
    return fresh;
}

// Empty when what the public reads show agrees with `fresh`, also while a
// rebuild is pending.
template <typename Graph>
std::string readMismatch(const Graph& g, const Graph& fresh) {
    if (A::nodes(g) != A::nodes(fresh)) return "node set is neither the cut one nor the whole";
    if (A::budget(g) != A::budget(fresh)) return describe("budget", A::budget(g), A::budget(fresh));
    for (int v = 0; v < g.getNodeIdBound(); ++v) {
        if (g.isNodeRemoved(v) != (g.getRemovedNodes().count(v) != 0)) {
            return "removed flag of " + std::to_string(v) + " disagrees with the removed set";
        }
    }
    if (g.getObjectiveValue() != fresh.getObjectiveValue()) {
        return describe("objective", g.getObjectiveValue(), fresh.getObjectiveValue());
    }
    return "";
}

// ---------------------------------------------------------------------------
// DCNP

std::unique_ptr<DCNP_Graph> freshDCNP(const ProblemData& data) {
    return data.createOriginalDCNPGraph(kBudget, kDcnpDistance, kSeed);
}

// The graph every DCNP run starts from: a copy of a graph with a removed set,
// as the searches get them (the trees of its removed ids have no storage), with
// the kept removal gains and insertion costs filled by one selection of each kind.
std::unique_ptr<DCNP_Graph> startDCNP(const ProblemData& data, bool threaded) {
    auto original = freshDCNP(data);
    if (threaded) testing::forceThreadedPath(*original);
    original->updateGraphByRemovedNodes(startingRemovedSet());
    auto g = original->clone();
    g->findBestNodeToRemove();
    g->findBestNodeToAdd();
    return g;
}

std::string dcnpMismatch(DCNP_Graph& g, const ProblemData& data) {
    auto fresh = builtLike(g, freshDCNP(data));
    std::string problem = readMismatch(g, *fresh);
    if (!problem.empty()) return problem;
    // The next selection rebuilds a pending graph; the trees must then
    // agree, and the kept gains and costs show in the selections after it.
    A::rng(*fresh) = A::rng(g);
    for (int round = 0; round < 3; ++round) {
        const int out = g.findBestNodeToRemove();
        if (out != fresh->findBestNodeToRemove()) return "next best node to remove differs";
        if (round == 0) {
            if (A::rebuildPending(g)) return "still waiting for a rebuild after a selection";
            if (A::treeTotal(g) != A::treeTotal(*fresh)) {
                return describe("tree total", A::treeTotal(g), A::treeTotal(*fresh));
            }
            if (A::trees(g) != A::trees(*fresh)) return "k-hop trees differ";
        }
        if (out >= 0) {
            g.removeNode(out);
            fresh->removeNode(out);
        }
        const int in = g.findBestNodeToAdd();
        if (in != fresh->findBestNodeToAdd()) return "next best node to add differs";
        if (in >= 0 && round != 1) {
            g.addNode(in);
            fresh->addNode(in);
        }
        if (g.getObjectiveValue() != fresh->getObjectiveValue()) {
            return describe("objective after the next changes", g.getObjectiveValue(),
                            fresh->getObjectiveValue());
        }
    }
    if (A::rng(g) != A::rng(*fresh)) return "engine state differs after the next selections";
    return "";
}

// Single changes and selections, one at a time.
void dcnpChanges(DCNP_Graph& g) {
    g.removeNode(kFirst);
    g.removeNode(kSecond);
    g.addNode(*startingRemovedSet().begin());
    g.removeNode(kThird);
    const int out = g.findBestNodeToRemove();
    if (out >= 0) g.removeNode(out);
    const int in = g.findBestNodeToAdd();
    if (in >= 0) g.addNode(in);
    g.removeNode(g.randomSelectNodeToRemove());
    g.addNode(kFirst);
    g.addNode(kThird);
}

// The same kinds of changes as one batch, as the local search makes them.
void dcnpBatch(DCNP_Graph& g) {
    g.beginChangeBatch();
    try {
        g.removeNode(kFirst);
        const int out = g.findBestNodeToRemove();
        if (out >= 0) g.removeNode(out);
        g.removeNode(g.randomSelectNodeToRemove());
        for (int i = 0; i < 2; ++i) {
            const int in = g.findBestNodeToAdd();
            if (in >= 0) g.addNode(in);
        }
        g.endChangeBatch();
    } catch (...) {
        g.abandonChangeBatch();
        throw;
    }
}

void dcnpWholeGraph(DCNP_Graph& g) {
    g.updateGraphByRemovedNodes({kFirst, kSecond, kThird, 50, 60});
    g.removeNode(70);
    g.buildTree();
    g.getReducedGraphByRemovedNodes(cutSet());
    g.removeNode(kSecond);
    g.findBestNodeToRemove();
}

void dcnpSearch(DCNP_Graph& g) { runL2NS(g, 99, shortSearch(), kNoDeadline); }

SweepResult sweepDCNP(void (*run)(DCNP_Graph&), const std::string& what, bool threaded) {
    const ProblemData data = instance();
    SweepResult total;
    for (FailureMode mode : kModes) {
        const SweepResult r = sweep(mode, [&] { return startDCNP(data, threaded); }, run,
                                    [&](DCNP_Graph& g) { return dcnpMismatch(g, data); });
        expectSound(r, mode, what);
        total.otherThreads += r.otherThreads;
    }
    return total;
}

TEST(AllocationFailureTest, DCNPChangesAndSelectionsLeaveSoundGraphs) {
    testing::ThreadCap cap(1);
    sweepDCNP(dcnpChanges, "DCNP changes", false);
    sweepDCNP(dcnpBatch, "DCNP batch", false);
    sweepDCNP(dcnpWholeGraph, "DCNP whole-graph operations", false);
}

TEST(AllocationFailureTest, DCNPLocalSearchLeavesSoundGraphs) {
    testing::ThreadCap cap(1);
    sweepDCNP(dcnpSearch, "DCNP local search", false);
}

// Every loop of the graph on worker threads: failures then also hit the
// workers (and the starting of threads), and parallelFor carries them over.
TEST(AllocationFailureTest, DCNPFailuresOnWorkerThreadsLeaveSoundGraphs) {
    testing::ThreadCap cap(4);
    if (maxThreads() < 2) GTEST_SKIP() << "one processor: no worker threads";
    long long otherThreads = 0;
    otherThreads += sweepDCNP(dcnpChanges, "DCNP changes, threaded", true).otherThreads;
    otherThreads += sweepDCNP(dcnpBatch, "DCNP batch, threaded", true).otherThreads;
    otherThreads +=
        sweepDCNP(dcnpWholeGraph, "DCNP whole-graph operations, threaded", true).otherThreads;
    EXPECT_GT(otherThreads, 0) << "no failure was injected on a worker thread";
}

// ---------------------------------------------------------------------------
// CNP

std::unique_ptr<CNP_Graph> freshCNP(const ProblemData& data) {
    return data.createOriginalGraph(kBudget, kSeed);
}

// A copy of a graph with a removed set, as the searches get them.
std::unique_ptr<CNP_Graph> startCNP(const ProblemData& data) {
    auto original = freshCNP(data);
    original->updateGraphByRemovedNodes(startingRemovedSet());
    return original->clone();
}

std::string cnpMismatch(CNP_Graph& g, const ProblemData& data) {
    auto fresh = builtLike(g, freshCNP(data));
    std::string problem = readMismatch(g, *fresh);
    if (!problem.empty()) return problem;
    // The next selection from the same engine state rebuilds a pending graph;
    // the components must then agree. Their order may differ, so only
    // selections that do not depend on it are compared.
    A::rng(*fresh) = A::rng(g);
    if (g.selectBestNodeToAdd() != fresh->selectBestNodeToAdd()) {
        return "next best node to add differs";
    }
    if (A::rebuildPending(g)) return "still waiting for a rebuild after a selection";
    if (A::pairTotal(g) != A::pairTotal(*fresh)) {
        return describe("pair total", A::pairTotal(g), A::pairTotal(*fresh));
    }
    problem = A::componentMismatch(g, *fresh);
    if (!problem.empty()) return problem;
    for (int v = 0; v < g.getNodeIdBound(); ++v) {
        if (g.isNodeRemoved(v) || A::nodes(g).count(v) == 0) continue;
        const Objective delta = g.removalDelta(v);
        if (delta != fresh->removalDelta(v)) {
            return describe(("removal delta of " + std::to_string(v)).c_str(), delta,
                            fresh->removalDelta(v));
        }
    }
    if (g.getObjectiveValue() != fresh->getObjectiveValue()) {
        return describe("objective after the removal deltas", g.getObjectiveValue(),
                        fresh->getObjectiveValue());
    }
    if (A::rng(g) != A::rng(*fresh)) return "engine state differs after the next selections";
    return "";
}

void cnpChanges(CNP_Graph& g) {
    g.removeNode(kFirst);
    g.removeNode(kSecond);
    g.addNode(*startingRemovedSet().begin());
    g.removeNode(kThird);
    const int c = g.selectLargeComponent();
    g.removeNode(g.selectBestNodeToRemoveInComponent(c));
    g.removeNode(g.selectOldestNodeInComponent(g.selectLargeComponent()));
    const int in = g.selectBestNodeToAdd();
    if (in >= 0) g.addNode(in);
    g.removeNode(g.randomSelectNodeToRemove());
    g.removalDelta(kThird + 1);
    g.addNode(kFirst);
    g.addNode(kThird);
}

void cnpWholeGraph(CNP_Graph& g) {
    g.updateGraphByRemovedNodes({kFirst, kSecond, kThird, 50, 60});
    g.removeNode(70);
    g.initializeComponentsAndMapping();
    g.getReducedGraphByRemovedNodes(cutSet());
    g.removeNode(kSecond);
    g.removeBestNodesFromSet({80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 91, 92, 93, 94, 95, 96});
}

void cnpSearch(CNP_Graph& g) { runL2NS(g, 99, shortSearch(), kNoDeadline); }

void sweepCNP(void (*run)(CNP_Graph&), const std::string& what) {
    const ProblemData data = instance();
    for (FailureMode mode : kModes) {
        expectSound(sweep(mode, [&] { return startCNP(data); }, run,
                          [&](CNP_Graph& g) { return cnpMismatch(g, data); }),
                    mode, what);
    }
}

TEST(AllocationFailureTest, CNPChangesAndSelectionsLeaveSoundGraphs) {
    sweepCNP(cnpChanges, "CNP changes");
    sweepCNP(cnpWholeGraph, "CNP whole-graph operations");
}

TEST(AllocationFailureTest, CNPLocalSearchLeavesSoundGraphs) {
    sweepCNP(cnpSearch, "CNP local search");
}

// ---------------------------------------------------------------------------
// Populations

// Small enough for sweeps, large enough that no population converges within
// the generations the sweeps look at.
ProblemData populationInstance() { return testing::randomInstance(60, 90, 29); }

constexpr int kMainBudget = 6;
constexpr int kAuxiliaryBudget = 5;

SolverConfig populationConfig() {
    SolverConfig c;
    c.seed = 5;
    c.population_size = 4;
    c.thread_count = 1;           // one child per population and generation
    c.interaction_period = 1;     // an HPC step every generation,
    c.stagnation_threshold = -1;  // each restarting the auxiliary population
    c.search = "L2NS-ADAPT";
    c.l2ns = shortSearch();
    return c;
}

// The original graph (DCNP at the fixtures' hop limit), every copy made from
// it in the tasks going down the threaded path.
template <class G>
std::unique_ptr<G> populationGraph(const ProblemData& data) {
    auto g = testing::GraphKind<G>::make(data, kMainBudget, kSeed);
    testing::forceThreadedPath(*g);
    return g;
}

template <class G>
std::unique_ptr<DualPopulationT<G>> populationOn(const G& graph,
                                                 const DualPopulationT<G>* from = nullptr) {
    auto p = std::make_unique<DualPopulationT<G>>(graph, kMainBudget, kAuxiliaryBudget,
                                                  populationConfig(),
                                                  std::chrono::steady_clock::now());
    if (from != nullptr) A::copyState(*p, *from);
    return p;
}

std::string threadsNamed(const std::string& what) {
    return what + (maxThreads() > 1 ? ", threaded" : "");
}

// Sweeps `call` over copies of `start`: a run that met no failure must end
// in `completedState`, and `checkFailed` says what is wrong after one that did.
template <class G, typename Call, typename Check>
void sweepPopulationCall(const G& graph, const DualPopulationT<G>& start, Call&& call,
                         const A::PopulationState& completedState, Check&& checkFailed,
                         FailureMode mode, long long stride, const std::string& what) {
    bool completed = false;
    const SweepResult r = sweep(
        mode, [&] { return populationOn(graph, &start); },
        [&](DualPopulationT<G>& p) {
            completed = false;
            call(p);
            completed = true;
        },
        [&](DualPopulationT<G>& p) -> std::string {
            return completed ? A::state(p).difference(completedState) : checkFailed(p);
        },
        stride);
    expectSound(r, mode, threadsNamed(what), false);
}

// A population with a history (initialized, two generations on, records
// pending) whose initialize runs out of memory: the object must be exactly as
// before, so that initialize called again gives what it gives without the
// failure.
template <class G>
void sweepInitialize(const std::string& what, FailureMode mode, long long stride) {
    const ProblemData data = populationInstance();
    const auto graph = populationGraph<G>(data);
    const auto before = populationOn(*graph);
    before->initialize();
    before->advanceOneGeneration();
    before->advanceOneGeneration();
    const auto beforeState = A::state(*before);
    const auto reference = populationOn(*graph, before.get());
    reference->initialize();
    const auto afterState = A::state(*reference);

    sweepPopulationCall(
        *graph, *before, [](DualPopulationT<G>& p) { p.initialize(); }, afterState,
        [&](DualPopulationT<G>& p) -> std::string {
            std::string problem = A::state(p).difference(beforeState);
            if (!problem.empty()) return problem + " changed by the failed call";
            p.initialize();
            problem = A::state(p).difference(afterState);
            return problem.empty() ? "" : problem + " differs when called again";
        },
        mode, stride, what);
}

// The first generation that takes a child into the main population (for CNP
// a full one, so a member is evicted) and restarts the auxiliary one (each
// generation does), out of memory at every allocation: both populations
// must stay whole, neither may lose members (a restart either completes or
// leaves the population as it was), a child taken means a generation
// counted, and the next generation must run.
template <class G>
void sweepGeneration(const std::string& what, FailureMode mode, long long stride) {
    const ProblemData data = populationInstance();
    const auto graph = populationGraph<G>(data);
    const auto reference = populationOn(*graph);
    reference->initialize();
    std::unique_ptr<DualPopulationT<G>> start;
    for (int g = 0; g < 20; ++g) {
        start = populationOn(*graph, reference.get());
        const auto mainBefore = A::state(*start).main;
        reference->advanceOneGeneration();
        const auto mainAfter = A::state(*reference).main;
        if (mainAfter != mainBefore) break;
        start.reset();
    }
    ASSERT_TRUE(start) << "no generation took a child into the main population";
    const auto beforeState = A::state(*start);
    const auto afterState = A::state(*reference);

    sweepPopulationCall(
        *graph, *start, [](DualPopulationT<G>& p) { p.advanceOneGeneration(); }, afterState,
        [&](DualPopulationT<G>& p) -> std::string {
            const std::string problem = A::populationProblem(p);
            if (!problem.empty()) return problem;
            const auto now = A::state(p);
            if (now.main.size() < beforeState.main.size() ||
                now.auxiliary.size() < beforeState.auxiliary.size()) {
                return "a population lost members";
            }
            if (now.counters == beforeState.counters &&
                (now.main != beforeState.main || now.auxiliary != beforeState.auxiliary)) {
                return "a population took a child of a generation that was not counted";
            }
            try {
                p.advanceOneGeneration();
            } catch (const std::exception& e) {
                return std::string("the next generation failed: ") + e.what();
            }
            return A::populationProblem(p);
        },
        mode, stride, what);
}

// The population code is one template for both graph kinds, and most of
// the allocations of a call are made by graph copies and local searches,
// which the sweeps above cover. So only the CNP sweep of one allocation
// failing on one thread fails every allocation; the others fail every
// stride-th: failures that go on (the population's own restoring must not
// allocate), on worker threads, and in DCNP graphs. The sanitized builds,
// several times slower, look for memory errors and races, which a sparser
// sample finds as well.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long long kSparser = 5;
#else
constexpr long long kSparser = 1;
#endif

struct PopulationSweep {
    bool dcnp;
    int threads;
    FailureMode mode;
    long long stride;
};
constexpr PopulationSweep kPopulationSweeps[] = {
    {false, 1, kFailOnce, 1},    {false, 1, kFailFromThenOn, 11}, {false, 4, kFailOnce, 13},
    {true, 1, kFailOnce, 211},   {true, 1, kFailFromThenOn, 401}, {true, 4, kFailOnce, 307},
};

template <typename Sweep>
void forEachPopulationSweep(const std::string& what, Sweep&& sweepKind) {
    for (const PopulationSweep& s : kPopulationSweeps) {
        testing::ThreadCap cap(s.threads);
        if (s.threads > 1 && maxThreads() < 2) continue;  // one processor: no workers
        sweepKind(PopulationSweep{s.dcnp, s.threads, s.mode, s.stride * kSparser},
                  (s.dcnp ? "DCNP " : "CNP ") + what);
    }
}

TEST(AllocationFailureTest, FailedInitializeLeavesThePopulationAsItWas) {
    forEachPopulationSweep("initialize", [](const PopulationSweep& s, const std::string& what) {
        if (s.dcnp) {
            sweepInitialize<DCNP_Graph>(what, s.mode, s.stride);
        } else {
            sweepInitialize<CNP_Graph>(what, s.mode, s.stride);
        }
    });
}

TEST(AllocationFailureTest, FailedGenerationLeavesWholePopulations) {
    forEachPopulationSweep("generation", [](const PopulationSweep& s, const std::string& what) {
        if (s.dcnp) {
            sweepGeneration<DCNP_Graph>(what, s.mode, s.stride);
        } else {
            sweepGeneration<CNP_Graph>(what, s.mode, s.stride);
        }
    });
}

}  // namespace
}  // namespace zentrik
