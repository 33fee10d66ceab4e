// GoogleTest's console layout for the engine's events: "[ RUN      ]" as a test starts, its
// output and "[       OK ]", "[  FAILED  ]" or "[  SKIPPED ]" as it ends, and the suite lines
// around each suite's tests. In a parallel run a test's lines are written together when it
// ends, and suites are not grouped.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compat/gtest/src/front_end/records.h"
#include "compat/gtest/src/front_end/selection.h"
#include "compat/gtest/src/registry.h"
#include "src/formatters/formatter.h"

namespace velt::gtest_compat {

struct ConsoleStyle {
  bool color = false;
  bool brief = false;
  bool print_time = true;
  bool parallel = false;
  bool break_on_failure = false;
  // Set at the first failure when the tests after it are to skip themselves.
  std::atomic<bool>* stop = nullptr;
};

// Wraps `tag` ("[       OK ] ") in the colour's escape sequences when colours are on.
enum class Colour { Green, Red, Yellow };
std::string coloured(bool on, Colour c, std::string_view text);
// Appends `tag` (coloured when `on`), then `name`, to `out`: a test's line without temporaries.
void append_tagged(std::string& out, bool on, Colour c, std::string_view tag,
                   std::string_view name);

class GtestConsole final : public OutputFormatter {
 public:
  GtestConsole(const std::vector<CompatTest>& tests, const Selection& selection, ConsoleStyle style,
               IterationRecord& record);

  IoResult<void> write_discovery_start() override { return {}; }
  IoResult<void> write_test_discovered(const TestDesc&, std::string_view) override { return {}; }
  IoResult<void> write_discovery_finish(const ConsoleTestDiscoveryState&) override { return {}; }
  IoResult<void> write_run_start(std::size_t, std::optional<std::uint64_t>) override { return {}; }
  IoResult<void> write_test_start(const TestDesc& desc) override;
  IoResult<void> write_timeout(const TestDesc&) override { return {}; }
  IoResult<void> write_result(const TestDesc& desc, const TestResult& result,
                              const std::optional<TestExecTime>& exec_time, std::string_view stdout,
                              const ConsoleTestState& state) override;
  IoResult<bool> write_run_finish(const ConsoleTestState& state) override;
  IoResult<void> write_merged_doctests_times(double, double) override { return {}; }

 private:
  std::size_t index_of(const TestDesc& desc) const;
  IoResult<void> open_suite(const std::string& suite, std::size_t first);
  IoResult<void> close_suite();
  // "[ DISABLED ]" lines for the current suite's disabled tests before list index `before`.
  IoResult<void> write_disabled_before(std::size_t before);

  const std::vector<CompatTest>& tests_;
  ConsoleStyle style_;
  IterationRecord& record_;
  std::unordered_map<std::string_view, std::size_t> index_;    // full names, held by tests_
  std::unordered_map<std::string, std::size_t> suite_counts_;  // tests to run per suite
  std::vector<std::size_t> disabled_;                          // reportable, not run, list order
  std::string suite_;  // the suite whose tests are being written; empty before the first
  std::chrono::steady_clock::time_point suite_start_{};
  bool any_failed_ = false;
};

}  // namespace velt::gtest_compat
