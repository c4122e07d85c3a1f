// The mark of the searches running on an object belongs to that object: every
// kind of copy of a graph in use starts idle, and assignment keeps the
// target's own mark.

#include "core/search_use.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace zentrik {
namespace {

using testing::GraphKind;

template <typename Graph>
class SearchUseTest : public ::testing::Test {};

using GraphTypes = ::testing::Types<CNP_Graph, DCNP_Graph>;
TYPED_TEST_SUITE(SearchUseTest, GraphTypes);

TYPED_TEST(SearchUseTest, CopiesOfAGraphInUseStartIdle) {
    const ProblemData data = testing::randomInstance(30, 45, 2);
    auto changed = GraphKind<TypeParam>::make(data, 4, 1);
    changed->searchUse.beginChange();
    auto read = GraphKind<TypeParam>::make(data, 4, 1);
    read->searchUse.beginRead();

    for (const TypeParam* source : {changed.get(), read.get()}) {
        ASSERT_FALSE(source->searchUse.isIdle());
        const TypeParam copied(*source);
        EXPECT_TRUE(copied.searchUse.isIdle());
        EXPECT_TRUE(source->clone()->searchUse.isIdle());
        EXPECT_TRUE(source->getRandomFullBudgetGraph(3)->searchUse.isIdle());
        EXPECT_TRUE(source->getRandomPartialGraph(2, 3)->searchUse.isIdle());
    }
    read->searchUse.endRead();
    EXPECT_TRUE(read->searchUse.isIdle());
    EXPECT_TRUE(changed->searchUse.isChanging());
}

TEST(SearchUse, AssignmentKeepsTheTargetsOwnState) {
    SearchUse busy;
    busy.beginChange();
    SearchUse idle;
    idle = busy;
    EXPECT_TRUE(idle.isIdle());
    busy = SearchUse();
    EXPECT_TRUE(busy.isChanging());
}

}  // namespace
}  // namespace zentrik
