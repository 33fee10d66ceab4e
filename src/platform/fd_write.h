// Whole writes to a file descriptor, and the locks that keep standard output's and standard
// error's texts from being split by other threads. Below the held output, which writes through
// these, and the standard streams' writers, which consult the held output.
#pragma once

#include <atomic>
#include <mutex>
#include <string_view>
#include <thread>

#include "src/result.h"

namespace velt::platform {

// Re-entrant, so that a thread may keep it across nested writes (the abort path keeps it for
// good). Unlike std::recursive_mutex it knows which thread holds it, so that a forked child,
// whose only thread is the one that forked, can drop a hold that died with another thread
// there and keep its own.
class OutputLock {
 public:
  void lock() noexcept;
  bool try_lock() noexcept;
  void unlock() noexcept;
  // Called in a forked child, before anything else there can take it.
  void after_fork_in_child() noexcept;

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> holder_{};
  unsigned depth_ = 0;  // the holder's nested holds; only the holder reads or writes it
};

OutputLock& stdout_lock();
OutputLock& stderr_lock();

// Writes all of `bytes` to descriptor `fd`: partial writes continue, EINTR is retried, a
// zero-byte write is an error. Takes no lock.
IoResult<void> write_all_to(int fd, std::string_view bytes);

}  // namespace velt::platform
