// The GoogleTest-style tests as velt-test's engine runs them.
#pragma once

#include <cstddef>
#include <vector>

#include "velt/dynamic.h"

namespace velt::gtest_compat {

// all_tests() as engine tests named Suite.Test; a disabled test is an ignored one.
std::vector<test::DynamicTest> engine_tests();

// Before a run of `threads` tests at once: global environments set up, suites' mode chosen.
void begin_run(std::size_t threads);
// After it: suites torn down, then the environments.
void end_run();

// Makes every entry point of the harness run these tests (done as the first test registers,
// so a program that links this library with velt-test's own main runs them too).
void install_runtime_tests();

}  // namespace velt::gtest_compat
