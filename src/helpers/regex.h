// Regular expressions compiled on several threads at once.
#pragma once

#include <regex>
#include <string_view>

namespace velt {

// `pattern` compiled as ECMAScript in the global locale; throws std::regex_error as
// std::regex's constructor does when it is not a valid expression.
std::regex compile_regex(std::string_view pattern);

}  // namespace velt
