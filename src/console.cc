/*
 * Drives a console test run and a listing. run_tests_console settles the thread count, builds a
 * formatter and feeds each scheduler event to on_test_event. That function writes the log line and
 * the formatter output, then folds the result into the ConsoleTestState counts and lists through
 * handle_test_result. After the run, late failures recorded since it began are folded into that
 * state before the closing report. One that arrives after the report still makes the run fail.
 * list_tests_console filters and prints the selection without running it, counting tests,
 * benchmarks and ignored entries.
 */
#include "src/console.h"

#include "include/velt/test.h"
#include "src/failure_log.h"
#include "src/filter.h"
#include "src/formatters/json.h"
#include "src/formatters/junit.h"
#include "src/formatters/pretty.h"
#include "src/formatters/terse.h"
#include "src/helpers/concurrency.h"
#include "src/helpers/overloaded.h"
#include "src/platform/stdio.h"
#include "src/report_file.h"
#include "src/scheduler.h"
#include "src/stats.h"

namespace velt {
namespace {

// The terminal description is read only for colours: without them, both locations write the
// same bytes.
OutputLocation stdout_location(bool colored) {
  // Without colours the terminal is never looked up, so no terminal description is read.
  if (!colored) return ToStdout{};
  // When no terminal description is available, plain standard output is used even though colours
  // were asked for.
  if (std::unique_ptr<Terminal> t = term::stdout()) return ToTerminal{std::move(t)};
  return ToStdout{};
}

// The width benchmark names are padded to: the longest benchmark name, or, without
// benchmarks, the last entry's name (it is never used for padding then).
std::size_t name_width(const TestList& tests) {
  std::size_t best_key = 0;
  std::size_t width = 0;
  for (const TestDescAndFn& t : tests.tests) {
    std::size_t len = t.desc.name.as_slice().size();
    // Non-benchmarks get key 0, and `>=` lets later entries win ties. For a (bench, 3), bb (test),
    // c (bench, 1), the width is 3. With no benchmarks every key is 0, so the last entry's length
    // is returned.
    std::size_t key = t.testfn.is_bench() ? len : 0;
    if (key >= best_key) {
      best_key = key;
      width = len;
    }
  }
  return width;
}

// A failure that came after its test was reported (a thread the test started failed later)
// turns the test into a failure in the closing report, with the failure's text.
void count_late_failure(ConsoleTestState& st, const LateFailure& late) {
  if (late.test.empty()) return;  // nothing to name: the exit status alone tells
  const std::string note = "note: failed after its result was reported:\n" + late.text;
  auto add_note = [&](std::string& output) {
    // The note starts on a line of its own after any output that lacks a final newline.
    if (!output.empty() && output.back() != '\n') output += '\n';
    output += note;
  };
  // A test already counted as failed only gains the note; its counts stay as they are.
  for (auto* list : {&st.failures, &st.time_limit_failures}) {
    for (auto& [desc, output] : *list) {
      if (desc.name.as_slice() != late.test) continue;
      add_note(output);
      return;
    }
  }
  std::string output;
  TestDesc desc{DynamicName{late.test}};
  // A passing record exists only when --show-output kept it. Otherwise the failure is filed under
  // a bare name with just the note.
  for (auto it = st.successes.begin(); it != st.successes.end(); ++it) {
    if (it->first.name.as_slice() != late.test) continue;
    desc = std::move(it->first);
    output = std::move(it->second);
    st.successes.erase(it);
    break;
  }
  add_note(output);
  // The guard keeps `passed` from wrapping below zero.
  if (st.passed > 0) --st.passed;
  ++st.failed;
  st.failures.emplace_back(std::move(desc), std::move(output));
}

}  // namespace

std::unique_ptr<OutputFormatter> get_formatter(const TestOpts& opts, std::size_t name_width,
                                               FormatterUse use) {
  // A listing has no colours, no padding and one thread; the JUnit format has no listing of
  // its own and lists as the pretty one does.
  const bool listing = use == FormatterUse::Listing;
  const bool colored = !listing && opts.use_color();
  bool multithreaded = false;
  // The thread count comes from the options or the machine's concurrency; more than one makes the
  // formatter expect interleaved results.
  if (!listing) multithreaded = (opts.test_threads ? *opts.test_threads : get_concurrency()) > 1;
  if (listing) name_width = 0;
  switch (opts.format) {
    case OutputFormat::Pretty:
      break;
    case OutputFormat::Terse:
      return std::make_unique<TerseFormatter>(stdout_location(colored), colored, name_width,
                                              multithreaded);
    case OutputFormat::Json:
      return std::make_unique<JsonFormatter>(stdout_location(false));
    case OutputFormat::Junit:
      // Falls out of the switch to the pretty formatter below.
      if (listing) break;
      return std::make_unique<JunitFormatter>(stdout_location(false));
  }
  std::optional<TestTimeOptions> timing;
  // Time limits are shown only in a run, never in a listing.
  if (!listing) timing = opts.time_options;
  return std::make_unique<PrettyFormatter>(stdout_location(colored), colored, name_width,
                                           multithreaded, std::move(timing));
}

void handle_test_result(ConsoleTestState& st, CompletedTest&& completed) {
  std::visit(
      Overloaded{
          [&](Ok&) {
            ++st.passed;
            // Only --show-output reads a passing test's record; a long run need not keep it.
            if (st.options.display_output) {
              st.successes.emplace_back(std::move(completed.desc), std::move(completed.stdout));
            }
          },
          [&](Failed&) {
            ++st.failed;
            st.failures.emplace_back(std::move(completed.desc), std::move(completed.stdout));
          },
          [&](FailedWithMessage& f) {
            ++st.failed;
            std::string output = std::move(completed.stdout);
            // The message follows the captured output directly; no newline is inserted before
            // "note: ".
            output += "note: ";
            output += f.message;
            st.failures.emplace_back(std::move(completed.desc), std::move(output));
          },
          [&](Ignored&) {
            ++st.ignored;
            st.ignored_tests.emplace_back(std::move(completed.desc), std::move(completed.stdout));
          },
          [&](Bench&) { ++st.measured; },
          [&](TimeLimitExceeded&) {
            ++st.failed;
            st.time_limit_failures.emplace_back(std::move(completed.desc),
                                                std::move(completed.stdout));
          }},
      completed.result);
}

IoResult<void> on_test_event(TestEvent&& event, ConsoleTestState& st, OutputFormatter& out) {
  return std::visit(
      Overloaded{[&](event::Filtered& e) {
                   // The filtered count becomes the total that run_tests_console later checks
                   // against the results received.
                   st.total = e.count;
                   return out.write_run_start(e.count, e.shuffle_seed);
                 },
                 [&](event::FilteredOut& e) {
                   st.filtered_out = e.count;
                   return IoResult<void>();
                 },
                 [&](event::Started& e) { return out.write_test_start(e.desc); },
                 [&](event::Timeout& e) { return out.write_timeout(e.desc); },
                 [&](event::Result& e) -> IoResult<void> {
                   CompletedTest& t = e.test;
                   // The log is written before the formatter. On an error, VELT_TRY returns early
                   // and the result is never counted.
                   VELT_TRY(st.write_log_result(t.desc, t.result, t.exec_time));
                   VELT_TRY(out.write_result(t.desc, t.result, t.exec_time, t.stdout, st));
                   // This comes last because it moves the description and output out of `t`.
                   handle_test_result(st, std::move(t));
                   return {};
                 }},
      event);
}

IoResult<bool> run_tests_console(const TestOpts& given, TestList tests, ReportFile* report) {
  // The thread count is settled once, for the formatter and the scheduler alike.
  TestOpts opts = given;
  if (!opts.test_threads) opts.test_threads = get_concurrency();
  std::unique_ptr<OutputFormatter> out = get_formatter(opts, name_width(tests));
  return run_tests_console(opts, std::move(tests), *out, report);
}

IoResult<bool> run_tests_console(const TestOpts& given, TestList tests, OutputFormatter& out,
                                 ReportFile* report) {
  TestOpts opts = given;
  // Settled here too, so a caller that passes its own formatter gets the same thread count in the
  // scheduler.
  if (!opts.test_threads) opts.test_threads = get_concurrency();
  IoResult<ConsoleTestState> created = ConsoleTestState::create(opts);
  if (!created.ok()) return Err{std::move(created).error()};
  ConsoleTestState st = std::move(created).value();

  // The count taken before the run means only late failures from this run are counted below.
  fail_exit_on_late_failures();
  const std::size_t late_before = late_failure_count();
  Instant start = Clock::now();
  VELT_TRY(run_tests(opts, std::move(tests), [&](TestEvent&& e) {
    if (report) report->observe(e);
    return on_test_event(std::move(e), st, out);
  }));
  st.exec_time = TestSuiteExecTime{Clock::now() - start};

  // Unless fail-fast stopped the run early, every filtered test must have delivered a result.
  if (!opts.fail_fast && st.current_test_count() != st.total) {
    test::panic("assertion failed: opts.fail_fast || st.current_test_count() == st.total");
  }
  const std::vector<LateFailure> late = late_failures();
  for (std::size_t i = late_before; i < late.size(); ++i) count_late_failure(st, late[i]);
  IoResult<bool> passed = out.write_run_finish(st);
  // One that came after the summary still fails the run.
  if (passed.ok() && late_failure_count() > late_before) return false;
  return passed;
}

IoResult<void> list_tests_console(const TestOpts& opts, TestList tests) {
  // Standard output stays locked for the whole listing, so other writers cannot interleave with
  // it.
  std::lock_guard stdout_held(platform::stdout_lock());
  std::unique_ptr<OutputFormatter> out = get_formatter(opts, 0, FormatterUse::Listing);
  IoResult<ConsoleTestDiscoveryState> created = ConsoleTestDiscoveryState::create(opts);
  if (!created.ok()) return Err{std::move(created).error()};
  ConsoleTestDiscoveryState st = std::move(created).value();

  VELT_TRY(out->write_discovery_start());
  // Each selected entry is counted as a test or a benchmark, and ignored ones are counted as well.
  for (TestDescAndFn& t : filter_tests(opts, std::move(tests))) {
    std::string_view kind = "test";
    if (t.testfn.is_bench()) {
      kind = "benchmark";
      ++st.benchmarks;
    } else {
      ++st.tests;
    }
    if (t.desc.ignore) ++st.ignored;
    VELT_TRY(out->write_test_discovered(t.desc, kind));
    // The line is passed as a callable, so it is built only if write_log calls it.
    VELT_TRY(st.write_log(
        [&] { return std::string(kind) + " " + std::string(t.desc.name.as_slice()) + "\n"; }));
  }
  // The closing summary receives the counts gathered above.
  return out->write_discovery_finish(st);
}

}  // namespace velt
