// Where two large values differ: the diffs shown under a failed equality.
#include "src/diff.h"

#include <algorithm>
#include <cstdint>

#include "src/helpers/utf8.h"

namespace velt::test::detail {

void diff_text(DiffInput& in, std::string_view text) {
  in.kind = DiffInput::Kind::Text;
  in.text.assign(text);
}

bool diff_element(DiffInput& in, std::string element) {
  in.kind = DiffInput::Kind::Elements;
  if (in.elements.size() == DiffInput::MAX_ELEMENTS) {
    in.cut = true;
    return false;
  }
  in.elements.push_back(std::move(element));
  return true;
}

namespace {

// Lines of context around each change, lines of a diff shown, elements listed per side.
constexpr std::size_t CONTEXT = 2;
constexpr std::size_t MAX_DIFF_LINES = 100;
constexpr std::size_t MAX_LISTED = 10;
// Past this many cells (left lines times right lines, once the common start and end are set
// aside) the middles are shown as replaced whole instead of matched line by line, which would
// take too much time and memory.
constexpr std::size_t MAX_MATCH_CELLS = std::size_t{1} << 22;
// Bytes shown on each side of the first difference of two one-line texts.
constexpr std::size_t WINDOW = 30;

enum class Op : unsigned char { Same, Left, Right };  // in both; only in left; only in right
struct Edit {
  Op op;
  std::size_t left;  // the index on the side(s) the edit is on
  std::size_t right;
};

// The shortest edit script from `a` to `b` that keeps a longest common subsequence.
std::vector<Edit> edits(const std::vector<std::string_view>& a,
                        const std::vector<std::string_view>& b) {
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
    ++tail;
  }
  const std::size_t n = a.size() - head - tail, m = b.size() - head - tail;

  std::vector<Edit> out;
  for (std::size_t i = 0; i < head; ++i) out.push_back({Op::Same, i, i});
  if (n > 0 && m > 0 && n * m <= MAX_MATCH_CELLS) {
    // lcs[i][j]: the longest common subsequence of a's middle from i and b's middle from j.
    std::vector<std::uint32_t> lcs((n + 1) * (m + 1), 0);
    const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
      return lcs[i * (m + 1) + j];
    };
    for (std::size_t i = n; i-- > 0;) {
      for (std::size_t j = m; j-- > 0;) {
        at(i, j) = a[head + i] == b[head + j] ? at(i + 1, j + 1) + 1
                                              : std::max(at(i + 1, j), at(i, j + 1));
      }
    }
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && a[head + i] == b[head + j]) {
        out.push_back({Op::Same, head + i++, head + j++});
      } else if (j == m || (i < n && at(i + 1, j) >= at(i, j + 1))) {
        out.push_back({Op::Left, head + i++, head + j});
      } else {
        out.push_back({Op::Right, head + i, head + j++});
      }
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) out.push_back({Op::Left, head + i, head});
    for (std::size_t j = 0; j < m; ++j) out.push_back({Op::Right, head + n, head + j});
  }
  for (std::size_t k = 0; k < tail; ++k) {
    out.push_back({Op::Same, head + n + k, head + m + k});
  }
  return out;
}

// A piece of text as print shows it inside quotes, without the quotes: escapes for what is
// invisible, bytes for what is no UTF-8.
void append_escaped(std::string& out, std::string_view s) { utf8::append_escaped(out, s, '\0'); }

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find('\n', from)) != std::string_view::npos; from = at + 1) {
    lines.push_back(text.substr(from, at - from));
  }
  lines.push_back(text.substr(from));
  return lines;
}

// A unified diff of the lines: "@@ -3,5 +3,6 @@" before each group of changes with the lines
// around it, then "  same", "- only in left", "+ only in right".
std::string line_difference(std::string_view left, std::string_view right) {
  const std::vector<std::string_view> a = lines_of(left), b = lines_of(right);
  const std::vector<Edit> script = edits(a, b);
  std::string text = "difference (- left, + right):";
  std::size_t shown = 0, left_out = 0;
  for (std::size_t k = 0; k < script.size();) {
    if (script[k].op == Op::Same) {
      ++k;
      continue;
    }
    // A group: from CONTEXT lines before this change to CONTEXT lines after the last change
    // that is no more than 2 * CONTEXT lines of sameness away.
    const std::size_t begin = k > CONTEXT ? k - CONTEXT : 0;
    std::size_t end = k;
    for (std::size_t same = 0; end < script.size() && same <= 2 * CONTEXT; ++end) {
      same = script[end].op == Op::Same ? same + 1 : 0;
    }
    while (end > k && script[end - 1].op == Op::Same) --end;
    end = std::min(script.size(), end + CONTEXT);

    std::size_t left_lines = 0, right_lines = 0;
    for (std::size_t i = begin; i < end; ++i) {
      left_lines += script[i].op != Op::Right;
      right_lines += script[i].op != Op::Left;
    }
    const std::string header =
        "\n@@ -" + std::to_string(script[begin].left + 1) + "," + std::to_string(left_lines) +
        " +" + std::to_string(script[begin].right + 1) + "," + std::to_string(right_lines) + " @@";
    for (std::size_t i = begin; i < end; ++i) {
      if (shown == MAX_DIFF_LINES) {
        ++left_out;
        continue;
      }
      if (i == begin) text += header;
      const Edit& e = script[i];
      text += e.op == Op::Same ? "\n  " : e.op == Op::Left ? "\n- " : "\n+ ";
      append_escaped(text, e.op == Op::Right ? b[e.right] : a[e.left]);
      ++shown;
    }
    k = end;
  }
  if (left_out > 0) text += "\n... (" + std::to_string(left_out) + " more lines of the diff)";
  return text;
}

bool continuation(std::string_view s, std::size_t i) {
  return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
}

// Columns a piece of escaped text takes: one per character.
std::size_t columns(std::string_view escaped) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < escaped.size(); ++i) n += !continuation(escaped, i);
  return n;
}

// The first differing byte of two one-line texts, and the texts around it, one above the
// other, with a caret under the first difference.
std::string caret_difference(std::string_view left, std::string_view right) {
  std::size_t at = 0;
  while (at < left.size() && at < right.size() && left[at] == right[at]) ++at;
  // Both sides agree up to `at`; a character split there starts where both can show it.
  while (at > 0 && (continuation(left, at) || continuation(right, at))) --at;
  std::size_t from = at > WINDOW ? at - WINDOW : 0;
  while (from > 0 && continuation(left, from)) ++from;

  std::string before;
  append_escaped(before, left.substr(from, at - from));
  const auto side = [&](const char* label, std::string_view s) {
    std::size_t to = std::min(s.size(), at + WINDOW);
    while (continuation(s, to)) ++to;
    std::string line = label;
    if (from > 0) line += "...";
    line += before;
    append_escaped(line, s.substr(at, to - at));
    if (to < s.size()) line += "...";
    return line;
  };
  std::string text = "first difference at byte " + std::to_string(at) + ":\n";
  text += side("  left: ", left) + "\n" + side(" right: ", right) + "\n";
  text += std::string(8 + (from > 0 ? 3 : 0) + columns(before), ' ') + '^';
  return text;
}

std::string element_count(std::size_t n, bool cut) {
  return std::to_string(n) + (cut ? "+" : "") + (n == 1 && !cut ? " element" : " elements");
}

}  // namespace

std::string text_difference(std::string_view left, std::string_view right) {
  if (left.find('\n') != std::string_view::npos || right.find('\n') != std::string_view::npos) {
    return line_difference(left, right);
  }
  return caret_difference(left, right);
}

std::string elements_difference(const std::vector<std::string>& left, bool left_cut,
                                const std::vector<std::string>& right, bool right_cut) {
  std::string text = "left has " + element_count(left.size(), left_cut) + ", right " +
                     element_count(right.size(), right_cut);
  std::size_t at = 0;
  while (at < left.size() && at < right.size() && left[at] == right[at]) ++at;
  if (at == left.size() && at == right.size()) {
    return text + (left_cut || right_cut ? "; the first " + std::to_string(at) + " are alike"
                                         : "; they print alike");
  }
  text += "; the first difference is at index " + std::to_string(at);

  const std::vector<std::string_view> a(left.begin(), left.end()), b(right.begin(), right.end());
  std::string only[2];
  std::size_t count[2] = {0, 0};
  for (const Edit& e : edits(a, b)) {
    if (e.op == Op::Same) continue;
    const int side = e.op == Op::Left ? 0 : 1;
    if (count[side]++ >= MAX_LISTED) continue;
    if (!only[side].empty()) only[side] += ", ";
    const std::size_t index = side == 0 ? e.left : e.right;
    only[side].append("[").append(std::to_string(index)).append("] ");
    only[side].append((side == 0 ? a : b)[index]);
  }
  const char* label[2] = {"\nonly in left: ", "\nonly in right: "};
  for (int side = 0; side < 2; ++side) {
    if (count[side] == 0) continue;
    text += label[side] + only[side];
    if (count[side] > MAX_LISTED) {
      text += ", ... (" + std::to_string(count[side] - MAX_LISTED) + " more)";
    }
  }
  return text;
}

std::string difference_text(const Operands& operands, std::string_view printed_left,
                            std::string_view printed_right) {
  if (operands.parts_left == nullptr || operands.parts_right == nullptr) return {};
  if (printed_left.size() <= LARGE_VALUE && printed_right.size() <= LARGE_VALUE) return {};
  DiffInput left, right;
  operands.parts_left(operands.left, left);
  operands.parts_right(operands.right, right);
  // An empty range hands over no element, and so names no kind.
  if (left.kind == DiffInput::Kind::None) left.kind = right.kind;
  if (right.kind == DiffInput::Kind::None) right.kind = left.kind;
  // A text against a range (or a null pointer): nothing lines up.
  if (left.kind != right.kind || left.kind == DiffInput::Kind::None) return {};
  if (left.kind == DiffInput::Kind::Text) return text_difference(left.text, right.text);
  return elements_difference(left.elements, left.cut, right.elements, right.cut);
}

}  // namespace velt::test::detail
