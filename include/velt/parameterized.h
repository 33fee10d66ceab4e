// Parameterised tests: one body, run once per row of a table, each row a test of its own named
// `name::label` (or `name::index` for a row without a label), so it is listed, filtered,
// selected with --exact, ignored and reported on its own.
//
//   VELT_TEST_CASES(parse::number, (std::string_view text, int want),
//                   {"0", 0}, {"-7", -7},
//                   {velt::test::label("max"), "2147483647", 2147483647},
//                   {velt::test::label("slow", velt::test::ignore), "1e9", 1000000000}) {
//     VELT_ASSERT_EQ(parse(text), want);
//   }
//
// registers parse::number::0, parse::number::1, parse::number::max and parse::number::slow.
// A row holds the values of the parameters, in order, optionally after a label that may carry
// the row's attributes. The body receives each row's values as const lvalues, so parameters are
// taken by value or by const reference.
#pragma once

#include <cstddef>      // std::size_t
#include <string>       // the names of the rows' tests
#include <tuple>        // a row's values
#include <type_traits>  // std::extent_v, std::remove_cvref_t
#include <utility>      // std::index_sequence

#include "registration.h"  // TestEntry, Registrar, run_checked

namespace velt::test {

// A row's name and attributes: label("max"), label("slow", ignore).
struct Label {
  const char* text = nullptr;
  Attributes attrs{};
};
template <class... A>
constexpr Label label(const char* text, A... attrs) {
  return Label{text, attributes(attrs...)};
}

namespace detail {

template <class F>
struct CaseArgs;
template <class... P>
struct CaseArgs<void(P...)> {
  using type = std::tuple<std::remove_cvref_t<P>...>;
};

template <class Args>
struct Case;
template <class... P>
struct Case<std::tuple<P...>> {
  Case(P... values) : args(std::move(values)...) {}
  Case(Label l, P... values) : label(l), args(std::move(values)...) {}
  Label label;
  std::tuple<P...> args;
};

// "name::label", or "name::index" for a row without a label.
std::string case_name(const char* name, const char* label, std::size_t index);

template <class Cases, auto Body,
          class = std::make_index_sequence<std::extent_v<decltype(Cases::table)>>>
struct CaseRegistrar;

// Registers one test per row: each has its own entry point, so the table stays a plain list of
// functions the harness knows how to run.
template <class Cases, auto Body, std::size_t... I>
struct CaseRegistrar<Cases, Body, std::index_sequence<I...>> {
  CaseRegistrar(const char* name, const char* file, unsigned line, unsigned column)
      : names{case_name(name, Cases::table[I].label.text, I)...},
        entries{TestEntry{names[I].c_str(), file, line, column, Cases::table[I].label.attrs,
                          EntryKind::Test, &run<I>, nullptr}...},
        registrars{Registrar(&entries[I])...} {}

  template <std::size_t K>
  static void call() {
    std::apply(Body, Cases::table[K].args);
  }
  template <std::size_t K>
  static Outcome run() {
    return run_checked(&call<K>);
  }

  std::string names[sizeof...(I)];
  TestEntry entries[sizeof...(I)];
  Registrar registrars[sizeof...(I)];
};

}  // namespace detail
}  // namespace velt::test

#define VELT_TEST_CASES_IMPL_(id, name, params, ...)                                      \
  static void id params;                                                                  \
  namespace {                                                                             \
  struct VELT_CAT_(id, _cases) {                                                          \
    static inline const ::velt::test::detail::Case<                                       \
        ::velt::test::detail::CaseArgs<decltype(id)>::type>                               \
        table[] = {__VA_ARGS__};                                                          \
  };                                                                                      \
  }                                                                                       \
  static const ::velt::test::detail::CaseRegistrar<VELT_CAT_(id, _cases), &id> VELT_CAT_( \
      id, _reg){#name, __FILE__, ::velt::test::SourceLocation::current().line(),          \
                ::velt::test::SourceLocation::current().column()};                        \
  static void id params

// VELT_TEST_CASES(suite::name, (parameters...), {row values...}, ...) { body }.
#define VELT_TEST_CASES(name, params, ...) \
  VELT_TEST_CASES_IMPL_(VELT_CAT_(velt_test_, __COUNTER__), name, params, __VA_ARGS__)
