#include "src/engine_run.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "include/velt/test.h"
#include "tests/support/environment.h"

namespace {

// Every variable a test engine sets that the engine run reads. Each case starts with all of
// them unset, so the environment the tests were started in cannot leak into the expectations.
constexpr const char* ENGINE_VARS[] = {
    "XML_OUTPUT_FILE",  "TEST_PREMATURE_EXIT_FILE", "TEST_TOTAL_SHARDS",
    "TEST_SHARD_INDEX", "TEST_SHARD_STATUS_FILE",
};

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// What a run leaves behind, by the variables set: the premature-exit marker exists while the
// run lives and is gone at its end; the report is handed to the run and written at the end;
// a variable that cannot be followed stops the run before it starts, with the message to show.
VELT_TEST(engine_run::begin_and_end_by_environment) {
  std::string dir_name = "/tmp/velt-engine-run-XXXXXX";
  VELT_ASSERT(::mkdtemp(dir_name.data()) != nullptr);
  const std::string dir = dir_name;
  const std::string report = dir + "/report.xml";
  const std::string marker = dir + "/premature";
  const std::string missing = dir + "/missing/x";

  const struct {
    const char* name;
    std::vector<std::pair<const char*, std::string>> vars;
    const char* error;  // null: the run begins
    bool has_report;
    bool has_marker;
  } cases[] = {
      {"nothing set", {}, nullptr, false, false},
      {"report", {{"XML_OUTPUT_FILE", report}}, nullptr, true, false},
      {"marker", {{"TEST_PREMATURE_EXIT_FILE", marker}}, nullptr, false, true},
      {"both",
       {{"XML_OUTPUT_FILE", report}, {"TEST_PREMATURE_EXIT_FILE", marker}},
       nullptr,
       true,
       true},
      {"empty values count as unset",
       {{"XML_OUTPUT_FILE", ""}, {"TEST_PREMATURE_EXIT_FILE", ""}},
       nullptr,
       false,
       false},
      {"report in a missing directory",
       {{"XML_OUTPUT_FILE", missing}},
       "cannot write XML_OUTPUT_FILE `{missing}`: No such file or directory (os error 2)",
       false,
       false},
      {"marker in a missing directory",
       {{"TEST_PREMATURE_EXIT_FILE", missing}},
       "cannot create TEST_PREMATURE_EXIT_FILE `{missing}`: No such file or directory (os error "
       "2)",
       false,
       false},
      {"shard index without a total",
       {{"TEST_SHARD_INDEX", "0"}},
       "TEST_SHARD_INDEX is set but TEST_TOTAL_SHARDS is not",
       false,
       false},
  };
  for (const auto& c : cases) {
    velt::testing::ScopedEnv env({std::begin(ENGINE_VARS), std::end(ENGINE_VARS)}, c.vars);
    velt::Result<velt::EngineRun, std::string> run = velt::EngineRun::begin(velt::TestOpts{});
    if (c.error != nullptr) {
      std::string expected = c.error;
      if (std::size_t at = expected.find("{missing}"); at != std::string::npos) {
        expected.replace(at, 9, missing);
      }
      VELT_ASSERT(!run.ok(), "{}", c.name);
      VELT_ASSERT_EQ(run.error(), expected, "{}", c.name);
      continue;
    }
    VELT_ASSERT(run.ok(), "{}: {}", c.name, run.ok() ? "" : run.error());
    VELT_ASSERT_EQ(run->report() != nullptr, c.has_report, "{}", c.name);
    VELT_ASSERT_EQ(exists(marker), c.has_marker, "{}", c.name);
    VELT_ASSERT(!exists(report), "{}: written before the end", c.name);
    if (velt::ReportFile* handed = run->report()) {
      velt::CompletedTest seen{0, velt::TestDesc{velt::StaticName{"tests::seen"}}, velt::Ok{},
                               std::nullopt, ""};
      handed->observe(velt::event::Result{seen});
    }
    VELT_ASSERT(run->end().ok(), "{}", c.name);
    VELT_ASSERT(!exists(marker), "{}: the marker outlives the run", c.name);
    VELT_ASSERT_EQ(exists(report), c.has_report, "{}", c.name);
    if (c.has_report) {
      VELT_ASSERT(velt::testing::read_file(report).find("name=\"seen\"") != std::string::npos, "{}",
                  c.name);
      ::unlink(report.c_str());
    }
  }
  ::rmdir(dir.c_str());
}

// A request given as values, not read from the environment: the run hands on the shard and
// refuses a selection of nothing only when asked to.
VELT_TEST(engine_run::request_given_as_values) {
  velt::testing::ScopedEnv env({std::begin(ENGINE_VARS), std::end(ENGINE_VARS)}, {});
  std::vector<velt::TestDescAndFn> tests;
  for (const char* name : {"a::one", "a::two"}) {
    tests.push_back({velt::TestDesc(velt::StaticName{name}),
                     velt::StaticTest{[] { return velt::test::Outcome(); }}});
  }
  const velt::TestList list{std::move(tests), velt::TestListOrder::Sorted};
  velt::TestOpts matching;
  matching.filters = {"two"};
  velt::TestOpts nothing;
  nothing.filters = {"three"};

  velt::EngineRequest request;
  request.total_shards = "4";
  request.shard_index = "3";
  velt::Result<velt::EngineRun, std::string> run = velt::EngineRun::begin(nothing, request);
  VELT_ASSERT(run.ok());
  VELT_ASSERT(run->shard().has_value());
  VELT_ASSERT_EQ(run->shard()->total, 4u);
  VELT_ASSERT_EQ(run->shard()->index, 3u);
  VELT_ASSERT(run->report() == nullptr);
  VELT_ASSERT(run->check_selection(nothing, list).ok(), "not asked to match");

  velt::EngineRequest asks_match;
  asks_match.require_match = true;
  velt::Result<velt::EngineRun, std::string> strict = velt::EngineRun::begin(matching, asks_match);
  VELT_ASSERT(strict.ok());
  VELT_ASSERT(!strict->shard().has_value());
  VELT_ASSERT(strict->check_selection(matching, list).ok());
  velt::Result<void, std::string> refused = strict->check_selection(nothing, list);
  VELT_ASSERT(!refused.ok());
  VELT_ASSERT_EQ(refused.error(), "VELT_TEST_REQUIRE_MATCH is set and no test matches the filters");
}
