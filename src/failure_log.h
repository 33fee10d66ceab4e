// The failures a test records without stopping (failed checks, a plain thread that panicked),
// kept per thread and shared with the threads the test starts, so that the test fails with
// all of them when its body ends. A thread may outlive the test that started it: what it
// records once the test's body has ended can no longer fail that test, and fails the run
// instead (a late failure).
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velt {

class FailureLog {
 public:
  // The log of the test `test` (its name, for the report of a late failure).
  explicit FailureLog(std::string test) : test_(std::move(test)) {}

  // Appends `message` (moved from); false, leaving it, once the log is closed and nobody will
  // read it.
  bool record(std::string& message);
  // What was recorded so far, in order, left in place.
  std::vector<std::string> recorded();
  // Takes what was recorded so far, in order, and closes the log.
  std::vector<std::string> take_and_close();
  const std::string& test() const { return test_; }

 private:
  std::mutex mutex_;
  std::vector<std::string> messages_;
  bool closed_ = false;
  const std::string test_;
};
using FailureLogHandle = std::shared_ptr<FailureLog>;

// Installs `log` as this thread's; returns the previous one.
FailureLogHandle set_failure_log(FailureLogHandle log);
// This thread's log; null while nothing has been recorded nor shared.
const FailureLogHandle& current_failure_log();
// Appends `message` to this thread's log, creating the log if it has none. When the log is
// closed (its test has ended), reports `message` as a late failure.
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

  // Takes what was recorded, in order. The body has ended: what its threads record from now on
  // is late. A scope left without it was left by a panic.
  std::vector<std::string> take();
  // Whether the body recorded a failure or shared its log with a thread: else take() finds
  // nothing, now or later.
  bool has_log() const;

 private:
  [[gnu::cold]] void end_with_log();

  FailureLogHandle saved_log;
  bool saved_collecting;
  bool taken = false;
};

// A failure recorded for a test after its body ended.
struct LateFailure {
  std::string test;  // empty when the thread belonged to no known test
  std::string text;
};

// Who else hears of a late failure besides standard error (the report file of the run): its
// owner registers this, as the failure log knows nothing of reports. Called with the test
// (empty when unknown) and the text, on the thread that reports the failure, so it must lock
// what it touches. Null for nobody.
using LateFailureListener = void (*)(const std::string& test, const std::string& text);
void set_late_failure_listener(LateFailureListener listener);

// Reports a late failure at once: on standard error ("error: test `{test}` failed after its
// result was reported:" and the text), and to the listener, if any. The run then ends
// with the failure status, even when the failure comes after its summary, as long as the
// process has not ended: see fail_exit_on_late_failures.
void report_late_failure(std::string test, std::string text);
// The late failures reported so far, in order.
std::vector<LateFailure> late_failures();
std::size_t late_failure_count();
// Makes a process that ends by exit() or by returning from main end with status 101 instead
// of 0 when a late failure has been reported, and a late failure that comes after that check
// end the process with status 101 at once. Registered once; for the run in this process.
void fail_exit_on_late_failures();

}  // namespace velt
