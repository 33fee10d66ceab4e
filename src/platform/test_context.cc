#include "src/platform/test_context.h"

namespace velt::platform {
namespace {

// Set before any test starts a thread, and constant from then on, whatever the order in which
// static initialisers run.
constinit TestContextCarrier carrier{};

}  // namespace

void set_test_context_carrier(const TestContextCarrier& c) { carrier = c; }

TestContext TestContext::of_this_thread() {
  TestContext context;
  if (!test_of_this_thread().empty()) {
    context.test_ = std::string(full_test_name_of_this_thread());
    context.run_ = test_run_of_this_thread();
    context.held_ = HeldShare::of_this_thread();
  }
  if (capture_inheritance()) context.capture_ = current_output_capture();
  // The test's log, created now if the test has none yet, so that the test sees what the new
  // thread records.
  if (carrier.share != nullptr) context.carried_ = carrier.share();
  return context;
}

void TestContext::enter() {
  set_output_capture(std::move(capture_));
  if (carrier.adopt != nullptr) carrier.adopt(std::move(carried_));
  if (!test_.empty()) enter_thread_of_test(test_, run_);
  std::move(held_).adopt();
}

void TestContext::leave() {
  set_output_capture(nullptr);
  if (carrier.adopt != nullptr) carrier.adopt(nullptr);
  leave_test();
}

void TestContext::record_failure(std::string message) {
  if (carrier.record_failure != nullptr) carrier.record_failure(std::move(message));
}

}  // namespace velt::platform
