/*
 * Builds GoogleTest-style XML and JSON reports from one iteration's records and writes them to
 * disk. report_request turns the --gtest_output value into a kind and a path, and group gathers
 * the reportable tests into suites with their counts and times. xml_report and json_report walk
 * those suites, taking each failed or skipped test's messages from its captured output through
 * split_messages. probe_report and write_report both use create_beside, which makes the report's
 * directory and a temporary file next to the target; write_report fills that file and renames it
 * onto the path.
 */
#include "compat/gtest/src/front_end/reports.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <tuple>

#include "src/report_file.h"

namespace velt::gtest_compat {
namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Creates every missing directory of `dir`.
bool make_directories(const std::string& dir) {
  // Each prefix ending before a slash is made in turn, then the whole string when the search gives
  // npos: "out/x/y" makes "out", "out/x", "out/x/y". The search starts at 1 so the leading slash
  // of an absolute path never yields an empty prefix. EEXIST is accepted so that existing levels
  // pass.
  for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    const std::string part = dir.substr(0, slash);
    if (!part.empty() && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

// Whole seconds, then up to three decimals with trailing zeros dropped: 1500 ms gives "1.5", 1050
// ms "1.05", 2000 ms "2". The decimal point is never stripped, because ms % 1000 is nonzero there,
// so at least one digit is not '0'.
std::string seconds(std::chrono::nanoseconds d) {
  const long long ms = whole_ms(d);
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03lld", ms % 1000);
    std::string f = frac;
    while (f.back() == '0') f.pop_back();
    text += f;
  }
  return text;
}

// Local time as GoogleTest writes it, with milliseconds in the XML report only.
std::string timestamp(std::chrono::system_clock::time_point t, bool with_ms) {
  // A zero time point marks a time never set (a test not run, a suite with no run tests) and
  // prints fixed epoch text without local-time conversion.
  if (t == std::chrono::system_clock::time_point{}) {
    return with_ms ? "1970-01-01T00:00:00.000" : "1970-01-01T00:00:00Z";
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
  // Whole seconds go to localtime_r; the millisecond part is taken from the same count, so 1500 ms
  // after the epoch gives second 1 and ".500".
  const std::time_t secs = static_cast<std::time_t>(ms.count() / 1000);
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  char text[48];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = text;
  if (with_ms) {
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(ms.count() % 1000));
    return out + frac;
  }
  return out + "Z";
}

// Tab, newline, carriage return and bytes from 0x20 up (UTF-8 bytes included) are kept; every
// other control byte is dropped from XML output.
bool xml_char_allowed(unsigned char c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r'; }

// The five XML special characters become entities. Tab, newline and carriage return become numeric
// references ('\n' gives "&#x0A;"), since XML attribute normalisation would otherwise read them as
// spaces.
std::string xml_attr(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        if (!xml_char_allowed(c)) break;
        if (c < 0x20) {
          char code[8];
          std::snprintf(code, sizeof code, "&#x%02X;", c);
          out += code;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

// "]]>" cannot appear inside a CDATA section. At that point the section is closed, the text is
// written as "]]&gt;" outside it, and a new section is opened, so "a]]>b" reads back as "a]]>b".
// The i += 2, plus the loop's ++i, steps over all three characters.
std::string xml_cdata(std::string_view text) {
  std::string out = "<![CDATA[";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 3) == "]]>") {
      out += "]]>]]&gt;<![CDATA[";
      i += 2;
      continue;
    }
    if (xml_char_allowed(static_cast<unsigned char>(text[i]))) out += text[i];
  }
  return out + "]]>";
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(ch) < 0x20) {
          char code[8];
          std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned char>(ch));
          out += code;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

// "path:123: Failure" or "path:123: Skipped": the place, or nothing for other lines.
std::optional<std::string> message_head(std::string_view line, bool& skip) {
  // Matches a line of the form "<text>:<digits>: Failure" or "... Skipped". For "foo.cc:12:
  // Failure" it returns "foo.cc:12" with skip false. The place must have a colon, not at its
  // start, and only digits after it, so "foo:: Failure" is rejected. `skip` is written only on a
  // match.
  for (std::string_view tail : {": Failure", ": Skipped"}) {
    if (line.size() <= tail.size() || line.substr(line.size() - tail.size()) != tail) continue;
    std::string_view place = line.substr(0, line.size() - tail.size());
    std::size_t colon = place.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == place.size()) continue;
    std::string_view digits = place.substr(colon + 1);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
    skip = tail == ": Skipped";
    return std::string(place);
  }
  return std::nullopt;
}

// Points into the test list and the iteration record, so a Case must not outlive either.
struct Case {
  std::size_t index;
  const CompatTest* test;
  const TestRecord* record;
  bool not_run() const { return record->status == TestStatus::NotRun; }
};
struct Suite {
  std::string name;
  std::vector<Case> cases;
  std::size_t failures = 0, disabled = 0, skipped = 0;
  std::chrono::nanoseconds time{};
  std::chrono::system_clock::time_point started{};
};

// Suites appear in the order their first reportable test appears; `where` maps a suite name to its
// index in `suites`. Tests that were not run still count as cases and as disabled tests, but add
// no failure, skip, time or start. A suite's start is the earliest start among its run tests.
std::vector<Suite> group(const std::vector<CompatTest>& tests, const Selection& selection,
                         const IterationRecord& record) {
  std::vector<Suite> suites;
  std::map<std::string, std::size_t> where;
  for (std::size_t i : selection.reportable) {
    auto [it, added] = where.try_emplace(tests[i].suite, suites.size());
    if (added) suites.push_back(Suite{tests[i].suite, {}});
    Suite& s = suites[it->second];
    const TestRecord& r = record.tests[i];
    s.cases.push_back(Case{i, &tests[i], &r});
    // A disabled test counts as one, run or not (--gtest_also_run_disabled_tests).
    if (tests[i].disabled) ++s.disabled;
    if (r.status == TestStatus::NotRun) continue;
    if (r.status == TestStatus::Failed) ++s.failures;
    if (r.status == TestStatus::Skipped) ++s.skipped;
    s.time += r.time;
    if (s.started == std::chrono::system_clock::time_point{} || r.started < s.started) {
      s.started = r.started;
    }
  }
  return suites;
}

// Passed and failed tests both give "completed"; the pass or fail shows through the failure
// elements.
std::string result_word(const Case& c) {
  if (c.not_run()) return "suppressed";
  return c.record->status == TestStatus::Skipped ? "skipped" : "completed";
}

// The failure messages of a failed test: those its output shows, else all of its output.
std::vector<std::string> failures_of(const Case& c) {
  std::vector<std::string> found;
  if (c.record->status != TestStatus::Failed) return found;
  for (OutputMessage& m : split_messages(c.record->output)) {
    if (!m.skip) found.push_back(std::move(m.text));
  }
  if (found.empty()) {
    std::string all = c.record->output;
    while (!all.empty() && all.back() == '\n') all.pop_back();
    found.push_back(all.empty() ? "the test failed" : all);
  }
  return found;
}

}  // namespace

// An empty value asks for no report. Text without a colon is all kind: "json" gives
// "test_detail.json". A kind other than xml or json is an Err, which the caller treats as a
// warning.
Result<std::optional<ReportRequest>, std::string> report_request(const std::string& output,
                                                                 const std::string& program) {
  if (output.empty()) return std::optional<ReportRequest>();
  const std::size_t colon = output.find(':');
  const std::string kind = output.substr(0, colon);
  ReportRequest r;
  if (kind == "xml") {
    r.kind = ReportKind::Xml;
  } else if (kind == "json") {
    r.kind = ReportKind::Json;
  } else {
    return Err{"unrecognized output format \"" + kind + "\" ignored."};
  }
  std::string path = colon == std::string::npos ? "" : output.substr(colon + 1);
  if (path.empty()) path = "test_detail." + kind;
  // A directory path takes the program's last path component: "xml:out/" with program "/bin/t"
  // gives "out/t.xml", then "out/t_1.xml", "out/t_2.xml" and so on while such files exist.
  if (path.back() == '/') {
    std::string base = program;
    if (std::size_t slash = base.rfind('/'); slash != std::string::npos) base.erase(0, slash + 1);
    if (base.empty()) base = "test_detail";
    std::string candidate = path + base + "." + kind;
    for (int n = 1; exists(candidate); ++n) {
      candidate = path + base + "_" + std::to_string(n) + "." + kind;
    }
    path = candidate;
  }
  r.path = from_start_directory(path);
  return std::optional<ReportRequest>(r);
}

// Each head line starts a message whose text is its place, and the lines after it are added until
// the next head. Lines before the first head are dropped. For "x\nf.cc:3: Failure\nExpected 1\n"
// the one message is "f.cc:3\nExpected 1".
std::vector<OutputMessage> split_messages(const std::string& output) {
  std::vector<OutputMessage> found;
  bool open = false;
  std::size_t pos = 0;
  while (pos < output.size()) {
    std::size_t end = output.find('\n', pos);
    if (end == std::string::npos) end = output.size();
    std::string_view line(output.data() + pos, end - pos);
    bool skip = false;
    if (std::optional<std::string> place = message_head(line, skip)) {
      found.push_back(OutputMessage{skip, *place});
      open = true;
    } else if (open) {
      found.back().text += "\n";
      found.back().text += line;
    }
    pos = end + 1;
  }
  for (OutputMessage& m : found) {
    while (!m.text.empty() && m.text.back() == '\n') m.text.pop_back();
  }
  return found;
}

// The counts of the whole report: tests, failures and disabled tests over every suite.
std::tuple<std::size_t, std::size_t, std::size_t> totals(const std::vector<Suite>& suites) {
  // Skipped tests are not summed here; only the suite entries carry a skipped count.
  std::size_t total = 0, failures = 0, disabled = 0;
  for (const Suite& s : suites) {
    total += s.cases.size();
    failures += s.failures;
    disabled += s.disabled;
  }
  return {total, failures, disabled};
}

std::string xml_report(const std::vector<CompatTest>& tests, const Selection& selection,
                       const IterationRecord& record) {
  std::vector<Suite> suites = group(tests, selection, record);
  const auto [total, failures, disabled] = totals(suites);
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x += "<testsuites tests=\"" + std::to_string(total) + "\" failures=\"" +
       std::to_string(failures) + "\" disabled=\"" + std::to_string(disabled) +
       "\" errors=\"0\" time=\"" + seconds(record.elapsed) + "\" timestamp=\"" +
       timestamp(record.started, true) + "\" name=\"AllTests\">\n";
  // The counts and times come from group, so not-run tests are listed but add no time and no
  // failure.
  for (const Suite& s : suites) {
    x += "  <testsuite name=\"" + xml_attr(s.name) + "\" tests=\"" +
         std::to_string(s.cases.size()) + "\" failures=\"" + std::to_string(s.failures) +
         "\" disabled=\"" + std::to_string(s.disabled) + "\" skipped=\"" +
         std::to_string(s.skipped) + "\" errors=\"0\" time=\"" + seconds(s.time) +
         "\" timestamp=\"" + timestamp(s.started, true) + "\">\n";
    for (const Case& c : s.cases) {
      const CompatTest& t = *c.test;
      x += "    <testcase name=\"" + xml_attr(t.name) + "\"";
      if (!t.value_param.empty()) x += " value_param=\"" + xml_attr(t.value_param) + "\"";
      if (!t.type_param.empty()) x += " type_param=\"" + xml_attr(t.type_param) + "\"";
      x += " file=\"" + xml_attr(t.file) + "\" line=\"" + std::to_string(t.line) + "\"";
      x += std::string(" status=\"") + (c.not_run() ? "notrun" : "run") + "\" result=\"" +
           result_word(c) + "\" time=\"" + seconds(c.record->time) + "\" timestamp=\"" +
           timestamp(c.not_run() ? std::chrono::system_clock::time_point{} : c.record->started,
                     true) +
           "\" classname=\"" + xml_attr(t.suite) + "\"";
      std::string inner;
      for (const std::string& f : failures_of(c)) {
        inner += "      <failure message=\"" + xml_attr(f) + "\" type=\"\">" + xml_cdata(f) +
                 "</failure>\n";
      }
      // Skip messages are written only for skipped tests, each as a skipped element beside any
      // failures.
      if (c.record->status == TestStatus::Skipped) {
        for (const OutputMessage& m : split_messages(c.record->output)) {
          if (!m.skip) continue;
          inner += "      <skipped message=\"" + xml_attr(m.text) + "\">" + xml_cdata(m.text) +
                   "</skipped>\n";
        }
      }
      // A test case with no failure or skipped child is written as a self-closing element.
      x += inner.empty() ? " />\n" : ">\n" + inner + "    </testcase>\n";
    }
    x += "  </testsuite>\n";
  }
  return x + "</testsuites>\n";
}

std::string json_report(const std::vector<CompatTest>& tests, const Selection& selection,
                        const IterationRecord& record) {
  std::vector<Suite> suites = group(tests, selection, record);
  const auto [total, failures, disabled] = totals(suites);
  std::string j = "{\n";
  j += "  \"tests\": " + std::to_string(total) + ",\n";
  j += "  \"failures\": " + std::to_string(failures) + ",\n";
  j += "  \"disabled\": " + std::to_string(disabled) + ",\n";
  j += "  \"errors\": 0,\n";
  j += "  \"timestamp\": \"" + timestamp(record.started, false) + "\",\n";
  j += "  \"time\": \"" + seconds(record.elapsed) + "s\",\n";
  j += "  \"name\": \"AllTests\",\n";
  j += "  \"testsuites\": [\n";
  // JSON allows no trailing comma, so each list item checks whether it is last before adding ",".
  for (std::size_t si = 0; si < suites.size(); ++si) {
    const Suite& s = suites[si];
    j += "    {\n";
    j += "      \"name\": " + json_string(s.name) + ",\n";
    j += "      \"tests\": " + std::to_string(s.cases.size()) + ",\n";
    j += "      \"failures\": " + std::to_string(s.failures) + ",\n";
    j += "      \"disabled\": " + std::to_string(s.disabled) + ",\n";
    j += "      \"errors\": 0,\n";
    j += "      \"timestamp\": \"" + timestamp(s.started, false) + "\",\n";
    j += "      \"time\": \"" + seconds(s.time) + "s\",\n";
    j += "      \"testsuite\": [\n";
    for (std::size_t ci = 0; ci < s.cases.size(); ++ci) {
      const Case& c = s.cases[ci];
      const CompatTest& t = *c.test;
      j += "        {\n";
      j += "          \"name\": " + json_string(t.name) + ",\n";
      if (!t.value_param.empty())
        j += "          \"value_param\": " + json_string(t.value_param) + ",\n";
      if (!t.type_param.empty())
        j += "          \"type_param\": " + json_string(t.type_param) + ",\n";
      j += "          \"file\": " + json_string(t.file) + ",\n";
      j += "          \"line\": " + std::to_string(t.line) + ",\n";
      std::string result = result_word(c);
      // Upper-cases by letter offset, which works because result_word returns only lowercase
      // ASCII: "suppressed" becomes "SUPPRESSED".
      for (char& ch : result) ch = static_cast<char>(ch - 'a' + 'A');
      j += std::string("          \"status\": \"") + (c.not_run() ? "NOTRUN" : "RUN") + "\",\n";
      j += "          \"result\": \"" + result + "\",\n";
      j += "          \"timestamp\": \"" +
           timestamp(c.not_run() ? std::chrono::system_clock::time_point{} : c.record->started,
                     false) +
           "\",\n";
      j += "          \"time\": \"" + seconds(c.record->time) + "s\",\n";
      j += "          \"classname\": " + json_string(t.suite);
      std::vector<std::string> failed = failures_of(c);
      if (!failed.empty()) {
        j += ",\n          \"failures\": [\n";
        for (std::size_t fi = 0; fi < failed.size(); ++fi) {
          j += "            {\n              \"failure\": " + json_string(failed[fi]) +
               ",\n              \"type\": \"\"\n            }";
          j += fi + 1 < failed.size() ? ",\n" : "\n";
        }
        j += "          ]";
      }
      j += "\n        }";
      j += ci + 1 < s.cases.size() ? ",\n" : "\n";
    }
    j += "      ]\n    }";
    j += si + 1 < suites.size() ? ",\n" : "\n";
  }
  return j + "  ]\n}\n";
}

namespace {

// The directory is made only when the path has a slash past its first character and the directory
// is missing. mkstemp fills in the X's with a unique name, written back into `temp`, and opens the
// file; the caller must close the returned descriptor.
Result<int, std::string> create_beside(const std::string& path, std::string& temp) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  if (slash != std::string::npos && slash > 0 && !exists(dir) && !make_directories(dir)) {
    return Err{"cannot create the directory of the report " + path + ": " + std::strerror(errno)};
  }
  temp = path + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return Err{"cannot write the report " + path + ": " + std::strerror(errno)};
  return fd;
}

}  // namespace

// Creating and then removing a file beside the path checks the directory and the permissions
// before the run, without touching the report path itself.
Result<void, std::string> probe_report(const std::string& path) {
  std::string temp;
  Result<int, std::string> fd = create_beside(path, temp);
  if (!fd.ok()) return Err{fd.error()};
  ::close(*fd);
  ::unlink(temp.c_str());
  return {};
}

Result<void, std::string> write_report(const std::string& path, const std::string& document) {
  auto failed = [&](const char* what) -> Result<void, std::string> {
    return Err{"cannot " + std::string(what) + " the report " + path + ": " + std::strerror(errno)};
  };
  std::string temp;
  Result<int, std::string> created = create_beside(path, temp);
  if (!created.ok()) return Err{created.error()};
  const int fd = *created;
  std::size_t done = 0;
  // Loops over short writes and retries on EINTR. A zero-byte write counts as a failure, so the
  // loop cannot spin forever.
  while (done < document.size()) {
    ssize_t n = ::write(fd, document.data() + done, document.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(temp.c_str());
      return failed("write");
    }
    done += static_cast<std::size_t>(n);
  }
  // As a file the program created itself would be: readable as the umask allows.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  // A failed close or rename removes the temporary file, so none is left beside the report.
  if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return failed("write");
  }
  return {};
}

}  // namespace velt::gtest_compat
