/*
 * Produces the console text of a run: "test name ... result" lines, the output and failure blocks,
 * the summary line, and small messages such as run start and timeout warnings. Colored words go
 * through the terminal only when the output is a terminal and color was asked for. Those writes
 * are wrapped in write_as_one, so the color codes and the word go out together; every other path
 * writes plain text. Each writer flushes after writing, so text appears as it is produced.
 * fmt_real prints numbers in positional notation, never with an exponent.
 */
#include "src/formatters/common.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "src/helpers/float_digits.h"
#include "src/helpers/overloaded.h"
#include "src/platform/process.h"
#include "src/run_state.h"

namespace velt {
namespace {

std::string fixed2(double v) {
  char buf[64];
  // Fixed notation with two decimals; for example 1.234 gives "1.23" and 3 gives "3.00".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  return std::string(buf, end);
}

}  // namespace

IoResult<void> write_pretty_to(OutputLocation& out, bool colored, std::string_view word, Color c) {
  // Both conditions are needed: a colored request writing anywhere but a terminal takes the plain
  // branch.
  if (auto* t = std::get_if<ToTerminal>(&out); t && colored) {
    IoResult<void> written = write_as_one(out, [&]() -> IoResult<void> {
      // fg and reset return a bool besides errors; only the error is looked at.
      IoResult<bool> set = t->terminal->fg(c);
      if (!set.ok()) return Err{std::move(set).error()};
      VELT_TRY(t->terminal->write_all(word));
      IoResult<bool> reset = t->terminal->reset();
      if (!reset.ok()) return Err{std::move(reset).error()};
      return {};
    });
    if (!written.ok()) return written;
  } else {
    VELT_TRY(write_all(out, word));
  }
  return flush(out);
}

IoResult<void> write_result_word(OutputLocation& out, bool colored, const TestDesc& desc,
                                 const TestResult& result) {
  return std::visit(
      Overloaded{[&](const Ok&) { return write_pretty_to(out, colored, "ok", color::GREEN); },
                 [&](const Failed&) { return write_pretty_to(out, colored, "FAILED", color::RED); },
                 [&](const FailedWithMessage&) {
                   return write_pretty_to(out, colored, "FAILED", color::RED);
                 },
                 [&](const Ignored& i) {
                   // With a reason the word reads "ignored, <reason>", for example "ignored,
                   // slow"; without one it is plain "ignored".
                   if (const auto reason = ignored_reason(desc, i)) {
                     return write_pretty_to(out, colored, "ignored, " + std::string(*reason),
                                            color::YELLOW);
                   }
                   return write_pretty_to(out, colored, "ignored", color::YELLOW);
                 },
                 [&](const Bench&) { return write_pretty_to(out, colored, "bench", color::CYAN); },
                 [&](const TimeLimitExceeded&) {
                   return write_pretty_to(out, colored, "FAILED (time limit exceeded)", color::RED);
                 }},
      result);
}

IoResult<void> write_plain_to(OutputLocation& out, std::string_view text) {
  VELT_TRY(write_all(out, text));
  return flush(out);
}

void append_test_name(std::string& line, const TestDesc& desc, std::size_t name_width) {
  line += "test ";
  // The name is padded to name_width so the result words of consecutive tests line up.
  desc.append_padded_name(line, name_width, desc.name.padding());
  if (std::optional<std::string_view> mode = desc.test_mode()) {
    line += " - ";
    line += *mode;
  }
  line += " ... ";
}

IoResult<void> write_test_name_to(OutputLocation& out, const TestDesc& desc, std::size_t name_width,
                                  std::string& room) {
  room.clear();
  append_test_name(room, desc, name_width);
  return write_plain_to(out, room);
}

IoResult<void> write_test_name_to(OutputLocation& out, const TestDesc& desc,
                                  std::size_t name_width) {
  std::string line;
  return write_test_name_to(out, desc, name_width, line);
}

IoResult<void> write_results_to(OutputLocation& out,
                                const std::vector<std::pair<TestDesc, std::string>>& results,
                                std::string_view kind) {
  // The same header is written twice: once before the output blocks and again before the name
  // list.
  std::string header = "\n" + std::string(kind) + ":\n";
  VELT_TRY(write_plain_to(out, header));

  std::vector<std::string_view> names;
  std::string block;
  for (const auto& [desc, output_bytes] : results) {
    names.push_back(desc.name.as_slice());
    // A test with no captured output appears only in the name list, with no stdout block.
    if (!output_bytes.empty()) {
      block += "---- ";
      block += desc.name.as_slice();
      block += " stdout ----\n";
      // Captured bytes need not be UTF-8, so they are converted lossily for display.
      block += platform::utf8_lossy(output_bytes);
      block += "\n";
    }
  }
  // When no test captured anything, both the blank line and the blocks are left out.
  if (!block.empty()) {
    VELT_TRY(write_plain_to(out, "\n"));
    VELT_TRY(write_plain_to(out, block));
  }

  VELT_TRY(write_plain_to(out, header));
  // Only the name list is sorted, by bytes; the output blocks keep the order of `results`.
  std::sort(names.begin(), names.end());
  std::string list;
  for (std::string_view name : names) {
    list += "    ";
    list += name;
    list += "\n";
  }
  return write_plain_to(out, list);
}

IoResult<void> write_summary_to(OutputLocation& out, bool colored, const ConsoleTestState& state) {
  // The word depends only on failures: ignored or filtered-out tests still give "ok".
  const bool ok = state.failed == 0;
  const std::string_view word = ok ? "ok" : "FAILED";
  std::string counts = ". " + std::to_string(state.passed) + " passed; " +
                       std::to_string(state.failed) + " failed; " + std::to_string(state.ignored) +
                       " ignored; " + std::to_string(state.measured) + " measured; " +
                       std::to_string(state.filtered_out) + " filtered out";
  // For example, 3 passed, 1 failed and 2 filtered out give ". 3 passed; 1 failed; 0 ignored; 0
  // measured; 2 filtered out", followed by the time if one was measured.
  if (state.exec_time) counts += "; finished in " + state.exec_time->to_string();
  counts += "\n\n";
  // The colored path writes three pieces held together by write_as_one. The plain path builds one
  // string and writes it once.
  if (colored && std::holds_alternative<ToTerminal>(out)) {
    return write_as_one(out, [&]() -> IoResult<void> {
      VELT_TRY(write_plain_to(out, "\ntest result: "));
      VELT_TRY(write_pretty_to(out, colored, word, ok ? color::GREEN : color::RED));
      return write_plain_to(out, counts);
    });
  }
  std::string line = "\ntest result: ";
  line += word;
  return write_plain_to(out, line + counts);
}

std::string run_start_text(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  std::string line = "\nrunning " + std::to_string(test_count);
  // For example, 1 test gives "\nrunning 1 test\n"; 5 tests with seed 42 give "\nrunning 5 tests
  // (shuffle seed: 42)\n".
  line += test_count == 1 ? " test" : " tests";
  if (shuffle_seed) line += " (shuffle seed: " + std::to_string(*shuffle_seed) + ")";
  return line + "\n";
}

std::string timeout_text(const TestDesc& desc) {
  return "test " + std::string(desc.name.as_slice()) + " has been running for over " +
         std::to_string(TEST_WARN_TIMEOUT.count()) + " seconds\n";
}

std::string discovered_text(const TestDesc& desc, std::string_view kind) {
  std::string line(desc.name.as_slice());
  line += ": ";
  line += kind;
  line += "\n";
  return line;
}

std::string merged_doctests_text(double total_time, double compilation_time) {
  return "all doctests ran in " + fixed2(total_time) + "s; merged doctests compilation took " +
         fixed2(compilation_time) + "s\n";
}

double duration_secs(std::chrono::nanoseconds d) {
  std::int64_t ns = d.count();
  // Whole seconds and the nanosecond remainder are converted separately, keeping the integer part
  // exact for large counts. For example, 1'500'000'000 ns gives 1 + 0.5 = 1.5.
  return static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
}

std::string fmt_real(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // The result is split into digit string, decimal exponent of the first digit and sign; "?" marks
  // a value that could not be split.
  const std::optional<FloatDigits> split = shortest_digits(v);
  if (!split) return "?";
  const std::string& digits = split->digits;
  const int exp = split->exponent;
  std::string text = split->negative ? "-" : "";
  const int n = static_cast<int>(digits.size());
  if (exp >= n - 1) {  // an integer: 1.5e3 is 1500
    text += digits;
    // Digits "15" with exponent 3: n - 1 is 1, so two zeros are appended, giving "1500".
    text.append(static_cast<std::size_t>(exp - (n - 1)), '0');
  } else if (exp >= 0) {
    const auto point = static_cast<std::size_t>(exp + 1);
    // Digits "15" with exponent 0: the point goes after 1 digit, giving "1.5".
    text += digits.substr(0, point) + '.' + digits.substr(point);
  } else {
    text += "0.";
    // Digits "15" with exponent -2: "0.", then one zero, then the digits, giving "0.015".
    text.append(static_cast<std::size_t>(-exp - 1), '0');
    text += digits;
  }
  return text;
}

}  // namespace velt
