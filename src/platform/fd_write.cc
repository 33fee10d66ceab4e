#include "src/platform/fd_write.h"

#include <errno.h>
#include <unistd.h>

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

// The abort path keeps these locked for good and threads that outlive main may still print,
// so they must survive every static destructor: they are never destroyed. Built on first use,
// as static initialisers elsewhere may already print.
std::recursive_mutex& stdout_lock() {
  static std::recursive_mutex* const lock = new std::recursive_mutex;
  return *lock;
}
std::recursive_mutex& stderr_lock() {
  static std::recursive_mutex* const lock = new std::recursive_mutex;
  return *lock;
}

}  // namespace velt::platform
