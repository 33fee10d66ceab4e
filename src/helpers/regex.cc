#include "src/helpers/regex.h"

#include <climits>
#include <locale>
#include <mutex>

namespace velt {

std::regex compile_regex(std::string_view pattern) {
  // libstdc++'s ctype<char> remembers each character's narrowed form the first time it is asked
  // for it, and the regex compiler narrows every character it reads: two death assertions or
  // regex matchers compiling on two threads would fill that table together. They would write the
  // same bytes, but that is still a data race, and ThreadSanitizer reports it. So the table of
  // the locale the expression uses is filled under a lock first; after that it is only read.
  const std::locale locale;
  const auto& ctype = std::use_facet<std::ctype<char>>(locale);
  {
    static std::mutex lock;
    const std::lock_guard<std::mutex> held(lock);
    for (int c = CHAR_MIN; c <= CHAR_MAX; ++c) (void)ctype.narrow(static_cast<char>(c), '\0');
    (void)ctype.widen('\0');
  }
  std::regex expression;
  expression.imbue(locale);
  expression.assign(pattern.begin(), pattern.end(), std::regex::ECMAScript);
  return expression;
}

}  // namespace velt
