/*
 * Turns each event of a run or a listing into one JSON object on its own line, builds the whole
 * line in a string and passes it to writeln_message, which writes it and flushes before returning.
 * Every name, path, message and captured output goes through EscapedString::lossy, which replaces
 * invalid UTF-8, then through append_to, which escapes bytes using the ESCAPES table. Test results
 * share write_event's layout: type, name, event, an optional exec_time, an optional stdout and one
 * optional extra field. Benchmarks write a separate "bench" object, and reals that are not finite
 * become null.
 */
#include "src/formatters/json.h"

#include <cmath>

#include "src/helpers/overloaded.h"
#include "src/platform/process.h"
#include "src/run_state.h"

namespace velt {
namespace {

// Escapes in one table: the quote, the backslash, then 0x00 to 0x1F in order, then DEL.
constexpr std::string_view ESCAPES[] = {
    "\\\"",    "\\\\",    "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004",
    "\\u0005", "\\u0006", "\\u0007", "\\b",     "\\t",     "\\n",     "\\u000b",
    "\\f",     "\\r",     "\\u000e", "\\u000f", "\\u0010", "\\u0011", "\\u0012",
    "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017", "\\u0018", "\\u0019",
    "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f", "\\u007f",
};

// The index into ESCAPES of a byte that needs one, or -1.
int escape_index(unsigned char c) {
  if (c == '"') return 0;
  if (c == '\\') return 1;
  // Control bytes fill indexes 2 to 33 in byte order. For example, 0x0A gives 2 + 10 = 12, which
  // is the "\n" entry, and 0x1F gives 33.
  if (c < 0x20) return 2 + c;
  // DEL follows 0x1F in the table, so it is the last entry, at index 34.
  if (c == 0x7F) return 34;
  return -1;
}

// JSON has no spelling for infinities and NaN; a benchmark body can still report them.
std::string json_real(double v) { return std::isfinite(v) ? fmt_real(v) : "null"; }

// Adds the surrounding quotes that EscapedString leaves out, which makes a complete JSON string
// literal.
std::string quoted(const EscapedString& s) {
  std::string out = "\"";
  s.append_to(out);
  out += '"';
  return out;
}

std::string name_of(const TestDesc& desc) {
  return quoted(EscapedString::lossy(desc.name.as_slice()));
}

}  // namespace

// The view alternative points at the caller's bytes, so those bytes must outlive the returned
// object. Only invalid input pays for a copy.
EscapedString EscapedString::lossy(std::string_view bytes) {
  if (platform::is_valid_utf8(bytes)) return EscapedString(bytes);
  return EscapedString(platform::utf8_lossy(bytes));
}

void EscapedString::append_to(std::string& out) const {
  // For an owned string, the view points into this object's own storage, which stays valid for the
  // whole call.
  std::string_view s = std::visit([](const auto& t) { return std::string_view(t); }, text);
  std::size_t start = 0;  // the run of bytes that need no escape, not yet copied
  for (std::size_t i = 0; i < s.size(); ++i) {
    int e = escape_index(static_cast<unsigned char>(s[i]));
    if (e < 0) continue;
    // Copies the pending run of plain bytes in one append, then the escape. For a"b this appends
    // a, then \", sets start to 2, and the tail after the loop appends b.
    out.append(s.substr(start, i - start));
    out.append(ESCAPES[e]);
    start = i + 1;
  }
  // The tail run. Text with no escapes is copied in a single append, and empty text appends
  // nothing.
  out.append(s.substr(start));
}

std::string EscapedString::to_string() const {
  std::string out;
  append_to(out);
  return out;
}

// Callers pass a line that already ends in a line feed. No newline is added here.
IoResult<void> JsonFormatter::writeln_message(std::string_view line) {
  VELT_TRY(write_all(output, line));
  return flush(output);
}

IoResult<void> JsonFormatter::write_event(const TestDesc& desc, std::string_view event,
                                          const std::optional<TestExecTime>& exec_time,
                                          std::optional<std::string_view> stdout,
                                          std::optional<std::string_view> extra) {
  // The key order is fixed: name before event, then exec_time, stdout and extra, each only when
  // given.
  std::string line = "{ \"type\": \"test\", \"name\": " + name_of(desc) + ", \"event\": \"";
  line += event;
  line += '"';
  if (exec_time) line += ", \"exec_time\": " + json_real(duration_secs(exec_time->duration));
  if (stdout) line += ", \"stdout\": " + quoted(EscapedString::lossy(*stdout));
  // extra is inserted as is, so callers must pass a fragment that is already valid, such as
  // "message": with a quoted value.
  if (extra) {
    line += ", ";
    line += *extra;
  }
  line += " }\n";
  return writeln_message(line);
}

IoResult<void> JsonFormatter::write_discovery_start() {
  return writeln_message("{ \"type\": \"suite\", \"event\": \"discovery\" }\n");
}

IoResult<void> JsonFormatter::write_test_discovered(const TestDesc& desc, std::string_view kind) {
  std::string line = "{ \"type\": \"";
  line += kind;
  line += "\", \"event\": \"discovered\", \"name\": " + name_of(desc);
  line += ", \"ignore\": ";
  line += desc.ignore ? "true" : "false";
  // A missing message is written as the empty string "" rather than null, so the key is always
  // present.
  line += ", \"ignore_message\": " +
          quoted(EscapedString::lossy(desc.ignore_message.value_or(std::string_view())));
  line += ", \"source_path\": " + quoted(EscapedString::lossy(desc.source_path));
  line += ", \"start_line\": " + std::to_string(desc.start_line);
  line += ", \"start_col\": " + std::to_string(desc.start_col);
  line += ", \"end_line\": " + std::to_string(desc.end_line);
  line += ", \"end_col\": " + std::to_string(desc.end_col);
  line += " }\n";
  return writeln_message(line);
}

IoResult<void> JsonFormatter::write_discovery_finish(const ConsoleTestDiscoveryState& state) {
  return writeln_message(
      "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": " + std::to_string(state.tests) +
      ", \"benchmarks\": " + std::to_string(state.benchmarks) +
      ", \"total\": " + std::to_string(state.tests + state.benchmarks) +
      ", \"ignored\": " + std::to_string(state.ignored) + " }\n");
}

IoResult<void> JsonFormatter::write_run_start(std::size_t test_count,
                                              std::optional<std::uint64_t> shuffle_seed) {
  std::string line = "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": " +
                     std::to_string(test_count);
  // The key appears only when a seed was given.
  if (shuffle_seed) line += ", \"shuffle_seed\": " + std::to_string(*shuffle_seed);
  return writeln_message(line + " }\n");
}

IoResult<void> JsonFormatter::write_test_start(const TestDesc& desc) {
  return writeln_message(
      "{ \"type\": \"test\", \"event\": \"started\", \"name\": " + name_of(desc) + " }\n");
}

IoResult<void> JsonFormatter::write_timeout(const TestDesc& desc) {
  return writeln_message(
      "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": " + name_of(desc) + " }\n");
}

IoResult<void> JsonFormatter::write_result(const TestDesc& desc, const TestResult& result,
                                           const std::optional<TestExecTime>& exec_time,
                                           std::string_view stdout, const ConsoleTestState& state) {
  // A passing test's output is noise unless asked for; anything else shows why it ended so.
  bool show_output =
      !stdout.empty() && (!std::holds_alternative<Ok>(result) || state.options.display_output);
  // When output is not shown, shown stays empty and write_event leaves the "stdout" key out
  // entirely. Empty output is never written, even for a failure.
  std::optional<std::string_view> shown;
  if (show_output) shown = stdout;
  return std::visit(
      Overloaded{[&](const Ok&) { return write_event(desc, "ok", exec_time, shown, std::nullopt); },
                 [&](const Failed&) {
                   return write_event(desc, "failed", exec_time, shown, std::nullopt);
                 },
                 [&](const FailedWithMessage& f) {
                   // Uses the same "failed" event as a plain failure, plus a "message" key.
                   std::string extra = "\"message\": " + quoted(EscapedString::lossy(f.message));
                   return write_event(desc, "failed", exec_time, shown, extra);
                 },
                 [&](const Ignored& i) {
                   const auto reason = ignored_reason(desc, i);
                   // With no reason, the event carries no "message" key.
                   if (!reason) return write_event(desc, "ignored", exec_time, shown, std::nullopt);
                   std::string extra = "\"message\": " + quoted(EscapedString::lossy(*reason));
                   return write_event(desc, "ignored", exec_time, shown, extra);
                 },
                 [&](const TimeLimitExceeded&) {
                   // A time limit is reported as a "failed" event with a "reason" key, not as an
                   // event of its own.
                   return write_event(desc, "failed", exec_time, shown,
                                      "\"reason\": \"time limit exceeded\"");
                 },
                 [&](const Bench& b) {
                   // A benchmark writes a "bench" object with no event, exec_time or stdout keys.
                   const Summary& s = b.samples.ns_iter_summary;
                   std::string line = "{ \"type\": \"bench\", \"name\": " + name_of(desc) +
                                      ", \"median\": " + json_real(s.median) +
                                      ", \"deviation\": " + json_real(s.max - s.min);
                   // Zero leaves the key out.
                   if (b.samples.mb_per_second != 0) {
                     line += ", \"mib_per_second\": " + std::to_string(b.samples.mb_per_second);
                   }
                   return writeln_message(line + " }\n");
                 }},
      result);
}

IoResult<bool> JsonFormatter::write_run_finish(const ConsoleTestState& state) {
  std::string line = "{ \"type\": \"suite\", \"event\": \"";
  // The suite is "ok" whenever nothing failed, even if every test was ignored. The returned bool
  // follows the same rule.
  line += state.failed == 0 ? "ok" : "failed";
  line += "\", \"passed\": " + std::to_string(state.passed);
  line += ", \"failed\": " + std::to_string(state.failed);
  line += ", \"ignored\": " + std::to_string(state.ignored);
  line += ", \"measured\": " + std::to_string(state.measured);
  line += ", \"filtered_out\": " + std::to_string(state.filtered_out);
  if (state.exec_time)
    line += ", \"exec_time\": " + json_real(duration_secs(state.exec_time->duration));
  // If the write fails, its error is returned instead of the bool.
  VELT_TRY(writeln_message(line + " }\n"));
  return state.failed == 0;
}

IoResult<void> JsonFormatter::write_merged_doctests_times(double total_time,
                                                          double compilation_time) {
  // A total or compilation time that is not finite is written as null.
  return writeln_message("{ \"type\": \"report\", \"total_time\": " + json_real(total_time) +
                         ", \"compilation_time\": " + json_real(compilation_time) + " }\n");
}

}  // namespace velt
