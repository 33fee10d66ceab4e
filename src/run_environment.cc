#include "src/run_environment.h"

#include <unistd.h>

#include <mutex>

#include "src/platform/capture.h"
#include "src/platform/exit_guard.h"
#include "src/platform/fatal_signals.h"
#include "src/platform/held_output.h"
#include "src/platform/interpose/stdio.h"
#include "src/platform/process.h"
#include "src/platform/running_tests.h"
#include "src/platform/stdio.h"
#include "src/platform/termination.h"
#include "src/platform/thread.h"
#include "src/platform/thread_hook.h"

namespace velt {
namespace {

// Output captured for a test that ends the process without unwinding would be lost with it:
// write it out first, and keep both streams locked so nothing follows it but the report.
platform::PanicHook flush_on_abort(platform::PanicHook previous) {
  return [previous = std::move(previous)](const platform::PanicInfo& info) {
    if (!info.can_unwind) {
      platform::stderr_lock().lock();  // never released: the process is ending
      platform::stdout_lock().lock();
      platform::flush_held_stdout_at_end();  // the lines before the test's text
      if (platform::CaptureHandle buffer = platform::set_output_capture(nullptr)) {
        buffer->write_for_abort(STDOUT_FILENO);  // never waits on a lock this thread holds
      }
    }
    if (previous) {
      previous(info);
    } else {
      platform::default_hook(info);
    }
  };
}

}  // namespace

RunEnvironment::RunEnvironment(const TestOpts& opts) {
  // Tests print through the dispatching streams even when nothing is captured: they write
  // straight through, so uncaptured output interleaves with the report as it happens.
  platform::install_output_capture();
  platform::link_stdio_hooks();
  const bool to_terminal = platform::is_terminal(STDOUT_FILENO);
  if (!opts.nocapture) {
    captured_ = true;
    previous_hook_ = platform::take_hook();
    platform::set_hook(flush_on_abort(previous_hook_));
    platform::set_capture_inheritance(true);
  } else if (!to_terminal) {
    // Nobody watches it line by line: what tests print is held and written in large pieces.
    held_ = true;
    platform::hold_stdout(true);
  }
  // The same for the report's own lines: a write per test line costs more than a trivial test.
  if (!to_terminal) {
    gathered_ = true;
    (void)platform::gather_stdout(true);
  }
  // Only bodies run in this process can abort it; in children they unwind and are classified
  // there, and benchmarks, always measured here, then still fail without ending the run.
  aborts_ = opts.options.panic_abort && opts.force_run_in_process;
  if (aborts_) platform::set_panic_aborts(true);
  // What keeps a run from ending unnoticed or leaving processes behind: a crash, an exit or a
  // termination signal names the running tests, and child processes end with the harness.
  platform::snapshot_standard_streams();
  platform::install_thread_hook();
  platform::install_fatal_signal_report();
  platform::begin_guarded_run();
  if (opts.options.panic_abort && !opts.force_run_in_process) {
    // Children run only in this mode; they must not outlive a harness that is told to stop.
    static std::once_flag registered;
    std::call_once(registered,
                   [] { platform::on_termination_signal(platform::kill_running_children); });
  }
}

IoResult<void> RunEnvironment::end() {
  if (ended_) return {};
  ended_ = true;
  // What is held and gathered goes out while the guards still name a test that ends the
  // process meanwhile.
  IoResult<void> written;
  if (held_) platform::hold_stdout(false);
  if (gathered_) written = platform::gather_stdout(false);
  platform::end_guarded_run();
  if (aborts_) platform::set_panic_aborts(false);
  if (captured_) {
    platform::set_capture_inheritance(false);
    platform::set_hook(std::move(previous_hook_));
  }
  return written;
}

RunEnvironment::~RunEnvironment() { (void)end(); }

}  // namespace velt
