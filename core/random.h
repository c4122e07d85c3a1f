#pragma once

#include <cstdint>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/types.h"

namespace zentrik {

// Every random decision maps raw mt19937 outputs through the two procedures
// below. They are fixed bit for bit so that runs repeat exactly; no library
// distribution object is used anywhere.

inline std::uint64_t splitmix64(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Seed in 1..2^31-1 for one (stream, iteration, slot) of a base seed. The base
// seed is taken as its 32-bit pattern, zero-extended.
inline int deterministicSeed(int baseSeed, std::uint64_t streamId, std::uint64_t iteration,
                             std::uint64_t slot) {
    const std::uint64_t base = static_cast<std::uint32_t>(baseSeed);
    const std::uint64_t h =
        splitmix64(base) ^ splitmix64(streamId) ^ splitmix64(iteration) ^ splitmix64(slot);
    const int r = static_cast<int>(h & 0x7FFFFFFFULL);
    return r == 0 ? 1 : r;
}

// The draws are templates over the engine so that tests can script its
// outputs; the solver always passes a std::mt19937.

// Uniform int in [0, max) by multiply-and-reject; one output per attempt.
template <typename Engine>
int uniformInt(Engine& engine, int max) {
    if (max < 1) throw std::invalid_argument("max must be positive");
    const std::uint32_t n = static_cast<std::uint32_t>(max);
    std::uint64_t m = static_cast<std::uint64_t>(static_cast<std::uint32_t>(engine())) * n;
    std::uint32_t low = static_cast<std::uint32_t>(m);
    if (low < n) {
        const std::uint32_t threshold = (0u - n) % n;
        while (low < threshold) {
            m = static_cast<std::uint64_t>(static_cast<std::uint32_t>(engine())) * n;
            low = static_cast<std::uint32_t>(m);
        }
    }
    return static_cast<int>(m >> 32);
}

// Uniform int in the closed range [lo, hi]; throws "max must be positive" when hi < lo.
template <typename Engine>
int uniformIntClosed(Engine& engine, int lo, int hi) {
    const std::int64_t width = static_cast<std::int64_t>(hi) - lo + 1;
    if (width < 1) throw std::invalid_argument("max must be positive");
    if (width > INT32_MAX) throw std::invalid_argument("range too wide for a uniform draw");
    return lo + uniformInt(engine, static_cast<int>(width));
}

// Double in [0, 1) from two outputs, the first being the low-order word.
template <typename Engine>
double canonicalDouble(Engine& engine) {
    const double low = static_cast<double>(static_cast<std::uint32_t>(engine()));
    const double high = static_cast<double>(static_cast<std::uint32_t>(engine()));
    const double u = (low + high * 4294967296.0) * 0x1p-64;
    return u >= 1.0 ? 0.9999999999999999 : u;
}

// `count` distinct ids drawn from `ids`, a node-id set or a list in the set's
// iteration order (all of them when count >= size, none
// when count <= 0) by a partial Fisher-Yates shuffle over the set's iteration
// order: position l takes a uniform pick among the ids not yet taken, one
// uniformInt draw per position.
template <typename Ids>
NodeSet randomSubset(const Ids& ids, int count, std::mt19937& engine) {
    std::vector<int> order(ids.begin(), ids.end());
    const int n = static_cast<int>(order.size());
    const int q = count < n ? count : n;
    NodeSet picked;
    for (int l = 0; l < q; ++l) {
        const int j = uniformInt(engine, n - l);
        std::swap(order[static_cast<std::size_t>(l)], order[static_cast<std::size_t>(l + j)]);
        picked.insert(order[static_cast<std::size_t>(l)]);
    }
    return picked;
}

// Engine holder of a population; drawing is a const operation of the holder.
class RandomGenerator {
public:
    mutable std::mt19937 engine{5489u};

    int nextInt(int max) const { return uniformInt(engine, max); }
};

}  // namespace zentrik
