/*
 * Keeps each thread's failure log in a thread-local handle that stays null until something is
 * recorded or shared, so a body that records nothing allocates nothing. FailureScope sets aside
 * the enclosing log and collecting flag around one body and restores them when it ends. take()
 * closes the log, so anything a started thread records afterwards is refused and goes to
 * report_late_failure. A late failure is written to standard error, passed to the listener, kept
 * in a list that is never destroyed, and counted; an atexit check turns a nonzero count into
 * status 101.
 */
#include "src/failure_log.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>

#include "src/platform/capture.h"
#include "src/platform/process.h"
#include "src/platform/running_tests.h"
#include "src/platform/stdio.h"
#include "src/platform/test_context.h"

namespace velt {
namespace {

constexpr int ERROR_EXIT_CODE = 101;

// The handle is shared, so the threads carrying the same pointer all append to one log.
thread_local FailureLogHandle log_here;
// Only FailureScope sets this. It lets share_failure_log create a log lazily for a body that has
// not recorded anything yet.
thread_local bool collecting = false;

FailureLogHandle new_log() {
  return std::make_shared<FailureLog>(std::string(platform::full_test_name_of_this_thread()));
}

// Late failures come from threads that may outlive main: the list is never destroyed.
struct LateList {
  std::mutex mutex;
  std::vector<LateFailure> failures;
};
LateList& late_list() {
  static LateList* const list = new LateList;
  return *list;
}
// Kept apart from the list, so the exit check and late_failure_count read it without taking the
// mutex.
std::atomic<std::size_t> late_count{0};
std::atomic<LateFailureListener> late_listener{nullptr};
// Set once the process is on its way out and has found no late failure: one found after that
// ends the process at once.
std::atomic<bool> exit_checked{false};

void check_at_exit() {
  // The flag is stored before the count is read, and report_late_failure counts before it reads
  // the flag. So a failure racing with exit is seen by at least one side and still ends with 101.
  exit_checked.store(true);
  if (late_count.load() > 0) platform::exit_process(ERROR_EXIT_CODE);
}

}  // namespace

bool FailureLog::record(std::string& message) {
  std::lock_guard lock(mutex_);
  // A refused message stays in the caller's string, so record_failure can still move it into a
  // late report.
  if (closed_) return false;
  messages_.push_back(std::move(message));
  return true;
}

std::vector<std::string> FailureLog::recorded() {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<std::string> FailureLog::take_and_close() {
  std::vector<std::string> taken;
  std::lock_guard lock(mutex_);
  // Swapping and closing under one lock puts every message either in the returned vector or, after
  // the close, into the refusals that record reports late.
  taken.swap(messages_);
  closed_ = true;
  return taken;
}

FailureLogHandle set_failure_log(FailureLogHandle log) {
  // Returns the previous handle, which the caller can restore by passing it back.
  std::swap(log, log_here);
  return log;
}

const FailureLogHandle& current_failure_log() { return log_here; }

void record_failure(std::string message) {
  if (!log_here) log_here = new_log();
  if (log_here->record(message)) return;
  report_late_failure(log_here->test(), std::move(message));
}

bool collecting_failures() { return collecting || log_here != nullptr; }

FailureLogHandle share_failure_log() {
  // Without this, a thread started before the body recorded anything would carry a null log, and
  // its failures would not reach the body.
  if (!log_here && collecting) log_here = new_log();
  return log_here;
}

FailureScope::FailureScope() : saved_collecting(collecting) {
  // The enclosing body's log is set aside so this body's failures stay separate. The destructor
  // puts it back.
  if (log_here) [[unlikely]]
    saved_log = std::move(log_here);
  collecting = true;
}

// A body that recorded nothing and started no thread has no log: leaving costs nothing more.
FailureScope::~FailureScope() {
  if (log_here) [[unlikely]] {
    end_with_log();
  } else if (saved_log) [[unlikely]] {
    log_here = std::move(saved_log);
  }
  collecting = saved_collecting;
}

void FailureScope::end_with_log() {
  // What was recorded and not taken has nobody else to read it.
  const std::vector<std::string> left = log_here->take_and_close();
  // An untaken log means the body panicked, so what is left goes to standard error. For a taken
  // log, messages that arrived between take() and this close are late.
  if (!taken) {
    for (const std::string& m : left) (void)platform::write_output(STDERR_FILENO, m + "\n");
  } else if (!left.empty()) {
    const std::string test = log_here->test();
    for (const std::string& m : left) report_late_failure(test, m);
  }
  log_here = std::move(saved_log);
}

bool FailureScope::has_log() const { return log_here != nullptr; }

std::vector<std::string> FailureScope::take() {
  taken = true;
  if (!log_here) return {};
  return log_here->take_and_close();
}

void set_late_failure_listener(LateFailureListener listener) { late_listener.store(listener); }

void report_late_failure(std::string test, std::string text) {
  std::string report = platform::stderr_mid_line() ? "\n" : "";
  report += test.empty() ? std::string("error: a thread started by a test")
                         : "error: test `" + test + "`";
  report += " failed after its result was reported:\n" + text + "\n";
  (void)platform::write_all_stderr(report);
  if (LateFailureListener listener = late_listener.load()) listener(test, text);
  {
    LateList& list = late_list();
    std::lock_guard lock(list.mutex);
    list.failures.push_back(LateFailure{std::move(test), std::move(text)});
  }
  late_count.fetch_add(1);
  if (exit_checked.load()) platform::exit_process(ERROR_EXIT_CODE);
}

std::vector<LateFailure> late_failures() {
  LateList& list = late_list();
  std::lock_guard lock(list.mutex);
  return list.failures;
}

std::size_t late_failure_count() { return late_count.load(); }

void fail_exit_on_late_failures() {
  // The function-local static makes the registration happen once however often this is called.
  static const bool registered = [] { return std::atexit(check_at_exit) == 0; }();
  (void)registered;
}

namespace {

// Threads a test starts carry its log, so that the test sees what they record.
[[maybe_unused]] const bool carried_by_test_threads = [] {
  // Three hooks: capture the log on the starting thread, install it on the new thread, and record
  // a message there.
  platform::set_test_context_carrier(platform::TestContextCarrier{
      []() -> std::shared_ptr<void> { return share_failure_log(); },
      [](std::shared_ptr<void> log) {
        set_failure_log(std::static_pointer_cast<FailureLog>(std::move(log)));
      },
      [](std::string message) { record_failure(std::move(message)); }});
  return true;
}();

}  // namespace

}  // namespace velt
