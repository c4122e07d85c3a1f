#include "core/local_search.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>

#include "core/cnp_graph.h"
#include "core/dcnp_graph.h"
#include "core/random.h"

namespace zentrik {

namespace {

// Destroy size and idle limit of one call.
struct SearchPlan {
    int destroySize;
    int idleLimit;
};

// Randomized mode draws the size (the call's first draw); adaptive mode makes
// no draw. Settings that would divide by zero or overflow are rejected here,
// before the graph is touched.
SearchPlan planSearch(std::mt19937& engine, const L2NSConfig& config) {
    if (config.randomize_destroy_size) {
        const std::int64_t width =
            static_cast<std::int64_t>(config.max_destroy_size) - config.min_destroy_size + 1;
        if (width < 1) throw std::invalid_argument("max must be positive");
        if (width > INT_MAX) {
            throw std::invalid_argument(
                "min_destroy_size to max_destroy_size spans more sizes than one draw can cover");
        }
        const int size = config.min_destroy_size + uniformInt(engine, static_cast<int>(width));
        if (size == 0) {
            throw std::invalid_argument(
                "destroy size drawn from min_destroy_size to max_destroy_size is 0; "
                "min_destroy_size must be at least 1");
        }
        if (size == -1 && config.allowable_idle_iterations == INT_MIN) {
            throw std::invalid_argument(
                "allowable_idle_iterations divided by the drawn destroy size overflows");
        }
        const int quotient = config.allowable_idle_iterations / size;
        return {size, std::min(config.idle_iteration_cap,
                               std::max(config.idle_iteration_floor, quotient))};
    }
    if (config.adaptive_min_destroy_size != config.adaptive_max_destroy_size &&
        config.adaptive_growth_interval == 0) {
        throw std::invalid_argument(
            "adaptive_growth_interval must not be 0 while adaptive_min_destroy_size differs "
            "from adaptive_max_destroy_size");
    }
    return {config.adaptive_min_destroy_size, config.adaptive_max_idle_iterations};
}

// CNP destroy and repair of iteration `t`: k removals, each from a large
// component, by impact or by age; then greedy re-insertion of up to k nodes.
void destroyAndRepair(CNP_Graph& graph, std::mt19937& engine, const L2NSConfig& config, int k,
                      int t) {
    for (int i = 0; i < k; ++i) {
        const int component = graph.selectLargeComponent();
        const double x = canonicalDouble(engine);
        const int v = config.impact_selection_rate > x
                          ? graph.selectBestNodeToRemoveInComponent(component)
                          : graph.selectOldestNodeInComponent(component);
        graph.removeNode(v);
        graph.setNodeAge(v, t);
    }
    for (int i = 0; i < k; ++i) {
        const int v = graph.selectBestNodeToAdd();
        if (v == -1) break;
        graph.addNode(v);
        graph.setNodeAge(v, t);
    }
}

// Keeps a graph's batch of changes open for one scope; an exception leaves the
// batch abandoned, not half-settled.
class ChangeBatch {
public:
    explicit ChangeBatch(DCNP_Graph& g) : graph(g) { graph.beginChangeBatch(); }
    ~ChangeBatch() { graph.abandonChangeBatch(); }
    ChangeBatch(const ChangeBatch&) = delete;
    ChangeBatch& operator=(const ChangeBatch&) = delete;

private:
    DCNP_Graph& graph;
};

// DCNP destroy and repair of iteration `t`: up to k removals, by impact or at
// random, stopping at the first -1; then exactly as many repair calls. The
// step is one batch of changes: a tree that several of them reach is searched
// again once, when a selection or the objective read after the step needs it.
void destroyAndRepair(DCNP_Graph& graph, std::mt19937& engine, const L2NSConfig& config, int k,
                      int t) {
    ChangeBatch batch(graph);
    int removed = 0;
    for (int i = 0; i < k; ++i) {
        const double x = canonicalDouble(engine);
        const int v = config.impact_selection_rate > x ? graph.findBestNodeToRemove()
                                                       : graph.randomSelectNodeToRemove();
        if (v == -1) break;
        graph.removeNode(v);
        graph.setNodeAge(v, t);
        ++removed;
    }
    for (int i = 0; i < removed; ++i) {
        const int v = graph.findBestNodeToAdd();
        if (v == -1) continue;
        graph.addNode(v);
        graph.setNodeAge(v, t);
    }
    graph.endChangeBatch();
}

template <typename Graph>
LocalSearchResult searchLoop(Graph& graph, int seed, const L2NSConfig& config,
                             Deadline deadline) {
    std::mt19937 engine(static_cast<std::uint32_t>(seed));
    LocalSearchResult best;
    best.solution = graph.getRemovedNodes();
    best.obj_value = graph.getObjectiveValue();

    const SearchPlan plan = planSearch(engine, config);
    if (plan.idleLimit <= 0) return best;

    const bool grows = !config.randomize_destroy_size &&
                       config.adaptive_min_destroy_size != config.adaptive_max_destroy_size;
    const bool hasDeadline = deadline != Deadline::max();
    int idle = 0;
    int iteration = 0;
    for (;;) {
        if (hasDeadline && std::chrono::steady_clock::now() >= deadline) break;
        ++iteration;

        // Adaptive growth: +2 every adaptive_growth_interval idle iterations,
        // capped at the maximum (64-bit so a small interval cannot overflow).
        std::int64_t size = plan.destroySize;
        if (grows) {
            const std::int64_t steps = idle / config.adaptive_growth_interval;
            const std::int64_t grown = config.adaptive_min_destroy_size + 2 * steps;
            size = std::min<std::int64_t>(config.adaptive_max_destroy_size, grown);
        }
        // At least one node always stays in the graph.
        const std::int64_t room =
            static_cast<std::int64_t>(graph.getNumNodes()) -
            (static_cast<std::int64_t>(graph.getRemovedNodes().size()) + 1);
        const std::int64_t k = std::min(size, std::max<std::int64_t>(0, room));

        ++idle;
        if (k > 0) {
            destroyAndRepair(graph, engine, config, static_cast<int>(k), iteration);
            const Objective objective = graph.getObjectiveValue();
            if (objective < best.obj_value) {
                best.solution = graph.getRemovedNodes();
                best.obj_value = objective;
                idle = 0;
            }
        }
        if (idle >= plan.idleLimit) break;
    }
    return best;
}

}  // namespace

LocalSearchResult runL2NS(CNP_Graph& graph, int seed, const L2NSConfig& config,
                          Deadline deadline) {
    return searchLoop(graph, seed, config, deadline);
}

LocalSearchResult runL2NS(DCNP_Graph& graph, int seed, const L2NSConfig& config,
                          Deadline deadline) {
    return searchLoop(graph, seed, config, deadline);
}

L2NSConfig resolveL2NSConfig(const SolverConfig& config) {
    L2NSConfig resolved = config.l2ns;
    const std::string& name = config.search;
    if (name == "L2NS") {
        resolved.randomize_destroy_size = true;
        return resolved;
    }
    if (name == "L2NS-ADAPT") {
        resolved.randomize_destroy_size = false;
        return resolved;
    }
    if (name.size() >= 4 && name.compare(0, 4, "L2NS") == 0) {
        // std::stoi skips leading blanks, takes a sign and ignores trailing
        // characters; no digits or an out-of-range number throw "stoi".
        const int size = std::stoi(name.substr(4));
        if (size < 1) throw std::runtime_error("L2NS fixed batch size must be positive");
        resolved.randomize_destroy_size = false;
        resolved.adaptive_min_destroy_size = size;
        resolved.adaptive_max_destroy_size = size;
        return resolved;
    }
    throw std::runtime_error("Unsupported search strategy: " + name);
}

}  // namespace zentrik
