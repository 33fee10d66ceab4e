#include "src/platform/stdio.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "src/platform/held_output.h"

namespace velt {
namespace {

// strerror_r comes in two flavours; g++ defines _GNU_SOURCE and so gets the GNU one, which
// may return a static string instead of filling the buffer. Both are handled so that the
// choice of feature macros cannot silently break the text.
[[maybe_unused]] const char* strerror_text(int result, const char* buf) {
  return result == 0 ? buf : "Unknown error";
}
[[maybe_unused]] const char* strerror_text(const char* result, const char*) { return result; }

std::string os_error_text(int code) {
  char buf[256] = {};
  return strerror_text(strerror_r(code, buf, sizeof buf), buf);
}

}  // namespace

std::string IoError::debug() const {
  if (code == 0) return message;
  return os_error_text(code) + " (os error " + std::to_string(code) + ")";
}

IoError last_os_error() { return io_error_from_code(errno); }

IoError io_error_from_code(int code) { return IoError{code, os_error_text(code)}; }

namespace platform {
namespace {

std::atomic<bool> stderr_line_open{false};

void note_stderr_end(std::string_view written) {
  if (!written.empty()) stderr_line_open.store(written.back() != '\n', std::memory_order_relaxed);
}

IoResult<std::size_t> write_fd(int fd, OutputLock& lock, std::string_view bytes) {
  std::lock_guard guard(lock);
  ssize_t n = ::write(fd, bytes.data(), bytes.size());
  if (n < 0) return Err{last_os_error()};
  return static_cast<std::size_t>(n);
}

IoResult<void> write_all_fd(int fd, OutputLock& lock, std::string_view bytes) {
  std::lock_guard guard(lock);
  return write_all_to(fd, bytes);
}

}  // namespace

IoResult<std::size_t> write_stdout(std::string_view bytes) {
  if (stdout_held()) {
    std::lock_guard guard(stdout_lock());
    VELT_TRY(write_after_held(bytes));
    return bytes.size();
  }
  return write_fd(STDOUT_FILENO, stdout_lock(), bytes);
}
IoResult<std::size_t> write_stderr(std::string_view bytes) {
  std::lock_guard guard(stderr_lock());
  (void)flush_own_held_stdout();  // its own failure shows at the next write to standard output
  IoResult<std::size_t> n = write_fd(STDERR_FILENO, stderr_lock(), bytes);
  if (n) note_stderr_end(bytes.substr(0, *n));
  return n;
}

IoResult<void> write_all_stdout(std::string_view bytes) { return write_whole_stdout(bytes); }
IoResult<void> write_all_stderr(std::string_view bytes) {
  std::lock_guard guard(stderr_lock());
  (void)flush_own_held_stdout();
  IoResult<void> written = write_all_fd(STDERR_FILENO, stderr_lock(), bytes);
  if (written) note_stderr_end(bytes);
  return written;
}

bool stderr_mid_line() { return stderr_line_open.load(std::memory_order_relaxed); }
void note_stderr_mid_line() { stderr_line_open.store(true, std::memory_order_relaxed); }

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

namespace {
void on_sigpipe(int) {}
}  // namespace

void ignore_sigpipe() {
  // A handler that does nothing rather than SIG_IGN: the write still fails with EPIPE, but
  // exec resets a handled signal to its default while it keeps an ignored one ignored, so
  // programs a test starts (`yes | head -1`) end quietly on a broken pipe, as they expect.
  struct sigaction action {};
  action.sa_handler = on_sigpipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace platform
}  // namespace velt
