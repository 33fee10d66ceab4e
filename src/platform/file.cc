/*
 * Owns one descriptor per File object. create retries an interrupted open, then moves a descriptor
 * numbered 0–2 to 3 or above. A move leaves the source at -1, so only one object closes it.
 */
#include "src/platform/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "src/platform/fd_write.h"

namespace velt::platform {

int above_standard_streams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  // close may overwrite errno, so fcntl's failure is kept for the caller to read.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return copy;
}

IoResult<File> File::create(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  fd = above_standard_streams(fd);
  if (fd < 0) return Err{last_os_error()};
  return File(fd);
}

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    // The descriptor this object already owns is closed first, or it would leak.
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

IoResult<void> File::write_all(std::string_view bytes) { return write_all_to(fd_, bytes); }

}  // namespace velt::platform
