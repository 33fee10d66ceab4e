// Where two large values differ, for the report of a failed equality: a line diff of two
// multi-line texts, the first differing byte of two long one-line texts with a caret under it,
// and for two ranges the first differing index and the elements only one side has.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "include/velt/assertions.h"  // DiffInput's declaration, Operands

namespace velt::test::detail {

// One operand's parts, as its type hands them over (diff_text, diff_element).
class DiffInput {
 public:
  // A range's elements past this many are not read: the diff shows the first difference
  // among them, or says where it stopped looking.
  static constexpr std::size_t MAX_ELEMENTS = 100000;

  enum class Kind { None, Text, Elements };
  Kind kind = Kind::None;
  std::string text;
  std::vector<std::string> elements;
  bool cut = false;  // more elements than were read
};

// Values printed longer than this are large: their report gains a diff.
inline constexpr std::size_t LARGE_VALUE = 60;

// The lines that follow the two printed values of a failed equality, each ending in "\n" but
// the last; empty when the values are small or have no parts to compare.
std::string difference_text(const Operands& operands, std::string_view printed_left,
                            std::string_view printed_right);

// The parts of the two sides, read: what difference_text compares. Exposed for tests.
std::string text_difference(std::string_view left, std::string_view right);
std::string elements_difference(const std::vector<std::string>& left, bool left_cut,
                                const std::vector<std::string>& right, bool right_cut);

}  // namespace velt::test::detail
