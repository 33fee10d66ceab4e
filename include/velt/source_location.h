// Where a test, an assertion or a check is written.
//
// Our own small type rather than std::source_location: libstdc++ 12 under Clang 14 has no
// std::source_location, and a library built by one compiler must serve test files built by
// another, so every compiler must see the same type in the library's functions. It is filled
// from std::source_location where the standard library has it, else from the built-ins that
// Clang has always had; both give the place of the call, or of the outermost macro a call is
// written in.
#pragma once

#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace velt::test {

class SourceLocation {
 public:
  // As a default argument, the place of the call that leaves the argument out.
#if defined(__cpp_lib_source_location)
  static constexpr SourceLocation current(
      std::source_location where = std::source_location::current()) noexcept {
    return SourceLocation(where.file_name(), where.line(), where.column());
  }
#else
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE(),
                                          unsigned column = __builtin_COLUMN()) noexcept {
    return SourceLocation(file, line, column);
  }
#endif

  constexpr SourceLocation() noexcept = default;
  constexpr SourceLocation(const char* file, unsigned line, unsigned column) noexcept
      : file_(file), line_(line), column_(column) {}

  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return column_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0;
  unsigned column_ = 0;
};

}  // namespace velt::test
