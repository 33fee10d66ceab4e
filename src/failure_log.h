// The failures a test records without stopping (failed checks, a plain thread that panicked),
// kept per thread and shared with the threads the test starts, so that the test fails with
// all of them when its body ends.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velt {

struct FailureLog {
  std::mutex mutex;
  std::vector<std::string> messages;
};
using FailureLogHandle = std::shared_ptr<FailureLog>;

// Installs `log` as this thread's; returns the previous one.
FailureLogHandle set_failure_log(FailureLogHandle log);
// This thread's log; null while nothing has been recorded nor shared.
const FailureLogHandle& current_failure_log();
// Appends `message` to this thread's log, creating the log if it has none.
void record_failure(std::string message);

// Whether this thread runs a test body (or a thread such a body started), whose failures are
// collected and reported when the body ends; outside, a failed check has to panic instead.
bool collecting_failures();

// The log a thread about to be started from this one should carry: this thread's, created
// now if a body here collects failures but has not needed a log yet (so the body sees what
// the new thread records); null when nobody collects.
FailureLogHandle share_failure_log();

// Collects the failures of one test body run on this thread. Costs no allocation while
// nothing is recorded and no thread is started. On unwinding (the body panicked), writes what
// was recorded to standard error, after the panic's own report, so it is not lost.
class FailureScope {
 public:
  FailureScope();
  ~FailureScope();
  FailureScope(const FailureScope&) = delete;
  FailureScope& operator=(const FailureScope&) = delete;

  // Takes what was recorded so far, in order.
  std::vector<std::string> take();

 private:
  FailureLogHandle saved_log;
  bool saved_collecting;
  int uncaught;
};

}  // namespace velt
