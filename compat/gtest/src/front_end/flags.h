// GoogleTest's command line: the --gtest_* flags (and the GTEST_* environment variables that
// give their defaults), the --velt_* additions, and the help text that lists them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velt::gtest_compat {

struct GtestFlags {
  std::string filter = "*";
  bool list_tests = false;
  bool also_run_disabled_tests = false;
  long long repeat = 1;  // negative: for ever
  bool shuffle = false;
  long long random_seed = 0;  // 0: from the clock
  std::string output;         // "", "xml[:path]" or "json[:path]"
  bool brief = false;
  bool fail_fast = false;
  std::string color = "auto";
  bool print_time = true;
  bool break_on_failure = false;
  bool fail_if_no_test_selected = false;
  // --help, -h, -?, /? or a --gtest_ flag this program does not know: the help text is printed
  // and no test runs, as GoogleTest does.
  bool help = false;
  // The velt-test additions.
  std::optional<std::size_t> velt_threads;  // tests run at once; 1 (serial) by default
  bool velt_isolate = false;                // each test in a child copy of the executable
  std::vector<std::string> errors;          // malformed values, one line each
};

// The flags of this process: the environment's defaults until parse_gtest_flags has run.
GtestFlags& flags();

// Reads the GTEST_* variables into `f` (each gives a flag's default).
void read_gtest_env(GtestFlags& f);

// Reads the flags it knows from argv[1..] into `f` and removes them, keeping the order of the
// rest (the program's own arguments), as InitGoogleTest does. argv[*argc] stays null.
void parse_gtest_flags(GtestFlags& f, int* argc, char** argv);
// The same for a list of arguments without the program name; returns those it did not take.
std::vector<std::string> parse_gtest_args(GtestFlags& f, const std::vector<std::string>& args);

// What --help prints.
std::string help_text();

}  // namespace velt::gtest_compat
