#pragma once

#include <climits>

#include "core/types.h"

namespace zentrik {

// Progress record made once per generation.
struct IterationEvent {
    int iteration = 0;
    double elapsed = 0.0;  // seconds since the population's start time
    Objective best_objective = INT_MAX;
    int population_size = 0;
};

// Outcome of one HPC step.
struct HPCReport {
    bool hpc_triggered = false;
    Objective candidate_obj_value = -1;
    bool improved_main_best = false;
};

// An HPC step's report stamped with its generation.
struct HPCEvent {
    int iteration = 0;
    HPCReport report;
};

// What one L2NS local search yields: the best removal set it saw and its
// objective. The searched graph stays with the caller.
struct LocalSearchResult {
    NodeSet solution;
    Objective obj_value = INT_MAX;
};

}  // namespace zentrik
