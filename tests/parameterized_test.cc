// Parameterised tests: one registered test per row, named by label or index.
#include <velt/test.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// 46340 squared is 2147395600, which is still below the largest 32-bit int (2147483647), so the
// "large" row does not overflow.
int square(int n) { return n * n; }

}  // namespace

// Each braced row becomes a test of its own. A row without a label is named by its position, so
// the rows here become ::0, ::1, ::2 and ::large.
VELT_TEST_CASES(parameterized::square, (int n, int want), {0, 0}, {3, 9}, {-4, 16},
                {velt::test::label("large"), 46340, 2147395600}) {
  VELT_ASSERT_EQ(square(n), want);
}

// The label of the third row carries should_panic("starts with"). Its failure message, "abc starts
// with x", contains that text.
VELT_TEST_CASES(parameterized::strings, (const std::string& text, std::string_view prefix),
                {"hello", "he"}, {velt::test::label("empty"), "", ""},
                {velt::test::label("fails", velt::test::should_panic("starts with")), "abc", "x"}) {
  VELT_ASSERT(text.starts_with(prefix), "{} starts with {}", text, prefix);
}

VELT_TEST(parameterized::each_row_is_a_test_of_its_own) {
  const velt::test::TestTable table = velt::test::registered_tests();
  std::vector<std::string> names;
  unsigned line = 0;
  for (std::size_t i = 0; i < table.size; ++i) {
    const velt::test::TestEntry& e = *table.entries[i];
    const std::string entry_name = e.name;
    // rfind with position 0 tests for a prefix. "parameterized::s" keeps both square and strings
    // but skips this test, whose name goes on with "::e".
    if (entry_name.rfind("parameterized::s", 0) != 0) continue;
    names.push_back(entry_name);
    VELT_ASSERT_EQ(e.attrs.should_panic, entry_name == "parameterized::strings::fails");
    if (entry_name.starts_with("parameterized::square")) {
      // The line of the first square row is stored, and every later square row must report the
      // same line.
      if (line == 0) line = e.line;
      VELT_ASSERT_EQ(e.line, line, "rows share the definition's line");
    }
    // Each row is run here directly. The should_panic row is skipped, because it would panic
    // inside this test.
    if (!e.attrs.should_panic) VELT_ASSERT(e.test().ok(), "row {}", entry_name);
  }
  // Names are collected in table order, so this also fixes the order in which the rows are
  // registered.
  VELT_ASSERT_EQ(
      names, (std::vector<std::string>{"parameterized::square::0", "parameterized::square::1",
                                       "parameterized::square::2", "parameterized::square::large",
                                       "parameterized::strings::0", "parameterized::strings::empty",
                                       "parameterized::strings::fails"}));
}
