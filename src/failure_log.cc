#include "src/failure_log.h"

namespace velt {
namespace {
thread_local FailureLogHandle this_thread_log;
}  // namespace

FailureLogHandle set_failure_log(FailureLogHandle log) {
  this_thread_log.swap(log);
  return log;
}

const FailureLogHandle& current_failure_log() { return this_thread_log; }

void record_failure(std::string message) {
  if (!this_thread_log) this_thread_log = std::make_shared<FailureLog>();
  std::lock_guard lock(this_thread_log->mutex);
  this_thread_log->messages.push_back(std::move(message));
}

std::optional<std::string> take_failures(const FailureLogHandle& log) {
  if (!log) return std::nullopt;
  std::lock_guard lock(log->mutex);
  if (log->messages.empty()) return std::nullopt;
  std::string text;
  for (const std::string& m : log->messages) {
    if (!text.empty()) text += '\n';
    text += m;
  }
  log->messages.clear();
  return text;
}

}  // namespace velt
