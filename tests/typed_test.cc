// Typed tests: one registered test per type, named with the type as written.
#include <velt/test.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

// Which instantiations ran, so that each test is seen to run its own type. Per thread: the
// harness runs the same tests on other workers while the check below calls them directly.
thread_local std::vector<std::string> ran;

template <class T>
constexpr const char* kind() {
  if constexpr (sizeof(T) == 1) return "byte";
  return "wider";
}

}  // namespace

VELT_TEST_TYPES(typed::sizes, T, char, std::int32_t, std::map<int, int>, std::array<int, (3 > 2)>) {
  T value{};
  ran.push_back(kind<T>());
  VELT_ASSERT_EQ(sizeof(value), sizeof(T));
}

VELT_TEST(typed::each_type_is_a_test_of_its_own) {
  const velt::test::TestTable table = velt::test::registered_tests();
  std::vector<std::string> names;
  std::vector<unsigned> lines;
  ran.clear();
  for (std::size_t i = 0; i < table.size; ++i) {
    const velt::test::TestEntry& e = *table.entries[i];
    const std::string entry_name = e.name;
    if (!entry_name.starts_with("typed::sizes")) continue;
    names.push_back(entry_name);
    lines.push_back(e.line);
    VELT_ASSERT(e.test().ok(), "type {}", entry_name);
  }
  // Sorted by name, as the whole table is.
  VELT_ASSERT_EQ(names, (std::vector<std::string>{
                            "typed::sizes<char>", "typed::sizes<std::array<int, (3 > 2)>>",
                            "typed::sizes<std::int32_t>", "typed::sizes<std::map<int, int>>"}));
  VELT_ASSERT_EQ(ran, (std::vector<std::string>{"byte", "wider", "wider", "wider"}));
  VELT_ASSERT_EQ(lines, std::vector<unsigned>(4, lines[0]),
                 "the types share the definition's line");
}

VELT_TEST(typed::names_as_written) {
  namespace detail = velt::test::detail;
  const struct {
    const char* types;
    std::size_t count;
    std::size_t index;
    const char* want;
  } cases[] = {
      {"int", 1, 0, "t<int>"},
      {"int, std::string", 2, 1, "t<std::string>"},
      {"std::map<int, int>, long", 2, 0, "t<std::map<int, int>>"},
      {"std::map<int,int>, long", 2, 1, "t<long>"},
      {"std::array<int, (3 > 2)>, char", 2, 0, "t<std::array<int, (3 > 2)>>"},
      {"std::function<auto(int)->int>, char", 2, 0, "t<std::function<auto(int)->int>>"},
      {"Tag<','>, Tag<'>'>", 2, 1, "t<Tag<'>'>>"},
      {"Text<\"a, b\">, int", 2, 1, "t<int>"},
      {"std::vector<std::vector<int>>, int", 2, 1, "t<int>"},
      // A list whose types cannot be told from the source (a macro standing for two types):
      // the compiler's names.
      {"TWO_TYPES", 2, 1, "t<fallback>"},
  };
  for (const auto& c : cases) {
    VELT_ASSERT_EQ(detail::typed_name("t", c.types, c.count, c.index, "fallback"), c.want, "{}",
                   c.types);
  }
}
