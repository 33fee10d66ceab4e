// The names of typed tests: the non-template half of include/velt/typed.h.
#include "include/velt/typed.h"

#include <string_view>
#include <vector>

namespace velt::test::detail {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The types of a list as the preprocessor wrote it, "int, std::map<int, int>": split at the
// commas outside brackets. A '>' closes an angle bracket only when one is innermost, so a
// comparison in parentheses, std::array<int, (3 > 2)>, or an arrow of a trailing return type
// closes nothing.
std::vector<std::string_view> split_types(std::string_view list) {
  std::vector<std::string_view> types;
  std::string open;  // the brackets open at this point, innermost last
  std::size_t from = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    if (c == '"' || c == '\'') {  // a literal among template arguments: skip it whole
      for (++i; i < list.size() && list[i] != c; ++i) {
        if (list[i] == '\\') ++i;
      }
    } else if (c == '<' || c == '(' || c == '[' || c == '{') {
      open += c;
    } else if (c == '>') {
      if (!open.empty() && open.back() == '<' && list[i - 1] != '-') open.pop_back();
    } else if (c == ')' || c == ']' || c == '}') {
      const char opening = c == ')' ? '(' : c == ']' ? '[' : '{';
      const std::size_t at = open.rfind(opening);
      open.erase(at == std::string::npos ? 0 : at);
    } else if (c == ',' && open.empty()) {
      types.push_back(trimmed(list.substr(from, i - from)));
      from = i + 1;
    }
  }
  types.push_back(trimmed(list.substr(from)));
  return types;
}

}  // namespace

std::string typed_name(const char* name, const char* types, std::size_t count, std::size_t index,
                       std::string_view fallback) {
  const std::vector<std::string_view> written = split_types(types);
  std::string text = name;
  text += '<';
  text += written.size() == count ? written[index] : fallback;
  text += '>';
  return text;
}

}  // namespace velt::test::detail
