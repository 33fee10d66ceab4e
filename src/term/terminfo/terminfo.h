// A terminal's entry in the terminfo database, found by the terminal type.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "src/result.h"
#include "src/term/terminfo/parser/compiled.h"
#include "src/term/terminfo/searcher.h"

namespace velt::term::terminfo {

// Why no entry was read. None of these reaches the user: the output is simply uncoloured.
struct TermUnset {};  // TERM is absent or not UTF-8
struct MalformedTerminfo {
  std::string message;
};
using Error = std::variant<TermUnset, MalformedTerminfo, IoError>;

// The environment an entry is chosen by.
struct TermEnv {
  std::optional<std::string> term;  // TERM, only when valid UTF-8
  std::optional<std::string> msyscon;
  SearchEnv search;

  static TermEnv from_process();
};

// One parsed entry, with the ways to find and read it.
struct TermInfo : parser::Entry {
  // The entry of TERM; under mintty on Windows, where no database may exist, a built-in one.
  static Result<TermInfo, Error> from_env(const TermEnv& env);
  static Result<TermInfo, Error> from_name(std::string_view name, const SearchEnv& env);
  static Result<TermInfo, Error> from_path(const std::string& path);
};

// The built-in 8-colour entry used under mintty.
TermInfo msys_terminfo();

// `bytes` without its padding directives: "$<5>", "$<2.5*>", "$<20/>" ask a slow terminal for
// a delay of so many milliseconds, and are no text to show. A "$<" that does not start a
// well-formed directive is text and stays.
std::string without_padding(std::string_view bytes);

}  // namespace velt::term::terminfo
