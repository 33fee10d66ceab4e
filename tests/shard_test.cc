#include "src/shard.h"

#include <optional>
#include <string>
#include <vector>

#include "include/velt/test.h"

namespace {

velt::test::Outcome pass() { return {}; }

std::vector<velt::TestDescAndFn> make_tests(const std::vector<const char*>& names) {
  std::vector<velt::TestDescAndFn> tests;
  for (const char* name : names) {
    tests.push_back({velt::TestDesc(velt::StaticName{name}), velt::StaticTest{&pass}});
  }
  return tests;
}

std::string render(const std::vector<velt::TestDescAndFn>& tests) {
  std::string out;
  for (const velt::TestDescAndFn& t : tests) {
    if (!out.empty()) out += ' ';
    out += t.desc.name.as_slice();
  }
  return out;
}

}  // namespace

// Ranks come from name order, not list order (tests built at run time come unsorted), and the
// survivors keep their list order; equal names are ranked in list order.
VELT_TEST(shard::ranks_by_name_and_keeps_list_order) {
  const std::vector<const char*> names = {"e", "a", "d", "b", "c", "b"};
  VELT_ASSERT_EQ(render(velt::keep_shard(make_tests(names), {2, 0})), "a d b");
  VELT_ASSERT_EQ(render(velt::keep_shard(make_tests(names), {2, 1})), "e b c");
  VELT_ASSERT_EQ(render(velt::keep_shard(make_tests(names), {4, 3})), "c");
  VELT_ASSERT_EQ(render(velt::keep_shard(make_tests(names), {7, 6})), "");
  VELT_ASSERT_EQ(render(velt::keep_shard(make_tests(names), {1, 0})), "e a d b c b");
}

// The values of the shard variables, by the names they are given under (another front end has
// variables of its own): an empty value counts as unset; a message names the variables.
VELT_TEST(shard::parse_shard_checks_values) {
  using Value = std::optional<std::string>;
  const velt::ShardVariables own = {"OWN_TOTAL", "OWN_INDEX", "OWN_STATUS"};
  const struct {
    Value total;
    Value index;
    const char* want;  // "total/index", "none" or the message
  } cases[] = {
      {std::nullopt, std::nullopt, "none"},
      {"", "", "none"},
      {"3", "2", "3/2"},
      {"1", "0", "1/0"},
      {"007", "06", "7/6"},
      {"3", std::nullopt, "OWN_TOTAL is set but OWN_INDEX is not"},
      {"3", "", "OWN_TOTAL is set but OWN_INDEX is not"},
      {std::nullopt, "0", "OWN_INDEX is set but OWN_TOTAL is not"},
      {"0", "0", "OWN_TOTAL must be a positive whole number, not `0`"},
      {"+3", "0", "OWN_TOTAL must be a positive whole number, not `+3`"},
      {"3", "-0", "OWN_INDEX must be a whole number, not `-0`"},
      {"3", "3", "OWN_INDEX (3) must be less than OWN_TOTAL (3)"},
      {"18446744073709551615", "18446744073709551614", "18446744073709551615/18446744073709551614"},
  };
  for (const auto& c : cases) {
    velt::Result<std::optional<velt::Shard>, std::string> got =
        velt::parse_shard(c.total, c.index, own);
    std::string shown;
    if (!got.ok()) {
      shown = got.error();
    } else if (!*got) {
      shown = "none";
    } else {
      shown = std::to_string((*got)->total) + "/" + std::to_string((*got)->index);
    }
    VELT_ASSERT_EQ(shown, c.want, "{} {}", c.total.value_or("unset"), c.index.value_or("unset"));
  }
}
