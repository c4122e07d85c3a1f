#pragma once

#include <chrono>

#include "core/config.h"
#include "core/records.h"

namespace zentrik {

class CNP_Graph;
class DCNP_Graph;

// The deadline type of every search loop. time_point::max() means no deadline.
using Deadline = std::chrono::steady_clock::time_point;

// L2NS local search. Starting from the removal set the graph holds, each
// iteration removes k more nodes and greedily re-inserts k, keeping the best
// set seen; the search stops when the idle limit is reached or, checked at
// the top of each iteration, the deadline has passed. The graph is changed in
// place and keeps the state of the last iteration, which may be worse than
// the returned set. All draws come from an engine seeded with `seed`; the
// graph's own engine serves its selection rules.
//
// Throws std::invalid_argument before touching the graph when the randomized
// size range is empty ("max must be positive") or when the settings would
// divide by zero or overflow.
LocalSearchResult runL2NS(CNP_Graph& graph, int seed, const L2NSConfig& config,
                          Deadline deadline);
LocalSearchResult runL2NS(DCNP_Graph& graph, int seed, const L2NSConfig& config,
                          Deadline deadline);

// The effective local-search settings of a strategy name: "L2NS" (randomized
// size), "L2NS-ADAPT" (adaptive size) or "L2NS<k>" (adaptive mode with the
// size fixed at k), each applied to a copy of config.l2ns.
L2NSConfig resolveL2NSConfig(const SolverConfig& config);

}  // namespace zentrik
