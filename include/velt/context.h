// Context for failures: messages shown with any failure (assertion or check) reported later in
// the same scope, on the same thread.
//
//   for (int i = 0; i < 3; ++i) {
//     VELT_INFO("row {}", i);
//     VELT_CAPTURE(a[i], b);
//     VELT_CHECK_EQ(f(a[i], b), want[i]);
//   }
//
// A failure then ends with
//
//   context:
//     row 1
//     a[i] := 2
//     b := "x"
//
// outermost first. A message leaves when its scope ends. Nothing is formatted unless a failure
// is reported: the arguments are read (evaluated again) at that moment, so they show the values
// at the failure, and an expression with side effects does not belong there. VELT_CAPTURE shows
// each expression as written and its value as assertions show values (print.h).
#pragma once

#include <string>
#include <string_view>

#include "print.h"         // format, print
#include "registration.h"  // VELT_CAT_

namespace velt::test::detail {

// One message of a thread's context, linked into that thread's list for as long as it is in
// scope. It lives on the stack and is never copied or moved; adding and removing it allocates
// nothing.
class ContextEntry {
 public:
  ContextEntry(const ContextEntry&) = delete;
  ContextEntry& operator=(const ContextEntry&) = delete;

  // Appends the context of the calling thread to `out`: "context:" and one indented line per
  // message line, outermost first. Appends nothing when there is none.
  static void append_context(std::string& out);

 protected:
  using Render = void (*)(const ContextEntry&, std::string& out);
  explicit ContextEntry(Render render) noexcept;
  ~ContextEntry();

 private:
  Render render_;
  ContextEntry* outer_;
};

template <class F>
class Context final : public ContextEntry {
 public:
  explicit Context(F f) noexcept : ContextEntry(&render), f_(f) {}

 private:
  static void render(const ContextEntry& entry, std::string& out) {
    static_cast<const Context&>(entry).f_(out);
  }
  F f_;
};

// Returned as a prvalue, so the entry is built in place.
template <class F>
Context<F> make_context(F f) noexcept {
  return Context<F>(f);
}

// The I-th expression of the comma-separated list `names` (commas inside brackets, braces,
// parentheses and quotes do not separate).
std::string_view capture_name(std::string_view names, std::size_t index);

template <class... A>
void append_captures(std::string& out, const char* names, const A&... values) {
  std::size_t i = 0;
  ((out += i == 0 ? "" : "\n", out += capture_name(names, i++),
    out += " := ", out += to_text(values, true)),
   ...);
}

}  // namespace velt::test::detail

#define VELT_CONTEXT_(id, render) \
  const auto id = ::velt::test::detail::make_context([&](std::string& velt_out_) { render; })

// VELT_INFO("format {}", args...): a message for any failure later in this scope.
#define VELT_INFO(...)                                 \
  VELT_CONTEXT_(VELT_CAT_(velt_context_, __COUNTER__), \
                velt_out_ += ::velt::test::detail::format(__VA_ARGS__))

// VELT_CAPTURE(a, b, ...): shows `a := value` for each expression with any failure later in
// this scope.
#define VELT_CAPTURE(...)                              \
  VELT_CONTEXT_(VELT_CAT_(velt_context_, __COUNTER__), \
                ::velt::test::detail::append_captures(velt_out_, #__VA_ARGS__, __VA_ARGS__))
