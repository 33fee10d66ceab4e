#include "src/platform/fd_write.h"

#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <new>

namespace velt::platform {

IoResult<void> write_all_to(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{last_os_error()};
    }
    if (n == 0) return Err{IoError{0, "failed to write whole buffer"}};
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void OutputLock::lock() noexcept {
  const std::thread::id self = std::this_thread::get_id();
  if (holder_.load(std::memory_order_relaxed) != self) {
    mutex_.lock();
    holder_.store(self, std::memory_order_relaxed);
  }
  ++depth_;
}

bool OutputLock::try_lock() noexcept {
  const std::thread::id self = std::this_thread::get_id();
  if (holder_.load(std::memory_order_relaxed) != self) {
    if (!mutex_.try_lock()) return false;
    holder_.store(self, std::memory_order_relaxed);
  }
  ++depth_;
  return true;
}

void OutputLock::unlock() noexcept {
  if (--depth_ > 0) return;
  holder_.store(std::thread::id(), std::memory_order_relaxed);
  mutex_.unlock();
}

void OutputLock::after_fork_in_child() noexcept {
  // The forking thread goes on in the child as the same thread: what it held it still holds,
  // and will release. A hold by any other thread can never be released there, so the lock
  // starts afresh (the mutex is made anew over the old one, which no thread can be waiting on).
  if (holder_.load(std::memory_order_relaxed) == std::this_thread::get_id()) return;
  new (&mutex_) std::mutex;
  holder_.store(std::thread::id(), std::memory_order_relaxed);
  depth_ = 0;
}

namespace {

struct OutputLocks {
  OutputLock out;
  OutputLock err;
};

void output_locks_after_fork();

// The abort path keeps these locked for good and threads that outlive main may still print,
// so they must survive every static destructor: they are never destroyed. Built on first use,
// as static initialisers elsewhere may already print.
OutputLocks& output_locks() {
  static OutputLocks* const locks = [] {
    auto* made = new OutputLocks;
    ::pthread_atfork(nullptr, nullptr, output_locks_after_fork);
    return made;
  }();
  return *locks;
}

void output_locks_after_fork() {
  output_locks().out.after_fork_in_child();
  output_locks().err.after_fork_in_child();
}

}  // namespace

OutputLock& stdout_lock() { return output_locks().out; }
OutputLock& stderr_lock() { return output_locks().err; }

}  // namespace velt::platform
