// The process's standard output and error, written without stdio buffering, behind re-entrant
// locks that a thread may keep (the abort path keeps them for good).
#pragma once

#include <cstddef>
#include <mutex>
#include <string_view>

#include "src/platform/fd_write.h"  // stdout_lock, stderr_lock, write_all_to
#include "src/result.h"

namespace velt::platform {

// One write(2) on descriptor 1 or 2 under its lock; returns the count taken. EINTR is
// returned as an error for the caller to retry.
IoResult<std::size_t> write_stdout(std::string_view bytes);
IoResult<std::size_t> write_stderr(std::string_view bytes);

// Writes all of `bytes`: partial writes continue, EINTR is retried, a zero-byte write is an
// error. The lock is held for the whole text so that it is not split by other threads.
IoResult<void> write_all_stdout(std::string_view bytes);
IoResult<void> write_all_stderr(std::string_view bytes);

// Whether the last bytes written to standard error through this module ended without a line
// end (a warning that the run's output is meant to follow, say), so that a message that must
// stand on a line of its own starts a new one.
bool stderr_mid_line();
// Notes that standard error's line was left open by other means: a partial line written to
// standard output, both going to the same terminal.
void note_stderr_mid_line();

// Whether file descriptor `fd` is a terminal.
bool is_terminal(int fd);

// Makes a write to a closed pipe fail with EPIPE instead of killing the process, so that a
// reader that went away is reported like any other output error; programs started from the
// process still get the signal's default disposition. Called once at start-up.
void ignore_sigpipe();

}  // namespace velt::platform
