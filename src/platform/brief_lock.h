// Taking a lock on the way out of a process that ends abruptly (a crash, abort), from a signal
// handler: the thread holding it may be stuck, or be the one the signal interrupted. Only tries
// are made (one atomic operation each), with the processor yielded between them, for half a
// second at most; nothing sleeps or waits in the kernel. A thread stuck holding the lock costs
// its text, not the end of the process.
#pragma once

#include <sched.h>

#include <ctime>  // rather than <time.h>, whose name src/time.h shares

namespace velt::platform {

template <class Lock>
bool lock_briefly(Lock& lock) noexcept {
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (unsigned i = 0;; ++i) {
    if (lock.try_lock()) return true;
    if (i % 64 != 63) {
      __builtin_ia32_pause();
      continue;
    }
    ::sched_yield();
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long waited_ns =
        (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
    if (waited_ns > 500 * 1000000LL) return false;
  }
}

}  // namespace velt::platform
