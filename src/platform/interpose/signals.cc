#include "src/platform/interpose/signals.h"

#include <sys/syscall.h>
#include <unistd.h>

// Code a sanitizer's runtime may call before it is ready: no instrumentation at all (Clang
// keeps function entries instrumented under no_sanitize).
#if defined(__has_attribute) && __has_attribute(disable_sanitizer_instrumentation)
#define NOT_INSTRUMENTED __attribute__((disable_sanitizer_instrumentation))
#else
#define NOT_INSTRUMENTED __attribute__((no_sanitize("address", "thread", "undefined")))
#endif

namespace velt::platform::interpose {
namespace {

// Set when the calling thread changes its alternate signal stack. Trivially destroyed, as the
// stack is changed at thread exit too.
thread_local bool stack_changed = false;

}  // namespace

NOT_INSTRUMENTED int set_signal_stack(const stack_t* stack, stack_t* old) noexcept {
  return static_cast<int>(::syscall(SYS_sigaltstack, stack, old));
}

bool take_signal_stack_change() noexcept {
  const bool changed = stack_changed;
  stack_changed = false;
  return changed;
}

}  // namespace velt::platform::interpose

// Notes that the calling thread changes its alternate signal stack. Not instrumented: a
// sanitizer's runtime calls it before it is ready for instrumented code.
extern "C" NOT_INSTRUMENTED int sigaltstack(const stack_t* stack, stack_t* old) noexcept {
  if (stack != nullptr) velt::platform::interpose::stack_changed = true;
  return velt::platform::interpose::set_signal_stack(stack, old);
}
