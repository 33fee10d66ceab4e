// Tests spread over three shards by Bazel; the union of the shards' reports is all of them.
#include <velt/test.h>

#include <string>

VELT_TEST(text::concatenates) { VELT_ASSERT_EQ(std::string("a") + "b", "ab"); }
VELT_TEST(text::finds) { VELT_ASSERT_EQ(std::string("abc").find('c'), 2u); }
VELT_TEST(text::is_empty) { VELT_ASSERT(std::string().empty()); }
VELT_TEST(numbers::add) { VELT_ASSERT_EQ(2 + 2, 4); }
VELT_TEST(numbers::divide) { VELT_ASSERT_EQ(7 / 2, 3); }
VELT_TEST(numbers::overflow_free) { VELT_ASSERT(1u + 1u > 1u); }
VELT_TEST(numbers::slow, velt::test::ignore("shown as skipped in test.xml")) {}
