// The C stdio calls a test makes most (puts, printf, fwrite, ...) on the standard streams go
// straight to the calling thread's output: its capture buffer while it has one, else the
// descriptor (or the output held for it). Through the streams themselves each call would take
// the stream's lock, which every thread shares, and pass its text on in pieces (puts: the
// text, then its line end); two tests printing at once then spend more time waiting for each
// other than printing. On any other stream the C library's own function runs. The standard
// streams are unbuffered, so bytes that take either path leave in the order they were printed.
#include "src/platform/stdio_hook.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <string_view>

#include "src/platform/capture.h"
#include "src/platform/next_definition.h"

namespace velt::platform {
namespace {

// The standard streams as installed; null until then. A program that points `stdout` at a
// file of its own gets the C library's functions for it.
std::atomic<FILE*> hooked_out{nullptr};
std::atomic<FILE*> hooked_err{nullptr};

// The descriptor whose output a write to `f` is (1 or 2), or 0: take the C library's way.
int output_of(FILE* f) {
  if (f == nullptr) return 0;
  if (f == hooked_out.load(std::memory_order_relaxed)) return STDOUT_FILENO;
  if (f == hooked_err.load(std::memory_order_relaxed)) return STDERR_FILENO;
  return 0;
}

// What the stream would have done: a failed write sets errno and is the call's failure.
bool put(int fd, std::string_view bytes) {
  IoResult<void> written = write_output(fd, bytes);
  if (written) return true;
  errno = written.error().code != 0 ? written.error().code : EIO;
  return false;
}

int hooked_vprintf(int fd, const char* format, va_list args) {
  char small[512];
  va_list again;
  va_copy(again, args);
  const int n = ::vsnprintf(small, sizeof small, format, args);
  bool written = true;
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
    written = put(fd, std::string_view(small, static_cast<std::size_t>(n)));
  } else if (n >= 0) {
    std::string large(static_cast<std::size_t>(n) + 1, '\0');
    ::vsnprintf(large.data(), large.size(), format, again);
    written = put(fd, std::string_view(large.data(), static_cast<std::size_t>(n)));
  }
  va_end(again);
  return written ? n : -1;
}

int hooked_vfprintf(FILE* f, const char* format, va_list args) {
  if (const int fd = output_of(f)) return hooked_vprintf(fd, format, args);
  using Fn = int (*)(FILE*, const char*, va_list);
  static const Fn vfprintf_next = next_definition<Fn>("vfprintf");
  return vfprintf_next(f, format, args);
}

}  // namespace

void install_stdio_hook(FILE* out, FILE* err) {
  hooked_out.store(out, std::memory_order_relaxed);
  hooked_err.store(err, std::memory_order_relaxed);
}

}  // namespace velt::platform

using velt::platform::hooked_vfprintf;
using velt::platform::hooked_vprintf;
using velt::platform::next_definition;
using velt::platform::output_of;
using velt::platform::put;

extern "C" {

int puts(const char* text) {
  if (output_of(stdout) == STDOUT_FILENO) {
    // A line of usual length goes out as one piece, with its line end.
    char line[256];
    const std::size_t n = ::strlen(text);
    if (n < sizeof line) {
      ::memcpy(line, text, n);
      line[n] = '\n';
      return put(STDOUT_FILENO, std::string_view(line, n + 1)) ? 1 : EOF;
    }
    return put(STDOUT_FILENO, std::string_view(text, n)) && put(STDOUT_FILENO, "\n") ? 1 : EOF;
  }
  static const auto next = next_definition<int (*)(const char*)>("puts");
  return next(text);
}

int fputs(const char* text, FILE* f) {
  if (const int fd = output_of(f)) return put(fd, text) ? 1 : EOF;
  static const auto next = next_definition<int (*)(const char*, FILE*)>("fputs");
  return next(text, f);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* f) {
  if (const int fd = output_of(f)) {
    if (size == 0 || count == 0) return 0;
    return put(fd, std::string_view(static_cast<const char*>(data), size * count)) ? count : 0;
  }
  static const auto next =
      next_definition<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
  return next(data, size, count, f);
}

int fputc(int c, FILE* f) {
  if (const int fd = output_of(f)) {
    const char byte = static_cast<char>(c);
    return put(fd, std::string_view(&byte, 1)) ? static_cast<unsigned char>(byte) : EOF;
  }
  static const auto next = next_definition<int (*)(int, FILE*)>("fputc");
  return next(c, f);
}

int fflush(FILE* f) {
  // Text that waits for its line end, or is held, counts as written to the stream.
  if (f == nullptr) {
    (void)velt::platform::flush_output(STDOUT_FILENO);
    (void)velt::platform::flush_output(STDERR_FILENO);
  } else if (const int fd = output_of(f)) {
    if (!velt::platform::flush_output(fd)) return EOF;
  }
  static const auto next = next_definition<int (*)(FILE*)>("fflush");
  return next(f);
}

int putc(int c, FILE* f) { return fputc(c, f); }
int putchar(int c) { return fputc(c, stdout); }

int vfprintf(FILE* f, const char* format, va_list args) { return hooked_vfprintf(f, format, args); }
int vprintf(const char* format, va_list args) { return hooked_vfprintf(stdout, format, args); }

int fprintf(FILE* f, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = hooked_vfprintf(f, format, args);
  va_end(args);
  return n;
}

int printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = hooked_vfprintf(stdout, format, args);
  va_end(args);
  return n;
}

}  // extern "C"
