#include "src/term/terminal.h"

#include <cerrno>

#include "src/platform/stdio.h"

namespace velt {
namespace {

// Standard output, shared with everything else that prints: each write is one write(2) under
// the standard-output lock, so there is nothing to flush.
class StdoutSink final : public term::terminfo::ByteSink {
 public:
  IoResult<std::size_t> write(std::string_view bytes) override {
    return platform::write_stdout(bytes);
  }
  IoResult<void> flush() override { return {}; }
};

}  // namespace

IoResult<void> Terminal::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    IoResult<std::size_t> n = write(bytes);
    if (!n.ok()) {
      if (n.error().code == EINTR) continue;
      return Err{std::move(n).error()};
    }
    if (*n == 0) return Err{IoError{0, "failed to write whole buffer"}};
    bytes.remove_prefix(*n);
  }
  return {};
}

namespace term {

std::unique_ptr<Terminal> stdout() {
  std::optional<terminfo::TerminfoTerminal> t = terminfo::TerminfoTerminal::from_env(
      std::make_unique<StdoutSink>(), terminfo::TermEnv::from_process());
  if (!t) return nullptr;
  return std::make_unique<terminfo::TerminfoTerminal>(std::move(*t));
}

namespace terminfo {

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

}  // namespace terminfo
}  // namespace term
}  // namespace velt
