// The default format: one line per test, failure sections and a summary.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "src/formatters/common.h"
#include "src/formatters/formatter.h"

namespace velt {

// The console formatter selected by default: a line per test, coloured or plain, optionally with
// execution times.
class PrettyFormatter final : public OutputFormatter {
 public:
  // `width` is the column the test names are padded to. `several_threads` makes the name wait for
  // the result. `time_options`, when absent, turns off all time display.
  PrettyFormatter(OutputLocation out, bool use_color, std::size_t width, bool several_threads,
                  std::optional<TestTimeOptions> time_options)
      : output(std::move(out)),
        colored(use_color),
        name_width(width),
        multithreaded(several_threads),
        timing(std::move(time_options)) {}

  IoResult<void> write_discovery_start() override;
  IoResult<void> write_test_discovered(const TestDesc& desc, std::string_view kind) override;
  IoResult<void> write_discovery_finish(const ConsoleTestDiscoveryState& state) override;
  IoResult<void> write_run_start(std::size_t test_count,
                                 std::optional<std::uint64_t> shuffle_seed) override;
  IoResult<void> write_test_start(const TestDesc& desc) override;
  IoResult<void> write_timeout(const TestDesc& desc) override;
  IoResult<void> write_result(const TestDesc& desc, const TestResult& result,
                              const std::optional<TestExecTime>& exec_time, std::string_view stdout,
                              const ConsoleTestState& state) override;
  IoResult<bool> write_run_finish(const ConsoleTestState& state) override;
  IoResult<void> write_merged_doctests_times(double total_time, double compilation_time) override;

 private:
  // Writes uncoloured text to `output`.
  IoResult<void> write_plain(std::string_view s);
  // Writes `word` in `color` when colour is on, and plain otherwise.
  IoResult<void> write_pretty(std::string_view word, Color color);
  // Appends " <time>" to a result line, choosing the colour from the thresholds in `timing`.
  IoResult<void> write_time(const TestDesc& desc, const std::optional<TestExecTime>& exec_time);

  OutputLocation output;
  bool colored;
  std::size_t name_width;
  bool multithreaded;
  // When absent, write_result and write_time show no times.
  std::optional<TestTimeOptions> timing;
  std::string line;  // a test's line is built here: its room is kept from one test to the next
};

}  // namespace velt
