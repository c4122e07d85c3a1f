/*
 * Checks the default values of the configuration and result records, and that they behave as plain
 * values. One helper compares an L2NSConfig with its defaults field by field, and it is reused for
 * the standalone record and for both nested blocks of SolverConfig. The second test asserts at
 * compile time that the records are aggregates, and that L2NSConfig is trivially copyable. It then
 * shows that a copied SolverConfig is detached from its source, its string and nested blocks
 * included.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "core/config.h"
#include "core/records.h"

namespace zentrik {
namespace {

// Used wherever an L2NSConfig default appears in this file, so a changed default is updated in one
// place.
void expectDefaultL2NS(const L2NSConfig& c) {
    EXPECT_EQ(c.allowable_idle_iterations, 1000);
    EXPECT_EQ(c.min_destroy_size, 1);
    EXPECT_EQ(c.max_destroy_size, 50);
    EXPECT_EQ(c.idle_iteration_cap, 500);
    EXPECT_EQ(c.idle_iteration_floor, 1);
    // Exact comparison: the default must be the same double as the literal 0.3, not merely close
    // to it.
    EXPECT_EQ(c.impact_selection_rate, 0.3);
    EXPECT_TRUE(c.randomize_destroy_size);
    EXPECT_EQ(c.adaptive_max_idle_iterations, 500);
    EXPECT_EQ(c.adaptive_min_destroy_size, 2);
    EXPECT_EQ(c.adaptive_max_destroy_size, 10);
    EXPECT_EQ(c.adaptive_growth_interval, 100);
}

TEST(ConfigTest, DefaultsOfEveryRecord) {
    expectDefaultL2NS(L2NSConfig{});

    const SolverConfig s;
    EXPECT_EQ(s.population_size, 10);
    EXPECT_EQ(s.thread_count, 2);
    EXPECT_EQ(s.interaction_period, 20);
    EXPECT_EQ(s.seed, 0);
    EXPECT_EQ(s.relaxation_coefficient, 0.05);
    EXPECT_EQ(s.stagnation_threshold, 500);
    EXPECT_EQ(s.backbone_rate, 0.9);
    EXPECT_EQ(s.display_interval, 60.0);
    EXPECT_EQ(s.max_runtime, 0.0);
    EXPECT_EQ(s.search, "L2NS");
    expectDefaultL2NS(s.l2ns);
    // The user-facing block and the resolved block both start at the same defaults.
    expectDefaultL2NS(s.resolved_l2ns);

    const IterationEvent it;
    EXPECT_EQ(it.iteration, 0);
    EXPECT_EQ(it.elapsed, 0.0);
    // The starting best objective equals the largest 32-bit signed int.
    EXPECT_EQ(it.best_objective, 2147483647);
    EXPECT_EQ(it.population_size, 0);

    const HPCEvent ev;
    EXPECT_EQ(ev.iteration, 0);
    EXPECT_FALSE(ev.report.hpc_triggered);
    EXPECT_EQ(ev.report.candidate_obj_value, -1);
    EXPECT_FALSE(ev.report.improved_main_best);

    const LocalSearchResult r;
    EXPECT_TRUE(r.solution.empty());
    EXPECT_EQ(r.obj_value, 2147483647);
}

TEST(ConfigTest, RecordsArePlainValues) {
    static_assert(std::is_trivially_copyable_v<L2NSConfig>);
    static_assert(std::is_aggregate_v<SolverConfig> && std::is_aggregate_v<L2NSConfig>);
    // The result's objective has the Objective type, so its default is compared in that type.
    static_assert(std::is_same_v<decltype(LocalSearchResult::obj_value), Objective>);

    // A copy takes every field, the hidden resolved block included, and is
    // independent of its source afterwards.
    SolverConfig a;
    a.search = "L2NS7";
    a.l2ns.min_destroy_size = 4;
    a.resolved_l2ns.adaptive_growth_interval = 9;
    a.relaxation_coefficient = 0.5;
    // The source is changed only after the copy, so each check below shows the copy kept its own
    // value.
    SolverConfig b = a;
    a.l2ns.min_destroy_size = 5;
    // Changing one character of the source string must leave the copy's "L2NS7" intact.
    a.search[4] = '8';
    EXPECT_EQ(b.search, "L2NS7");
    EXPECT_EQ(b.l2ns.min_destroy_size, 4);
    EXPECT_EQ(b.resolved_l2ns.adaptive_growth_interval, 9);
    EXPECT_EQ(b.relaxation_coefficient, 0.5);
}

}  // namespace
}  // namespace zentrik
