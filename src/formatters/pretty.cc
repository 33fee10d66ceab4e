/*
 * PrettyFormatter writes one human-readable line per test, then failure sections and a summary.
 * write_test_start prints the padded name, but only when a single thread runs tests; write_result
 * finishes the line with the result word, any benchmark figures and, when timing is on, the
 * execution time. Without colour the rest of the line is assembled in the reused `line` member and
 * written with one call. With colour the pieces are written inside write_as_one. When several
 * threads run tests, the name is held back until write_result so that lines from concurrent tests
 * do not interleave. write_run_finish prints captured output and failures, then the summary, and
 * reports whether no test failed.
 */
#include "src/formatters/pretty.h"

#include "src/helpers/overloaded.h"
#include "src/run_state.h"
#include "src/stats.h"

namespace velt {

IoResult<void> PrettyFormatter::write_plain(std::string_view s) {
  return write_plain_to(output, s);
}

IoResult<void> PrettyFormatter::write_pretty(std::string_view word, Color c) {
  return write_pretty_to(output, colored, word, c);
}

// Writes nothing when no time options were given or the test was not timed. With colour, a
// critical time is red and takes precedence over a warning time, which is yellow. Without colour,
// or with neither threshold reached, the time is written plain.
IoResult<void> PrettyFormatter::write_time(const TestDesc& desc,
                                           const std::optional<TestExecTime>& exec_time) {
  if (!timing || !exec_time) return {};
  std::string text = " <" + exec_time->to_string() + ">";
  if (colored) {
    if (timing->is_critical(desc, *exec_time)) return write_pretty(text, color::RED);
    if (timing->is_warn(desc, *exec_time)) return write_pretty(text, color::YELLOW);
  }
  return write_plain(text);
}

IoResult<void> PrettyFormatter::write_discovery_start() { return {}; }

IoResult<void> PrettyFormatter::write_test_discovered(const TestDesc& desc, std::string_view kind) {
  return write_plain(discovered_text(desc, kind));
}

// The count comes before the noun and takes an "s" unless it is exactly 1. For example, 3 tests
// and 1 benchmark give "\n3 tests, 1 benchmark\n". When both counts are zero the leading blank
// line is left out, giving just "0 tests, 0 benchmarks\n".
IoResult<void> PrettyFormatter::write_discovery_finish(const ConsoleTestDiscoveryState& state) {
  auto plural = [](std::size_t count, std::string_view noun) {
    std::string s = std::to_string(count) + " " + std::string(noun);
    if (count != 1) s += "s";
    return s;
  };
  if (state.tests != 0 || state.benchmarks != 0) VELT_TRY(write_plain("\n"));
  return write_plain(plural(state.tests, "test") + ", " + plural(state.benchmarks, "benchmark") +
                     "\n");
}

IoResult<void> PrettyFormatter::write_run_start(std::size_t test_count,
                                                std::optional<std::uint64_t> shuffle_seed) {
  return write_plain(run_start_text(test_count, shuffle_seed));
}

IoResult<void> PrettyFormatter::write_test_start(const TestDesc& desc) {
  // With several threads the name waits for the result, so that lines do not interleave.
  if (multithreaded) return {};
  return write_test_name_to(output, desc, name_width, line);
}

IoResult<void> PrettyFormatter::write_timeout(const TestDesc& desc) {
  return write_plain(timeout_text(desc));
}

IoResult<void> PrettyFormatter::write_result(const TestDesc& desc, const TestResult& result,
                                             const std::optional<TestExecTime>& exec_time,
                                             std::string_view, const ConsoleTestState&) {
  if (!colored) {
    // Without colours the rest of the line is one piece of text, and goes out in one write.
    line.clear();
    // When several threads run tests, write_test_start wrote no name, so the name has to lead the
    // line here.
    if (multithreaded) append_test_name(line, desc, name_width);
    std::visit(
        Overloaded{[&](const Ok&) { line += "ok"; }, [&](const Failed&) { line += "FAILED"; },
                   [&](const FailedWithMessage&) { line += "FAILED"; },
                   [&](const Ignored& i) {
                     line += "ignored";
                     // With no reason the line reads just "ignored". With one it reads "ignored,
                     // <reason>".
                     if (const auto reason = ignored_reason(desc, i)) {
                       line += ", ";
                       line += *reason;
                     }
                   },
                   [&](const Bench& b) {
                     line += "bench: ";
                     line += fmt_bench_samples(b.samples);
                   },
                   [&](const TimeLimitExceeded&) { line += "FAILED (time limit exceeded)"; }},
        result);
    // This matches what write_time writes when colour is off: the time is always plain here,
    // whatever the thresholds.
    if (timing && exec_time) {
      line += " <";
      line += exec_time->to_string();
      line += ">";
    }
    line += "\n";
    return write_plain(line);
  }
  return write_as_one(output, [&]() -> IoResult<void> {
    if (multithreaded) VELT_TRY(write_test_name_to(output, desc, name_width, line));
    VELT_TRY(write_result_word(output, colored, desc, result));
    // Only a benchmark carries samples; they follow the coloured result word after ": ".
    if (const auto* bench = std::get_if<Bench>(&result)) {
      VELT_TRY(write_plain(": " + fmt_bench_samples(bench->samples)));
    }
    VELT_TRY(write_time(desc, exec_time));
    return write_plain("\n");
  });
}

// Captured output of passing tests is shown only when display_output is set. The two failure
// sections appear only when something failed, and each only when it has entries. The result is
// true exactly when no test failed.
IoResult<bool> PrettyFormatter::write_run_finish(const ConsoleTestState& state) {
  if (state.options.display_output) {
    VELT_TRY(write_results_to(output, state.successes, "successes"));
  }
  if (state.failed != 0) {
    if (!state.failures.empty()) VELT_TRY(write_results_to(output, state.failures, "failures"));
    if (!state.time_limit_failures.empty()) {
      VELT_TRY(
          write_results_to(output, state.time_limit_failures, "failures (time limit exceeded)"));
    }
  }
  VELT_TRY(write_summary_to(output, colored, state));
  return state.failed == 0;
}

IoResult<void> PrettyFormatter::write_merged_doctests_times(double total_time,
                                                            double compilation_time) {
  return write_plain(merged_doctests_text(total_time, compilation_time));
}

}  // namespace velt
