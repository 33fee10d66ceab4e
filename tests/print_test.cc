// How values are shown in failure messages.
#include <velt/test.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace {

enum class Color : std::int8_t { Red = -1, Green = 2 };
enum Plain : unsigned { PlainA = 7 };
enum class Named { One };
std::ostream& operator<<(std::ostream& os, Named) { return os << "Named::One"; }

struct Money {
  long cents;
};
struct Opaque {};
// Streamable through a conversion: printable whatever the file includes, since the printer
// brings <ostream> with it.
struct Meters {
  operator double() const { return 2.5; }
};

}  // namespace

template <>
struct velt::test::Printer<Money> {
  static std::string print(const Money& m) { return std::to_string(m.cents) + "c"; }
};

VELT_TEST(print::values) {
  const std::vector<int> long_vector(40, 7);
  int x = 0;
  const struct {
    std::string got;
    const char* want;
  } cases[] = {
      {velt::test::print(true), "true"},
      {velt::test::print('A'), "'A'"},
      {velt::test::print('\0'), R"('\0')"},
      {velt::test::print(static_cast<signed char>(-23)), R"('\xe9')"},
      {velt::test::print(static_cast<unsigned char>(1)), R"('\u{1}')"},
      {velt::test::print(u8'a'), "'a'"},
      {velt::test::print(u'\u00e9'), "'\xC3\xA9'"},
      {velt::test::print(U'\U0001F600'), "'\xF0\x9F\x98\x80'"},
      {velt::test::print(static_cast<char16_t>(0xD800)), R"('\u{d800}')"},  // lone surrogate
      {velt::test::print(L'\n'), R"('\n')"},
      {velt::test::print(static_cast<char32_t>(0x110000)), R"('\u{110000}')"},
      {velt::test::print(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {velt::test::print(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {velt::test::print(0.1 + 0.2), "0.30000000000000004"},
      {velt::test::print(0.1f), "0.1"},
      {velt::test::print(std::numeric_limits<double>::infinity()), "inf"},
      {velt::test::print(nullptr), "nullptr"},
      {velt::test::print(static_cast<const char*>(nullptr)), "nullptr"},
      {velt::test::print(std::optional<int>()), "nullopt"},
      {velt::test::print(std::optional<std::string>("a")), R"("a")"},
      {velt::test::print(std::pair<int, std::string>(1, "a")), R"((1, "a"))"},
      {velt::test::print(std::tuple<>()), "()"},
      {velt::test::print(std::tuple<int, char, bool>(1, 'c', false)), "(1, 'c', false)"},
      {velt::test::print(std::vector<int>{}), "[]"},
      {velt::test::print(std::vector<int>{1, 2, 3}), "[1, 2, 3]"},
      {velt::test::print(std::vector<std::vector<int>>{{1}, {}}), "[[1], []]"},
      {velt::test::print(long_vector),
       "[7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, "
       "7, 7, ... (8 more)]"},
      {velt::test::print(std::map<std::string, int>{{"a", 1}, {"b", 2}}), R"({"a": 1, "b": 2})"},
      {velt::test::print(std::map<int, int>{}), "{}"},
      {velt::test::print(std::set<char>{'x', 'y'}), "['x', 'y']"},
      {velt::test::print(Color::Red), "-1"},
      {velt::test::print(PlainA), "7"},
      {velt::test::print(Named::One), "Named::One"},
      {velt::test::print(Money{250}), "250c"},
      {velt::test::print(std::vector<Money>{{1}}), "[1c]"},
      {velt::test::print(Meters{}), "2.5"},
      {velt::test::print(Opaque{}), "<unprintable value of type {anonymous}::Opaque>"},
      {velt::test::print(std::optional<Opaque>(Opaque{})),
       "<unprintable value of type {anonymous}::Opaque>"},
      {velt::test::print(&x).substr(0, 2), "0x"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    VELT_ASSERT_EQ(cases[i].got, cases[i].want, "case {}", i);
  }
}

VELT_TEST(print::texts_of_every_character_type) {
  using namespace std::literals;
  const struct {
    std::string got;
    const char* want;
  } cases[] = {
      {velt::test::print("plain"), R"("plain")"},
      {velt::test::print("a\0b"s), R"("a\0b")"},                    // embedded NUL kept
      {velt::test::print("\xFF\xC3(ok)"s), R"x("\xff\xc3(ok)")x"},  // invalid UTF-8 as bytes
      {velt::test::print("\xED\xA0\x80"sv), R"("\xed\xa0\x80")"},   // an encoded surrogate
      {velt::test::print("caf\xC3\xA9"sv), "\"caf\xC3\xA9\""},
      {velt::test::print(u8"caf\u00e9"s), "\"caf\xC3\xA9\""},
      {velt::test::print(u"\u00e9\U0001F600"s), "u\"\xC3\xA9\xF0\x9F\x98\x80\""},
      {velt::test::print(u"\xD800x"sv), R"(u"\u{d800}x")"},
      {velt::test::print(U"tab\t"s), R"(U"tab\t")"},
      {velt::test::print(L"wide"), R"(L"wide")"},
      {velt::test::print(std::vector<std::string>{"a\n"}), R"(["a\n"])"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    VELT_ASSERT_EQ(cases[i].got, cases[i].want, "case {}", i);
  }
}
