// The C stdio calls a test makes most (puts, printf, fwrite, ...), defined again so that on the
// standard streams they go straight to the calling thread's output: its capture buffer while it
// has one, else the descriptor (or the output held for it). Through the streams themselves each
// call would take the stream's lock, which every thread shares, and pass its text on in pieces
// (puts: the text, then its line end); two tests printing at once then spend more time waiting
// for each other than printing. On any other stream the C library's own function runs. The
// standard streams are unbuffered, so bytes that take either path leave in the order they were
// printed.
//
// The wide-character calls (putwchar, fputws, wprintf, ...) take the same way, converted to
// multibyte text as the current locale says: the standard streams are custom streams that have
// no wide-character buffers, which the C library's own functions would use.
//
// When optimising, the C library's headers define putchar, vprintf and a few more inline, and a
// compiler that does not treat those as replaceable (Clang) then refuses the definitions below.
// This file asks for plain declarations instead. Callers built with optimisation still reach
// these hooks: the inline forms call putc and vfprintf, which are hooked too.
#include <features.h>
#undef __USE_EXTERN_INLINES

#include <errno.h>
#include <stdarg.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

#include <atomic>
#include <cstdio>  // rather than <stdio.h>, whose name platform/stdio.h shares
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "src/platform/capture.h"
#include "src/platform/interpose/stdio.h"
#include "src/platform/next_definition.h"

// The checking form of vfwprintf that _FORTIFY_SOURCE builds call: the one wide-character
// output function of the C library this program does not replace, and so the last resort of
// the wide calls in a statically linked program. Flag 0 asks for no more checks than vfwprintf.
extern "C" int __vfwprintf_chk(FILE* f, int flag, const wchar_t* format, va_list args);

namespace velt::platform {
namespace {

// The descriptor whose output a write to `f` is (1 or 2), or 0: take the C library's way.
int output_of(FILE* f) { return captured_stream_fd(f); }

// What the stream would have done: a failed write sets errno and is the call's failure.
bool failed_with(const IoResult<void>& written) {
  errno = written.error().code != 0 ? written.error().code : EIO;
  return false;
}

bool put(int fd, std::string_view bytes) {
  IoResult<void> written = write_output(fd, bytes);
  return written ? true : failed_with(written);
}

bool put_line(int fd, const char* text) {
  IoResult<void> written = write_output_line(fd, text);
  return written ? true : failed_with(written);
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

bool put_wide(int fd, std::wstring_view text) {
  IoResult<void> written = write_wide_output(fd, text);
  if (written) return true;
  errno = written.error().code != 0 ? written.error().code : EIO;
  return false;
}

// Formats into `out`, growing it until the text fits (vswprintf says only that it did not).
// -1 when it never fits within 16 Mi characters or the format fails (EILSEQ: an argument the
// locale cannot convert, which no size mends).
int format_wide(std::unique_ptr<wchar_t[]>& out, const wchar_t* format, va_list args) {
  for (std::size_t size = 512; size <= (std::size_t{1} << 24); size *= 2) {
    out.reset(new (std::nothrow) wchar_t[size]);
    if (!out) return -1;
    va_list again;
    va_copy(again, args);
    errno = 0;
    const int n = ::vswprintf(out.get(), size, format, again);
    va_end(again);
    if (n >= 0 || errno == EILSEQ) return n;
  }
  return -1;
}

// Stand-ins for the C library's functions in a statically linked program, where ours replaced
// them: the stream's unlocked functions under its lock, which is what the C library's do.
int puts_stand_in(const char* text) {
  ::flockfile(stdout);
  const bool ok = ::fputs_unlocked(text, stdout) != EOF && ::fputc_unlocked('\n', stdout) != EOF;
  ::funlockfile(stdout);
  return ok ? 1 : EOF;
}

int fputs_stand_in(const char* text, FILE* f) {
  ::flockfile(f);
  const int rc = ::fputs_unlocked(text, f);
  ::funlockfile(f);
  return rc;
}

size_t fwrite_stand_in(const void* data, size_t size, size_t count, FILE* f) {
  ::flockfile(f);
  const size_t n = ::fwrite_unlocked(data, size, count, f);
  ::funlockfile(f);
  return n;
}

int fputc_stand_in(int c, FILE* f) {
  ::flockfile(f);
  const int rc = ::fputc_unlocked(c, f);
  ::funlockfile(f);
  return rc;
}

int fflush_stand_in(FILE* f) {
  if (f == nullptr) return ::fflush_unlocked(nullptr);  // every stream, each under its lock
  ::flockfile(f);
  const int rc = ::fflush_unlocked(f);
  ::funlockfile(f);
  return rc;
}

int vfprintf_stand_in(FILE* f, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int n = ::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  if (n < 0) return n;
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  ::vsnprintf(text.data(), text.size(), format, args);
  return fwrite_stand_in(text.data(), 1, static_cast<std::size_t>(n), f) ==
                 static_cast<std::size_t>(n)
             ? n
             : -1;
}

int vfwprintf_stand_in(FILE* f, const wchar_t* format, va_list args) {
  return ::__vfwprintf_chk(f, 0, format, args);
}

int fwprintf_stand_in(FILE* f, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = ::__vfwprintf_chk(f, 0, format, args);
  va_end(args);
  return n;
}

wint_t fputwc_stand_in(wchar_t c, FILE* f) {
  return fwprintf_stand_in(f, L"%lc", c) == 1 ? c : WEOF;
}

int fputws_stand_in(const wchar_t* text, FILE* f) {
  return fwprintf_stand_in(f, L"%ls", text) < 0 ? -1 : 1;
}

// The orientation is set by a write of nothing of the asked kind, as the first real write
// would set it.
int fwide_stand_in(FILE* f, int mode) {
  ::flockfile(f);
  if (mode > 0) (void)fwprintf_stand_in(f, L"");
  if (mode < 0) (void)::fputs_unlocked("", f);
  const int now = f->_mode;
  ::funlockfile(f);
  return now > 0 ? 1 : now < 0 ? -1 : 0;
}

int hooked_vfprintf(FILE* f, const char* format, va_list args) {
  if (const int fd = output_of(f)) return hooked_vprintf(fd, format, args);
  using Fn = int (*)(FILE*, const char*, va_list);
  static const Fn vfprintf_next = next_definition<Fn>("vfprintf", vfprintf_stand_in);
  return vfprintf_next(f, format, args);
}

int hooked_vfwprintf(FILE* f, const wchar_t* format, va_list args) {
  if (const int fd = output_of(f)) {
    wchar_t small[256];
    va_list again;
    va_copy(again, args);
    errno = 0;
    int n = ::vswprintf(small, sizeof small / sizeof small[0], format, again);
    va_end(again);
    bool written = false;
    if (n < 0 && errno == EILSEQ) return -1;
    if (n >= 0) {
      written = put_wide(fd, std::wstring_view(small, static_cast<std::size_t>(n)));
    } else {
      std::unique_ptr<wchar_t[]> large;
      n = format_wide(large, format, args);
      if (n < 0) return n;
      written = put_wide(fd, std::wstring_view(large.get(), static_cast<std::size_t>(n)));
    }
    return written ? n : -1;
  }
  using Fn = int (*)(FILE*, const wchar_t*, va_list);
  static const Fn vfwprintf_next = next_definition<Fn>("vfwprintf", vfwprintf_stand_in);
  return vfwprintf_next(f, format, args);
}

wint_t hooked_fputwc(wchar_t c, FILE* f) {
  if (const int fd = output_of(f)) return put_wide(fd, std::wstring_view(&c, 1)) ? c : WEOF;
  using Fn = wint_t (*)(wchar_t, FILE*);
  static const Fn next = next_definition<Fn>("fputwc", fputwc_stand_in);
  return next(c, f);
}

}  // namespace

void link_stdio_hooks() noexcept {}

}  // namespace velt::platform

using namespace velt::platform;

extern "C" {

int puts(const char* text) {
  if (output_of(stdout) == STDOUT_FILENO) return put_line(STDOUT_FILENO, text) ? 1 : EOF;
  static const auto next = next_definition<int (*)(const char*)>("puts", puts_stand_in);
  return next(text);
}

int fputs(const char* text, FILE* f) {
  if (const int fd = output_of(f)) return put(fd, text) ? 1 : EOF;
  static const auto next = next_definition<int (*)(const char*, FILE*)>("fputs", fputs_stand_in);
  return next(text, f);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* f) {
  if (const int fd = output_of(f)) {
    if (size == 0 || count == 0) return 0;
    return put(fd, std::string_view(static_cast<const char*>(data), size * count)) ? count : 0;
  }
  static const auto next =
      next_definition<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite", fwrite_stand_in);
  return next(data, size, count, f);
}

int fputc(int c, FILE* f) {
  if (const int fd = output_of(f)) {
    const char byte = static_cast<char>(c);
    return put(fd, std::string_view(&byte, 1)) ? static_cast<unsigned char>(byte) : EOF;
  }
  static const auto next = next_definition<int (*)(int, FILE*)>("fputc", fputc_stand_in);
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
  static const auto next = next_definition<int (*)(FILE*)>("fflush", fflush_stand_in);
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

wint_t fputwc(wchar_t c, FILE* f) { return hooked_fputwc(c, f); }
wint_t putwc(wchar_t c, FILE* f) { return hooked_fputwc(c, f); }
wint_t putwchar(wchar_t c) { return hooked_fputwc(c, stdout); }

int fputws(const wchar_t* text, FILE* f) {
  if (const int fd = output_of(f)) return put_wide(fd, text) ? 1 : -1;
  static const auto next =
      next_definition<int (*)(const wchar_t*, FILE*)>("fputws", fputws_stand_in);
  return next(text, f);
}

wint_t fputwc_unlocked(wchar_t c, FILE* f) {
  if (const int fd = output_of(f)) return put_wide(fd, std::wstring_view(&c, 1)) ? c : WEOF;
  static const auto next =
      next_definition<wint_t (*)(wchar_t, FILE*)>("fputwc_unlocked", fputwc_stand_in);
  return next(c, f);
}
wint_t putwc_unlocked(wchar_t c, FILE* f) { return fputwc_unlocked(c, f); }
wint_t putwchar_unlocked(wchar_t c) { return fputwc_unlocked(c, stdout); }

int fputws_unlocked(const wchar_t* text, FILE* f) {
  if (const int fd = output_of(f)) return put_wide(fd, text) ? 1 : -1;
  static const auto next =
      next_definition<int (*)(const wchar_t*, FILE*)>("fputws_unlocked", fputws_stand_in);
  return next(text, f);
}

// The standard streams take text of either width: they keep no orientation to set.
int fwide(FILE* f, int mode) {
  if (output_of(f) != 0) return mode > 0 ? 1 : mode < 0 ? -1 : 0;
  static const auto next = next_definition<int (*)(FILE*, int)>("fwide", fwide_stand_in);
  return next(f, mode);
}

int vfwprintf(FILE* f, const wchar_t* format, va_list args) {
  return hooked_vfwprintf(f, format, args);
}
int vwprintf(const wchar_t* format, va_list args) { return hooked_vfwprintf(stdout, format, args); }

int fwprintf(FILE* f, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = hooked_vfwprintf(f, format, args);
  va_end(args);
  return n;
}

int wprintf(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = hooked_vfwprintf(stdout, format, args);
  va_end(args);
  return n;
}

}  // extern "C"
