#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/config.h"
#include "core/local_search.h"
#include "core/random.h"
#include "core/types.h"

namespace zentrik {

// Seeds that one crossover derives from its task seed: one splitmix64 mix of
// the seed's 32-bit pattern, masked to 31 bits and salted per use (0 maps to 1).
struct RscSubSeeds {
    int fillWithoutTarget;
    int fillWithTarget;
    int search;
};

inline RscSubSeeds rscSubSeeds(int seed) {
    const std::uint64_t z = splitmix64(static_cast<std::uint32_t>(seed));
    const std::uint32_t b = static_cast<std::uint32_t>(z) & 0x7FFFFFFFu;
    auto salted = [b](std::uint32_t salt) {
        const int s = static_cast<int>(b ^ salt);
        return s == 0 ? 1 : s;
    };
    return {salted(0x4C7B26FEu), salted(0x344C2898u), salted(0x2A395037u)};
}

// Backbone of a crossover: walks `a` in its iteration order and keeps each
// node that `b` also holds when rate > canonicalDouble(engine). The walk stops
// as soon as the backbone holds `limit` nodes; a node of `a` missing from `b`
// costs no draw.
template <typename Engine>
NodeSet rscBackbone(const NodeSet& a, const NodeSet& b, double rate, int limit,
                    Engine& engine) {
    NodeSet backbone;
    backbone.reserve(a.size() < b.size() ? a.size() : b.size());
    for (int v : a) {
        if (static_cast<std::int64_t>(backbone.size()) >= limit) break;
        if (b.count(v) == 0) continue;
        if (rate > canonicalDouble(engine)) backbone.insert(v);
    }
    return backbone;
}

// RSC crossover: keeps a random part of the nodes both parents remove, cuts
// it out of a copy of `base`, fills the rest of the removal set at random
// (to the reduced budget without a target, to `targetSize` nodes with one),
// improves the fill with one L2NS search and returns a fresh copy of `base`
// whose removed set is backbone + search result. `base` and the parents are
// only read. Throws std::invalid_argument when backboneRate lies outside [0, 1].
template <class G>
std::unique_ptr<G> rscCrossover(const G& base, const NodeSet& parentA, const NodeSet& parentB,
                                double backboneRate, std::optional<int> targetSize, int seed,
                                const SolverConfig& config, Deadline deadline);

}  // namespace zentrik
