// An open file descriptor owned by one object, closed when it goes.
#pragma once

#include <string>
#include <string_view>

#include "src/result.h"

namespace velt::platform {

// Returns `fd` itself when it is 3 or above; else a close-on-exec copy numbered 3 or above,
// closing `fd`. When standard output is closed, the next descriptor opened would be 1, and
// everything written to standard output would land in it unnoticed: descriptors the harness
// opens stay clear of 0, 1 and 2, so a closed standard stream stays closed. -1 (errno set)
// when no copy can be made; `fd` is closed then too. A negative `fd` is returned as it is.
int above_standard_streams(int fd);

class File {
 public:
  // Creates or truncates `path` for writing, with permissions rw-rw-rw- before the umask.
  static IoResult<File> create(const std::string& path);

  File(File&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  IoResult<void> write_all(std::string_view bytes);

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace velt::platform
