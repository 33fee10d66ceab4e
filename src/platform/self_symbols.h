// The running program's own symbol table, read from its file, to name the functions of a
// backtrace. The dynamic symbol table names only what the program exports, which is next to
// nothing; the static one names every function, those with internal linkage too. Only for
// failure reports: nothing here runs at start-up or for each test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/result.h"

namespace velt::platform {

class SelfSymbols {
 public:
  // Maps the symbol table of /proc/self/exe. An I/O error when that file cannot be read. A
  // program without a symbol table (stripped), or whose file is not the image that runs (a
  // program started through the dynamic loader by hand), is no error: it names nothing.
  static IoResult<SelfSymbols> open();

  SelfSymbols(SelfSymbols&& o) noexcept;
  SelfSymbols& operator=(SelfSymbols&& o) noexcept;
  SelfSymbols(const SelfSymbols&) = delete;
  SelfSymbols& operator=(const SelfSymbols&) = delete;
  ~SelfSymbols();

  // The mangled name of the program's function whose code holds `address`, or empty when no
  // function of the program does. The text lives as long as this object.
  std::string_view function_at(std::uintptr_t address) const;

 private:
  SelfSymbols() = default;

  // Pages of the program file mapped read-only; the section is `size` bytes at `data`.
  struct Mapped {
    void* pages = nullptr;
    std::size_t length = 0;
    const char* data = nullptr;
    std::size_t size = 0;
  };
  static void unmap(Mapped& m);

  Mapped symbols_;
  Mapped names_;
  // Where the program is loaded: a symbol's value plus this is its address in memory.
  std::uintptr_t bias_ = 0;
};

}  // namespace velt::platform
