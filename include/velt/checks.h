// Non-fatal checks: a failed check records its message and the test goes on; when the body
// ends, the test fails with every recorded message, in order, so one run shows every mismatch.
// Checks made on threads the test started with velt::test::thread land in the same record.
//
//   VELT_CHECK(cond)                       VELT_CHECK_NEAR(a, b, tolerance)
//   VELT_CHECK_EQ(a, b)  _NE _LT _LE _GT _GE
//   VELT_CHECK_THROWS(expr, Type)          VELT_CHECK_THROWS_WITH(expr, "substring")
//   VELT_CHECK_NO_THROW(expr)
//
// Outside a test body (and the threads it starts) there is nobody to fail at the end, so a
// failed check panics there, as an assertion would.
#pragma once

#include <string>

#include "assertions.h"       // the comparisons, shared with the assertions
#include "source_location.h"  // where a check is written

namespace velt::test::detail {

void check_failed(const char* condition, std::string message, SourceLocation where);
void compare_check_failed(const Site& site, const Operands& operands, std::string message,
                          SourceLocation where);
void near_check_failed(const Site& site, const NearOperands& operands, std::string message,
                       SourceLocation where);
// The twins of threw_other and threw_nothing that record instead of ending the test; a panic
// from inside the expression still passes through.
void check_threw_other(const char* expression, const char* what, std::string message,
                       SourceLocation where);
void check_threw_nothing(const char* expression, const char* what, std::string message,
                         SourceLocation where);

}  // namespace velt::test::detail

// VELT_CHECK(cond) or VELT_CHECK(cond, "format {}", args...).
#define VELT_CHECK(cond, ...)                                                              \
  do {                                                                                     \
    if (!static_cast<bool>(cond))                                                          \
      ::velt::test::detail::check_failed(#cond, ::velt::test::detail::format(__VA_ARGS__), \
                                         ::velt::test::SourceLocation::current());         \
  } while (0)

#define VELT_CHECK_EQ(l, r, ...) VELT_CMP_(compare_check_failed, Eq, l, r, __VA_ARGS__)
#define VELT_CHECK_NE(l, r, ...) VELT_CMP_(compare_check_failed, Ne, l, r, __VA_ARGS__)
#define VELT_CHECK_LT(l, r, ...) VELT_CMP_(compare_check_failed, Lt, l, r, __VA_ARGS__)
#define VELT_CHECK_LE(l, r, ...) VELT_CMP_(compare_check_failed, Le, l, r, __VA_ARGS__)
#define VELT_CHECK_GT(l, r, ...) VELT_CMP_(compare_check_failed, Gt, l, r, __VA_ARGS__)
#define VELT_CHECK_GE(l, r, ...) VELT_CMP_(compare_check_failed, Ge, l, r, __VA_ARGS__)
#define VELT_CHECK_NEAR(l, r, tolerance, ...) \
  VELT_NEAR_(near_check_failed, l, r, tolerance, __VA_ARGS__)

// VELT_CHECK_THROWS(expr, Type), VELT_CHECK_THROWS_WITH(expr, "substring"),
// VELT_CHECK_NO_THROW(expr): as the assertions of those names, but the test goes on.
#define VELT_CHECK_THROWS(expression, Type, ...) \
  VELT_THROWS_(check_threw_other, check_threw_nothing, expression, Type, __VA_ARGS__)
#define VELT_CHECK_THROWS_WITH(expression, substring, ...) \
  VELT_THROWS_WITH_(check_threw_other, check_threw_nothing, expression, substring, __VA_ARGS__)
#define VELT_CHECK_NO_THROW(expression, ...) \
  VELT_NO_THROW_(check_threw_other, expression, __VA_ARGS__)
