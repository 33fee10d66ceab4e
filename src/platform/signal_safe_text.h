// Text built without allocating, for signal handlers and exit hooks: a fixed buffer that keeps
// what fits, written with one write(2).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string_view>

namespace velt::platform {

class SignalSafeText {
 public:
  SignalSafeText& operator<<(std::string_view s) {
    const std::size_t n = s.size() < SIZE - used_ ? s.size() : SIZE - used_;
    std::memcpy(buf_ + used_, s.data(), n);
    used_ += n;
    return *this;
  }
  SignalSafeText& operator<<(int v) {
    char digits[16];
    std::size_t n = 0;
    unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (v < 0) *this << "-";
    while (n > 0) *this << std::string_view(&digits[--n], 1);
    return *this;
  }
  // Writes the text to `fd`, retrying partial writes, and empties it.
  void write_to(int fd) {
    std::size_t done = 0;
    while (done < used_) {
      const ssize_t n = ::write(fd, buf_ + done, used_ - done);
      if (n <= 0) break;  // EINTR included: the process is ending, a lost line is no loss
      done += static_cast<std::size_t>(n);
    }
    used_ = 0;
  }

 private:
  static constexpr std::size_t SIZE = 4096;
  char buf_[SIZE];
  std::size_t used_ = 0;
};

}  // namespace velt::platform
