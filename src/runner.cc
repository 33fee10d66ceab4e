#include "src/runner.h"

#include <memory>
#include <string>

#include "include/velt/test.h"
#include "src/isolated_child.h"
#include "src/platform/capture.h"
#include "src/platform/panic.h"
#include "src/platform/running_tests.h"

namespace velt {
namespace {

TestRun run_test_in_process(const RunSettings& settings, const TestDesc& desc,
                            RunnableTest runnable) {
  // A buffer nobody else holds is reused; one a thread the test started may still hold is
  // closed and left to that thread.
  thread_local platform::CaptureHandle spare;
  const bool capturing = !settings.nocapture;
  if (capturing) {
    // The thread's capture slot holds the buffer while the test runs, and hands it back.
    platform::set_output_capture(spare && spare.use_count() == 1
                                     ? std::move(spare)
                                     : std::make_shared<platform::CaptureBuffer>());
  } else {
    platform::set_line_mode(true);
  }

  std::optional<Instant> start;
  if (settings.time_opts) start = Clock::now();

  platform::enter_test(desc.name.as_slice());
  BodyEnd end = run_catching(desc, std::move(runnable));
  platform::leave_test();

  std::optional<TestExecTime> exec_time;
  if (start) exec_time = TestExecTime{Clock::now() - *start};
  if (!capturing) platform::set_line_mode(false);

  TestRun run{body_result(desc, std::move(end), settings.time_opts, exec_time), exec_time,
              std::string()};
  platform::CaptureHandle buffer;
  if (capturing) buffer = platform::set_output_capture(nullptr);
  if (buffer) {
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

}  // namespace

RunSettings RunSettings::from(const TestOpts& opts, RunMode mode) {
  return RunSettings{mode, opts.nocapture, opts.time_options, opts.run_benchmarks};
}

TestRun execute_test(const RunSettings& settings, const TestDesc& desc, RunnableTest body) {
  if (settings.mode == RunMode::SpawnChild) {
    return run_test_in_child(
        ChildRunSettings{settings.nocapture, settings.time_opts, settings.run_benchmarks}, desc);
  }
  return run_test_in_process(settings, desc, std::move(body));
}

}  // namespace velt
