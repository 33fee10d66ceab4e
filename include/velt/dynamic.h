// Tests built at run time, for example one per row of a data table:
//
//   int main() {
//     std::vector<velt::test::DynamicTest> tests;
//     for (int n : {1, 2, 3})
//       tests.emplace_back("square::" + std::to_string(n), [n] {
//         VELT_ASSERT_EQ(n * n / n, n);
//         return velt::test::ok();
//       });
//     velt::test::test_main(std::move(tests));
//   }
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velt/test.h"

namespace velt::test {

struct DynamicTest {
  // A test; its body returns ok() or error("why"), or panics.
  // Checks in the body fail the test when it ends, as in a registered test.
  DynamicTest(std::string test_name, std::function<Outcome()> body)
      : name(std::move(test_name)), test([b = std::move(body)] {
          return detail::run_checked_quietly(
              [](const void* f) { return (*static_cast<const std::function<Outcome()>*>(f))(); },
              &b);
        }) {}
  // A benchmark; its body times a routine with the Bencher.
  DynamicTest(std::string bench_name, std::function<Outcome(Bencher&)> body)
      : name(std::move(bench_name)), bench(std::move(body)) {}

  std::string name;
  std::function<Outcome()> test;
  std::function<Outcome(Bencher&)> bench;

  bool ignore = false;
  std::optional<std::string> ignore_message;
  bool should_panic = false;
  std::optional<std::string> expected_panic;  // with should_panic: a substring of the message
  TestType type = TestType::UnitTest;
  std::string file;  // shown in "did not panic" messages when set
  unsigned line = 0;
  unsigned column = 0;
};

// Runs the registered tests followed by `tests`, in that order, with the process's command
// line. Returns when everything asked for succeeded; otherwise ends the process with status 101.
void test_main(std::vector<DynamicTest> tests);

}  // namespace velt::test

namespace velt::test {

// Tests a library builds at run time, such as the GoogleTest-compatible API, whose tests are
// known only once their instantiations are expanded. When one is set (before main), every
// entry point that runs the registered table runs these after it, in their order, and calls
// the hooks around the run. Nothing of it is on the path of a test that does not come from it.
struct RuntimeTests {
  std::vector<DynamicTest> (*tests)();
  // Before the first test runs (not when only listing), with the number of tests that may run
  // at once; may be null.
  void (*before_run)(std::size_t threads);
  // Once the last test has ended, whatever the verdict; may be null.
  void (*after_run)();
};
void set_runtime_tests(const RuntimeTests* provider);
const RuntimeTests* runtime_tests();

}  // namespace velt::test
