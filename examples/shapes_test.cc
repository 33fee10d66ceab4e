/*
 * Tests shapes: areas of built rectangles, the exception for a negative side, and an ignored case
 * with huge sides.
 */
#include "shapes.h"

#include <velt/test.h>

VELT_TEST(shapes::area_of_a_square) { VELT_ASSERT_EQ(shapes::area(shapes::make_rect(3, 3)), 9.0); }

VELT_TEST(shapes::area_of_nothing) { VELT_ASSERT_EQ(shapes::area(shapes::make_rect(0, 5)), 0.0); }

VELT_TEST(shapes::negative_side, velt::test::should_panic("negative side")) {
  shapes::make_rect(-1, 2);
}

VELT_TEST(shapes::huge, velt::test::ignore("slow; run with --ignored")) {
  // 1e200 * 1e200 overflows double to infinity, which still compares greater than 0.
  VELT_ASSERT(shapes::area(shapes::make_rect(1e200, 1e200)) > 0);
}
