#include "src/context.h"

#include <vector>

#include "include/velt/context.h"
#include "src/platform/panic.h"
#include "src/sections.h"

namespace velt {
namespace {

// The innermost entry in scope on this thread; each links to the one outside it.
thread_local test::detail::ContextEntry* innermost = nullptr;
// Set while the context is shown: a message whose own formatting fails must not be shown again
// with that failure, and so on for ever.
thread_local bool showing = false;

}  // namespace

namespace test::detail {

ContextEntry::ContextEntry(Render render) noexcept : render_(render), outer_(innermost) {
  innermost = this;
}

// Entries live on the stack, so they leave in the reverse order of their coming.
ContextEntry::~ContextEntry() { innermost = outer_; }

void ContextEntry::append_context(std::string& out) {
  if (innermost == nullptr) return;
  std::vector<const ContextEntry*> entries;
  for (const ContextEntry* e = innermost; e != nullptr; e = e->outer_) entries.push_back(e);
  if (!out.empty()) out += '\n';
  out += "context:";
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    std::string text;
    try {
      (*it)->render_(**it, text);
    } catch (...) {
      // The failure being reported matters more than the message that could not be made.
      text = "(this message failed: " + platform::current_payload().text + ")";
    }
    // Each line of a message indented under the heading.
    std::size_t begin = 0;
    for (;;) {
      const std::size_t end = text.find('\n', begin);
      out += "\n  ";
      out.append(text, begin, end == std::string::npos ? std::string::npos : end - begin);
      if (end == std::string::npos) break;
      begin = end + 1;
    }
  }
}

std::string_view capture_name(std::string_view names, std::size_t index) {
  std::size_t depth = 0;
  std::size_t start = 0;
  std::size_t found = 0;
  char quote = 0;
  for (std::size_t i = 0; i <= names.size(); ++i) {
    const char c = i < names.size() ? names[i] : ',';
    if (quote != 0) {
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
      --depth;
    } else if (c == ',' && (depth == 0 || i == names.size())) {
      if (found == index) {
        std::string_view name = names.substr(start, i - start);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        return name;
      }
      ++found;
      start = i + 1;
    }
  }
  return {};
}

}  // namespace test::detail

void append_failure_context(std::string& text) {
  if (showing) return;
  showing = true;
  struct Reset {
    ~Reset() { showing = false; }
  } reset;
  append_section_path(text);
  test::detail::ContextEntry::append_context(text);
}

}  // namespace velt
