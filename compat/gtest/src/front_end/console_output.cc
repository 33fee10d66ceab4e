/*
 * Writes GoogleTest's console layout from the engine's per-test events and fills an
 * IterationRecord with each test's start time, duration, status and kept output. GtestConsole maps
 * full test names to list indices once, at construction. write_test_start closes and opens suite
 * blocks as the suite changes and writes pending "[ DISABLED ]" lines; write_result records the
 * outcome, then writes the output and the result line. In parallel mode suites are not tracked and
 * a test's lines go out in one write when it ends. write_run_finish closes the last suite and
 * reports whether no test failed.
 */
#include "compat/gtest/src/front_end/console_output.h"

#include <signal.h>

#include "compat/gtest/src/front_end/reports.h"
#include "src/helpers/overloaded.h"
#include "src/platform/stdio.h"

namespace velt::gtest_compat {
namespace {

IoResult<void> out(std::string_view text) { return platform::write_all_stdout(text); }

// A test's output shorter than this is written together with its result line.
constexpr std::size_t SMALL_OUTPUT = 512;

}  // namespace

// Empty for a plain test; with type int and value 3 it gives ", where TypeParam = int and
// GetParam() = 3", the suffix written after a failed test's name.
std::string param_comment(const CompatTest& t) {
  std::string text;
  if (!t.type_param.empty()) text += ", where TypeParam = " + t.type_param;
  if (!t.value_param.empty()) {
    text += text.empty() ? ", where " : " and ";
    text += "GetParam() = " + t.value_param;
  }
  return text;
}

// For n = 1 gives "1 test"; otherwise, for example, "0 tests" or "3 tests".
std::string count_of(std::size_t n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

// duration_cast truncates toward zero, so 1.9 ms is written as 1 ms.
long long whole_ms(std::chrono::nanoseconds d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

void append_tagged(std::string& out, bool on, Colour c, std::string_view tag,
                   std::string_view name) {
  if (on) {
    // Yellow is the fallback for any colour other than Green and Red; the reset follows the tag,
    // so the name stays uncoloured.
    out += c == Colour::Green ? "\033[0;32m" : c == Colour::Red ? "\033[0;31m" : "\033[0;33m";
  }
  out += tag;
  if (on) out += "\033[m";
  out += name;
}

std::string coloured(bool on, Colour c, std::string_view text) {
  std::string out;
  append_tagged(out, on, c, text, {});
  return out;
}

GtestConsole::GtestConsole(const std::vector<CompatTest>& tests, const Selection& selection,
                           ConsoleStyle style, IterationRecord& record)
    : tests_(tests), style_(style), record_(record) {
  // One record per registered test, indexed like tests_, so results are stored by list index
  // whatever order the tests run in.
  record_.tests.assign(tests.size(), TestRecord{});
  // Only the selected tests get a name entry; a TestDesc with any other name maps to
  // tests_.size(), which the write methods treat as unknown and ignore.
  for (std::size_t i : selection.to_run) {
    index_.emplace(tests[i].full_name(), i);
    ++suite_counts_[tests[i].suite];
  }
  // disabled_ gets the reportable tests that are not run, in list order, so their lines can be
  // placed among the run tests' lines by position.
  std::vector<bool> runs(tests.size());
  for (std::size_t i : selection.to_run) runs[i] = true;
  for (std::size_t i : selection.reportable) {
    if (!runs[i]) disabled_.push_back(i);
  }
}

std::size_t GtestConsole::index_of(const TestDesc& desc) const {
  auto it = index_.find(desc.name.as_slice());
  return it == index_.end() ? tests_.size() : it->second;
}

IoResult<void> GtestConsole::write_disabled_before(std::size_t before) {
  // After a failure under --gtest_fail_fast only the skipped tests are told.
  if (style_.brief || style_.parallel || (style_.stop != nullptr && style_.stop->load())) return {};
  std::string text;
  for (std::size_t& i : disabled_) {
    // An entry already written holds tests_.size() and is skipped; only the current suite's
    // entries before `before` are taken, so a later suite's disabled tests wait for that suite.
    if (i >= before || i == tests_.size() || tests_[i].suite != suite_) continue;
    text += coloured(style_.color, Colour::Yellow, "[ DISABLED ] ") + tests_[i].full_name() + "\n";
    i = tests_.size();  // written
  }
  return text.empty() ? IoResult<void>() : out(text);
}

// `first` is the list index of the suite's first run test; its TypeParam goes on the header of a
// typed suite.
IoResult<void> GtestConsole::open_suite(const std::string& suite, std::size_t first) {
  suite_ = suite;
  suite_start_ = std::chrono::steady_clock::now();
  if (style_.brief) return {};
  std::string text = coloured(style_.color, Colour::Green, "[----------] ") +
                     count_of(suite_counts_[suite], "test", "tests") + " from " + suite;
  if (!tests_[first].type_param.empty()) text += ", where TypeParam = " + tests_[first].type_param;
  return out(text + "\n");
}

IoResult<void> GtestConsole::close_suite() {
  // Nothing is open before the first test starts, so no footer is written then.
  if (suite_.empty()) return {};
  // Disabled tests after the suite's last run test are written before its footer.
  VELT_TRY(write_disabled_before(tests_.size()));
  const std::string suite = std::move(suite_);
  // Clearing suite_ makes a second close_suite call write nothing.
  suite_.clear();
  if (style_.brief || !style_.print_time) return {};
  const auto took = std::chrono::steady_clock::now() - suite_start_;
  return out(coloured(style_.color, Colour::Green, "[----------] ") +
             count_of(suite_counts_[suite], "test", "tests") + " from " + suite + " (" +
             std::to_string(whole_ms(took)) + " ms total)\n\n");
}

IoResult<void> GtestConsole::write_test_start(const TestDesc& desc) {
  const std::size_t i = index_of(desc);
  // A test outside the selection writes and records nothing.
  if (i == tests_.size()) return {};
  record_.tests[i].started = std::chrono::system_clock::now();
  // In parallel mode the start time is still recorded, but the RUN line waits for write_result.
  if (style_.parallel) return {};
  if (tests_[i].suite != suite_) {
    VELT_TRY(close_suite());
    VELT_TRY(open_suite(tests_[i].suite, i));
  }
  // Disabled tests listed before this one in the same suite come out first, keeping list order.
  VELT_TRY(write_disabled_before(i));
  if (style_.brief) return {};
  std::string line;
  // 14 covers the 13-character tag and the newline; colour sequences may still grow the string.
  line.reserve(14 + tests_[i].full_name().size());
  append_tagged(line, style_.color, Colour::Green, "[ RUN      ] ", tests_[i].full_name());
  line += '\n';
  return out(line);
}

IoResult<void> GtestConsole::write_result(const TestDesc& desc, const TestResult& result,
                                          const std::optional<TestExecTime>& exec_time,
                                          std::string_view stdout, const ConsoleTestState&) {
  const std::size_t i = index_of(desc);
  if (i == tests_.size()) return {};
  TestRecord& rec = record_.tests[i];
  if (exec_time) rec.time = exec_time->duration;
  // Ok and Bench count as passed, Ignored as skipped, and every other result, such as
  // FailedWithMessage or TimeLimitExceeded, as failed.
  rec.status = std::visit(Overloaded{[](const Ok&) { return TestStatus::Passed; },
                                     [](const Bench&) { return TestStatus::Passed; },
                                     [](const Ignored&) { return TestStatus::Skipped; },
                                     [](const auto&) { return TestStatus::Failed; }},
                          result);
  // The reports read the output of failed and skipped tests only: a passing test's is shown and
  // let go, neither copied nor kept.
  std::string_view output = stdout;
  std::string ended;  // a passing test's output whose last line has no end
  // Ends the last line of `text`, if it has one, so that what follows starts a line.
  auto end_line = [](std::string& text) {
    if (!text.empty() && text.back() != '\n') text += '\n';
  };
  // A failed or skipped test's output is copied into rec.output, and the failure message, skip
  // note or time-limit note is appended, each starting its own line.
  if (rec.status != TestStatus::Passed) {
    rec.output = std::string(stdout);
    if (const auto* f = std::get_if<FailedWithMessage>(&result)) {
      end_line(rec.output);
      rec.output += f->message;
    }
    if (const auto* skipped = std::get_if<Ignored>(&result)) {
      // GoogleTest's "file:line: Skipped" and the reason, unless the test wrote its own; the
      // place is the test's.
      bool told = false;
      // told turns true if any message split from the output is already a skip message.
      for (const OutputMessage& m : split_messages(rec.output)) told = told || m.skip;
      if (!told) {
        end_line(rec.output);
        rec.output += std::string(tests_[i].file) + ":" + std::to_string(tests_[i].line) +
                      ": Skipped\n" + skipped->skipped.value_or("") + "\n";
      }
    }
    if (std::holds_alternative<TimeLimitExceeded>(result)) {
      end_line(rec.output);
      rec.output += "the test ran longer than its time limit";
    }
    end_line(rec.output);
    output = rec.output;
  } else if (!output.empty() && output.back() != '\n') {
    ended.reserve(output.size() + 1);
    ended = output;
    end_line(ended);
    output = ended;
  }
  // finished lists indices in the order results arrived, not list order.
  record_.finished.push_back(i);

  const CompatTest& t = tests_[i];
  const bool failed = rec.status == TestStatus::Failed;
  const bool passed = rec.status == TestStatus::Passed;
  // Brief mode writes nothing for a passing test; a skipped test's output is still written,
  // without a result line.
  if (style_.brief && passed) return {};
  std::string head;
  // In parallel mode the RUN line is written here, together with the output and result.
  if (style_.parallel && !style_.brief) {
    append_tagged(head, style_.color, Colour::Green, "[ RUN      ] ", t.full_name());
    head += '\n';
  }
  std::string tail;
  if (!style_.brief || failed) {
    switch (rec.status) {
      case TestStatus::Failed:
        append_tagged(tail, style_.color, Colour::Red, "[  FAILED  ] ", t.full_name());
        tail += param_comment(t);
        break;
      case TestStatus::Skipped:
        append_tagged(tail, style_.color, Colour::Green, "[  SKIPPED ] ", t.full_name());
        break;
      default:
        append_tagged(tail, style_.color, Colour::Green, "[       OK ] ", t.full_name());
        break;
    }
    if (style_.print_time) tail += " (" + std::to_string(whole_ms(rec.time)) + " ms)";
    tail += "\n";
  }
  // For example, 100 bytes of serial output are joined with the lines into one write, while 600
  // bytes go out in up to three writes; parallel output is always joined.
  if (style_.parallel || output.size() < SMALL_OUTPUT) {
    // One write: with tests running at once, a test's lines stay together.
    head.append(output).append(tail);
    VELT_TRY(out(head));
  } else {
    // A long output goes out as it is, not copied into the lines around it.
    if (!head.empty()) VELT_TRY(out(head));
    VELT_TRY(out(output));
    if (!tail.empty()) VELT_TRY(out(tail));
  }
  if (failed) {
    any_failed_ = true;
    // stop lets the tests after a failure skip themselves and also silences further DISABLED
    // lines.
    if (style_.stop != nullptr) style_.stop->store(true);
    // The closest this harness comes to GoogleTest's break at the failing assertion: the failure
    // has been reported, and a debugger stops here; without one the process ends.
    if (style_.break_on_failure) ::raise(SIGTRAP);
  }
  return {};
}

IoResult<bool> GtestConsole::write_run_finish(const ConsoleTestState&) {
  if (!style_.parallel) VELT_TRY(close_suite());
  // True when no written result was a failure; disabled tests and tests outside the selection do
  // not affect it.
  return !any_failed_;
}

}  // namespace velt::gtest_compat
