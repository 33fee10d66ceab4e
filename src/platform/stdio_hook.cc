// The C stdio calls a test makes most (puts, printf, fwrite, ...) on the standard streams go
// straight into the calling thread's capture buffer while it has one. Through the streams
// themselves each call would take the stream's lock, which every thread shares, and reach the
// capture once per piece (puts: the text, then its line end); two tests printing at once then
// spend more time waiting for each other than printing. Without a capture, or on any other
// stream, the C library's own function runs. The standard streams are unbuffered, so bytes
// that take either path leave in the order they were printed.
#include "src/platform/stdio_hook.h"

#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>

#include "src/platform/capture.h"

namespace velt::platform {
namespace {

std::atomic<bool> hook_on{false};

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// The capture that a write to `f` from this thread goes to; null: take the C library's way.
CaptureBuffer* capture_for(FILE* f) {
  if (!hook_on.load(std::memory_order_relaxed) || (f != stdout && f != stderr)) return nullptr;
  return current_output_capture().get();
}

int captured_vprintf(CaptureBuffer* buffer, const char* format, va_list args) {
  char small[512];
  va_list again;
  va_copy(again, args);
  const int n = ::vsnprintf(small, sizeof small, format, args);
  if (n < 0) {
    va_end(again);
    return n;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    buffer->append(small, static_cast<std::size_t>(n));
  } else {
    std::string large(static_cast<std::size_t>(n) + 1, '\0');
    ::vsnprintf(large.data(), large.size(), format, again);
    buffer->append(large.data(), static_cast<std::size_t>(n));
  }
  va_end(again);
  return n;
}

int hooked_vfprintf(FILE* f, const char* format, va_list args) {
  if (CaptureBuffer* buffer = capture_for(f)) return captured_vprintf(buffer, format, args);
  using Fn = int (*)(FILE*, const char*, va_list);
  static const Fn vfprintf_next = real<Fn>("vfprintf");
  return vfprintf_next(f, format, args);
}

}  // namespace

void install_stdio_hook() { hook_on.store(true, std::memory_order_relaxed); }

}  // namespace velt::platform

using velt::platform::capture_for;
using velt::platform::CaptureBuffer;
using velt::platform::hooked_vfprintf;
using velt::platform::real;

extern "C" {

int puts(const char* text) {
  if (CaptureBuffer* buffer = capture_for(stdout)) {
    // A line of usual length goes in as one piece, with its line end.
    char line[256];
    const std::size_t n = ::strlen(text);
    if (n < sizeof line) {
      ::memcpy(line, text, n);
      line[n] = '\n';
      buffer->append(line, n + 1);
    } else {
      buffer->append(text, n);
      buffer->append("\n", 1);
    }
    return 1;
  }
  static const auto next = real<int (*)(const char*)>("puts");
  return next(text);
}

int fputs(const char* text, FILE* f) {
  if (CaptureBuffer* buffer = capture_for(f)) {
    buffer->append(text, ::strlen(text));
    return 1;
  }
  static const auto next = real<int (*)(const char*, FILE*)>("fputs");
  return next(text, f);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* f) {
  if (CaptureBuffer* buffer = capture_for(f)) {
    if (size != 0 && count != 0) buffer->append(static_cast<const char*>(data), size * count);
    return count;
  }
  static const auto next = real<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
  return next(data, size, count, f);
}

int fputc(int c, FILE* f) {
  if (CaptureBuffer* buffer = capture_for(f)) {
    const char byte = static_cast<char>(c);
    buffer->append(&byte, 1);
    return static_cast<unsigned char>(byte);
  }
  static const auto next = real<int (*)(int, FILE*)>("fputc");
  return next(c, f);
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
