// What the output formats share: the words, sections and summary the human-read formats print
// alike, and the numbers the machine-read formats carry.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/formatters/formatter.h"

namespace velt {

// The words, sections and lines the pretty and terse formats print alike. Every write is
// followed by a flush.
IoResult<void> write_plain_to(OutputLocation& out, std::string_view text);
IoResult<void> write_pretty_to(OutputLocation& out, bool colored, std::string_view word,
                               Color color);
// Words and colours of results: "ok" green, "FAILED" red, "ignored[, why]" yellow...
IoResult<void> write_result_word(OutputLocation& out, bool colored, const TestDesc& desc,
                                 const TestResult& result);
// Appends "test {name} ... " (with the test's mode, as below) to `line`.
void append_test_name(std::string& line, const TestDesc& desc, std::size_t name_width);
// "test {name} ... ", or "test {name} - should panic ... " with the test's mode.
IoResult<void> write_test_name_to(OutputLocation& out, const TestDesc& desc,
                                  std::size_t name_width);
// The same, built in `room` (cleared first), whose storage a caller keeps from test to test.
IoResult<void> write_test_name_to(OutputLocation& out, const TestDesc& desc, std::size_t name_width,
                                  std::string& room);
// One section: "\n{kind}:\n", the captured outputs, the header again and the sorted names.
IoResult<void> write_results_to(OutputLocation& out,
                                const std::vector<std::pair<TestDesc, std::string>>& results,
                                std::string_view kind);
// "\ntest result: ok. 1 passed; ... filtered out; finished in 0.01s\n\n"
IoResult<void> write_summary_to(OutputLocation& out, bool colored, const ConsoleTestState& state);
// The lines both formats write alike.
std::string run_start_text(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed);
std::string timeout_text(const TestDesc& desc);
std::string discovered_text(const TestDesc& desc, std::string_view kind);
std::string merged_doctests_text(double total_time, double compilation_time);

// The shortest decimal text that reads back as `v`, never with an exponent and with a point
// only when there is a fraction: 2, 1.5, 0.0000001.
std::string fmt_real(double v);
// Seconds as the machine-read formats carry them: the whole seconds and the fraction are
// converted separately, so that long durations keep their nanoseconds.
double duration_secs(std::chrono::nanoseconds d);

}  // namespace velt
