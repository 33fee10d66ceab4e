// A terminal: a byte sink that can also set the foreground colour and reset attributes; and
// the one kind there is, which colours through the terminal's terminfo entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/result.h"
#include "src/term/terminfo/parm.h"
#include "src/term/terminfo/terminfo.h"

namespace velt {

// Palette order: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white, and
// 8 to 15 their bright variants.
using Color = std::uint32_t;
namespace color {
inline constexpr Color RED = 1;
inline constexpr Color GREEN = 2;
inline constexpr Color YELLOW = 3;
inline constexpr Color CYAN = 6;
}  // namespace color

class Terminal {
 public:
  virtual ~Terminal() = default;
  virtual IoResult<std::size_t> write(std::string_view bytes) = 0;
  virtual IoResult<void> write_all(std::string_view bytes);
  virtual IoResult<void> flush() = 0;
  // True when a control sequence was written; false when the terminal cannot do it.
  virtual IoResult<bool> fg(Color color) = 0;
  virtual IoResult<bool> reset() = 0;
  // Between the two, what is written (colours included) is gathered and goes out in one write
  // at end_line: a line in several colours costs one system call, not one per piece. Pairs may
  // nest; the outermost end writes.
  virtual void begin_line() {}
  virtual IoResult<void> end_line() { return {}; }
};

namespace term {

namespace terminfo {

// Where a TerminfoTerminal's bytes go: standard output in the harness, memory in tests.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual IoResult<std::size_t> write(std::string_view bytes) = 0;
  virtual IoResult<void> flush() = 0;
};

// A terminal that colours through the capabilities of its terminfo entry and writes all
// other bytes straight to its sink.
class TerminfoTerminal final : public Terminal {
 public:
  // None when no usable entry is found; the reason is dropped, as colours are optional.
  static std::optional<TerminfoTerminal> from_env(std::unique_ptr<ByteSink> out,
                                                  const TermEnv& env);
  TerminfoTerminal(std::unique_ptr<ByteSink> out, TermInfo info);

  IoResult<std::size_t> write(std::string_view bytes) override;
  IoResult<void> flush() override;
  IoResult<bool> fg(Color color) override;
  IoResult<bool> reset() override;
  void begin_line() override;
  IoResult<void> end_line() override;

  std::uint32_t num_colors() const { return colors; }

 private:
  // Expands the string capability `name` and writes the result; false, writing nothing, when
  // the entry lacks it. A failed expansion is an error whose text is the expansion's message.
  IoResult<bool> apply_cap(std::string_view name, std::span<const Param> params);

  std::unique_ptr<ByteSink> out;
  TermInfo info;
  std::uint32_t colors;
  std::optional<std::string> line;  // gathered between begin_line and end_line
  int line_depth = 0;
};

}  // namespace terminfo

// A colour-capable terminal over standard output, when a description of the current terminal
// type is found; null otherwise.
std::unique_ptr<Terminal> stdout();
}  // namespace term

}  // namespace velt
