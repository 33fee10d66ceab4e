#include "src/platform/exit_guard.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string_view>

#include "src/platform/held_output.h"
#include "src/platform/running_tests.h"
#include "src/platform/signal_safe_text.h"
#include "src/platform/stdio.h"

namespace velt::platform {
namespace {

constexpr int ERROR_EXIT_CODE = 101;

std::atomic<bool> run_in_progress{false};
// A child that a test forks may end by exit as it pleases: only the harness's own process is
// guarded.
std::atomic<pid_t> harness{0};

// Registered before a run and read while it ends: a fixed array needs no lock.
constexpr int MAX_CALLBACKS = 4;
std::atomic<void (*)()> callbacks[MAX_CALLBACKS] = {};

void end_run_on_exit(std::string_view how) {
  if (::getpid() != harness.load()) {
    flush_held_stdout_at_end();  // what the child printed before its exit
    return;
  }
  if (!run_in_progress.exchange(false)) return;
  // The harness itself ends the process with _exit, which runs no hook: whoever gets here is
  // not the harness. Nothing below but the registered callbacks takes a lock, as the caller
  // may hold any of them.
  flush_held_stdout_at_end();
  SignalSafeText text;
  if (stderr_mid_line()) text << "\n";
  const std::string_view test = test_of_this_thread();
  text << "error: ";
  if (test.empty()) {
    text << how << " was called while tests were running";
  } else {
    text << "test `" << test << "` called " << how;
  }
  text << "; the run ends here, with status " << ERROR_EXIT_CODE << "\n";
  append_other_running_tests(text);
  text.write_to(STDERR_FILENO);
  for (const std::atomic<void (*)()>& callback : callbacks) {
    if (void (*f)() = callback.load()) f();
  }
  ::_exit(ERROR_EXIT_CODE);
}

void on_exit() { end_run_on_exit("exit"); }
void on_quick_exit() { end_run_on_exit("quick_exit"); }

}  // namespace

void begin_guarded_run() {
  static const bool registered = [] {
    // Registered at the first run, so that exit handlers of the program registered before it
    // (static objects of the tests, say) run only after the check.
    std::atexit(on_exit);
    std::at_quick_exit(on_quick_exit);
    return true;
  }();
  (void)registered;
  harness.store(::getpid());
  run_in_progress.store(true);
}

void end_guarded_run() { run_in_progress.store(false); }

void on_exit_during_run(void (*callback)()) {
  for (std::atomic<void (*)()>& slot : callbacks) {
    void (*expected)() = nullptr;
    if (slot.compare_exchange_strong(expected, callback) || expected == callback) return;
  }
}

}  // namespace velt::platform
