// The process-wide switches a run turns on, in one object: constructing it turns them on in the
// order below, and ending it (or destroying it) turns off those that can be turned off: what is
// held and gathered goes out first, then the guards end, panics unwind again, and the panic
// hook that was in force before comes back. A test can build one as the driver does.
//
// In order:
//   1. the standard streams dispatch through the capture (installed for good: the C library's
//      and the C++ streams keep pointing at it), with the C stdio functions hooked;
//   2. with capture, a panic that cannot unwind first writes the test's captured text, and the
//      threads a test starts inherit its capture; without capture, uncaptured output to a file or
//      pipe is held;
//   3. output to a file or pipe is gathered;
//   4. panics abort the process, when bodies run in this process and the build asks for it;
//   5. the run guards: the standard streams as they are now, the thread hook, the report of
//      fatal signals, and the exit guard;
//   6. when tests run in child processes, a termination signal ends them too (kept for good:
//      children may outlive the object while the process ends).
#pragma once

#include "src/cli.h"
#include "src/platform/panic.h"
#include "src/result.h"

namespace velt {

class RunEnvironment {
 public:
  explicit RunEnvironment(const TestOpts& opts);
  // Turns the switches off; returns the error of writing what was gathered, which a run that
  // passed must still report. Only the first call does anything.
  IoResult<void> end();
  ~RunEnvironment();

  RunEnvironment(const RunEnvironment&) = delete;
  RunEnvironment& operator=(const RunEnvironment&) = delete;

 private:
  bool ended_ = false;
  bool captured_ = false;
  bool held_ = false;
  bool gathered_ = false;
  bool aborts_ = false;
  platform::PanicHook previous_hook_;
};

}  // namespace velt
