// Running a test body here: its panic caught and reported, what it did classified against what
// its descriptor expects. Both the run on a worker thread and a child process that runs one
// test do it this way.
#pragma once

#include <optional>
#include <string>

#include "src/platform/panic.h"
#include "src/test_result.h"
#include "src/time.h"
#include "src/types.h"

namespace velt {

// What one run of a test body produced; the descriptor stays with the caller.
struct TestRun {
  TestResult result;
  std::optional<TestExecTime> exec_time;
  std::string output;  // captured output (empty with nocapture)
};

// How a body ended: it passed (neither is set), failed with `failure`, or skipped itself with
// the reason `skipped` (empty: none given).
struct BodyEnd {
  std::optional<platform::PanicPayload> failure;
  std::optional<std::string> skipped;
};

// Runs the body and folds what it did into a BodyEnd. A panic is reported here, as it unwinds
// out of the body; when panics end the process, it ends here.
BodyEnd run_catching(const TestDesc& desc, RunnableTest runnable);

// The result of a body that ended so: ignored when it skipped itself, else as calc_result
// classifies it.
TestResult body_result(const TestDesc& desc, BodyEnd end,
                       const std::optional<TestTimeOptions>& time_opts,
                       const std::optional<TestExecTime>& exec_time);

// Runs a test body on the calling thread, with its panic caught and reported, and classifies
// what it did against what `desc` expects, as a run in this process does (without time
// limits, and without capture: its output goes where the thread's output goes).
TestResult run_test_here(const TestDesc& desc, RunnableTest runnable);

// Runs the test as run_test_here does, on a thread of its own named after it, as a run in one
// process would: the same stack size, the same name in failure reports. On the calling thread,
// under that name, when no thread can be started.
TestResult run_on_test_thread(const TestDesc& desc, RunnableTest runnable);

}  // namespace velt
