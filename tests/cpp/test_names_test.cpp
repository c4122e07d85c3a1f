#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

// CTest names a value-parameterised case by its printed parameter when the
// case has no name of its own (an index suffix). A parameter type without a
// printer prints its raw bytes, padding included, so such names would change
// from build to build. Every indexed case must print its parameter readably.
TEST(TestNames, IndexedParameterisedCasesPrintTheirParameter) {
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const ::testing::TestInfo& info = *suite.GetTestInfo(t);
            if (info.value_param() == nullptr) continue;
            const std::string name = info.name();
            const std::string suffix = name.substr(name.rfind('/') + 1);
            bool indexed = !suffix.empty();
            for (char c : suffix) indexed = indexed && std::isdigit(static_cast<unsigned char>(c));
            if (!indexed) continue;
            EXPECT_EQ(std::string(info.value_param()).find("-byte object"), std::string::npos)
                << suite.name() << "." << name << " prints " << info.value_param();
        }
    }
}

}  // namespace
