#include "src/isolated_child.h"

#include <signal.h>
#include <stdlib.h>

#include <string_view>
#include <utility>

#include "src/platform/capture.h"
#include "src/platform/interpose/stdio.h"
#include "src/platform/panic.h"
#include "src/platform/process.h"
#include "src/platform/stdio.h"
#include "src/platform/thread_hook.h"

namespace velt {
namespace {

// The descriptor the child finds its verdict pipe at, and what it writes there.
constexpr int VERDICT_FD = 3;
constexpr std::string_view PASSED_VERDICT = "passed";
constexpr std::string_view FAILED_VERDICT = "failed";
// A test that skipped itself: the word, then its reason; the child ends as for a pass.
constexpr std::string_view SKIPPED_VERDICT = "skipped:";
int child_verdict_fd = -1;  // in the child: where its verdict goes (-1: nowhere)

// The child's side of the verdict: takes the descriptor (and removes the variable, so that
// programs the test starts do not see it).
void take_verdict_channel() {
  child_verdict_fd = platform::take_report_fd(VERDICT_FD_VAR).value_or(-1);
}

// Ends the child as the protocol says, after writing the verdict when there is a descriptor
// to write it to.
[[noreturn]] void end_child(bool passed) {
  if (child_verdict_fd >= 0) {
    (void)platform::write_all_to(child_verdict_fd, passed ? PASSED_VERDICT : FAILED_VERDICT);
  }
  if (passed) platform::exit_process(CHILD_PASSED);
  platform::abort_without_core();
}

[[noreturn]] void end_child_skipped(const std::string& reason) {
  if (child_verdict_fd >= 0) {
    (void)platform::write_all_to(child_verdict_fd, std::string(SKIPPED_VERDICT) + reason);
  }
  platform::exit_process(CHILD_PASSED);
}

}  // namespace

TestResult get_result_from_exit_code(const TestDesc& desc, ExitStatus status,
                                     const std::optional<TestTimeOptions>& time_opts,
                                     const std::optional<TestExecTime>& exec_time) {
  if (status.signaled) {
    if (status.code == SIGABRT && status.by_harness) return Failed{};
    return FailedWithMessage{"child process exited with signal " + std::to_string(status.code)};
  }
  if (status.code != CHILD_PASSED || !status.by_harness) {
    return FailedWithMessage{"got unexpected return code " + std::to_string(status.code)};
  }
  return check_time_limit(desc, time_opts, exec_time);
}

TestRun run_test_in_child(const ChildRunSettings& settings, const TestDesc& desc) {
  const std::string_view name = desc.name.as_slice();
  const std::optional<std::string_view> path = platform::invoked_path();
  if (!path) {
    return TestRun{Failed{}, std::nullopt,
                   "Failed to spawn a child for test: this process was started without "
                   "an argument list, so its program path is unknown and the test cannot "
                   "run in a child process"};
  }
  // The child is this very executable, started under the name we were started with.
  platform::ChildCommand command;
  command.program = platform::SELF_EXE;
  command.arg0 = *path;
  // The variables are ours to give: one inherited from whoever started us must not reach
  // the child.
  command.env_remove = {INVOKE_VAR, BENCHMARKS_VAR, VERDICT_FD_VAR};
  command.env_set.emplace_back(INVOKE_VAR, name);
  if (settings.run_benchmarks) command.env_set.emplace_back(BENCHMARKS_VAR, "1");
  command.env_set.emplace_back(VERDICT_FD_VAR, std::to_string(VERDICT_FD));
  command.report_fd = VERDICT_FD;
  command.inherit_output = settings.nocapture;
  // A child's output is held as a test's capture in this process holds it, within the same
  // total: half of the head and half of the tail for each of its two streams.
  command.keep_head = platform::CaptureBuffer::DEFAULT_HEAD / 2;
  command.keep_tail = platform::CaptureBuffer::DEFAULT_TAIL / 2;

  std::optional<Instant> start;
  if (settings.time_opts) start = Clock::now();
  IoResult<platform::ChildOutput> child = platform::run_child(command);
  if (!child) {
    return TestRun{
        Failed{}, std::nullopt,
        "Failed to spawn " + std::string(*path) + " as child for test: " + child.error().debug()};
  }
  std::optional<TestExecTime> exec_time;
  if (start) exec_time = TestExecTime{Clock::now() - *start};

  std::string output = std::move(child->out);
  if (!output.empty() && output.back() != '\n') output += '\n';
  output += "---- ";
  output += name;
  output += " stderr ----\n";
  output += child->err;

  const platform::ChildStatus status = child->status;
  if (!status.signaled && status.code == CHILD_PASSED &&
      child->report.starts_with(SKIPPED_VERDICT)) {
    std::string reason = child->report.substr(SKIPPED_VERDICT.size());
    return TestRun{Ignored{std::move(reason)}, exec_time, std::move(output)};
  }
  // The child's harness writes its verdict just before it exits with CHILD_PASSED or aborts;
  // the same end without that word is the test's own.
  const bool by_harness = status.signaled
                              ? status.code != SIGABRT || child->report == FAILED_VERDICT
                              : status.code != CHILD_PASSED || child->report == PASSED_VERDICT;
  TestResult result = get_result_from_exit_code(
      desc, ExitStatus{status.signaled, status.code, by_harness}, settings.time_opts, exec_time);
  return TestRun{std::move(result), exec_time, std::move(output)};
}

bool is_isolated_child() { return platform::env_present(INVOKE_VAR); }

namespace {

// The name INVOKE_VAR gives, read before anything else and removed, so that programs the test
// starts (another isolated test executable, say) do not take themselves for children too.
std::string take_invoked_name() {
  const char* raw = ::getenv(INVOKE_VAR);
  const std::string name = raw != nullptr ? raw : "";
  ::unsetenv(INVOKE_VAR);
  ::unsetenv(BENCHMARKS_VAR);
  take_verdict_channel();  // the harness's own end of the child says so there
  // A harness killed outright (SIGKILL) cannot end its children itself.
  platform::die_with_parent();
  return name;
}

[[noreturn]] void no_such_test(const std::string& name) {
  (void)platform::write_all_stderr("error: cannot run `" + platform::utf8_lossy(name) +
                                   "` in a child process: this executable has no test of "
                                   "that name\n");
  end_child(false);
}

[[noreturn]] void run_alone(const TestDesc& desc, RunnableTest body) {
  // Unbuffered standard streams: a child that aborts or crashes loses nothing it printed.
  platform::install_output_capture();
  platform::link_stdio_hooks();
  platform::install_thread_hook();  // plain threads of the test fail it, as in a run here
  const TestResult result = run_on_test_thread(desc, std::move(body));
  if (std::holds_alternative<Ok>(result)) end_child(true);
  if (const auto* ignored = std::get_if<Ignored>(&result); ignored && ignored->skipped) {
    end_child_skipped(*ignored->skipped);
  }
  // Only the way the child ends travels back; a message goes with its output.
  if (const auto* failed = std::get_if<FailedWithMessage>(&result)) {
    (void)platform::write_all_stderr("note: " + failed->message + "\n");
  }
  end_child(false);
}

}  // namespace

void run_as_child(test::TestTable table) {
  const std::string name = take_invoked_name();
  const test::TestEntry* entry = nullptr;
  for (std::size_t i = 0; i < table.size && entry == nullptr; ++i) {
    if (name == table.entries[i]->name) entry = table.entries[i];
  }
  if (entry == nullptr) no_such_test(name);
  TestDesc desc = make_owned_test(*entry).desc;
  // A benchmark is run once, as a plain test: the run that measures benchmarks does so
  // itself, so whether it does (the benchmarks variable) changes nothing here.
  RunnableTest body = entry->kind == test::EntryKind::Bench
                          ? RunnableTest(runnable_test::StaticBenchAsTest{entry->bench})
                          : RunnableTest(runnable_test::Static{entry->test});
  run_alone(desc, std::move(body));
}

void run_as_child(TestList tests) {
  const std::string name = take_invoked_name();
  for (TestDescAndFn& t : tests.tests) {
    if (t.desc.name.as_slice() != name) continue;
    Runnable runnable = std::move(t.testfn).into_runnable();
    if (auto* body = std::get_if<RunnableTest>(&runnable)) run_alone(t.desc, std::move(*body));
    break;  // a measured benchmark is not run in a child
  }
  no_such_test(name);
}

}  // namespace velt
