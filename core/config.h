#pragma once

#include <string>

namespace zentrik {

// Settings of one L2NS local search. Plain values: nothing is range-checked
// here; the search checks what it uses.
struct L2NSConfig {
    // Randomized mode: the destroy size is drawn once per call from
    // [min_destroy_size, max_destroy_size], and the idle limit is
    // allowable_idle_iterations / size, clamped to [floor, cap].
    int allowable_idle_iterations = 1000;
    int min_destroy_size = 1;
    int max_destroy_size = 50;
    int idle_iteration_cap = 500;
    int idle_iteration_floor = 1;
    // Chance that a destroy step picks its node by impact instead of by the
    // fallback rule (age for CNP, uniform for DCNP).
    double impact_selection_rate = 0.3;
    // true: randomized mode; false: adaptive mode.
    bool randomize_destroy_size = true;
    // Adaptive mode: the destroy size starts at the minimum and grows by 2
    // every adaptive_growth_interval idle iterations, up to the maximum.
    int adaptive_max_idle_iterations = 500;
    int adaptive_min_destroy_size = 2;
    int adaptive_max_destroy_size = 10;
    int adaptive_growth_interval = 100;
};

// Settings of one dual-population search.
struct SolverConfig {
    int population_size = 10;
    // Offspring tasks per population and generation (not a thread count).
    int thread_count = 2;
    int interaction_period = 20;
    int seed = 0;
    double relaxation_coefficient = 0.05;  // carried only
    int stagnation_threshold = 500;
    double backbone_rate = 0.9;
    double display_interval = 60.0;  // carried only
    // Seconds; 0, negative, NaN or too large means no deadline.
    double max_runtime = 0.0;
    // Local-search strategy name, resolved by resolveL2NSConfig.
    std::string search = "L2NS";
    // The caller's local-search settings.
    L2NSConfig l2ns;
    // The effective local-search settings of a population, written once by its
    // constructor from `search` and `l2ns`.
    L2NSConfig resolved_l2ns;
};

}  // namespace zentrik
