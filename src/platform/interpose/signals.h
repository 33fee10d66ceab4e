// sigaltstack, defined again so that a change of a thread's alternate signal stack is seen: a
// test may point it at memory it frees, and the next test on the thread must get the thread's
// own back, or a crash there goes unreported.
#pragma once

#include <signal.h>

namespace velt::platform::interpose {

// What the C library's sigaltstack does, a system call, without noting a change: for code
// that sets a thread's stack itself. Not instrumented, as sanitizer runtimes call sigaltstack
// while they start, before anything else may run.
int set_signal_stack(const stack_t* stack, stack_t* old) noexcept;

// Whether the calling thread has changed its alternate signal stack through sigaltstack since
// it last asked. Asking is also what keeps the definition in the program: it lives in a static
// library, whose files no name reaches drop out of the link.
bool take_signal_stack_change() noexcept;

}  // namespace velt::platform::interpose
