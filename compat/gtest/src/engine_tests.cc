/*
 * Connects the registry's GoogleTest-style tests to the velt-test engine: engine_tests turns each
 * into an engine test, begin_run and end_run wrap a run in environment and suite set-up and
 * tear-down, and install_runtime_tests hands all three to the harness through one static provider.
 * InitGoogleTest marks the process initialised and, given narrow argv, passes it to the front
 * end's flag reading.
 */
#include "compat/gtest/src/engine_tests.h"

#include <stdlib.h>

#include <string>

#include "compat/gtest/src/front_end/front_end.h"
#include "compat/gtest/src/registry.h"
#include "gtest/gtest.h"
#include "src/platform/process.h"

namespace velt::gtest_compat {

std::vector<test::DynamicTest> engine_tests() {
  std::vector<test::DynamicTest> out;
  const std::vector<CompatTest>& tests = all_tests();
  out.reserve(tests.size());
  for (const CompatTest& t : tests) {
    test::DynamicTest d(t.full_name(), t.run);
    // A disabled test stays in the list but is marked ignored, so the engine reports it without
    // running it.
    d.ignore = t.disabled;
    d.file = t.file;
    d.line = t.line;
    out.push_back(std::move(d));
  }
  return out;
}

void begin_run(std::size_t threads) {
  // Parallel mode is chosen only for more than one thread, so a threads value of 0 or 1 both count
  // as serial.
  set_parallel(threads > 1);
  set_up_environments();
}

void end_run() {
  finish_suites();
  tear_down_environments();
}

namespace {

const test::RuntimeTests provider{&engine_tests, &begin_run, &end_run};

}  // namespace

void install_runtime_tests() { test::set_runtime_tests(&provider); }
}  // namespace velt::gtest_compat

namespace testing {

namespace {
bool initialised = false;
}  // namespace

void InitGoogleTest(int* argc, char** argv) {
  initialised = true;
  velt::gtest_compat::init_front_end(argc, argv);
}
void InitGoogleTest(int*, wchar_t**) { initialised = true; }
void InitGoogleTest() { initialised = true; }

namespace internal {

int run_all_tests() { return velt::gtest_compat::run_front_end(); }

}  // namespace internal
}  // namespace testing
