#include "src/run_environment.h"

#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "include/velt/test.h"
#include "src/platform/capture.h"
#include "src/platform/held_output.h"
#include "src/platform/panic.h"

namespace {

namespace platform = velt::platform;

// The switches are process-wide, and this process's own run has them on: a child builds its
// own environment with standard output on a pipe, and says through its exit status which
// expectation failed (0: none).
int in_child(int (*body)()) {
  const pid_t child = fork();
  if (child == 0) {
    int fds[2];
    if (pipe(fds) != 0) _exit(100);
    dup2(fds[1], STDOUT_FILENO);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

}  // namespace

// Ending the environment turns off what it turned on and brings back the panic hook that was in
// force before it, which the capturing run wraps while it lasts.
VELT_TEST(run_environment::ending_restores_what_was_before) {
  VELT_ASSERT_EQ(in_child([] {
                   static int seen = 0;
                   platform::set_hook([](const platform::PanicInfo&) { ++seen; });
                   (void)platform::gather_stdout(false);
                   velt::TestOpts opts;
                   {
                     velt::RunEnvironment environment(opts);
                     if (!platform::stdout_gathered()) return 1;  // a pipe is gathered
                     platform::call_hook(platform::PanicInfo{"x"});
                     if (seen != 1) return 2;  // the previous hook still hears of panics
                     if (!environment.end().ok()) return 3;
                     if (platform::stdout_gathered()) return 4;
                     (void)environment.end();  // a second end does nothing
                   }
                   // The capturing run's hook would take the test's capture to write it out
                   // before an abort; the one from before leaves it alone.
                   platform::set_output_capture(std::make_shared<platform::CaptureBuffer>());
                   platform::call_hook(platform::PanicInfo{"y", nullptr, false});
                   if (seen != 2) return 5;
                   if (!platform::current_output_capture())
                     return 8;  // the hook from before is back
                   platform::set_output_capture(nullptr);
                   velt::TestOpts uncaptured;
                   uncaptured.nocapture = true;
                   {
                     velt::RunEnvironment environment(uncaptured);
                     if (!platform::stdout_held()) return 6;
                   }  // destroyed without end(): still turned off
                   if (platform::stdout_held()) return 7;
                   return 0;
                 }),
                 0);
}
