// Whole writes to a file descriptor, and the locks that keep standard output's and standard
// error's texts from being split by other threads. Below the held output, which writes through
// these, and the standard streams' writers, which consult the held output.
#pragma once

#include <mutex>
#include <string_view>

#include "src/result.h"

namespace velt::platform {

// Re-entrant, so that a thread may keep them across nested writes (the abort path keeps them
// for good).
std::recursive_mutex& stdout_lock();
std::recursive_mutex& stderr_lock();

// Writes all of `bytes` to descriptor `fd`: partial writes continue, EINTR is retried, a
// zero-byte write is an error. Takes no lock.
IoResult<void> write_all_to(int fd, std::string_view bytes);

}  // namespace velt::platform
