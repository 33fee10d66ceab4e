// The half of a death assertion that runs in the test as it normally runs: it starts the child,
// judges how it ended and matches its standard error. Apart from the child's half, which every
// program links through its main, so that <regex> is linked only by programs that use death
// assertions.
#include <string.h>

#include <optional>
#include <regex>
#include <string>
#include <utility>

#include "include/velt/assertions.h"
#include "src/death.h"
#include "src/helpers/regex.h"
#include "src/isolated_child.h"
#include "src/platform/process.h"
#include "src/platform/running_tests.h"

namespace velt {
namespace {

std::string signal_text(int signal) {
  std::string text = "signal " + std::to_string(signal);
  if (const char* name = ::sigabbrev_np(signal)) text += std::string(" (SIG") + name + ")";
  return text;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

[[noreturn]] void fail(const char* statement, const test::ExitPredicate& expect,
                       std::string_view regex, const std::string& actual, const std::string* err,
                       test::SourceLocation where) {
  std::string message = std::string("death assertion failed: ") + statement;
  message += "\nexpected: " + describe_expectation(expect) + ", with standard error matching " +
             quoted(regex);
  message += "\n  actual: " + actual;
  if (err != nullptr) {
    if (err->empty()) {
      message += "\n  stderr: (empty)";
    } else {
      std::string shown = bounded_stderr(*err, death::SHOWN);
      if (shown.back() == '\n') shown.pop_back();
      message += "\n  stderr:\n" + shown;
    }
  }
  test::panic(std::move(message), where);
}

}  // namespace

std::string describe_child_end(const test::ChildEnd& end) {
  if (end.signaled) return "killed by " + signal_text(end.code);
  return "exited with status " + std::to_string(end.code);
}

std::string describe_expectation(const test::ExitPredicate& expect) {
  switch (expect.kind()) {
    case test::ExitPredicate::Kind::AnyDeath:
      break;
    case test::ExitPredicate::Kind::ExitedWith:
      return "exited with status " + std::to_string(expect.code());
    case test::ExitPredicate::Kind::KilledBy:
      return "killed by " + signal_text(expect.code());
  }
  return "killed by a signal or exited with a status other than 0";
}

std::string bounded_stderr(std::string_view err, std::size_t keep) {
  std::string text = platform::utf8_lossy(err);
  if (text.size() <= 2 * keep) return text;
  // Whole lines where the kept ends have them.
  std::size_t head = keep;
  if (const std::size_t end = text.rfind('\n', head - 1); end != std::string::npos) head = end + 1;
  std::size_t tail = text.size() - keep;
  if (const std::size_t start = text.find('\n', tail - 1);
      start != std::string::npos && start + 1 < text.size()) {
    tail = start + 1;
  }
  std::string shown = text.substr(0, head);
  if (shown.back() != '\n') shown += '\n';
  return shown + "[" + std::to_string(tail - head) + " bytes left out]\n" + text.substr(tail);
}

}  // namespace velt

namespace velt::test::detail {

void death_check(const char* statement, ExitPredicate expect, std::string_view regex,
                 SourceLocation where) {
  const std::string_view test = platform::full_test_name_of_this_thread();
  if (platform::test_run_of_this_thread() == 0 || test.empty()) {
    fail(statement, expect, regex,
         "not run: a death assertion runs its statement in a copy of the test, and this code "
         "runs in no test",
         nullptr, where);
  }
  std::optional<std::regex> pattern;
  try {
    pattern.emplace(compile_regex(regex));
  } catch (const std::regex_error&) {
    // In words of our own: the standard libraries' texts differ.
    fail(statement, expect, regex, "not run: the regular expression is not valid ECMAScript",
         nullptr, where);
  }
  // A copy started for a death assertion takes its part before any test runs, which removes
  // the variable. Finding it still set means this copy's entry never handed over to the harness
  // and is running every test again: starting a copy of its own would repeat that without end.
  if (platform::env_present(DEATH_VAR)) {
    fail(statement, expect, regex,
         "not run: this process is a copy started for another death assertion, and its main "
         "did not hand it to the harness",
         nullptr, where);
  }
  const std::optional<std::string_view> path = platform::invoked_path();
  if (!path) {
    fail(statement, expect, regex,
         "not run: this process was started without an argument list, so its program path "
         "is unknown",
         nullptr, where);
  }

  platform::ChildCommand command;
  command.program = platform::SELF_EXE;
  command.arg0 = *path;
  command.env_remove = {INVOKE_VAR, BENCHMARKS_VAR, VERDICT_FD_VAR, DEATH_VAR, DEATH_FD_VAR};
  command.env_set.emplace_back(DEATH_VAR,
                               std::to_string(last_death_step()) + ":" + std::string(test));
  command.env_set.emplace_back(DEATH_FD_VAR, std::to_string(death::DEATH_FD));
  command.report_fd = death::DEATH_FD;
  command.keep_head = death::KEPT_HEAD;
  command.keep_tail = death::KEPT_TAIL;
  IoResult<platform::ChildOutput> child = platform::run_child(command);
  if (!child) {
    fail(statement, expect, regex,
         "not run: the child process could not be started: " + child.error().debug(), nullptr,
         where);
  }

  const std::string& report = child->report;
  const ChildEnd end{child->status.signaled, child->status.code};
  const bool exited_by_harness = !end.signaled && end.code == death::NOT_DIED_STATUS;
  std::string actual;
  if (exited_by_harness && report == death::RETURNED) {
    actual = "the statement returned";
  } else if (exited_by_harness && report == death::THREW) {
    actual = "the statement threw an exception";
  } else if (exited_by_harness && report == death::UNREACHED) {
    actual = "the test ended in the child before it came to this assertion again";
  } else if (exited_by_harness && report == death::NO_TEST) {
    actual = "the child found no test named `" + platform::utf8_lossy(test) + "` to run";
  } else if (!expect(end)) {
    actual = describe_child_end(end);
  } else if (!std::regex_search(child->err, *pattern)) {
    actual = describe_child_end(end) + ", with standard error not matching";
  } else {
    return;
  }
  fail(statement, expect, regex, actual, &child->err, where);
}

}  // namespace velt::test::detail
