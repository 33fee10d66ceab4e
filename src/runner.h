// Runs one test: on a worker thread of its own with its output captured and its panic caught,
// or in a child copy of this executable.
#pragma once

#include <optional>

#include "src/cli.h"
#include "src/platform/thread.h"
#include "src/test_body.h"
#include "src/test_result.h"
#include "src/types.h"

namespace velt {

enum class RunMode { InProcess, SpawnChild };

// What running a test needs of the run configuration. A copy, so that a worker still running
// when the run has ended early has what it needs.
struct RunSettings {
  RunMode mode = RunMode::InProcess;
  bool nocapture = false;
  std::optional<TestTimeOptions> time_opts;
  bool run_benchmarks = false;

  static RunSettings from(const TestOpts& opts, RunMode mode);
};

// Runs the body of a test that is not ignored on the calling thread (or in a child copy of
// this executable, with that mode): output captured, panic caught and reported, outcome
// classified. The caller names the thread.
TestRun execute_test(const RunSettings& settings, const TestDesc& desc, RunnableTest body);

}  // namespace velt
