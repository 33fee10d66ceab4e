// Isolation: each test run in a child copy of this executable. Both halves of the protocol
// live here: how the harness starts a child for one test and reads how it ended, and how the
// child finds that test, runs it alone and says how it went.
//
// A child started with INVOKE_VAR set runs the test of that name alone and ends with
// CHILD_PASSED when it passes, by the abort signal when it fails. BENCHMARKS_VAR is "1" when
// the run that started it measures benchmarks. A test can end its child too: by
// exit(CHILD_PASSED), which must not read as a pass, or by abort() (a failed C assert()), a
// crash to be told as such. So the child also gives its verdict through a pipe, the descriptor
// named in VERDICT_FD_VAR, just before it ends: an end without it is the test's doing.
#pragma once

#include <optional>
#include <string>

#include "include/velt/test.h"
#include "src/test_body.h"
#include "src/test_list.h"
#include "src/test_result.h"
#include "src/time.h"
#include "src/types.h"

namespace velt {

inline constexpr const char* INVOKE_VAR = "__VELT_TEST_INVOKE";
inline constexpr const char* BENCHMARKS_VAR = "__VELT_TEST_BENCH_BENCHMARKS";
inline constexpr const char* VERDICT_FD_VAR = "__VELT_TEST_VERDICT_FD";

// The exit status of a child process whose test passed; a failing one aborts.
inline constexpr int CHILD_PASSED = 50;

// How a child process's end maps to a result; CHILD_PASSED passes, SIGABRT fails.
struct ExitStatus {
  bool signaled = false;
  int code = 0;  // exit code, or the signal number when signaled
  // Whether the child's harness ended it, after saying so, rather than the test: a test that
  // calls exit(CHILD_PASSED) has not passed, and one that calls abort() (a failed C assert()
  // does) has crashed, which is told like any other signal.
  bool by_harness = true;
};
TestResult get_result_from_exit_code(const TestDesc& desc, ExitStatus status,
                                     const std::optional<TestTimeOptions>& time_opts,
                                     const std::optional<TestExecTime>& exec_time);

// The harness's half: runs the test `desc` in a child copy of this executable and waits for
// it, however long it takes. With `nocapture` the child writes to our standard output and
// error; otherwise both are collected into the run's output, its standard error after a
// separator line.
struct ChildRunSettings {
  bool nocapture = false;
  std::optional<TestTimeOptions> time_opts;
  bool run_benchmarks = false;
};
TestRun run_test_in_child(const ChildRunSettings& settings, const TestDesc& desc);

// The child's half. Whether this process was started as a child for one test.
bool is_isolated_child();
// Runs the test of `table` that INVOKE_VAR names, alone, and ends with the pass status or by
// the abort signal. Never returns.
[[noreturn]] void run_as_child(test::TestTable table);
// The same for a list of tests built at run time.
[[noreturn]] void run_as_child(TestList tests);

}  // namespace velt
