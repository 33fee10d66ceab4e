// What a failure looks like: `ctest --test-dir build/examples -L failing-demo --output-on-failure`.
#include <velt/test.h>

#include "shapes.h"

VELT_TEST(demo::wrong_expectation) { VELT_ASSERT_EQ(shapes::area(shapes::make_rect(2, 3)), 5.0); }

VELT_TEST(demo::passes) { VELT_ASSERT_EQ(shapes::area(shapes::make_rect(2, 3)), 6.0); }
