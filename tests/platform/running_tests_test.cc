#include "src/platform/running_tests.h"

#include <velt/test.h>

#include <string>
#include <thread>
#include <vector>

namespace {

namespace platform = velt::platform;

std::vector<std::string> running() {
  std::vector<std::string> names;
  platform::for_each_running_test(
      [](std::string_view name, void* list) {
        static_cast<std::vector<std::string>*>(list)->emplace_back(name);
      },
      &names);
  return names;
}

bool contains(const std::vector<std::string>& list, const std::string& name) {
  for (const std::string& n : list) {
    if (n == name) return true;
  }
  return false;
}

}  // namespace

// Each thread names the test it runs until it leaves it; names longer than a slot are cut.
VELT_TEST(platform::running_tests::each_thread_names_its_test) {
  const std::string own = "platform::running_tests::each_thread_names_its_test";
  VELT_ASSERT_EQ(platform::test_of_this_thread(), own);
  VELT_ASSERT(contains(running(), own));

  const std::string long_name(300, 'n');
  std::string seen_inside, seen_after;
  bool listed = false;
  std::thread([&] {
    platform::enter_test("other::test");
    seen_inside = platform::test_of_this_thread();
    listed = contains(running(), "other::test");
    platform::leave_test();
    seen_after = platform::test_of_this_thread();
    platform::enter_test(long_name);
    seen_inside += "|" + std::string(platform::test_of_this_thread());
    platform::leave_test();
  }).join();
  VELT_ASSERT_EQ(seen_inside, "other::test|" + std::string(256, 'n'));
  VELT_ASSERT(listed);
  VELT_ASSERT_EQ(seen_after, "");
  VELT_ASSERT(!contains(running(), "other::test"));
}

// How entering a test restores the standard streams is shown end to end (faults_streams): here
// the streams are shared with the tests running in parallel.
