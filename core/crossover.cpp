/*
 * Builds one child removal set for the CNP and DCNP graph types from two parent removal sets. A
 * random share of the nodes both parents remove becomes a backbone, which is cut out of a copy of
 * the base graph. The remaining removal set is filled at random and improved by one L2NS search.
 * The child is a fresh copy of the base whose removed set is the backbone plus the search result.
 * Parents and base are only read.
 */
#include "core/crossover.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "core/cnp_graph.h"
#include "core/dcnp_graph.h"

namespace zentrik {

template <class G>
std::unique_ptr<G> rscCrossover(const G& base, const NodeSet& parentA, const NodeSet& parentB,
                                double backboneRate, std::optional<int> targetSize, int seed,
                                const SolverConfig& config, Deadline deadline) {
    if (backboneRate < 0.0 || backboneRate > 1.0) {
        throw std::invalid_argument("backboneRate for the RSC crossover must be in [0, 1]");
    }
    // The backbone draws use the task seed directly; the fill and search use sub-seeds mixed from
    // it.
    std::mt19937 engine(static_cast<std::uint32_t>(seed));

    // Taken in 64 bits: a target of INT_MIN must not wrap.
    const int limit =
        targetSize ? static_cast<int>(std::max<std::int64_t>(std::int64_t{*targetSize} - 1, 0))
                   : static_cast<int>(std::min(parentA.size(), parentB.size()));
    const NodeSet backbone = rscBackbone(parentA, parentB, backboneRate, limit, engine);

    auto reduced = base.clone();
    reduced->getReducedGraphByRemovedNodes(backbone);

    const RscSubSeeds seeds = rscSubSeeds(seed);
    std::unique_ptr<G> filled;
    if (!targetSize) {
        filled = reduced->getRandomFullBudgetGraph(seeds.fillWithoutTarget);
    } else {
        // The backbone is below the limit, so this cannot overflow.
        const int missing = *targetSize - static_cast<int>(backbone.size());
        if (missing >= 1) filled = reduced->getRandomPartialGraph(missing, seeds.fillWithTarget);
    }
    // A target of 0 or less leaves no fill, so the search starts from the reduced graph itself.
    G& start = filled ? *filled : *reduced;
    const LocalSearchResult found = runL2NS(start, seeds.search, config.resolved_l2ns, deadline);
    // The intermediate copies are freed before the child copy is made.
    filled.reset();
    reduced.reset();

    NodeSet childSet = backbone;
    childSet.insert(found.solution.begin(), found.solution.end());
    // The child copies `base`, not `reduced`, because the backbone nodes were cut out of `reduced`
    // and must appear as removed in the child.
    auto child = base.clone();
    child->updateGraphByRemovedNodes(childSet);
    return child;
}

template std::unique_ptr<CNP_Graph> rscCrossover<CNP_Graph>(const CNP_Graph&, const NodeSet&,
                                                            const NodeSet&, double,
                                                            std::optional<int>, int,
                                                            const SolverConfig&, Deadline);
template std::unique_ptr<DCNP_Graph> rscCrossover<DCNP_Graph>(const DCNP_Graph&, const NodeSet&,
                                                              const NodeSet&, double,
                                                              std::optional<int>, int,
                                                              const SolverConfig&, Deadline);

}  // namespace zentrik
