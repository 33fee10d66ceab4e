/*
 * Reads GoogleTest's command-line flags and GTEST_* environment variables into a GtestFlags.
 * flags() creates the process-wide instance once, seeded from the environment, so argument parsing
 * afterwards overrides those defaults. Each argument goes through take, which recognises help
 * switches, --velt_ additions and --gtest_ flags from a table, stores values through set and
 * reports whether it consumed the argument. parse_gtest_flags compacts argv in place and
 * parse_gtest_args returns the leftovers. A malformed --velt_threads value is collected in errors,
 * while an unknown or valueless --gtest_ flag turns on help.
 */
#include "compat/gtest/src/front_end/flags.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace velt::gtest_compat {
namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// An optional leading '+' is skipped and the whole text must be consumed: "+5" gives 5, "-3" gives
// -3, while "", "5x" and " 5" give nullopt, as does a value out of range for long long.
std::optional<long long> parse_int(std::string_view text) {
  long long value = 0;
  if (text.empty()) return std::nullopt;
  const char* begin = text.data();
  if (*begin == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// GoogleTest's reading of a boolean value: false when it starts with 0, f or F.
bool parse_bool(std::string_view text) {
  // Empty text counts as true, so a bare --gtest_shuffle turns the flag on; "0", "false" or "F..."
  // give false, and any other start, such as "no", gives true.
  return text.empty() || !(text[0] == '0' || text[0] == 'f' || text[0] == 'F');
}

// The kind decides what take requires: Bool takes an optional value, Int a parsable one, String
// any value, and Ignored consumes the flag without reading it.
enum class Kind { Bool, Int, String, Ignored };

struct KnownFlag {
  const char* name;
  Kind kind;
};

// Flags GoogleTest documents that change nothing here are taken (so the program's own argument
// parsing does not see them) and ignored: streaming results, death-test styles and exception
// handling follow this harness's own rules.
constexpr KnownFlag KNOWN_FLAGS[] = {
    {"filter", Kind::String},
    {"list_tests", Kind::Bool},
    {"also_run_disabled_tests", Kind::Bool},
    {"repeat", Kind::Int},
    {"shuffle", Kind::Bool},
    {"random_seed", Kind::Int},
    {"output", Kind::String},
    {"brief", Kind::Bool},
    {"fail_fast", Kind::Bool},
    {"color", Kind::String},
    {"print_time", Kind::Bool},
    {"break_on_failure", Kind::Bool},
    {"fail_if_no_test_selected", Kind::Bool},
    {"fail_if_no_test_linked", Kind::Ignored},
    {"recreate_environments_when_repeating", Kind::Ignored},
    {"death_test_style", Kind::Ignored},
    {"death_test_use_fork", Kind::Ignored},
    {"throw_on_failure", Kind::Ignored},
    {"catch_exceptions", Kind::Ignored},
    {"stream_result_to", Kind::Ignored},
    {"print_utf8", Kind::Ignored},
    {"show_internal_stack_frames", Kind::Ignored},
    {"stack_trace_depth", Kind::Ignored},
    {"install_failure_signal_handler", Kind::Ignored},
    {"flagfile", Kind::Ignored},
};

void set(GtestFlags& f, std::string_view name, std::string_view value) {
  // An int that fails to parse keeps the field's previous value.
  auto as_int = [&](long long& out) { out = parse_int(value).value_or(out); };
  // Names are compared one after another without an early return; an Ignored or unlisted name
  // matches none and changes nothing.
  if (name == "filter") f.filter = std::string(value);
  if (name == "list_tests") f.list_tests = parse_bool(value);
  if (name == "also_run_disabled_tests") f.also_run_disabled_tests = parse_bool(value);
  if (name == "repeat") as_int(f.repeat);
  if (name == "shuffle") f.shuffle = parse_bool(value);
  if (name == "random_seed") as_int(f.random_seed);
  if (name == "output") f.output = std::string(value);
  if (name == "brief") f.brief = parse_bool(value);
  if (name == "fail_fast") f.fail_fast = parse_bool(value);
  if (name == "color") f.color = std::string(value);
  if (name == "print_time") f.print_time = parse_bool(value);
  if (name == "break_on_failure") f.break_on_failure = parse_bool(value);
  if (name == "fail_if_no_test_selected") f.fail_if_no_test_selected = parse_bool(value);
}

// The flag name after one of GoogleTest's prefixes ("--", "-" or "/"), with its value, if it
// has "=".
bool split_flag(std::string_view arg, std::string_view family, std::string_view& name,
                std::optional<std::string_view>& value) {
  // Prefixes are tried longest first, so "--gtest_x" is not read as "-" plus "-gtest_x". A
  // matching lead followed by another family ends the search: "--velt_threads" tested for "gtest_"
  // returns false at "--" without trying "-".
  for (std::string_view lead : {"--", "-", "/"}) {
    if (arg.substr(0, lead.size()) != lead) continue;
    std::string_view rest = arg.substr(lead.size());
    if (rest.substr(0, family.size()) != family) return false;
    rest.remove_prefix(family.size());
    std::size_t eq = rest.find('=');
    // The name ends at the first '=', so "--gtest_filter=a=b" gives name "filter" and value "a=b";
    // "--gtest_filter=" gives an empty value, not none.
    name = rest.substr(0, eq);
    if (eq == std::string_view::npos) {
      value.reset();
    } else {
      value = rest.substr(eq + 1);
    }
    return true;
  }
  return false;
}

// Takes `arg` if it is a flag of ours: true when taken.
bool take(GtestFlags& f, std::string_view arg) {
  if (arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?") {
    f.help = true;
    return true;
  }
  std::string_view name;
  std::optional<std::string_view> value;
  if (split_flag(arg, "velt_", name, value)) {
    // threads needs "="; a bare "--velt_threads" falls through to the unknown-flag case below and
    // sets help.
    if (name == "threads" && value) {
      std::optional<long long> n = parse_int(*value);
      // 0, negatives and non-numbers record an error, yet the argument is still consumed.
      if (n && *n >= 1) {
        f.velt_threads = static_cast<std::size_t>(*n);
      } else {
        f.errors.push_back("--velt_threads needs a whole number of at least 1, not `" +
                           std::string(*value) + "`");
      }
      return true;
    }
    if (name == "isolate") {
      // A bare --velt_isolate means true; a value is read like GoogleTest's booleans.
      f.velt_isolate = !value || parse_bool(*value);
      return true;
    }
    f.help = true;  // an unknown flag of ours gets GoogleTest's treatment of its own
    return true;
  }
  if (!split_flag(arg, "gtest_", name, value)) return false;
  for (const KnownFlag& known : KNOWN_FLAGS) {
    if (name != known.name) continue;
    switch (known.kind) {
      case Kind::Bool:
        set(f, name, value.value_or(""));
        return true;
      case Kind::Int:
        // "--gtest_repeat" or "--gtest_repeat=x" breaks out of the switch and ends in help.
        if (!value || !parse_int(*value)) break;
        set(f, name, *value);
        return true;
      case Kind::String:
        // An empty value is accepted: "--gtest_filter=" sets the filter to an empty string.
        if (!value) break;
        set(f, name, *value);
        return true;
      case Kind::Ignored:
        return true;
    }
    break;
  }
  // A --gtest_ flag that is unknown or lacks its value: GoogleTest prints its help and runs
  // nothing.
  f.help = true;
  return true;
}

}  // namespace

GtestFlags& flags() {
  // The lambda runs on the first call only, and the object is never freed, so it stays usable
  // during static destruction.
  static GtestFlags* f = [] {
    auto* made = new GtestFlags();
    read_gtest_env(*made);
    return made;
  }();
  return *f;
}

void read_gtest_env(GtestFlags& f) {
  auto boolean = [](const char* name, bool& out) {
    // Unlike the flags, only the exact text "0" gives false here, so GTEST_BRIEF=false turns brief
    // output on.
    if (auto v = env(name)) out = *v != "0";
  };
  auto integer = [](const char* name, long long& out) {
    // An unparsable value keeps the current default.
    if (auto v = env(name)) out = parse_int(*v).value_or(out);
  };
  auto text = [](const char* name, std::string& out) {
    if (auto v = env(name)) out = *v;
  };
  text("GTEST_FILTER", f.filter);
  boolean("GTEST_ALSO_RUN_DISABLED_TESTS", f.also_run_disabled_tests);
  integer("GTEST_REPEAT", f.repeat);
  boolean("GTEST_SHUFFLE", f.shuffle);
  integer("GTEST_RANDOM_SEED", f.random_seed);
  text("GTEST_OUTPUT", f.output);
  boolean("GTEST_BRIEF", f.brief);
  boolean("GTEST_FAIL_FAST", f.fail_fast);
  text("GTEST_COLOR", f.color);
  boolean("GTEST_PRINT_TIME", f.print_time);
  boolean("GTEST_BREAK_ON_FAILURE", f.break_on_failure);
  boolean("GTEST_FAIL_IF_NO_TEST_SELECTED", f.fail_if_no_test_selected);
}

void parse_gtest_flags(GtestFlags& f, int* argc, char** argv) {
  // With a null argc or argv, or no arguments at all, nothing is read and argv is left untouched.
  if (argc == nullptr || argv == nullptr || *argc <= 0) return;
  // argv[0], the program name, is always kept.
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    // Reading stops at the first null entry, and anything after it is dropped from the count.
    if (argv[i] == nullptr) break;
    // Arguments that are not taken move down over the taken ones, keeping their order.
    if (!take(f, argv[i])) argv[kept++] = argv[i];
  }
  *argc = kept;
  // kept never exceeds *argc, so this writes at most the slot that held argv's terminating null.
  argv[kept] = nullptr;
}

std::vector<std::string> parse_gtest_args(GtestFlags& f, const std::vector<std::string>& args) {
  std::vector<std::string> rest;
  for (const std::string& a : args) {
    // Help switches and --velt_ arguments are taken here as well, so neither appears in the
    // returned list.
    if (!take(f, a)) rest.push_back(a);
  }
  return rest;
}

std::string help_text() {
  // The Ignored flags are taken on the command line but not listed here.
  return R"(This program contains tests written for GoogleTest and run by velt-test. These
command-line flags control it:

Test Selection:
  --gtest_list_tests
      List the names of all tests instead of running them. The name of
      TEST(Foo, Bar) is "Foo.Bar".
  --gtest_filter=POSITIVE_PATTERNS[-NEGATIVE_PATTERNS]
      Run only the tests whose name matches one of the positive patterns and
      none of the negative ones. '?' matches one character, '*' any text, and
      ':' separates two patterns.
  --gtest_also_run_disabled_tests
      Run the disabled tests too.

Test Execution:
  --gtest_repeat=[COUNT]
      Run the tests COUNT times; a negative count repeats them for ever.
  --gtest_shuffle
      Run the tests in a random order, a new one on every iteration.
  --gtest_random_seed=[NUMBER]
      The seed of the random order (1 to 99999, or 0 for one taken from the
      clock).
  --gtest_fail_fast
      Stop at the first failing test; the tests after it are skipped.
  --gtest_fail_if_no_test_selected
      Fail when the filter and the sharding select no test to run.

Test Output:
  --gtest_color=(yes|no|auto)
      Colour the output or not. The default is auto.
  --gtest_brief=1
      Print only the failing tests.
  --gtest_print_time=0
      Do not print the time each test took.
  --gtest_output=(json|xml)[:DIRECTORY_PATH/|:FILE_PATH]
      Write a JSON or XML report into the directory (a file named after the
      program) or into the file. Without a path it is test_detail.xml or
      test_detail.json.

Assertion Behavior:
  --gtest_break_on_failure
      Stop in the debugger (SIGTRAP) at the first failing test.

velt-test additions:
  --velt_threads=N
      Run N tests at once, each on a thread of its own; the default, 1, runs
      them one at a time, as GoogleTest does. Each test's lines come out
      together when it ends.
  --velt_isolate
      Run each test in a child copy of the program, so that a crash ends only
      that test.

Except for --gtest_list_tests and the velt-test additions, each flag can also be
set through an environment variable of the same name in capitals, for example
GTEST_COLOR=no for --gtest_color=no. The sharding variables GTEST_TOTAL_SHARDS,
GTEST_SHARD_INDEX and GTEST_SHARD_STATUS_FILE (or TEST_TOTAL_SHARDS,
TEST_SHARD_INDEX and TEST_SHARD_STATUS_FILE) run one shard of the tests.
)";
}

}  // namespace velt::gtest_compat
