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

// The int8_t base and the negative value show that an enum prints as its underlying number, -1,
// and not as a character.
enum class Color : std::int8_t { Red = -1, Green = 2 };
enum Plain : unsigned { PlainA = 7 };
enum class Named { One };
// With an operator<< of its own, Named prints through the stream instead of as its number, 0.
std::ostream& operator<<(std::ostream& os, Named) { return os << "Named::One"; }

// Money has no stream operator, so only the Printer specialization below gives it the text "250c".
struct Money {
  long cents;
};
// Opaque has neither a printer nor a stream operator, so it prints as an unprintable value
// carrying its type name.
struct Opaque {};
// Streamable through a conversion: printable whatever the file includes, since the printer
// brings <ostream> with it.
struct Meters {
  operator double() const { return 2.5; }
};

}  // namespace

// The specialization is also used for elements inside containers: std::vector<Money>{{1}} prints
// as [1c].
template <>
struct velt::test::Printer<Money> {
  static std::string print(const Money& m) { return std::to_string(m.cents) + "c"; }
};

VELT_TEST(print::values) {
  // Only 32 of the 40 elements are shown, followed by "... (8 more)", since 40 - 32 = 8.
  const std::vector<int> long_vector(40, 7);
  // An address differs from run to run, so the case below checks only the "0x" prefix of &x.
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
      {velt::test::print(std::optional<std::string>("a")), R"(optional("a"))"},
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
       "optional(<unprintable value of type {anonymous}::Opaque>)"},
      {velt::test::print(&x).substr(0, 2), "0x"},
  };
  // The cases hold only strings, so the index i is what names a failing case.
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

namespace {

// Shaped like std::optional without being one.
struct MaybeInt {
  using value_type = int;
  // engaged alone decides has_value; the value is fixed at 5, so an engaged MaybeInt prints as
  // optional(5).
  bool engaged;
  bool has_value() const { return engaged; }
  int operator*() const { return 5; }
  int value() const { return 5; }
};
// Shaped like std::expected: it has an error to show, so it is no optional.
struct IntOrError {
  using value_type = int;
  // The error() member keeps IntOrError from counting as an optional, so it falls through to the
  // byte dump: v = 1 shows as its stored bytes 01-00 00-00.
  int v;
  bool has_value() const { return true; }
  int operator*() const { return v; }
  int value() const { return v; }
  int error() const { return 0; }
};
// Shaped like std::optional, with a printer of its own, which wins.
struct StreamedMaybe : MaybeInt {};
// The stream operator takes precedence over the optional shape inherited from MaybeInt, so the
// value prints as "maybe".
std::ostream& operator<<(std::ostream& os, const StreamedMaybe&) { return os << "maybe"; }
struct Pair32 {
  // With a = 100, which is 0x64, and b = 0xA0B0C0D, the dump reads 64-00 00-00 0D-0C 0B-0A: bytes
  // are joined in pairs by "-", and the pairs are separated by spaces.
  std::uint32_t a, b;
};
template <std::size_t N>
struct Bytes {
  unsigned char b[N];
};
template <std::size_t N>
Bytes<N> counting() {
  // Byte i holds i, so each byte in a dump shows its own offset: the last byte of counting<65>()
  // is 40, that is 64 in hex.
  Bytes<N> x;
  for (std::size_t i = 0; i < N; ++i) x.b[i] = static_cast<unsigned char>(i);
  return x;
}

// What follows the type's name: "N-byte object <...>>".
template <class T>
std::string dump_of(const T& value) {
  const std::string text = velt::test::print(value);
  // The type name ends at the first ": ", and adding 2 skips the colon and the space.
  return text.substr(text.find(": ") + 2);
}

}  // namespace

// An optional is told apart from the value it holds, and a value with no printer from another
// of its type.
VELT_TEST(print::values_a_reader_can_tell_apart) {
  // For 65 bytes, the first 32 (00 to 1F) are shown, then "...", then the last 16 (31 to 40). The
  // pairing follows each byte's offset, so the tail starts with a lone 31. For 1000 bytes, the
  // last 16 are at offsets 0x3D8 to 0x3E7, whose low bytes D8 to E7 are shown.
  const struct {
    std::string got;
    std::string want;
  } cases[] = {
      {velt::test::print(std::optional<int>(12)), "optional(12)"},
      {velt::test::print(std::optional<int>()), "nullopt"},
      {velt::test::print(std::nullopt), "nullopt"},
      {velt::test::print(std::optional<std::optional<int>>(std::optional<int>())),
       "optional(nullopt)"},
      {velt::test::print(std::vector<std::optional<char>>{'a', std::nullopt}),
       "[optional('a'), nullopt]"},
      {velt::test::print(MaybeInt{true}), "optional(5)"},
      {velt::test::print(MaybeInt{false}), "nullopt"},
      {velt::test::print(StreamedMaybe{{true}}), "maybe"},
      {velt::test::print(IntOrError{1}),
       "<unprintable value of type {anonymous}::IntOrError: 4-byte object <01-00 00-00>>"},
      {velt::test::print(Pair32{100, 0xA0B0C0D}),
       "<unprintable value of type {anonymous}::Pair32: 8-byte object <64-00 00-00 0D-0C 0B-0A>>"},
      {velt::test::print(counting<3>()),
       "<unprintable value of type {anonymous}::Bytes<3>: 3-byte object <00-01 02>>"},
      // Up to 64 bytes, all of them; past that, the first 32 and the last 16.
      {dump_of(counting<64>()),
       "64-byte object <00-01 02-03 04-05 06-07 08-09 0A-0B 0C-0D 0E-0F 10-11 12-13 14-15 16-17 "
       "18-19 1A-1B 1C-1D 1E-1F 20-21 22-23 24-25 26-27 28-29 2A-2B 2C-2D 2E-2F 30-31 32-33 34-35 "
       "36-37 38-39 3A-3B 3C-3D 3E-3F>>"},
      {dump_of(counting<65>()),
       "65-byte object <00-01 02-03 04-05 06-07 08-09 0A-0B 0C-0D 0E-0F 10-11 12-13 14-15 16-17 "
       "18-19 1A-1B 1C-1D 1E-1F ... 31 32-33 34-35 36-37 38-39 3A-3B 3C-3D 3E-3F 40>>"},
      {dump_of(counting<1000>()),
       "1000-byte object <00-01 02-03 04-05 06-07 08-09 0A-0B 0C-0D 0E-0F 10-11 12-13 14-15 16-17 "
       "18-19 1A-1B 1C-1D 1E-1F ... D8-D9 DA-DB DC-DD DE-DF E0-E1 E2-E3 E4-E5 E6-E7>>"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    VELT_ASSERT_EQ(cases[i].got, cases[i].want, "case {}", i);
  }
}
