#include "src/runner.h"

#include <signal.h>

#include <memory>
#include <string>

#include "include/velt/test.h"
#include "src/bench.h"
#include "src/platform/capture.h"
#include "src/platform/panic.h"
#include "src/platform/process.h"
#include "src/platform/running_tests.h"
#include "src/platform/stdio.h"

namespace velt {
namespace {

// The descriptor the child finds its verdict pipe at, and what it writes there.
constexpr int VERDICT_FD = 3;
constexpr std::string_view PASSED_VERDICT = "passed";
constexpr std::string_view FAILED_VERDICT = "failed";
int child_verdict_fd = -1;  // in the child: where its verdict goes (-1: nowhere)

// Runs the body and folds what it did into success (none) or a failure payload. A panic is
// reported here, as it unwinds out of the body.
std::optional<platform::PanicPayload> run_catching(const TestDesc& desc, RunnableTest runnable) {
  try {
    Outcome outcome = std::move(runnable).run();
    if (outcome.ok()) return std::nullopt;
    // An error text is classified exactly like a panic with that message.
    return platform::PanicPayload{platform::PanicPayload::OwnedText, std::move(outcome.error()),
                                  "std::string"};
  } catch (...) {
    platform::PanicPayload payload = platform::current_payload();
    platform::Location where{std::string(desc.source_path), static_cast<unsigned>(desc.start_line),
                             static_cast<unsigned>(desc.start_col)};
    platform::report_caught(payload, desc.source_path.empty() ? nullptr : &where);
    // When a failure ends the process, the report just written (after the captured output)
    // is the last word; going on would leave the streams locked by the report for good.
    if (platform::panic_aborts()) std::abort();
    return payload;
  }
}

TestRun run_test_in_process(const RunSettings& settings, const TestDesc& desc,
                            RunnableTest runnable) {
  // A buffer nobody else holds is reused; one a thread the test started may still hold is
  // closed and left to that thread.
  thread_local platform::CaptureHandle spare;
  platform::CaptureHandle buffer;
  if (!settings.nocapture) {
    buffer = spare && spare.use_count() == 1 ? std::move(spare)
                                             : std::make_shared<platform::CaptureBuffer>();
    platform::set_output_capture(buffer);
  } else {
    platform::set_line_mode(true);
  }

  std::optional<Instant> start;
  if (settings.time_opts) start = Clock::now();

  platform::enter_test(desc.name.as_slice());
  std::optional<platform::PanicPayload> failure = run_catching(desc, std::move(runnable));
  platform::leave_test();

  std::optional<TestExecTime> exec_time;
  if (start) exec_time = TestExecTime{Clock::now() - *start};
  if (!buffer) platform::set_line_mode(false);

  TestRun run{calc_result(desc, failure ? &*failure : nullptr, settings.time_opts, exec_time),
              exec_time, std::string()};
  if (buffer) {
    platform::set_output_capture(nullptr);
    // A thread the test started and left running may print on after the test is reported: not
    // into its output any more, nor into the next test's. Nobody can take the buffer up again
    // once only this thread holds it.
    const bool shared = buffer.use_count() > 1;
    if (shared) buffer->close();
    run.output = buffer->take();
    if (!shared) spare = std::move(buffer);
  }
  return run;
}

TestRun spawn_test_subprocess(const RunSettings& settings, const TestDesc& desc) {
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
  // The child's harness writes its verdict just before it exits with CHILD_PASSED or aborts;
  // the same end without that word is the test's own.
  const bool by_harness = status.signaled
                              ? status.code != SIGABRT || child->report == FAILED_VERDICT
                              : status.code != CHILD_PASSED || child->report == PASSED_VERDICT;
  TestResult result = get_result_from_exit_code(
      desc, ExitStatus{status.signaled, status.code, by_harness}, settings.time_opts, exec_time);
  return TestRun{std::move(result), exec_time, std::move(output)};
}

}  // namespace

void take_verdict_channel() {
  child_verdict_fd = platform::take_report_fd(VERDICT_FD_VAR).value_or(-1);
}

void end_child(bool passed) {
  if (child_verdict_fd >= 0) {
    (void)platform::write_all_to(child_verdict_fd, passed ? PASSED_VERDICT : FAILED_VERDICT);
  }
  if (passed) platform::exit_process(CHILD_PASSED);
  platform::abort_without_core();
}

TestResult run_test_here(const TestDesc& desc, RunnableTest runnable) {
  platform::enter_test(desc.name.as_slice());
  std::optional<platform::PanicPayload> failure = run_catching(desc, std::move(runnable));
  platform::leave_test();
  return calc_result(desc, failure ? &*failure : nullptr, std::nullopt, std::nullopt);
}

RunSettings RunSettings::from(const TestOpts& opts, RunMode mode) {
  return RunSettings{mode, opts.nocapture, opts.time_options, opts.run_benchmarks};
}

TestRun execute_test(const RunSettings& settings, const TestDesc& desc, RunnableTest body) {
  if (settings.mode == RunMode::SpawnChild) return spawn_test_subprocess(settings, desc);
  return run_test_in_process(settings, desc, std::move(body));
}

void run_bench(bool nocapture, TestId id, TestDescAndFn bench, platform::Sender<CompletedTest> tx) {
  if (bench.desc.ignore) {
    tx->send(CompletedTest{id, std::move(bench.desc), Ignored{}, std::nullopt, std::string()});
    return;
  }
  Runnable runnable = std::move(bench.testfn).into_runnable();
  benchmark(id, std::move(bench.desc), std::move(tx), nocapture,
            std::move(std::get<RunnableBench>(runnable)));
}

}  // namespace velt
