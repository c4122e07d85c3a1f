#pragma once

#include <cstdint>
#include <unordered_set>
#include <utility>

namespace zentrik {

// Objective values (pair counts, gains, costs) are held in 64 bits everywhere:
// pairwise connectivity of a component of k nodes is k(k-1)/2, which leaves 32
// bits once k passes 65,536.
using Objective = std::int64_t;

// A set of node ids. Its iteration order for a given insertion history is part
// of the solver's reproducible behaviour.
using NodeSet = std::unordered_set<int>;

// A removal set together with its objective.
using SolutionPair = std::pair<NodeSet, Objective>;

}  // namespace zentrik
