#include "src/platform/running_tests.h"

#include <velt/test.h>

#include <iostream>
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

// Entering a test puts the standard streams back as they were when the run began.
VELT_TEST(platform::running_tests::streams_start_clean) {
  platform::snapshot_standard_streams();  // the run took it already; taken once
  const std::string own = "platform::running_tests::streams_start_clean";
  std::cout << std::hex << std::showbase;
  std::cout.precision(2);
  std::cerr.fill('#');
  std::clog.setstate(std::ios::badbit);
  platform::enter_test(own);
  VELT_ASSERT(std::clog.good());
  VELT_ASSERT((std::cout.flags() & std::ios::basefield) == std::ios::dec);
  VELT_ASSERT(!(std::cout.flags() & std::ios::showbase));
  VELT_ASSERT(std::cout.precision() == 6);
  VELT_ASSERT(std::cerr.fill() == ' ');
  VELT_ASSERT(std::cerr.flags() & std::ios::unitbuf);
}
