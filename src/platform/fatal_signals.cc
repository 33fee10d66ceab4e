#include "src/platform/fatal_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string_view>

#include "src/platform/capture.h"
#include "src/platform/held_output.h"
#include "src/platform/panic.h"
#include "src/platform/running_tests.h"
#include "src/platform/signal_safe_text.h"
#include "src/platform/stdio.h"

namespace velt::platform {
namespace {

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::string_view describe(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV: segmentation fault";
    case SIGBUS:
      return "SIGBUS: bus error";
    case SIGFPE:
      return "SIGFPE: arithmetic exception";
    case SIGILL:
      return "SIGILL: illegal instruction";
    case SIGABRT:
      return "SIGABRT: abort";
    default:
      return "fatal signal";
  }
}

std::atomic<bool> reporting{false};

void on_fatal_signal(int sig, siginfo_t* info, void*) {
  // SA_RESETHAND has put the default disposition back: raising the signal again below ends the
  // process by it once this handler returns.
  if (reporting.exchange(true)) {
    // Another thread is writing the report and will end the process; a second report would
    // only garble the first.
    for (;;) ::pause();
  }
  flush_held_stdout_at_end();
  if (sig == SIGABRT && abort_was_reported()) {
    // The harness aborts after its own report of a failure that cannot unwind; it has said
    // all there is to say.
    ::raise(sig);
    return;
  }
  // What the test printed (for an abort, the C library's "Assertion ... failed" among it)
  // would be lost with the process; it comes first, as the report of a panic follows it.
  if (const CaptureHandle& captured = current_output_capture()) {
    captured->write_for_abort(STDOUT_FILENO);
  }
  SignalSafeText text;
  if (stderr_mid_line()) text << "\n";
  const std::string_view test = test_of_this_thread();
  text << "error: ";
  if (test.empty()) {
    text << "signal " << sig << " (" << describe(sig);
  } else {
    text << "test `" << test << "` raised signal " << sig << " (" << describe(sig);
  }
  const bool overflow =
      sig == SIGSEGV && info != nullptr && is_stack_overflow_address(info->si_addr);
  if (overflow) text << ", stack overflow";
  text << ")" << (test.empty() ? " outside any test" : "") << "; the run ends here\n";
  append_other_running_tests(text);
  text.write_to(STDERR_FILENO);
  ::raise(sig);  // sent by kill or raise rather than by a fault: not raised again on return
}

}  // namespace

void install_fatal_signal_report() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  for (int sig : FATAL_SIGNALS) ::sigaction(sig, &action, nullptr);
}

}  // namespace velt::platform
