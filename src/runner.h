// Runs one test: on a worker thread of its own with its output captured and its panic caught,
// or in a child copy of this executable; benchmarks are measured on the calling thread.
#pragma once

#include <optional>

#include "src/cli.h"
#include "src/platform/channel.h"
#include "src/platform/thread.h"
#include "src/test_result.h"
#include "src/types.h"

namespace velt {

enum class RunMode { InProcess, SpawnChild };

// The child-process protocol: a child started with INVOKE_VAR set runs the test of that name
// alone and ends with CHILD_PASSED when it passes, by the abort signal when it fails.
// BENCHMARKS_VAR is "1" when the run that started it measures benchmarks.
inline constexpr const char* INVOKE_VAR = "__VELT_TEST_INVOKE";
inline constexpr const char* BENCHMARKS_VAR = "__VELT_TEST_BENCH_BENCHMARKS";
// A test can end its child too: by exit(CHILD_PASSED), which must not read as a pass, or by
// abort() (a failed C assert()), a crash to be told as such. So the child also gives its
// verdict through a pipe, the descriptor named in VERDICT_FD_VAR, just before it ends: an end
// without it is the test's doing.
inline constexpr const char* VERDICT_FD_VAR = "__VELT_TEST_VERDICT_FD";

// The child's side of the verdict: takes the descriptor (and removes the variable, so that
// programs the test starts do not see it), and ends the child as the protocol says, after
// writing the verdict when there is a descriptor to write it to.
void take_verdict_channel();
[[noreturn]] void end_child(bool passed);

// What running a test needs of the run configuration. A copy, so that a worker still running
// when the run has ended early has what it needs.
struct RunSettings {
  RunMode mode = RunMode::InProcess;
  bool nocapture = false;
  std::optional<TestTimeOptions> time_opts;
  bool run_benchmarks = false;

  static RunSettings from(const TestOpts& opts, RunMode mode);
};

// What one run of a test body produced; the descriptor stays with the caller.
struct TestRun {
  TestResult result;
  std::optional<TestExecTime> exec_time;
  std::string output;  // captured output (empty with nocapture)
};

// Runs the body of a test that is not ignored on the calling thread (or in a child copy of
// this executable, with that mode): output captured, panic caught and reported, outcome
// classified. The caller names the thread.
TestRun execute_test(const RunSettings& settings, const TestDesc& desc, RunnableTest body);

// Runs a test body on the calling thread, with its panic caught and reported, and classifies
// what it did against what `desc` expects, as a run in this process does (without time
// limits, and without capture: its output goes where the thread's output goes).
TestResult run_test_here(const TestDesc& desc, RunnableTest runnable);

// Measures the benchmark `bench` on the calling thread (or reports it ignored) and sends its
// one completion on `tx` before returning.
void run_bench(bool nocapture, TestId id, TestDescAndFn bench, platform::Sender<CompletedTest> tx);

}  // namespace velt
