// What a run and a listing have counted and kept so far, and the optional log file beside
// them: the record the output formats read to write their summaries. It sits below the
// formats, so a format needs nothing of the console run that fills it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/cli.h"
#include "src/platform/file.h"
#include "src/result.h"
#include "src/test_result.h"
#include "src/time.h"
#include "src/types.h"

namespace velt {

// The optional log file of a run or a listing (--logfile): a line for each test.
class RunLog {
 public:
  // The log the options ask for: none without --logfile, else the file, created or emptied.
  static IoResult<RunLog> open(const TestOpts& opts);

  // Produces and writes the text only when there is a log file.
  template <class F>
  IoResult<void> write(F&& text) {
    if (!file_) return {};
    return file_->write_all(text());
  }
  // The line of a test's result: its outcome, name and, when measured, duration.
  IoResult<void> write_result(const TestDesc& desc, const TestResult& result,
                              const std::optional<TestExecTime>& duration);

 private:
  std::optional<platform::File> file_;
};

struct ConsoleTestState {
  RunLog log;
  std::size_t total = 0;
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t filtered_out = 0;
  std::size_t measured = 0;
  std::optional<TestSuiteExecTime> exec_time;
  std::vector<std::pair<TestDesc, std::string>> failures;
  std::vector<std::pair<TestDesc, std::string>> successes;
  std::vector<std::pair<TestDesc, std::string>> ignored_tests;
  std::vector<std::pair<TestDesc, std::string>> time_limit_failures;
  RunOptions options;

  static IoResult<ConsoleTestState> create(const TestOpts& opts);

  IoResult<void> write_log_result(const TestDesc& desc, const TestResult& result,
                                  const std::optional<TestExecTime>& duration) {
    return log.write_result(desc, result, duration);
  }
  std::size_t current_test_count() const { return passed + failed + ignored + measured; }
};

struct ConsoleTestDiscoveryState {
  RunLog log;
  std::size_t tests = 0;
  std::size_t benchmarks = 0;
  std::size_t ignored = 0;

  static IoResult<ConsoleTestDiscoveryState> create(const TestOpts& opts);

  template <class F>
  IoResult<void> write_log(F&& text) {
    return log.write(std::forward<F>(text));
  }
};

}  // namespace velt
