// Failures recorded for a test without ending its body: each thread has a log (shared with the
// threads it starts), and the code that runs a test body fails the test when the body's log
// holds messages once the body returns.
// (Minimal form of the per-test failure log; the assertion side fills it too.)
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velt {

struct FailureLog {
  std::mutex mutex;
  std::vector<std::string> messages;
};
using FailureLogHandle = std::shared_ptr<FailureLog>;

// Sets this thread's log; returns the previous one.
FailureLogHandle set_failure_log(FailureLogHandle log);
// This thread's log (may be null).
const FailureLogHandle& current_failure_log();
// Appends to this thread's log, creating one for the thread when it has none.
void record_failure(std::string message);

// The messages of `log` joined by line ends; none when it is null or empty.
std::optional<std::string> take_failures(const FailureLogHandle& log);

}  // namespace velt
