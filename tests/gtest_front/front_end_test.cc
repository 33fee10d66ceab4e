// The pieces of GoogleTest's command line: the filter's globs, the flags InitGoogleTest takes,
// the shard a test falls in, and the failure messages the reports are made of.
#include "compat/gtest/src/front_end/front_end.h"

#include <string>
#include <vector>

#include "compat/gtest/src/front_end/flags.h"
#include "compat/gtest/src/front_end/reports.h"
#include "compat/gtest/src/front_end/selection.h"
#include "gtest/gtest.h"
#include "include/velt/test.h"

namespace {

using velt::gtest_compat::CompatTest;
using velt::gtest_compat::GtestFlags;

CompatTest make(const char* suite, const char* name, bool disabled = false) {
  CompatTest t;
  t.suite = suite;
  t.name = name;
  t.full = t.suite + "." + t.name;
  t.disabled = disabled;
  return t;
}

std::string names(const std::vector<CompatTest>& tests, const std::vector<std::size_t>& at) {
  std::string out;
  for (std::size_t i : at) out += (out.empty() ? "" : " ") + tests[i].full_name();
  return out;
}

}  // namespace

VELT_TEST(gtest_front::filter_globs) {
  struct Case {
    const char* filter;
    const char* name;
    bool selected;
  } cases[] = {
      {"*", "A.b", true},
      {"", "A.b", true},  // no positive pattern: all
      {"A.b", "A.b", true},
      {"A.b", "A.bc", false},  // a whole-name match, not a substring
      {"A.?", "A.b", true},
      {"A.?", "A.bc", false},
      {"*.b", "Long.Suite.b", true},
      {"A.*:B.*", "B.x", true},
      {"A.*:B.*", "C.x", false},
      {"-A.*", "A.x", false},
      {"-A.*", "B.x", true},
      {"*-A.*:B.y", "B.y", false},
      {"*-A.*:B.y", "B.z", true},
      {"A.*-*Fail*", "A.MustFail", false},
      {"A.*-*Fail*", "A.Pass", true},
      {"Some/*.*/1", "Some/Numbers.Even/1", true},
      {"Some/*.*/1", "Some/Numbers.Even/10", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"**", "", true},
      {"?", "", false},
      {"A.*-", "A.x", true},  // an empty negative part excludes nothing
  };
  for (const Case& c : cases) {
    VELT_ASSERT_EQ(velt::gtest_compat::filter_matches(c.filter, c.name), c.selected, "{} {}",
                   c.filter, c.name);
  }
}

// A long name against a pattern of many stars stays quick (no exponential back-tracking).
VELT_TEST(gtest_front::glob_is_linear) {
  const std::string name(20000, 'a');
  VELT_ASSERT(!velt::gtest_compat::glob_match("*a*a*a*a*a*a*a*a*a*a*b", name));
  VELT_ASSERT(velt::gtest_compat::glob_match("*a*a*a*a*a*a*a*a*a*a*", name));
}

// InitGoogleTest takes its flags out of argv, keeps the rest in order, and ends argv with null.
VELT_TEST(gtest_front::flags_leave_the_programs_own) {
  std::vector<std::string> storage = {"prog",
                                      "--gtest_filter=A.*-B.*",
                                      "own",
                                      "--gtest_repeat=3",
                                      "-gtest_shuffle",
                                      "/gtest_random_seed=42",
                                      "--own=1",
                                      "--gtest_brief",
                                      "--gtest_print_time=0",
                                      "--gtest_output=json:r.json",
                                      "--velt_threads=4",
                                      "--velt_isolate",
                                      "--gtest_color=no",
                                      "--gtest_also_run_disabled_tests=1",
                                      "--gtest_fail_fast=false"};
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(storage.size());
  GtestFlags f;
  velt::gtest_compat::parse_gtest_flags(f, &argc, argv.data());
  VELT_ASSERT_EQ(argc, 3);
  VELT_ASSERT_EQ(std::string(argv[1]), "own");
  VELT_ASSERT_EQ(std::string(argv[2]), "--own=1");
  VELT_ASSERT(argv[3] == nullptr);
  VELT_ASSERT_EQ(f.filter, "A.*-B.*");
  VELT_ASSERT_EQ(f.repeat, 3);
  VELT_ASSERT(f.shuffle);
  VELT_ASSERT_EQ(f.random_seed, 42);
  VELT_ASSERT(f.brief);
  VELT_ASSERT(!f.print_time);
  VELT_ASSERT_EQ(f.output, "json:r.json");
  VELT_ASSERT(f.velt_threads == std::optional<std::size_t>(4));
  VELT_ASSERT(f.velt_isolate);
  VELT_ASSERT_EQ(f.color, "no");
  VELT_ASSERT(f.also_run_disabled_tests);
  VELT_ASSERT(!f.fail_fast);
  VELT_ASSERT(!f.help);
  VELT_ASSERT(f.errors.empty());
}

// What GoogleTest treats as a request for its help: --help and its short forms, an unknown
// --gtest_ flag, and a known one without its value.
VELT_TEST(gtest_front::unknown_flags_ask_for_help) {
  for (const char* arg : {"--help", "-h", "-?", "/?", "--gtest_filtr=x", "--gtest_filter",
                          "--gtest_repeat=x", "--velt_thread=2"}) {
    GtestFlags f;
    std::vector<std::string> rest = velt::gtest_compat::parse_gtest_args(f, {arg});
    VELT_ASSERT(f.help, "{}", arg);
    VELT_ASSERT(rest.empty(), "{}", arg);
  }
  GtestFlags f;
  std::vector<std::string> rest = velt::gtest_compat::parse_gtest_args(f, {"--velt_threads=0"});
  VELT_ASSERT_EQ(f.errors.size(), 1u);
  VELT_ASSERT(!f.help);
}

// Shards are counted over the runnable tests in list order, as GoogleTest counts them, so the
// shards of one list partition it; a disabled test is reported by the shard of the next runnable
// one.
VELT_TEST(gtest_front::shards_partition_the_runnable_tests) {
  const std::vector<CompatTest> tests = {
      make("A", "a"), make("A", "b"), make("A", "c"), make("A", "DISABLED_d", true),
      make("B", "a"), make("B", "b"), make("C", "a")};
  struct Case {
    std::size_t index;
    bool also_disabled;
    const char* run;
    const char* reported;
  } cases[] = {
      {0, false, "A.a A.c B.b", "A.a A.c B.b"},
      {1, false, "A.b B.a C.a", "A.b A.DISABLED_d B.a C.a"},
      {0, true, "A.a A.c B.a C.a", "A.a A.c B.a C.a"},
      {1, true, "A.b A.DISABLED_d B.b", "A.b A.DISABLED_d B.b"},
  };
  for (const Case& c : cases) {
    velt::gtest_compat::Selection s = velt::gtest_compat::select_tests(
        tests, "*", c.also_disabled, velt::gtest_compat::ShardSpec{2, c.index});
    VELT_ASSERT_EQ(names(tests, s.to_run), c.run, "shard {}", c.index);
    VELT_ASSERT_EQ(names(tests, s.reportable), c.reported, "shard {}", c.index);
  }
  // Without a shard: everything the filter selects; disabled tests reported, not run.
  velt::gtest_compat::Selection all =
      velt::gtest_compat::select_tests(tests, "A.*", false, std::nullopt);
  VELT_ASSERT_EQ(names(tests, all.to_run), "A.a A.b A.c");
  VELT_ASSERT_EQ(names(tests, all.reportable), "A.a A.b A.c A.DISABLED_d");
}

// A shuffle keeps each suite's tests together, and one seed gives one order.
VELT_TEST(gtest_front::shuffle_keeps_suites_together) {
  std::vector<CompatTest> tests;
  for (const char* suite : {"A", "B", "C", "D"}) {
    for (const char* name : {"a", "b", "c", "d", "e"}) tests.push_back(make(suite, name));
  }
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < tests.size(); ++i) order.push_back(i);
  std::vector<std::size_t> first = order, again = order;
  velt::gtest_compat::shuffle_selection(tests, first, 7);
  velt::gtest_compat::shuffle_selection(tests, again, 7);
  VELT_ASSERT(first == again);
  VELT_ASSERT(first != order);
  std::size_t changes = 0;
  for (std::size_t i = 1; i < first.size(); ++i) {
    changes += tests[first[i]].suite != tests[first[i - 1]].suite ? 1 : 0;
  }
  VELT_ASSERT_EQ(changes, 3u, "{}", names(tests, first));
  VELT_ASSERT_EQ(velt::gtest_compat::next_seed(99999), 1u);
  VELT_ASSERT_EQ(velt::gtest_compat::first_seed(100000), 1u);
  VELT_ASSERT_EQ(velt::gtest_compat::first_seed(5), 5u);
}

// The messages of a test's output, as the reports list them: "file:line" and the text up to
// the next message; the test's other output is not part of any.
VELT_TEST(gtest_front::messages_of_an_output) {
  const std::string output =
      "before\n"
      "a.cc:4: Failure\nExpected equality\n  1\n"
      "printed: Failure\n"  // no line number: not a message's start
      "a.cc:9: Failure\nsecond\n\n"
      "b/c.cc:12: Skipped\nwhy\n";
  std::vector<velt::gtest_compat::OutputMessage> got = velt::gtest_compat::split_messages(output);
  VELT_ASSERT_EQ(got.size(), 3u);
  VELT_ASSERT_EQ(got[0].text, "a.cc:4\nExpected equality\n  1\nprinted: Failure");
  VELT_ASSERT(!got[0].skip);
  VELT_ASSERT_EQ(got[1].text, "a.cc:9\nsecond");
  VELT_ASSERT_EQ(got[2].text, "b/c.cc:12\nwhy");
  VELT_ASSERT(got[2].skip);
  VELT_ASSERT(velt::gtest_compat::split_messages("no messages\n").empty());
}

// What InitGoogleTest reads from the command line, GoogleTest's flag variables show.
VELT_TEST(gtest_front::flag_variables_show_the_command_line) {
  std::vector<std::string> storage = {"prog", "--gtest_filter=X.*", "--gtest_repeat=2", "own"};
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(storage.size());
  velt::gtest_compat::init_front_end(&argc, argv.data());
  VELT_ASSERT_EQ(argc, 2);
  VELT_ASSERT_EQ(testing::FLAGS_gtest_filter, "X.*");
  VELT_ASSERT_EQ(testing::FLAGS_gtest_repeat, 2);
  VELT_ASSERT(testing::FLAGS_gtest_print_time);
}
