// Where two large values differ, as a failed equality shows it.
#include "src/diff.h"

#include <velt/test.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/panic_message.h"

namespace {

namespace detail = velt::test::detail;
using velt::testing::panic_message;

// "l1\nl2\n...\nlN" with line k replaced by `changed` (k counts from 1; 0 changes none).
std::string numbered_lines(int n, int k = 0, const std::string& changed = "") {
  // Puts a newline only between lines, so the text has no final line end.
  std::string text;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) text += '\n';
    text += i == k ? changed : "l" + std::to_string(i);
  }
  return text;
}

// Decimal strings from from up to but not including to; numbers(0, 15) gives "0" to "14".
std::vector<std::string> numbers(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(std::to_string(i));
  return out;
}

}  // namespace

VELT_TEST(diff::texts) {
  const std::string long_a(40, 'a');
  const struct {
    const char* name;
    std::string left, right, want;
  } cases[] = {
      {"one line changed among many", numbered_lines(10), numbered_lines(10, 5, "five"),
       "difference (- left, + right):\n@@ -3,5 +3,5 @@\n  l3\n  l4\n- l5\n+ five\n  l6\n  l7"},
      {"a line added at the end", numbered_lines(3), numbered_lines(3) + "\nl4",
       "difference (- left, + right):\n@@ -2,2 +2,3 @@\n  l2\n  l3\n+ l4"},
      {"a missing final line end", "a\nb\n", "a\nb",
       "difference (- left, + right):\n@@ -1,3 +1,2 @@\n  a\n  b\n- "},
      {"changes far apart are separate groups", numbered_lines(20, 2, "x"),
       numbered_lines(20, 18, "y"),
       "difference (- left, + right):\n@@ -1,4 +1,4 @@\n  l1\n- x\n+ l2\n  l3\n  l4\n"
       "@@ -16,5 +16,5 @@\n  l16\n  l17\n- l18\n+ y\n  l19\n  l20"},
      {"changes close together are one group", numbered_lines(12, 4, "x"),
       numbered_lines(12, 8, "y"),
       "difference (- left, + right):\n@@ -2,9 +2,9 @@\n  l2\n  l3\n- x\n+ l4\n  l5\n  l6\n"
       "  l7\n- l8\n+ y\n  l9\n  l10"},
      {"a removed line is matched, not the rest shifted", "a\nb\nc\nd\ne", "a\nc\nd\ne",
       "difference (- left, + right):\n@@ -1,4 +1,3 @@\n  a\n- b\n  c\n  d"},
      {"lines escaped as printed", "tab\there\nend", "tab\tthere\nend",
       "difference (- left, + right):\n@@ -1,2 +1,2 @@\n- tab\\there\n+ tab\\tthere\n  end"},
      {"one line: a caret under the first difference", "abcdef", "abcXef",
       "first difference at byte 3:\n  left: abcdef\n right: abcXef\n           ^"},
      {"one line: a long start is cut", long_a + "b" + long_a, long_a + "c" + long_a,
       "first difference at byte 40:\n  left: ..." + std::string(30, 'a') + "b" +
           std::string(29, 'a') + "...\n right: ..." + std::string(30, 'a') + "c" +
           std::string(29, 'a') + "...\n" + std::string(41, ' ') + "^"},
      {"one line: one side ends first", "abc", "abcd",
       "first difference at byte 3:\n  left: abc\n right: abcd\n           ^"},
      {"one line: a character is not split", "caf\xC3\xA9!", "caf\xC3\xA8!",
       "first difference at byte 3:\n  left: caf\xC3\xA9!\n right: caf\xC3\xA8!\n           ^"},
      {"one line: escapes take their width", "a\tb", "a\tc",
       "first difference at byte 2:\n  left: a\\tb\n right: a\\tc\n           ^"},
  };
  // On one line the caret sits under the first differing byte: the label "  left: " takes 8
  // columns, so byte 3 puts it after 11 spaces; with a cut start, the "..." and the 30 kept bytes
  // before the difference make 41.
  for (const auto& c : cases) {
    // The two-byte characters differ only in their second byte, yet the report names byte 3 where
    // the character starts; a tab printed as \t takes two columns.
    VELT_ASSERT_EQ(detail::text_difference(c.left, c.right), c.want, "case {}", c.name);
  }
  // However many lines differ, the diff stays short.
  const std::string many = detail::text_difference(numbered_lines(1000), "x\n" + long_a);
  VELT_ASSERT(many.ends_with("\n... (902 more lines of the diff)"), "{}", many);
}

VELT_TEST(diff::elements) {
  const struct {
    const char* name;
    std::vector<std::string> left;
    // A cut side was read only in part, so its count shows as 5+, and when the parts read match,
    // the report says how many are alike instead of listing differences.
    bool left_cut;
    std::vector<std::string> right;
    bool right_cut;
    std::string want;
  } cases[] = {
      {"one differs",
       {"1", "2", "3"},
       false,
       {"1", "5", "3"},
       false,
       "left has 3 elements, right 3 elements; the first difference is at index 1\nonly in left: "
       "[1] 2\n"
       "only in right: [1] 5"},
      {"one missing",
       {"1", "2", "3", "4"},
       false,
       {"1", "2", "4"},
       false,
       "left has 4 elements, right 3 elements; the first difference is at index 2\nonly in left: "
       "[2] 3"},
      {"extra at the end",
       {"1"},
       false,
       {"1", "2", "3"},
       false,
       "left has 1 element, right 3 elements; the first difference is at index 1\nonly in "
       "right: [1] 2, [2] 3"},
      {"empty against some",
       {},
       false,
       {"\"a\""},
       false,
       "left has 0 elements, right 1 element; the first difference is at index 0\nonly in "
       "right: [0] \"a\""},
      {"many listed, the rest counted", numbers(0, 15), false, numbers(100, 115), false,
       "left has 15 elements, right 15 elements; the first difference is at index 0\nonly in "
       "left: [0] 0, [1] 1, [2] 2, [3] 3, [4] 4, [5] 5, [6] 6, [7] 7, [8] 8, [9] 9, ... (5 "
       "more)\nonly in right: [0] 100, [1] 101, [2] 102, [3] 103, [4] 104, [5] 105, [6] 106, "
       "[7] 107, [8] 108, [9] 109, ... (5 more)"},
      {"alike as far as read", numbers(0, 5), true, numbers(0, 5), true,
       "left has 5+ elements, right 5+ elements; the first 5 are alike"},
      {"alike in print",
       {"1"},
       false,
       {"1"},
       false,
       "left has 1 element, right 1 element; they "
       "print alike"},
  };
  // At most ten differing elements per side are listed with their index and the rest are counted:
  // 15 differing gives ten and ... (5 more).
  for (const auto& c : cases) {
    VELT_ASSERT_EQ(detail::elements_difference(c.left, c.left_cut, c.right, c.right_cut), c.want,
                   "case {}", c.name);
  }
}

// The diff follows the values of a failed equality when they are large, and only then: small
// values, other comparisons and values without parts keep the report they always had.
VELT_TEST(diff::in_failure_reports) {
  // 70 bytes against 69 plus a final b is long enough for the one-line diff, differing at byte 69.
  const std::string long_a(70, 'a'), long_b = std::string(69, 'a') + "b";
  const std::vector<int> ones(30, 1);
  std::vector<int> ones_changed = ones;
  // Only index 17 differs out of 30, so the report names just that pair.
  ones_changed[17] = 2;
  const struct {
    const char* name;
    std::string got;
    std::string want_tail;  // what follows the values
  } cases[] = {
      {"small texts", panic_message([] { VELT_ASSERT_EQ(std::string("a\nb"), "a\nc"); }), ""},
      {"long texts", panic_message([&] { VELT_ASSERT_EQ(long_a, long_b); }),
       "\nfirst difference at byte 69:\n  left: ..." + std::string(31, 'a') + "\n right: ..." +
           std::string(30, 'a') + "b\n" + std::string(41, ' ') + "^"},
      {"long ranges", panic_message([&] { VELT_ASSERT_EQ(ones, ones_changed); }),
       "\nleft has 30 elements, right 30 elements; the first difference is at index 17\nonly in "
       "left: [17] 1\nonly in right: [17] 2"},
      {"maps", panic_message([&] {
         // Map elements print as key: value; with keys 0 to 9 the changed key 3 is also index 3.
         std::map<int, std::string> a, b;
         for (int i = 0; i < 10; ++i) a[i] = b[i] = "value";
         b[3] = "other";
         VELT_ASSERT_EQ(a, b);
       }),
       "\nleft has 10 elements, right 10 elements; the first difference is at index 3\nonly in "
       "left: [3] 3: \"value\"\nonly in right: [3] 3: \"other\""},
      {"not an equality", panic_message([&] { VELT_ASSERT_LT(long_b, long_a); }), ""},
  };
  for (const auto& c : cases) {
    // The right value is on the line starting " right: "; whatever follows that line is the diff,
    // if there is one.
    const std::size_t at = c.got.find("\n right: ");
    VELT_ASSERT_NE(at, std::string::npos, "case {}: {}", c.name, c.got);
    const std::size_t values_end = c.got.find('\n', at + 1);
    // No line after the values means no diff was added, as for small texts and for VELT_ASSERT_LT.
    const std::string tail = values_end == std::string::npos ? "" : c.got.substr(values_end);
    VELT_ASSERT_EQ(tail, c.want_tail, "case {}", c.name);
  }
}
