/*
 * Pins the behaviour of the random helpers. uniformInt draws from [0, max) by multiply-and-reject
 * on 32-bit outputs, and uniformIntClosed shifts that draw onto a closed range. canonicalDouble
 * builds a double in [0, 1) from two outputs, low word first. deterministicSeed mixes four values
 * into a seed, and RandomGenerator draws through its own engine. Each test compares values and
 * engine states, or counts draws through ScriptedEngine, so any change to how many outputs a
 * helper consumes breaks a test.
 */
#include "core/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

namespace zentrik {
namespace {

// An engine stand-in that replays a fixed script of outputs.
struct ScriptedEngine {
    std::vector<std::uint32_t> outputs;
    std::size_t next = 0;
    // at() throws when the script runs out, so a helper that draws more outputs than expected
    // fails instead of reading past the end. next counts the draws.
    std::uint32_t operator()() { return outputs.at(next++); }
};

TEST(RandomTest, DefaultSeededEngineFirstOutputs) {
    std::mt19937 engine;
    EXPECT_EQ(engine(), 3499211612u);
    EXPECT_EQ(engine(), 581869302u);
    EXPECT_EQ(engine(), 3890346734u);
}

TEST(RandomTest, UniformIntAndCanonicalDoubleWorkedValues) {
    std::mt19937 engine;
    EXPECT_EQ(uniformInt(engine, 10), 8);
    EXPECT_EQ(uniformInt(engine, 10), 1);
    EXPECT_EQ(uniformInt(engine, 10), 9);

    std::mt19937 fresh;
    EXPECT_DOUBLE_EQ(canonicalDouble(fresh), 0.1354770042967805);
    EXPECT_DOUBLE_EQ(canonicalDouble(fresh), 0.8350085899945795);
}

TEST(RandomTest, UniformIntConsumesOneOutputPerAcceptedDraw) {
    std::mt19937 engine(123);
    std::mt19937 reference(123);
    // With max 1 the threshold is (2^32 - 1) % 1 = 0, so no output is rejected and exactly one is
    // consumed.
    EXPECT_EQ(uniformInt(engine, 1), 0);
    reference.discard(1);
    EXPECT_EQ(engine, reference);
}

TEST(RandomTest, UniformIntRejectsEmptyRangeWithoutDrawing) {
    for (int max : {0, -1, std::numeric_limits<int>::min()}) {
        std::mt19937 engine(7);
        // The copy taken before the call lets the test prove that an empty range throws before any
        // output is drawn.
        const std::mt19937 before = engine;
        EXPECT_THROW(
            {
                try {
                    uniformInt(engine, max);
                } catch (const std::invalid_argument& e) {
                    EXPECT_STREQ(e.what(), "max must be positive");
                    throw;
                }
            },
            std::invalid_argument);
        EXPECT_EQ(engine, before) << "max " << max;
    }
    std::mt19937 engine;
    // A closed range whose low end is above its high end is refused as well.
    EXPECT_THROW(uniformIntClosed(engine, 5, 4), std::invalid_argument);
}

TEST(RandomTest, UniformIntRejectionMatchesMultiplyAndReject) {
    // A large bound makes rejections frequent; replay the reference procedure
    // on a second engine and compare both values and engine states.
    const int max = (1 << 30) + 12345;
    std::mt19937 engine(99);
    std::mt19937 reference(99);
    for (int i = 0; i < 10000; ++i) {
        const std::uint32_t n = max;
        std::uint64_t m = std::uint64_t(reference()) * n;
        while (std::uint32_t(m) < (0u - n) % n) m = std::uint64_t(reference()) * n;
        // ASSERT_EQ stops at the first mismatch. The final engine comparison checks that both
        // sides consumed the same number of outputs.
        ASSERT_EQ(uniformInt(engine, max), int(m >> 32));
    }
    EXPECT_EQ(engine, reference);
}

TEST(RandomTest, UniformIntClosedRange) {
    std::mt19937 a(5);
    std::mt19937 b(5);
    for (int i = 0; i < 100; ++i) {
        const int v = uniformIntClosed(a, -3, 4);
        // The closed range -3..4 holds 8 values, so each draw must equal -3 plus a draw from [0,
        // 8) on a twin engine.
        EXPECT_EQ(v, -3 + uniformInt(b, 8));
    }
    EXPECT_EQ(uniformIntClosed(a, 6, 6), 6);
}

TEST(RandomTest, CanonicalDoubleSaturatesBelowOne) {
    ScriptedEngine engine{{4294967295u, 4294967295u}};
    // Two all-ones outputs give the largest double below 1, never 1.0 itself.
    EXPECT_EQ(canonicalDouble(engine), 0.9999999999999999);
    EXPECT_EQ(engine.next, 2u);

    ScriptedEngine lowFirst{{1u, 0u}};  // the first output is the low-order word
    EXPECT_EQ(canonicalDouble(lowFirst), 0x1p-64);
}

TEST(RandomTest, UniformIntRetriesOnlyBelowThreshold) {
    // n = 3: threshold (2^32 - 3) % 3 = 1. Output 0 gives low word 0 < 1 and is
    // rejected; output 1 gives low word 3, accepted with value 0.
    ScriptedEngine engine{{0u, 1u}};
    EXPECT_EQ(uniformInt(engine, 3), 0);
    EXPECT_EQ(engine.next, 2u);

    ScriptedEngine top{{4294967295u}};
    // Worked example: 4294967295 * 10 has high word 9 and low word 4294967286. The threshold is
    // (2^32 - 10) % 10 = 6, so the output is accepted after one draw.
    EXPECT_EQ(uniformInt(top, 10), 9);
    EXPECT_EQ(top.next, 1u);
}

struct SeedCase {
    int base;
    std::uint64_t stream, iteration, slot;
    int expected;
};

void PrintTo(const SeedCase& c, std::ostream* os) {
    *os << c.base << "_" << c.stream << "_" << c.iteration << "_" << c.slot;
}

class DeterministicSeedTest : public ::testing::TestWithParam<SeedCase> {};

TEST_P(DeterministicSeedTest, WorkedValues) {
    const SeedCase& c = GetParam();
    EXPECT_EQ(deterministicSeed(c.base, c.stream, c.iteration, c.slot), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, DeterministicSeedTest,
    ::testing::Values(SeedCase{0, 0, 0, 0, 1},  // all four mixes cancel
                      SeedCase{5, 5, 7, 7, 1},  // equal inputs cancel pairwise
                      SeedCase{1, 2, 3, 4, 749145896}, SeedCase{1, 4, 3, 2, 749145896},
                      SeedCase{1, 3, 2, 4, 749145896},
                      SeedCase{-1, 0, 0, 0, 1424772207},
                      SeedCase{-1, 4294967295ULL, 0, 0, 1},  // -1 is mixed as 2^32-1
                      SeedCase{-1, 18446744073709551615ULL, 0, 0, 882159072},
                      SeedCase{0, 0xF001, 0, 0, 861137790}));

TEST(RandomTest, RandomGeneratorDrawsFromItsOwnEngine) {
    // nextInt is callable on a const generator. A default-built generator gives the same draws as
    // a default-seeded mt19937 and rejects max 0 in the same way.
    const RandomGenerator gen;
    std::mt19937 reference;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(gen.nextInt(1000), uniformInt(reference, 1000));
    EXPECT_THROW(gen.nextInt(0), std::invalid_argument);
}

}  // namespace
}  // namespace zentrik
