// The GoogleTest-style tests of a program, expanded into the list a run works through: plain
// tests and fixtures, every instantiation of a parameterised suite, every type of a typed
// suite. The front ends (velt-test's own command line, and the GoogleTest one) read this list
// and turn its rows into engine tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "velt/registration.h"  // Outcome

namespace velt::gtest_compat {

struct CompatTest {
  // "Suite", or "Prefix/Suite" for instantiated parameterised and typed-parameterised suites,
  // "Suite/0" for typed suites.
  std::string suite;
  // "Test", or "Test/0" for parameterised tests.
  std::string name;
  std::string full;  // "Suite.Test", made once: every line about the test shows it
  const std::string& full_name() const { return full; }
  std::string type_param;   // the text of TypeParam for typed tests, empty otherwise
  std::string value_param;  // the parameter as PrintToString shows it, empty otherwise
  const char* file = "";    // where the test is defined
  unsigned line = 0;
  bool disabled = false;  // the suite or test name starts with DISABLED_
  // The whole test: the fixture's construction, SetUp, body, TearDown, and the suite's
  // SetUpTestSuite before its first test. A non-fatal failure fails the returned Outcome.
  std::function<velt::test::Outcome()> run;
};

// Every test, expanded, in GoogleTest's order: suites in the order their first test was
// defined, tests in definition order within a suite, instantiations in the order they were
// written. Built on the first call.
const std::vector<CompatTest>& all_tests();

// Global environments: SetUp in registration order before the run, TearDown in reverse after.
void set_up_environments();
void tear_down_environments();

// Runs TearDownTestSuite of every suite whose SetUpTestSuite ran (call once the run is over).
void finish_suites();

}  // namespace velt::gtest_compat

namespace velt::gtest_compat {

// Whether tests may run at once. In a serial run (the default) a suite's TearDownTestSuite runs
// as the first test of another suite starts, so suites are set up and torn down around their
// tests; in a parallel run suites are set up once, under a lock, and torn down by
// finish_suites, and TempDir() gives each test a directory of its own.
void set_parallel(bool parallel);

}  // namespace velt::gtest_compat
