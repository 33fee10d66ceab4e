// Typed tests: one body, a template over a type, run once per type of a list, each type a test
// of its own named `name<type>` with the type as written, so it is listed, filtered, selected
// with --exact and reported on its own.
//
//   VELT_TEST_TYPES(containers::sorts, T, std::vector<int>, std::deque<int>, std::string) {
//     T values{};
//     VELT_ASSERT(std::is_sorted(values.begin(), values.end()));
//   }
//
// registers containers::sorts<std::vector<int>>, containers::sorts<std::deque<int>> and
// containers::sorts<std::string>. A type with commas in it needs nothing special:
// `std::map<int, int>` is one type of the list (commas inside <> and () do not separate types),
// and its name keeps the spelling of the source, spaces as the preprocessor leaves them (one
// where the source had any). Where the name cannot be read from the source (a macro that
// stands for several types), the compiler's spelling of each type is used instead.
#pragma once

#include <cstddef>      // std::size_t
#include <string>       // the names of the types' tests
#include <string_view>  // the compiler's name of a type
#include <utility>      // std::index_sequence

#include "print.h"         // type_name
#include "registration.h"  // TestEntry, Registrar, run_checked

namespace velt::test::detail {

// "name<the index-th type of `types`>", the types being the list as written, separated by the
// commas outside <>, () and []; or "name<fallback>" when the list does not have `count` types.
std::string typed_name(const char* name, const char* types, std::size_t count, std::size_t index,
                       std::string_view fallback);

template <class Holder, class Indices, class... Ts>
struct TypedRegistrarOf;

// Registers one test per type: each has its own entry point, so the table stays a plain list
// of functions the harness knows how to run.
template <class Holder, std::size_t... I, class... Ts>
struct TypedRegistrarOf<Holder, std::index_sequence<I...>, Ts...> {
  TypedRegistrarOf(const char* name, const char* types, const char* file, unsigned line,
                   unsigned column)
      : names{typed_name(name, types, sizeof...(Ts), I, type_name<Ts>())...},
        entries{TestEntry{names[I].c_str(), file, line, column, Attributes{}, EntryKind::Test,
                          &run<Ts>, nullptr}...},
        registrars{Registrar(&entries[I])...} {}

  template <class T>
  static Outcome run() {
    return run_checked(&Holder::template velt_body<T>);
  }

  std::string names[sizeof...(Ts)];
  TestEntry entries[sizeof...(Ts)];
  Registrar registrars[sizeof...(Ts)];
};

template <class Holder, class... Ts>
using TypedRegistrar = TypedRegistrarOf<Holder, std::index_sequence_for<Ts...>, Ts...>;

}  // namespace velt::test::detail

#define VELT_TEST_TYPES_IMPL_(id, name, T, written, ...)                                  \
  namespace {                                                                             \
  struct id {                                                                             \
    template <class T>                                                                    \
    static void velt_body();                                                              \
  };                                                                                      \
  }                                                                                       \
  static const ::velt::test::detail::TypedRegistrar<id, __VA_ARGS__> VELT_CAT_(id, _reg){ \
      #name, written, __FILE__, ::velt::test::SourceLocation::current().line(),           \
      ::velt::test::SourceLocation::current().column()};                                  \
  template <class T>                                                                      \
  void id::velt_body()

// VELT_TEST_TYPES(suite::name, T, type1, type2, ...) { body using the type T }.
#define VELT_TEST_TYPES(name, T, ...) \
  VELT_TEST_TYPES_IMPL_(VELT_CAT_(velt_test_, __COUNTER__), name, T, #__VA_ARGS__, __VA_ARGS__)
