// GoogleTest tests of every kind CMake's gtest_discover_tests registers: plain, failing,
// skipped, disabled, parameterised (named by value) and typed (named by type).
#include <gtest/gtest.h>

TEST(Basic, Passes) { EXPECT_EQ(2 + 2, 4); }
TEST(Basic, Fails) { EXPECT_EQ(2 + 2, 5); }
TEST(Basic, Skips) { GTEST_SKIP() << "not here"; }
TEST(Basic, DISABLED_Off) { FAIL() << "a disabled test does not run"; }

class Small : public testing::TestWithParam<int> {};
TEST_P(Small, BelowThree) { EXPECT_LT(GetParam(), 3); }
INSTANTIATE_TEST_SUITE_P(Nums, Small, testing::Values(1, 5));

template <class T>
class Typed : public testing::Test {};
using TypedTypes = testing::Types<int, double>;
TYPED_TEST_SUITE(Typed, TypedTypes);
TYPED_TEST(Typed, Zero) { EXPECT_EQ(TypeParam(), TypeParam(0)); }
