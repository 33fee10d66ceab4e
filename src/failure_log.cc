#include "src/failure_log.h"

#include <unistd.h>

#include <exception>

#include "src/platform/capture.h"

namespace velt {
namespace {

thread_local FailureLogHandle log_here;
thread_local bool collecting = false;

}  // namespace

FailureLogHandle set_failure_log(FailureLogHandle log) {
  std::swap(log, log_here);
  return log;
}

const FailureLogHandle& current_failure_log() { return log_here; }

void record_failure(std::string message) {
  if (!log_here) log_here = std::make_shared<FailureLog>();
  std::lock_guard lock(log_here->mutex);
  log_here->messages.push_back(std::move(message));
}

bool collecting_failures() { return collecting || log_here != nullptr; }

FailureLogHandle share_failure_log() {
  if (!log_here && collecting) log_here = std::make_shared<FailureLog>();
  return log_here;
}

FailureScope::FailureScope()
    : saved_log(std::move(log_here)),
      saved_collecting(collecting),
      uncaught(std::uncaught_exceptions()) {
  log_here = nullptr;
  collecting = true;
}

FailureScope::~FailureScope() {
  if (std::uncaught_exceptions() > uncaught) {
    for (const std::string& m : take()) (void)platform::write_output(STDERR_FILENO, m + "\n");
  }
  log_here = std::move(saved_log);
  collecting = saved_collecting;
}

std::vector<std::string> FailureScope::take() {
  if (!log_here) return {};
  std::vector<std::string> taken;
  std::lock_guard lock(log_here->mutex);
  taken.swap(log_here->messages);
  return taken;
}

}  // namespace velt
