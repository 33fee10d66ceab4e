// velt-test: register tests and benchmarks, assert, and hand the table to the harness. The one
// include a test file needs; each part has a header of its own.
//
//   #include <velt/test.h>
//
//   VELT_TEST(math::adds) { VELT_ASSERT_EQ(1 + 1, 2); }
//   VELT_TEST(math::slow, velt::test::ignore("takes a minute")) { ... }
//   VELT_TEST(math::divide_by_zero, velt::test::should_panic("division")) { ... }
//   VELT_TEST_RESULT(io::reads) { if (!ok) return velt::test::error("no data"); return {}; }
//   VELT_TEST_F(Database, db::inserts) { VELT_CHECK_EQ(db.insert("x"), 1); }
//   VELT_TEST_CASES(math::square, (int n, int want), {2, 4}, {-3, 9}) { ... }
//   VELT_TEST(stack::ops) { Stack s; VELT_SECTION("empty") { ... } VELT_SECTION("push") { ... } }
//   VELT_TEST(net::ipv6) { if (!has_ipv6()) VELT_SKIP("no IPv6 here"); ... }
//   for (int i : rows) { VELT_INFO("row {}", i); VELT_CAPTURE(input[i]); VELT_CHECK(ok(i)); }
//   VELT_TEST_TYPES(math::zero, T, int, double) { VELT_ASSERT_EQ(T{} + T{}, T{}); }
//   VELT_BENCH(math::sum) { b.iter([] { return velt::test::black_box(40) + 2; }); }
//
// Link `velt::test_main` for a ready-made main (`velt::test_main_isolated` to run each test in
// a child process), or call test_main_static yourself.
// This header is included by every test file, so it stays small: no <iostream>, no <regex>.
#pragma once

#include "assertions.h"     // VELT_ASSERT..., VELT_PANIC
#include "bench.h"          // VELT_BENCH, Bencher, black_box
#include "checks.h"         // VELT_CHECK...
#include "context.h"        // VELT_INFO, VELT_CAPTURE
#include "fixture.h"        // VELT_TEST_F
#include "parameterized.h"  // VELT_TEST_CASES
#include "print.h"          // Printer<T>, print
#include "registration.h"   // VELT_TEST, VELT_TEST_RESULT, attributes, Outcome
#include "sections.h"       // VELT_SECTION
#include "skip.h"           // VELT_SKIP
#include "typed.h"          // VELT_TEST_TYPES
