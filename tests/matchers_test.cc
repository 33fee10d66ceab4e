// Matchers: what each accepts and rejects, how it describes itself, and the failure messages
// of VELT_ASSERT_THAT and VELT_CHECK_THAT.
#include <velt/matchers.h>
#include <velt/test.h>

#include <list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/panic_message.h"

namespace {

using velt::testing::panic_message;
using namespace velt::test;

// A matcher written by hand with just match and describe; the rows use it alone and inside all_of,
// not_ and operator!, next to the built-in matchers.
struct IsEven {
  bool match(int n) const { return n % 2 == 0; }
  std::string describe() const { return "an even number"; }
};

// One matcher on one value: whether it matches, and its description.
struct Row {
  const char* name;
  // matched and described are filled in when row() builds the row, so every matcher runs before
  // the checking loop starts; the want_ fields hold only expectations.
  bool matched;
  std::string described;
  bool want_match;
  const char* want_described;
};

// The static_cast lets match return any type that converts to bool. describe() is called apart
// from match, so a matcher's description does not depend on the value: "near" and "near misses"
// expect the same text.
template <class T, class M>
Row row(const char* name, const T& value, const M& m, bool want_match, const char* want) {
  return Row{name, static_cast<bool>(m.match(value)), m.describe(), want_match, want};
}

}  // namespace

VELT_TEST(matchers::match_and_describe) {
  const std::string foo_baz = "foo baz";
  const std::vector<int> v{3, 1, 2};
  const std::vector<int> none;
  const std::list<std::string> words{"a", "bb"};
  // A null const char* must be rejected even by contains(""), although an empty needle is found in
  // every real string.
  const char* null_text = nullptr;
  // Combined string matchers merge their descriptions under a single "a string that" opening:
  // contains("foo") && ends_with("bar") reads "a string that contains \"foo\" and ends with
  // \"bar\"".
  const Row rows[] = {
      row("eq", 3, eq(3), true, "equal to 3"),
      row("eq text", foo_baz, eq("foo baz"), true, "equal to \"foo baz\""),
      row("eq c string by content", "x", eq(std::string("x")), true, "equal to \"x\""),
      row("ne", 3, ne(3), false, "not equal to 3"),
      row("lt signed and unsigned", -1, lt(0u), true, "less than 0"),
      row("le", 2, le(2), true, "less than or equal to 2"),
      row("gt", 2, gt(2), false, "greater than 2"),
      row("ge", 2.5, ge(2), true, "greater than or equal to 2"),
      row("near", 3.14159, near(3.14, 0.01), true, "within 0.01 of 3.14"),
      row("near misses", 3.2, near(3.14, 0.01), false, "within 0.01 of 3.14"),
      row("substring", foo_baz, contains("o b"), true, "a string that contains \"o b\""),
      row("no substring", foo_baz, contains("bar"), false, "a string that contains \"bar\""),
      row("null text contains nothing", null_text, contains(""), false,
          "a string that contains \"\""),
      row("element", v, contains(2), true, "a range that contains 2"),
      row("element by matcher", v, contains(gt(2)), true,
          "a range that contains an element greater than 2"),
      row("starts with", foo_baz, starts_with("foo"), true, "a string that starts with \"foo\""),
      row("ends with", foo_baz, ends_with("bar"), false, "a string that ends with \"bar\""),
      row("regex searches", foo_baz, matches_regex("o+ b"), true,
          "a string that matches the regular expression \"o+ b\""),
      row("regex anchored", foo_baz, matches_regex("^baz"), false,
          "a string that matches the regular expression \"^baz\""),
      row("empty range", none, is_empty(), true, "empty"),
      row("empty string", foo_baz, is_empty(), false, "empty"),
      row("size", v, size_is(3), true, "of size 3"),
      row("size by matcher", words, size_is(lt(2)), false, "of a size less than 2"),
      row("elements in order", v, elements_are(3, gt(0), 2), true,
          "a range whose elements are, in order: [3, greater than 0, 2]"),
      row("elements out of order", v, elements_are(1, 2, 3), false,
          "a range whose elements are, in order: [1, 2, 3]"),
      row("too few elements", v, elements_are(3, 1), false,
          "a range whose elements are, in order: [3, 1]"),
      row("elements in any order", v, unordered_elements_are(1, 2, 3), true,
          "a range whose elements are, in any order: [1, 2, 3]"),
      // A greedy pairing would give 3 to gt(1) and then find nothing for ge(3).
      row("pairing beyond greedy", v, unordered_elements_are(gt(1), ge(3), lt(2)), true,
          "a range whose elements are, in any order: [greater than 1, greater than or equal to "
          "3, less than 2]"),
      row("an element without a match", v, unordered_elements_are(1, 2, 2), false,
          "a range whose elements are, in any order: [1, 2, 2]"),
      row("each", v, each(gt(0)), true, "a range whose elements are all greater than 0"),
      row("each fails", v, each(lt(3)), false, "a range whose elements are all less than 3"),
      row("all of", 4, all_of(gt(1), lt(5), IsEven{}), true,
          "greater than 1 and less than 5 and an even number"),
      row("any of", 3, any_of(1, 2), false, "equal to 1 or equal to 2"),
      row("not", 3, not_(IsEven{}), true, "not an even number"),
      row("and shares its opening", foo_baz, contains("foo") && ends_with("bar"), false,
          "a string that contains \"foo\" and ends with \"bar\""),
      row("or", foo_baz, starts_with("x") || contains("baz"), true,
          "a string that starts with \"x\" or contains \"baz\""),
      row("bang", 4, !IsEven{}, false, "not an even number"),
      row("user matcher", 4, IsEven{}, true, "an even number"),
  };
  // Every row checks at the same source line, so the row's name goes into each message to tell
  // which one failed.
  for (const Row& r : rows) {
    VELT_CHECK_EQ(r.matched, r.want_match, "row {}", r.name);
    VELT_CHECK_EQ(r.described, r.want_described, "row {}", r.name);
  }
}

VELT_TEST(matchers::assertion_messages) {
  const std::string greeting = "foo baz";
  // This panic_message comes from tests/support and returns "(no panic)" when the body returns
  // normally.
  VELT_ASSERT_EQ(panic_message([&] { VELT_ASSERT_THAT(greeting, contains("foo")); }), "(no panic)");
  // The failure text has three lines: the value's source text and the matcher's source text, the
  // matcher's description after "expected:", and the value after "  actual:".
  VELT_ASSERT_EQ(
      panic_message([&] { VELT_ASSERT_THAT(greeting, contains("foo") && ends_with("bar")); }),
      "assertion failed: greeting matches contains(\"foo\") && ends_with(\"bar\")\n"
      "expected: a string that contains \"foo\" and ends with \"bar\"\n"
      "  actual: \"foo baz\"");
  const std::map<std::string, int> m{{"a", 1}};
  // A map is shown as {"a": 1}, and the formatted extra message ("after 1 inserts") is added as a
  // last line.
  VELT_ASSERT_EQ(panic_message([&] { VELT_ASSERT_THAT(m, size_is(2), "after {} inserts", 1); }),
                 "assertion failed: m matches size_is(2)\n"
                 "expected: of size 2\n"
                 "  actual: {\"a\": 1}\n"
                 "after 1 inserts");
  // A pattern that does not compile panics inside matches_regex. Only the prefix is compared,
  // since the text after the colon is not fixed here.
  VELT_ASSERT_EQ(panic_message([&] {
                   VELT_ASSERT_THAT("x", matches_regex("("));
                 }).starts_with("matches_regex: \"(\" is not a regular expression: "),
                 true);
}
