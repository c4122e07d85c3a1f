// Cutting nodes out of a graph, for both graph types: the set may be the
// graph's own removed set, and the result matches an independent count.

#include <gtest/gtest.h>

#include "tests/cpp/fixtures.h"

namespace zentrik {
namespace {

using testing::GraphKind;

template <typename Graph>
class GraphCutTest : public ::testing::Test {};

using GraphTypes = ::testing::Types<CNP_Graph, DCNP_Graph>;
TYPED_TEST_SUITE(GraphCutTest, GraphTypes);

TYPED_TEST(GraphCutTest, CuttingTheOwnRemovedSetEqualsCuttingACopyOfIt) {
    using Kind = GraphKind<TypeParam>;
    const ProblemData data = testing::randomInstance(60, 90, 3);
    const int budget = 12;
    auto base = Kind::make(data, budget, 5);
    auto own = base->getRandomFullBudgetGraph(17);
    const NodeSet cut = own->getRemovedNodes();
    ASSERT_EQ(cut.size(), 12u);
    auto separate = own->clone();

    own->getReducedGraphByRemovedNodes(own->getRemovedNodes());
    separate->getReducedGraphByRemovedNodes(cut);

    for (const TypeParam* g : {own.get(), separate.get()}) {
        EXPECT_TRUE(g->getRemovedNodes().empty());
        EXPECT_EQ(g->getObjectiveValue(), Kind::count(data, cut));
        for (int v : cut) EXPECT_FALSE(g->isNodeRemoved(v));
    }
    // Same structure: the same budget left and the same random copies.
    auto a = own->getRandomFullBudgetGraph(99);
    auto b = separate->getRandomFullBudgetGraph(99);
    EXPECT_EQ(a->getRemovedNodes().size(), static_cast<std::size_t>(budget - 12));
    EXPECT_EQ(a->getRemovedNodes(), b->getRemovedNodes());
    EXPECT_EQ(a->getObjectiveValue(), b->getObjectiveValue());
    for (int v : a->getRemovedNodes()) EXPECT_EQ(cut.count(v), 0u) << v;
}

}  // namespace
}  // namespace zentrik
