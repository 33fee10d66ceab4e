// The parts of the matchers that need no template: the wording of combined descriptions, the
// pairing behind unordered_elements_are, and regular expressions (kept out of the header, as
// <regex> is slow to compile).
#include "include/velt/matchers.h"

#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "include/velt/assertions.h"
#include "src/helpers/regex.h"

namespace velt::test::detail {
namespace {

// Openings that a second description sharing them reads better without.
constexpr std::string_view SHARED_OPENINGS[] = {"a string that ", "a range that ",
                                                "a range whose "};

}  // namespace

std::string joined_descriptions(const std::vector<std::string>& parts, std::string_view word) {
  if (parts.empty()) return word == "and" ? "anything" : "nothing";
  std::string text = parts.front();
  std::string_view opening;
  for (std::string_view o : SHARED_OPENINGS) {
    if (text.starts_with(o)) opening = o;
  }
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (!opening.empty() && part.starts_with(opening)) part.remove_prefix(opening.size());
    text.append(" ").append(word).append(" ").append(part);
  }
  return text;
}

std::string listed_descriptions(const std::vector<std::string>& parts) {
  std::string text = "[";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += ", ";
    text += parts[i];
  }
  return text + "]";
}

bool regex_search(std::string_view text, const std::string& pattern) {
  std::regex expression;
  try {
    expression = compile_regex(pattern);
  } catch (const std::regex_error& e) {
    panic("matches_regex: " + print(pattern) + " is not a regular expression: " + e.what());
  }
  return std::regex_search(text.begin(), text.end(), expression);
}

bool perfect_pairing(const std::vector<std::vector<bool>>& fits) {
  const std::size_t n = fits.size();
  std::vector<std::size_t> element_of(n, n);  // per matcher: its element, or n for none
  for (std::size_t element = 0; element < n; ++element) {
    std::vector<bool> seen(n, false);
    // Kuhn's augmenting path: take a free matcher, or take one from an element that can move.
    std::function<bool(std::size_t)> place = [&](std::size_t e) {
      for (std::size_t m = 0; m < n; ++m) {
        if (!fits[e][m] || seen[m]) continue;
        seen[m] = true;
        if (element_of[m] == n || place(element_of[m])) {
          element_of[m] = e;
          return true;
        }
      }
      return false;
    };
    if (!place(element)) return false;
  }
  return true;
}

}  // namespace velt::test::detail
