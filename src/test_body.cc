#include "src/test_body.h"

#include <cstdlib>
#include <utility>

#include "src/platform/running_tests.h"

namespace velt {

std::optional<platform::PanicPayload> run_catching(const TestDesc& desc, RunnableTest runnable) {
  try {
    Outcome outcome = std::move(runnable).run();
    if (outcome.ok()) return std::nullopt;
    // An error text is classified exactly like a panic with that message.
    return platform::PanicPayload{platform::PanicPayload::OwnedText, std::move(outcome.error()),
                                  "std::string"};
  } catch (...) {
    platform::PanicPayload payload = platform::current_payload();
    platform::Location where{std::string(desc.source_path), static_cast<unsigned>(desc.start_line),
                             static_cast<unsigned>(desc.start_col)};
    platform::report_caught(payload, desc.source_path.empty() ? nullptr : &where);
    // When a failure ends the process, the report just written (after the captured output)
    // is the last word; going on would leave the streams locked by the report for good.
    if (platform::panic_aborts()) std::abort();
    return payload;
  }
}

TestResult run_test_here(const TestDesc& desc, RunnableTest runnable) {
  platform::enter_test(desc.name.as_slice());
  std::optional<platform::PanicPayload> failure = run_catching(desc, std::move(runnable));
  platform::leave_test();
  return calc_result(desc, failure ? &*failure : nullptr, std::nullopt, std::nullopt);
}

}  // namespace velt
