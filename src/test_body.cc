#include "src/test_body.h"

#include <cstdlib>
#include <utility>

#include "src/platform/running_tests.h"
#include "src/platform/thread.h"

namespace velt {

BodyEnd run_catching(const TestDesc& desc, RunnableTest runnable) {
  try {
    Outcome outcome = std::move(runnable).run();
    if (outcome.skipped()) return BodyEnd{std::nullopt, std::move(outcome.error())};
    if (outcome.ok()) return {};
    // An error text is classified exactly like a panic with that message.
    return BodyEnd{platform::PanicPayload{platform::PanicPayload::OwnedText,
                                          std::move(outcome.error()), "std::string"},
                   std::nullopt};
  } catch (...) {
    platform::PanicPayload payload = platform::current_payload();
    platform::Location where{std::string(desc.source_path), static_cast<unsigned>(desc.start_line),
                             static_cast<unsigned>(desc.start_col)};
    platform::report_caught(payload, desc.source_path.empty() ? nullptr : &where);
    // When a failure ends the process, the report just written (after the captured output)
    // is the last word; going on would leave the streams locked by the report for good.
    if (platform::panic_aborts()) std::abort();
    return BodyEnd{std::move(payload), std::nullopt};
  }
}

TestResult body_result(const TestDesc& desc, BodyEnd end,
                       const std::optional<TestTimeOptions>& time_opts,
                       const std::optional<TestExecTime>& exec_time) {
  if (end.skipped) return Ignored{std::move(end.skipped)};
  return calc_result(desc, end.failure ? &*end.failure : nullptr, time_opts, exec_time);
}

TestResult run_test_here(const TestDesc& desc, RunnableTest runnable) {
  platform::enter_test(desc.name.as_slice());
  BodyEnd end = run_catching(desc, std::move(runnable));
  platform::leave_test();
  return body_result(desc, std::move(end), std::nullopt, std::nullopt);
}

TestResult run_on_test_thread(const TestDesc& desc, RunnableTest runnable) {
  const std::string_view name = desc.name.as_slice();
  std::optional<TestResult> result;
  Result<platform::Thread, int> thread = platform::Thread::spawn(
      std::string(name), [&] { result = run_test_here(desc, std::move(runnable)); });
  if (thread.ok()) {
    thread->join();
  } else {
    platform::set_current_thread_name(name);
    result = run_test_here(desc, std::move(runnable));
  }
  // A thread that ended without a result panicked past the body's own handler.
  if (!result) return Failed{};
  return std::move(*result);
}

}  // namespace velt
