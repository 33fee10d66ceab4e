#include "src/shard.h"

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
