#include "src/term/terminfo/terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/platform/file.h"
#include "src/platform/process.h"
#include "src/term/terminfo/parser/compiled.h"

namespace velt::term::terminfo {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of the padding directive at the start of `s`, or 0 when there is none there:
// "$<", digits with at most one ".", then any of "*" (proportional) and "/" (mandatory), ">".
std::size_t padding_at(std::string_view s) {
  if (!s.starts_with("$<")) return 0;
  std::size_t i = 2;
  const std::size_t digits_from = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  if (i == digits_from) return 0;  // "$<>", "$<*>": no delay named
  while (i < s.size() && (s[i] == '*' || s[i] == '/')) ++i;
  return i < s.size() && s[i] == '>' ? i + 1 : 0;
}

// Closes the descriptor however parsing ends.
struct FdGuard {
  int fd;
  ~FdGuard() { ::close(fd); }
};

}  // namespace

TermEnv TermEnv::from_process() {
  TermEnv env;
  env.term = platform::env_var("TERM");
  env.msyscon = platform::env_var("MSYSCON");
  env.search = SearchEnv::from_process();
  return env;
}

Result<TermInfo, Error> TermInfo::from_env(const TermEnv& env) {
  // Without a terminal name there is nothing to colour for, not even under mintty.
  if (!env.term) return Err{Error{TermUnset{}}};
  Result<TermInfo, Error> found = from_name(*env.term, env.search);
  // mintty sets TERM to names a Windows machine may have no database for.
  if (!found.ok() && env.msyscon == "mintty.exe") return msys_terminfo();
  return found;
}

Result<TermInfo, Error> TermInfo::from_name(std::string_view name, const SearchEnv& env) {
  std::optional<std::string> path = get_dbpath_for_term(name, env);
  if (!path) return Err{Error{IoError{0, "terminfo file not found"}}};
  return from_path(*path);
}

Result<TermInfo, Error> TermInfo::from_path(const std::string& path) {
  // Not blocking on open, and accepting only regular files, keeps a TERM that names a FIFO or
  // a device from stalling or feeding the run.
  int fd =
      platform::above_standard_streams(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd < 0) return Err{Error{last_os_error()}};
  FdGuard guard{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return Err{Error{last_os_error()}};
  if (!S_ISREG(st.st_mode)) return Err{Error{IoError{0, "not a regular file"}}};
  parser::ByteReader in(fd);
  Result<TermInfo, std::string> parsed = parser::parse(in);
  if (!parsed.ok()) return Err{Error{MalformedTerminfo{std::move(parsed).error()}}};
  return std::move(parsed).value();
}

std::string without_padding(std::string_view bytes) {
  if (bytes.find("$<") == std::string_view::npos) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (bytes[i] != '$') {
      text += bytes[i++];
    } else if (const std::size_t n = padding_at(bytes.substr(i)); n > 0) {
      i += n;
    } else {
      // A "$" takes the byte after it as text, as tputs reads it: "$$<5>" shows "$$<5>".
      const std::size_t n_text = bytes.substr(i, 2) == "$<" ? 1 : 2;
      text += bytes.substr(i, n_text);
      i += n_text;
    }
  }
  return text;
}

TermInfo msys_terminfo() {
  TermInfo info;
  info.names = {"cygwin"};
  info.numbers = {{"colors", 8}};
  info.strings = {{"sgr0", "\x1b[0m"},
                  {"bold", "\x1b[1m"},
                  {"setaf", "\x1b[3%p1%dm"},
                  {"setab", "\x1b[4%p1%dm"}};
  return info;
}

std::optional<TerminfoTerminal> TerminfoTerminal::from_env(std::unique_ptr<ByteSink> out,
                                                           const TermEnv& env) {
  Result<TermInfo, Error> info = TermInfo::from_env(env);
  if (!info.ok()) return std::nullopt;
  return TerminfoTerminal(std::move(out), std::move(info).value());
}

TerminfoTerminal::TerminfoTerminal(std::unique_ptr<ByteSink> sink, TermInfo entry)
    : out(std::move(sink)), info(std::move(entry)), colors(0) {
  // A foreground colour is only trusted when the entry can set the background too.
  if (info.strings.contains("setaf") && info.strings.contains("setab")) {
    if (auto n = info.numbers.find("colors"); n != info.numbers.end()) colors = n->second;
  }
}

IoResult<std::size_t> TerminfoTerminal::write(std::string_view bytes) {
  if (line) {
    line->append(bytes);
    return bytes.size();
  }
  return out->write(bytes);
}

// A flush while a line is gathered waits for its end, which writes the line and then flushes.
IoResult<void> TerminfoTerminal::flush() { return line ? IoResult<void>{} : out->flush(); }

void TerminfoTerminal::begin_line() {
  if (line_depth++ == 0) line.emplace();
}

IoResult<void> TerminfoTerminal::end_line() {
  if (line_depth == 0 || --line_depth > 0) return {};
  std::string text = std::move(*line);
  line.reset();
  VELT_TRY(write_all(text));
  return out->flush();
}

IoResult<bool> TerminfoTerminal::fg(Color color) {
  // A bright colour the terminal lacks falls back to its plain variant: 10 (bright green)
  // becomes 2 on an 8-colour terminal.
  if (color >= 8 && color < 16 && colors <= color) color -= 8;
  if (color >= colors) return false;
  const Param param = static_cast<Param>(color);
  return apply_cap("setaf", std::span(&param, 1));
}

IoResult<bool> TerminfoTerminal::reset() {
  // sgr0 where the entry has it; sgr with no attributes, or op (original colours), else.
  for (std::string_view name : {"sgr0", "sgr", "op"}) {
    auto cap = info.strings.find(name);
    if (cap == info.strings.end()) continue;
    // A reset takes no parameters, and some entries (the tek41xx family) put bytes in it that
    // look like expansion operators but are meant literally; failing there would turn a
    // passing run into an error, so such a reset is sent as it stands.
    Variables vars;
    Result<std::string, std::string> bytes = expand(cap->second, {}, vars);
    VELT_TRY(write_all(without_padding(bytes.ok() ? *bytes : cap->second)));
    return true;
  }
  return false;
}

IoResult<bool> TerminfoTerminal::apply_cap(std::string_view name, std::span<const Param> params) {
  auto cap = info.strings.find(name);
  if (cap == info.strings.end()) return false;
  Variables vars;
  Result<std::string, std::string> bytes = expand(cap->second, params, vars);
  if (!bytes.ok()) return Err{IoError{0, std::move(bytes).error()}};
  // Delays were for terminals on slow serial lines; today's need none, and tput sends none.
  VELT_TRY(write_all(without_padding(*bytes)));
  return true;
}

}  // namespace velt::term::terminfo
