// Runs tests on kept worker threads. A worker runs a test, reports it itself under the report
// lock, and takes the next one; the calling thread starts the workers, the first at once and the
// others when the tests take long enough to gain from them, watches for tests that run too
// long, and waits for the end. No thread waits for another between two tests.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "src/event.h"
#include "src/result.h"
#include "src/runner.h"
#include "src/types.h"

namespace velt {

struct PoolOptions {
  std::size_t concurrency = 1;  // tests running at once, at least 1
  bool watch_timeouts = false;  // send Timeout for tests still running after the warning period
  bool fail_fast = false;       // a failure is the last event
  bool force_ignore = false;    // report every test as ignored without running it
  bool fresh_threads = false;   // run each body on a new thread instead of on the worker
  // The calling thread runs the tests itself, under its own name, and starts no worker:
  // benchmarks are measured one at a time with no other thread of the run about.
  bool on_calling_thread = false;
  RunSettings settings;
};

// Environment switch for a new thread per test: VELT_TEST_FRESH_THREADS=1, read on first use.
bool fresh_threads_wanted();

// Failures that stop a run with fail-fast.
bool is_failure(const TestResult& result);

// Starts, runs and reports `tests` (benchmarks among them) in order, at most `concurrency` at
// once, each test body on a thread named after it. Events reach `notify` strictly one after
// another. Returns the handler's first error; the flag is false when the run stopped early (a
// handler error or fail-fast) and nothing more may be started. A panic of the handler is raised
// again here. `ids[i]` is the id of `tests[i]`.
IoResult<bool> run_on_workers(const PoolOptions& options, std::vector<TestDescAndFn> tests,
                              std::vector<TestId> ids, const EventHandler& notify);

}  // namespace velt
