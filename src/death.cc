#include "src/death.h"

#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <regex>
#include <unordered_map>
#include <utility>

#include "include/velt/assertions.h"
#include "src/helpers/parse_number.h"
#include "src/isolated_child.h"
#include "src/platform/capture.h"
#include "src/platform/panic.h"
#include "src/platform/process.h"
#include "src/platform/running_tests.h"
#include "src/platform/stdio.h"
#include "src/platform/stdio_hook.h"
#include "src/platform/thread_hook.h"
#include "src/test_body.h"

namespace velt {
namespace {

// The descriptor the child finds its report pipe at, and the words it writes there when the
// statement did not end it. A child ended by the statement writes nothing.
constexpr int DEATH_FD = 3;
constexpr std::string_view RETURNED = "returned";
constexpr std::string_view THREW = "threw";
constexpr std::string_view UNREACHED = "unreached";
constexpr std::string_view NO_TEST = "no test";
// The child's exit status when it ends for one of those reasons: the word is what counts, as a
// statement may exit with any status.
constexpr int NOT_DIED_STATUS = 86;

// Of the child's standard error, as much is kept to match the expression against, and as much
// of that is shown in a failure.
constexpr std::size_t KEPT_HEAD = 32 * 1024;
constexpr std::size_t KEPT_TAIL = 32 * 1024;
constexpr std::size_t SHOWN = 2 * 1024;

// In the child: the death assertion whose statement runs (counted from 1), 0 in a normal run,
// and where the child's report goes.
unsigned target_assertion = 0;
int report_fd = -1;

// The death assertions each run of a test has reached so far, so that the child, counting the
// same way, stops at the same one. Shared by a test's threads, which carry its run.
std::mutex counts_mutex;
std::unordered_map<platform::TestRunId, unsigned>& counts() {
  static auto* map = new std::unordered_map<platform::TestRunId, unsigned>();
  return *map;
}
// The index death_step gave the calling thread last, for the death_check that follows it.
thread_local unsigned last_index = 0;

[[noreturn]] void end_child_with(std::string_view word) {
  if (report_fd >= 0) (void)platform::write_all_to(report_fd, word);
  platform::exit_process(NOT_DIED_STATUS);
}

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
      std::string shown = bounded_stderr(*err, SHOWN);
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

bool is_death_child() { return platform::env_present(DEATH_VAR); }

void run_death_child(TestList tests) {
  // Read first, and removed, so that programs the test starts do not take themselves for
  // children too.
  const char* raw = ::getenv(DEATH_VAR);
  const std::string request = raw != nullptr ? raw : "";
  ::unsetenv(DEATH_VAR);
  report_fd = platform::take_report_fd(DEATH_FD_VAR).value_or(-1);
  platform::die_with_parent();

  // The test's name may hold a colon; the index before the first one cannot.
  const std::size_t colon = request.find(':');
  unsigned index = 0;
  std::string_view name;
  if (colon != std::string::npos) {
    Result<unsigned, std::string> parsed =
        parse_unsigned<unsigned>(std::string_view(request).substr(0, colon));
    if (parsed.ok()) index = *parsed;
    name = std::string_view(request).substr(colon + 1);
  }
  TestDescAndFn* found = nullptr;
  for (TestDescAndFn& t : tests.tests) {
    if (t.desc.name.as_slice() == name && !t.testfn.is_bench()) {
      found = &t;
      break;
    }
  }
  if (found == nullptr || index == 0) {
    (void)platform::write_all_stderr("error: cannot run `" + platform::utf8_lossy(name) +
                                     "` for a death assertion: this executable has no test of "
                                     "that name\n");
    end_child_with(NO_TEST);
  }

  // Unbuffered standard streams: what the statement writes before it ends the process is not
  // lost with it.
  platform::install_output_capture();
  platform::link_stdio_hooks();
  platform::install_thread_hook();
  target_assertion = index;
  Runnable runnable = std::move(found->testfn).into_runnable();
  (void)run_on_test_thread(found->desc, std::move(std::get<RunnableTest>(runnable)));
  // The test ended (passed or failed) without getting to the assertion a second time.
  end_child_with(UNREACHED);
}

}  // namespace velt

namespace velt::test::detail {

DeathStep death_step() {
  const platform::TestRunId run = platform::test_run_of_this_thread();
  unsigned index;
  {
    std::lock_guard lock(counts_mutex);
    index = ++counts()[run];
  }
  last_index = index;
  if (target_assertion == 0) return DeathStep::Check;
  if (index != target_assertion) return DeathStep::Skip;
  // What the statement is expected to do is no crash to keep a core file of.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  return DeathStep::Run;
}

void death_statement_returned() { end_child_with(RETURNED); }

void death_statement_threw() {
  const platform::PanicPayload payload = platform::current_payload();
  platform::report_caught(payload, nullptr);  // a failed assertion was reported as it failed
  end_child_with(THREW);
}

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
    pattern.emplace(regex.begin(), regex.end(), std::regex::ECMAScript);
  } catch (const std::regex_error&) {
    // In words of our own: the standard libraries' texts differ.
    fail(statement, expect, regex, "not run: the regular expression is not valid ECMAScript",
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
  command.env_set.emplace_back(DEATH_VAR, std::to_string(last_index) + ":" + std::string(test));
  command.env_set.emplace_back(DEATH_FD_VAR, std::to_string(DEATH_FD));
  command.report_fd = DEATH_FD;
  command.keep_head = KEPT_HEAD;
  command.keep_tail = KEPT_TAIL;
  IoResult<platform::ChildOutput> child = platform::run_child(command);
  if (!child) {
    fail(statement, expect, regex,
         "not run: the child process could not be started: " + child.error().debug(), nullptr,
         where);
  }

  const std::string& report = child->report;
  const ChildEnd end{child->status.signaled, child->status.code};
  const bool exited_by_harness = !end.signaled && end.code == NOT_DIED_STATUS;
  std::string actual;
  if (exited_by_harness && report == RETURNED) {
    actual = "the statement returned";
  } else if (exited_by_harness && report == THREW) {
    actual = "the statement threw an exception";
  } else if (exited_by_harness && report == UNREACHED) {
    actual = "the test ended in the child before it came to this assertion again";
  } else if (exited_by_harness && report == NO_TEST) {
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
