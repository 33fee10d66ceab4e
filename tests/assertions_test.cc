// The fatal assertions: what passes, and the message of what fails, on the edges.
#include <velt/test.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/panic_message.h"

namespace {

using velt::testing::panic_message;

// NaN compares unequal to everything, itself included, so EQ fails and NE passes on it.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// INF's source text is INF but its value prints as inf, so the messages keep expression text and
// printed value apart.
constexpr double INF = std::numeric_limits<double>::infinity();
// -1 converted to uint64 equals U64_MAX and -1 > 0u holds after conversion, so the expected
// failures below prove mixed operands are compared as values.
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// Scoped, so there is no implicit integer form for the assertion to fall back on.
enum class Level { Low, High };
// Comparable but not printable, so a failing comparison shows the unprintable form with the
// object's bytes.
struct Version {
  int major;
  // A defaulted <=> also declares a defaulted ==, which the EQ check on Version{1} relies on.
  auto operator<=>(const Version&) const = default;
};

// l and r are the operands' source text, left and right their printed values: cmp("==", "one",
// "two", "1", "2") gives assertion `one == two` failed, then left: 1 and right: 2.
std::string cmp(const char* op, const char* l, const char* r, const char* left, const char* right) {
  return std::string("assertion `") + l + " " + op + " " + r + "` failed\n  left: " + left +
         "\n right: " + right;
}

}  // namespace

// Each case records the message one assertion panics with; the loop at the end checks them in
// order, and the first mismatch fails the test naming the case.
VELT_TEST(assertions::comparisons_on_the_edges) {
  const int one = 1, two = 2;
  // a_nul_b is built with its length so the NUL stays and prints as \0; invalid is a single byte
  // and prints as \xff.
  const std::string empty, a_nul_b("a\0b", 3), invalid("\xFF");
  const std::vector<int> none, some{1};
  const struct {
    const char* name;
    std::string got;
    // An empty want stands for a pass, which panic_message reports as (no panic).
    std::string want;  // empty: passes
  } cases[] = {
      {"eq equal", panic_message([&] { VELT_ASSERT_EQ(one, 1); }), ""},
      {"eq below", panic_message([&] { VELT_ASSERT_EQ(one, two); }),
       cmp("==", "one", "two", "1", "2")},
      {"ne equal", panic_message([&] { VELT_ASSERT_NE(one, 1); }), cmp("!=", "one", "1", "1", "1")},
      {"lt just below", panic_message([&] { VELT_ASSERT_LT(one, two); }), ""},
      {"lt equal", panic_message([&] { VELT_ASSERT_LT(two, 2); }), cmp("<", "two", "2", "2", "2")},
      {"le equal", panic_message([&] { VELT_ASSERT_LE(two, 2); }), ""},
      {"le just above", panic_message([&] { VELT_ASSERT_LE(two, one); }),
       cmp("<=", "two", "one", "2", "1")},
      {"gt equal", panic_message([&] { VELT_ASSERT_GT(one, 1); }), cmp(">", "one", "1", "1", "1")},
      {"gt just above", panic_message([&] { VELT_ASSERT_GT(two, one); }), ""},
      {"ge just below", panic_message([&] { VELT_ASSERT_GE(one, two); }),
       cmp(">=", "one", "two", "1", "2")},
      {"ge equal", panic_message([&] { VELT_ASSERT_GE(one, 1); }), ""},
      // Mixed signedness at the extremes compares values, not converted bits.
      {"mixed lt", panic_message([&] { VELT_ASSERT_LT(I64_MIN, U64_MAX); }), ""},
      {"mixed eq", panic_message([&] { VELT_ASSERT_EQ(-1, U64_MAX); }),
       cmp("==", "-1", "U64_MAX", "-1", "18446744073709551615")},
      {"mixed gt", panic_message([&] { VELT_ASSERT_GT(-1, 0u); }), cmp(">", "-1", "0u", "-1", "0")},
      {"char vs int", panic_message([&] { VELT_ASSERT_EQ('A', 65); }), ""},
      {"char vs unsigned", panic_message([&] { VELT_ASSERT_LT('\xFF', 1u); }), ""},
      {"nan eq", panic_message([&] { VELT_ASSERT_EQ(NaN, NaN); }),
       cmp("==", "NaN", "NaN", "NaN", "NaN")},
      {"nan ne", panic_message([&] { VELT_ASSERT_NE(NaN, NaN); }), ""},
      {"nan ge", panic_message([&] { VELT_ASSERT_GE(NaN, 0.0); }),
       cmp(">=", "NaN", "0.0", "NaN", "0.0")},
      {"inf gt", panic_message([&] { VELT_ASSERT_GT(INF, 1e308); }), ""},
      {"-inf lt", panic_message([&] { VELT_ASSERT_LT(-INF, -INF); }),
       cmp("<", "-INF", "-INF", "-inf", "-inf")},
      {"empty containers", panic_message([&] { VELT_ASSERT_EQ(none, some); }),
       cmp("==", "none", "some", "[]", "[1]")},
      {"empty string", panic_message([&] { VELT_ASSERT_NE(empty, ""); }),
       cmp("!=", "empty", "\"\"", "\"\"", "\"\"")},
      {"embedded nul", panic_message([&] { VELT_ASSERT_EQ(a_nul_b, "a"); }),
       cmp("==", "a_nul_b", "\"a\"", R"("a\0b")", R"("a")")},
      {"invalid utf-8", panic_message([&] { VELT_ASSERT_LT(invalid, "a"); }),
       cmp("<", "invalid", "\"a\"", R"("\xff")", R"("a")")},
      {"c strings by content", panic_message([&] { VELT_ASSERT_EQ(empty.c_str(), ""); }), ""},
      {"c strings ordered", panic_message([&] { VELT_ASSERT_GT("b", "a"); }), ""},
      {"spaceship", panic_message([&] { VELT_ASSERT_LT(Version{2}, Version{1}); }),
       cmp("<", "Version{2}", "Version{1}",
           "<unprintable value of type {anonymous}::Version: 4-byte object <02-00 00-00>>",
           "<unprintable value of type {anonymous}::Version: 4-byte object <01-00 00-00>>")},
      {"with message", panic_message([&] { VELT_ASSERT_GE(one, two, "row {} of {}", 3, "t"); }),
       cmp(">=", "one", "two", "1", "2") + "\nrow 3 of t"},
  };
  for (const auto& c : cases) {
    VELT_ASSERT_EQ(c.got, c.want.empty() ? "(no panic)" : c.want, "case {}", c.name);
  }
}

// Near failures add difference and tolerance lines and right-align every label to the longest.
VELT_TEST(assertions::near) {
  // 0.1 + 0.2 is 0.30000000000000004, 5.55e-17 from 0.3: inside 1e-15, outside 1e-17.
  const double sum = 0.1 + 0.2;
  // A float operand prints at float precision, so 0.1f shows as 0.1.
  const float f = 0.1f;
  // The boundary case, |1.5 - 1.0| = 0.5 against 0.5, passes, so the tolerance is inclusive; the
  // integer case prints its difference as 3.0, so the difference is taken in floating point.
  const struct {
    const char* name;
    std::string got;
    const char* want;
  } cases[] = {
      {"within", panic_message([&] { VELT_ASSERT_NEAR(sum, 0.3, 1e-15); }), "(no panic)"},
      {"on the boundary", panic_message([&] { VELT_ASSERT_NEAR(1.5, 1.0, 0.5); }), "(no panic)"},
      {"just outside", panic_message([&] { VELT_ASSERT_NEAR(sum, 0.3, 1e-17); }),
       "assertion `|sum - 0.3| <= 1e-17` failed\n      left: 0.30000000000000004\n     right: "
       "0.3\ndifference: 5.551115123125783e-17\n tolerance: 1e-17"},
      {"float shown as float", panic_message([&] { VELT_ASSERT_NEAR(f, 0.2f, 0.01f); }),
       "assertion `|f - 0.2f| <= 0.01f` failed\n      left: 0.1\n     right: 0.2\ndifference: "
       "0.1\n tolerance: 0.01"},
      {"nan is near nothing", panic_message([&] { VELT_ASSERT_NEAR(NaN, NaN, INF); }),
       "assertion `|NaN - NaN| <= INF` failed\n      left: NaN\n     right: NaN\ndifference: "
       "NaN\n tolerance: inf"},
      {"equal infinities", panic_message([&] { VELT_ASSERT_NEAR(INF, INF, 0.0); }), "(no panic)"},
      {"opposite infinities", panic_message([&] { VELT_ASSERT_NEAR(INF, -INF, 1e308); }),
       "assertion `|INF - -INF| <= 1e308` failed\n      left: inf\n     right: -inf\ndifference: "
       "inf\n tolerance: 1e308"},
      {"integers", panic_message([&] { VELT_ASSERT_NEAR(10, 13, 2, "row {}", 1); }),
       "assertion `|10 - 13| <= 2` failed\n      left: 10\n     right: 13\ndifference: 3.0\n "
       "tolerance: 2\nrow 1"},
  };
  // Equal infinities are expected to pass with tolerance 0 though INF - INF is NaN, while NaN
  // fails even against an infinite tolerance.
  for (const auto& c : cases) VELT_ASSERT_EQ(c.got, c.want, "case {}", c.name);
}

// The what() text, index 9, is what the failure messages quote and the substring cases search.
VELT_TEST(assertions::throws) {
  const auto throws_range = [] { throw std::out_of_range("index 9"); };
  const auto returns = [] { return 1; };
  // THROWS accepts the named type or a base of it; a thrown int or double is named by type alone,
  // while a thrown string literal is searched as text.
  const struct {
    const char* name;
    std::string got;
    const char* want;
  } cases[] = {
      {"same type", panic_message([&] { VELT_ASSERT_THROWS(throws_range(), std::out_of_range); }),
       "(no panic)"},
      {"base type", panic_message([&] { VELT_ASSERT_THROWS(throws_range(), std::exception); }),
       "(no panic)"},
      {"other type", panic_message([&] { VELT_ASSERT_THROWS(throws_range(), std::bad_alloc); }),
       "assertion `throws_range()` throws `std::bad_alloc` failed\nit threw `std::out_of_range`: "
       "\"index 9\""},
      {"non-exception", panic_message([&] { VELT_ASSERT_THROWS(throw 42, std::exception); }),
       "assertion `throw 42` throws `std::exception` failed\nit threw `int`"},
      {"nothing", panic_message([&] { VELT_ASSERT_THROWS(returns(), std::exception, "n={}", 2); }),
       "assertion `returns()` throws `std::exception` failed\nit threw nothing\nn=2"},
      {"with substring", panic_message([&] { VELT_ASSERT_THROWS_WITH(throws_range(), "dex"); }),
       "(no panic)"},
      {"with a literal", panic_message([&] { VELT_ASSERT_THROWS_WITH(throw "lit", "li"); }),
       "(no panic)"},
      {"with other text", panic_message([&] { VELT_ASSERT_THROWS_WITH(throws_range(), "z"); }),
       "assertion `throws_range()` throws with \"z\" failed\nit threw `std::out_of_range`: "
       "\"index 9\""},
      {"with no text", panic_message([&] { VELT_ASSERT_THROWS_WITH(throw 1.5, "x"); }),
       "assertion `throw 1.5` throws with \"x\" failed\nit threw `double`"},
      {"with nothing", panic_message([&] { VELT_ASSERT_THROWS_WITH(returns(), "x"); }),
       "assertion `returns()` throws with \"x\" failed\nit threw nothing"},
      {"no throw", panic_message([&] { VELT_ASSERT_NO_THROW(returns()); }), "(no panic)"},
      {"no throw fails", panic_message([&] { VELT_ASSERT_NO_THROW(throws_range()); }),
       "assertion `throws_range()` does not throw failed\nit threw `std::out_of_range`: "
       "\"index 9\""},
      // A failed assertion inside is the failure that counts, whatever was expected.
      {"panic inside", panic_message([&] { VELT_ASSERT_THROWS(VELT_PANIC("inner"), int); }),
       "inner"},
      {"panic inside no throw", panic_message([&] { VELT_ASSERT_NO_THROW(VELT_PANIC("in")); }),
       "in"},
      {"panic inside with", panic_message([&] { VELT_ASSERT_THROWS_WITH(VELT_PANIC("in"), "in"); }),
       "in"},
  };
  // A VELT_PANIC inside the expression is never taken as the expected throw: its own message is
  // the result, even when the expected type is int or the substring matches.
  for (const auto& c : cases) VELT_ASSERT_EQ(c.got, c.want, "case {}", c.name);
}

// Every kind of value the assertions promise to take compiles with VELT_ASSERT_EQ and compares
// as expected.
VELT_TEST(assertions::every_listed_type_compiles_with_eq) {
  const std::string s = "ab";
  const char* cs = "ab";
  const char buffer[] = "ab";
  int i = 0;
  int* p = &i;
  const std::unique_ptr<int> owned;
  VELT_ASSERT_EQ(s[0], 'a');
  // One-byte character types compare as numbers; 200 as unsigned char equals 200u.
  VELT_ASSERT_EQ(static_cast<signed char>(1), 1);
  VELT_ASSERT_EQ(static_cast<unsigned char>(200), 200u);
  // Wide, UTF-8, UTF-16 and UTF-32 character literals each compare with a char or integer of the
  // same code value.
  VELT_ASSERT_EQ(L'a', 'a');
  VELT_ASSERT_EQ(u8'a', 'a');
  VELT_ASSERT_EQ(u'a', U'a');
  VELT_ASSERT_EQ(U'\U0001F600', 0x1F600);
  // Mixed sign and width: short -1 against long long -1, size_t 3 against int 3.
  VELT_ASSERT_EQ(short{-1}, -1LL);
  VELT_ASSERT_EQ(std::size_t{3}, 3);
  VELT_ASSERT_EQ(true, true);
  VELT_ASSERT_EQ(Level::High, Level::High);
  // String forms compare in both orders and across std::string, string_view, char arrays and
  // pointers.
  VELT_ASSERT_EQ(s, cs);
  VELT_ASSERT_EQ(cs, s);
  VELT_ASSERT_EQ(s, "ab");
  VELT_ASSERT_EQ(std::string_view(s), buffer);
  // Array and pointer compare by content: buffer and the literal cs points to are different
  // objects.
  VELT_ASSERT_EQ(buffer, cs);
  VELT_ASSERT_EQ(std::u8string(u8"\u00e9"), u8"\u00e9");
  VELT_ASSERT_EQ(std::u16string(u"x"), u"x");
  VELT_ASSERT_EQ(std::u32string_view(U"x"), std::u32string(U"x"));
  VELT_ASSERT_EQ(std::wstring(L"x"), L"x");
  VELT_ASSERT_EQ(p, &i);
  VELT_ASSERT_NE(p, nullptr);
  VELT_ASSERT_EQ(owned, nullptr);
  // 0.5 is exact in float, so 0.5f equals 0.5; long double 2.0 equals int 2.
  VELT_ASSERT_EQ(0.5f, 0.5);
  VELT_ASSERT_EQ(2.0L, 2);
  VELT_ASSERT_EQ(std::optional<int>(3), 3);
  VELT_ASSERT_EQ(std::optional<int>(), std::nullopt);
  VELT_ASSERT_EQ(std::pair(1, 'a'), std::pair(1, 'a'));
  // Tuples compare element by element, so std::string s matches the literal "ab".
  VELT_ASSERT_EQ(std::tuple(1, s), std::tuple(1, "ab"));
  // Braced containers are parenthesized so their commas do not split the macro arguments.
  VELT_ASSERT_EQ((std::vector<int>{1, 2}), (std::vector<int>{1, 2}));
  VELT_ASSERT_EQ((std::map<int, std::string>{{1, "a"}}), (std::map<int, std::string>{{1, "a"}}));
  VELT_ASSERT_EQ(Version{1}, Version{1});
  volatile int flag = 1;  // a volatile operand is read, not taken for a pointer
  VELT_ASSERT_EQ(flag, 1);
  // A volatile int also works as the first operand of NEAR, within 0.5 of 1.0.
  VELT_ASSERT_NEAR(flag, 1.0, 0.5);
}
