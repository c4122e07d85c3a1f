#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

#include "core/local_search.h"

namespace zentrik {
namespace {

// ---------------------------------------------------------------------------
// Strategy resolution
// ---------------------------------------------------------------------------

enum class Outcome { Randomized, Adaptive, Fixed, InvalidArgument, OutOfRange, Runtime };

struct StrategyCase {
    std::string name;
    Outcome outcome;
    int size;             // fixed size for Outcome::Fixed
    std::string message;  // expected what() for failures
};

void PrintTo(const StrategyCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class ResolveTest : public ::testing::TestWithParam<StrategyCase> {};

TEST_P(ResolveTest, NameGivesSettingsOrError) {
    const StrategyCase& c = GetParam();
    SolverConfig config;
    config.search = c.name;
    // A non-default block shows which fields come through unchanged.
    config.l2ns.randomize_destroy_size = c.outcome != Outcome::Randomized;
    config.l2ns.adaptive_min_destroy_size = 3;
    config.l2ns.adaptive_max_destroy_size = 9;
    config.l2ns.min_destroy_size = 6;
    config.l2ns.impact_selection_rate = 0.7;
    const L2NSConfig before = config.l2ns;

    auto expectThrow = [&](auto tag) {
        using E = decltype(tag);
        try {
            (void)resolveL2NSConfig(config);
            FAIL() << "no exception for " << c.name;
        } catch (const E& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    };
    switch (c.outcome) {
        case Outcome::InvalidArgument: expectThrow(std::invalid_argument("")); return;
        case Outcome::OutOfRange: expectThrow(std::out_of_range("")); return;
        case Outcome::Runtime: expectThrow(std::runtime_error("")); return;
        default: break;
    }
    const L2NSConfig r = resolveL2NSConfig(config);
    EXPECT_EQ(r.randomize_destroy_size, c.outcome == Outcome::Randomized);
    EXPECT_EQ(r.adaptive_min_destroy_size, c.outcome == Outcome::Fixed ? c.size : 3);
    EXPECT_EQ(r.adaptive_max_destroy_size, c.outcome == Outcome::Fixed ? c.size : 9);
    EXPECT_EQ(r.min_destroy_size, 6);
    EXPECT_EQ(r.impact_selection_rate, 0.7);
    EXPECT_EQ(config.l2ns.randomize_destroy_size, before.randomize_destroy_size);
    EXPECT_EQ(config.l2ns.adaptive_min_destroy_size, 3);
}

const char* kUnsupported = "Unsupported search strategy: ";

INSTANTIATE_TEST_SUITE_P(
    StrategyNames, ResolveTest,
    ::testing::Values(
        StrategyCase{"L2NS", Outcome::Randomized, 0, ""},
        StrategyCase{"L2NS-ADAPT", Outcome::Adaptive, 0, ""},
        StrategyCase{"L2NS12", Outcome::Fixed, 12, ""},
        StrategyCase{"L2NS 7", Outcome::Fixed, 7, ""},         // leading blank skipped
        StrategyCase{"L2NS5x", Outcome::Fixed, 5, ""},         // trailing text ignored
        StrategyCase{"L2NS+4", Outcome::Fixed, 4, ""},         // sign accepted
        StrategyCase{"L2NS0", Outcome::Runtime, 0, "L2NS fixed batch size must be positive"},
        StrategyCase{"L2NS-3", Outcome::Runtime, 0, "L2NS fixed batch size must be positive"},
        StrategyCase{"L2NS-ADAPTIVE", Outcome::InvalidArgument, 0, "stoi"},
        StrategyCase{"L2NSx", Outcome::InvalidArgument, 0, "stoi"},
        StrategyCase{"L2NS99999999999", Outcome::OutOfRange, 0, "stoi"},
        StrategyCase{"l2ns", Outcome::Runtime, 0, std::string(kUnsupported) + "l2ns"},
        StrategyCase{"NS", Outcome::Runtime, 0, std::string(kUnsupported) + "NS"},
        StrategyCase{"", Outcome::Runtime, 0, kUnsupported}));

TEST(ResolveDefaults, DefaultConfigResolvesToItsBlock) {
    const SolverConfig config;
    const L2NSConfig r = resolveL2NSConfig(config);
    EXPECT_TRUE(r.randomize_destroy_size);
    EXPECT_EQ(r.min_destroy_size, 1);
    EXPECT_EQ(r.max_destroy_size, 50);
    EXPECT_EQ(r.adaptive_min_destroy_size, 2);
    EXPECT_EQ(r.adaptive_max_destroy_size, 10);
    EXPECT_EQ(r.allowable_idle_iterations, 1000);
}

}  // namespace
}  // namespace zentrik
