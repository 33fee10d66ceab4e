#include "src/term/terminfo/terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/platform/file.h"
#include "src/platform/process.h"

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
  Result<parser::Entry, std::string> parsed = parser::parse(in);
  if (!parsed.ok()) return Err{Error{MalformedTerminfo{std::move(parsed).error()}}};
  return TermInfo{std::move(parsed).value()};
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

}  // namespace velt::term::terminfo
