// Matchers: VELT_ASSERT_THAT(value, matcher) and VELT_CHECK_THAT(value, matcher) test a value
// against a description of what it should be, and a failure says both in words:
//
//   VELT_ASSERT_THAT(greeting, contains("foo") && ends_with("bar"));
//
//   assertion failed: greeting matches contains("foo") && ends_with("bar")
//   expected: a string that contains "foo" and ends with "bar"
//     actual: "foo baz"
//
// The matchers, in velt::test:
//   eq(x) ne(x) lt(x) le(x) gt(x) ge(x)     compared with x
//   near(x, tolerance)                       |value - x| <= tolerance
//   contains(x)                              a substring of a string, an element of a range
//                                            (x may be a matcher for the element)
//   starts_with(s) ends_with(s)              of a string
//   matches_regex(pattern)                   somewhere in a string (ECMAScript syntax)
//   is_empty() size_is(n or matcher)         of a range or a string
//   elements_are(m...)                       a range, element by element, in order
//   unordered_elements_are(m...)             a range, element by element, in any order
//   each(m)                                  every element of a range
//   all_of(m...) any_of(m...) not_(m)        and their operators: m1 && m2, m1 || m2, !m
// Where a matcher takes matchers, a plain value stands for "equal to" it.
//
// Your own matcher is any type with these two members, for the types it can match:
//
//   struct IsEven {
//     bool match(int n) const { return n % 2 == 0; }
//     std::string describe() const { return "an even number"; }
//   };
//   VELT_ASSERT_THAT(4, IsEven{});
//   VELT_CHECK_THAT(v, each(IsEven{}) && !is_empty());
//
// This header is not part of <velt/test.h>: include <velt/matchers.h> where you use it.
#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "assertions.h"       // assert_failed, format
#include "checks.h"           // check_failed
#include "print.h"            // print, and what counts as a text or a range
#include "source_location.h"  // where an assertion is written

namespace velt::test {

// A matcher for values of type T: a test of the value and a description of what passes, in
// words that follow "expected: " ("greater than 3", "a string that ends with \"x\"").
template <class M, class T>
concept Matcher = requires(const M& m, const T& value) {
  { m.match(value) } -> std::convertible_to<bool>;
  { m.describe() } -> std::convertible_to<std::string>;
};

namespace detail {

// Anything with a description takes part in &&, || and !, and is not taken for a plain value.
template <class M>
concept Described = requires(const M& m) {
  { m.describe() } -> std::convertible_to<std::string>;
};

// How a plain value is kept: texts of char as std::string, everything else by value.
template <class V>
using Kept = std::conditional_t<Text<std::decay_t<V>> &&
                                    std::is_same_v<typename TextOf<std::decay_t<V>>::type, char>,
                                std::string, std::decay_t<V>>;

template <class T>
constexpr bool is_char_text = Text<T>&& std::is_same_v<typename TextOf<T>::type, char>;

// A char text as a view; a null C string is no text at all.
template <class T>
std::optional<std::string_view> text_of(const T& v) {
  if constexpr (std::is_pointer_v<T>) {
    if (v == nullptr) return std::nullopt;
  }
  return std::string_view(v);
}

// Comparison as the assertions compare: texts by content, integers by value whatever their
// signedness, everything else with its own operators.
enum class Relation { Eq, Ne, Lt, Le, Gt, Ge };

template <Relation R, class A, class B>
bool related(const A& a, const B& b) {
  if constexpr (is_char_text<A> && is_char_text<B>) {
    const std::optional<std::string_view> x = text_of(a), y = text_of(b);
    if (!x || !y) return R == Relation::Ne ? x.has_value() != y.has_value() : false;
    if constexpr (R == Relation::Eq) return *x == *y;
    if constexpr (R == Relation::Ne) return *x != *y;
    if constexpr (R == Relation::Lt) return *x < *y;
    if constexpr (R == Relation::Le) return *x <= *y;
    if constexpr (R == Relation::Gt) return *x > *y;
    if constexpr (R == Relation::Ge) return *x >= *y;
  } else if constexpr (std::is_integral_v<A> && std::is_integral_v<B> && !std::is_same_v<A, bool> &&
                       !std::is_same_v<B, bool>) {
    if constexpr (R == Relation::Eq) return std::cmp_equal(+a, +b);
    if constexpr (R == Relation::Ne) return std::cmp_not_equal(+a, +b);
    if constexpr (R == Relation::Lt) return std::cmp_less(+a, +b);
    if constexpr (R == Relation::Le) return std::cmp_less_equal(+a, +b);
    if constexpr (R == Relation::Gt) return std::cmp_greater(+a, +b);
    if constexpr (R == Relation::Ge) return std::cmp_greater_equal(+a, +b);
  } else {
    if constexpr (R == Relation::Eq) return static_cast<bool>(a == b);
    if constexpr (R == Relation::Ne) return static_cast<bool>(a != b);
    if constexpr (R == Relation::Lt) return static_cast<bool>(a < b);
    if constexpr (R == Relation::Le) return static_cast<bool>(a <= b);
    if constexpr (R == Relation::Gt) return static_cast<bool>(a > b);
    if constexpr (R == Relation::Ge) return static_cast<bool>(a >= b);
  }
}

constexpr const char* relation_words(Relation r) {
  switch (r) {
    case Relation::Eq:
      return "equal to ";
    case Relation::Ne:
      return "not equal to ";
    case Relation::Lt:
      return "less than ";
    case Relation::Le:
      return "less than or equal to ";
    case Relation::Gt:
      return "greater than ";
    case Relation::Ge:
      return "greater than or equal to ";
  }
  return "";
}

template <Relation R, class V>
struct Compared {
  V expected;
  template <class T>
  bool match(const T& value) const {
    return related<R>(value, expected);
  }
  std::string describe() const { return relation_words(R) + print(expected); }
};

// A plain value where a matcher is expected, in a list of elements: described by the value
// alone, "[1, greater than 2]".
template <class V>
struct Is {
  V expected;
  template <class T>
  bool match(const T& value) const {
    return related<Relation::Eq>(value, expected);
  }
  std::string describe() const { return print(expected); }
};

template <class M>
auto as_matcher(M&& m) {
  if constexpr (Described<std::decay_t<M>>) {
    return std::decay_t<M>(std::forward<M>(m));
  } else {
    return Compared<Relation::Eq, Kept<M>>{Kept<M>(std::forward<M>(m))};
  }
}

template <class M>
auto as_element(M&& m) {
  if constexpr (Described<std::decay_t<M>>) {
    return std::decay_t<M>(std::forward<M>(m));
  } else {
    return Is<Kept<M>>{Kept<M>(std::forward<M>(m))};
  }
}

// "a string that contains \"a\"" and "a string that ends with \"b\"" read as "a string that
// contains \"a\" and ends with \"b\"".
std::string joined_descriptions(const std::vector<std::string>& parts, std::string_view word);
std::string listed_descriptions(const std::vector<std::string>& parts);
bool regex_search(std::string_view text, const std::string& pattern);

template <bool All, class... M>
struct Combined {
  std::tuple<M...> parts;
  template <class T>
  bool match(const T& value) const {
    return std::apply(
        [&](const auto&... m) {
          if constexpr (All) {
            return (static_cast<bool>(m.match(value)) && ...);
          } else {
            return (static_cast<bool>(m.match(value)) || ...);
          }
        },
        parts);
  }
  std::string describe() const {
    return joined_descriptions(
        std::apply([](const auto&... m) { return std::vector<std::string>{m.describe()...}; },
                   parts),
        All ? "and" : "or");
  }
};

template <class M>
struct Not {
  M inner;
  template <class T>
  bool match(const T& value) const {
    return !static_cast<bool>(inner.match(value));
  }
  std::string describe() const { return "not " + inner.describe(); }
};

template <class V>
struct Near {
  V expected;
  V tolerance;
  template <class T>
  bool match(const T& value) const {
    if (value == expected) return true;  // infinities equal to themselves
    const auto difference = value < expected ? expected - value : value - expected;
    return difference <= tolerance;
  }
  std::string describe() const { return "within " + print(tolerance) + " of " + print(expected); }
};

template <class V>
struct Contains {
  V wanted;
  template <class T>
  bool match(const T& value) const {
    if constexpr (is_char_text<T> && std::is_same_v<V, std::string>) {
      const std::optional<std::string_view> text = text_of(value);
      return text && text->find(wanted) != std::string_view::npos;
    } else {
      for (const auto& element : value) {
        if (as_matcher(wanted).match(element)) return true;
      }
      return false;
    }
  }
  std::string describe() const {
    if constexpr (std::is_same_v<V, std::string>) {
      return "a string that contains " + print(wanted);
    } else if constexpr (Described<V>) {
      return "a range that contains an element " + wanted.describe();
    } else {
      return "a range that contains " + print(wanted);
    }
  }
};

enum class Edge { Start, End };

template <Edge E>
struct Affix {
  std::string affix;
  template <class T>
  bool match(const T& value) const {
    static_assert(is_char_text<T>, "starts_with and ends_with match strings of char");
    const std::optional<std::string_view> text = text_of(value);
    if (!text) return false;
    return E == Edge::Start ? text->starts_with(affix) : text->ends_with(affix);
  }
  std::string describe() const {
    return (E == Edge::Start ? "a string that starts with " : "a string that ends with ") +
           print(affix);
  }
};

struct MatchesRegex {
  std::string pattern;
  template <class T>
  bool match(const T& value) const {
    static_assert(is_char_text<T>, "matches_regex matches strings of char");
    const std::optional<std::string_view> text = text_of(value);
    return text && regex_search(*text, pattern);
  }
  std::string describe() const {
    return "a string that matches the regular expression " + print(pattern);
  }
};

template <class T>
std::size_t size_of(const T& value) {
  if constexpr (is_char_text<T>) {
    const std::optional<std::string_view> text = text_of(value);
    return text ? text->size() : 0;
  } else {
    std::size_t n = 0;
    for (auto it = std::begin(value); it != std::end(value); ++it) ++n;
    return n;
  }
}

struct IsEmpty {
  template <class T>
  bool match(const T& value) const {
    return size_of(value) == 0;
  }
  std::string describe() const { return "empty"; }
};

template <class M>
struct SizeIs {
  M size;
  template <class T>
  bool match(const T& value) const {
    return static_cast<bool>(size.match(size_of(value)));
  }
  std::string describe() const {
    if constexpr (Described<M> && !std::is_same_v<M, Compared<Relation::Eq, std::size_t>>) {
      return "of a size " + size.describe();
    } else {
      return "of size " + print(size.expected);
    }
  }
};

template <class... M>
struct ElementsAre {
  std::tuple<M...> elements;
  template <class T>
  bool match(const T& value) const {
    if (size_of(value) != sizeof...(M)) return false;
    auto it = std::begin(value);
    return std::apply(
        [&](const auto&... m) { return ((static_cast<bool>(m.match(*it++))) && ...); }, elements);
  }
  std::string describe() const {
    return "a range whose elements are, in order: " + listed(elements);
  }
  static std::string listed(const std::tuple<M...>& ms) {
    return listed_descriptions(
        std::apply([](const auto&... m) { return std::vector<std::string>{m.describe()...}; }, ms));
  }
};

// Whether every element can be paired with a matcher of its own and every matcher with an
// element: a bipartite matching by augmenting paths, as lists in tests are short.
bool perfect_pairing(const std::vector<std::vector<bool>>& fits);

template <class... M>
struct UnorderedElementsAre {
  std::tuple<M...> elements;
  template <class T>
  bool match(const T& value) const {
    if (size_of(value) != sizeof...(M)) return false;
    std::vector<std::vector<bool>> fits;
    for (const auto& element : value) {
      fits.push_back(std::apply(
          [&](const auto&... m) {
            return std::vector<bool>{static_cast<bool>(m.match(element))...};
          },
          elements));
    }
    return perfect_pairing(fits);
  }
  std::string describe() const {
    return "a range whose elements are, in any order: " + ElementsAre<M...>::listed(elements);
  }
};

template <class M>
struct Each {
  M inner;
  template <class T>
  bool match(const T& value) const {
    for (const auto& element : value) {
      if (!static_cast<bool>(inner.match(element))) return false;
    }
    return true;
  }
  std::string describe() const { return "a range whose elements are all " + inner.describe(); }
};

// The failure text of `value` against `matcher`, or nothing when it matches.
template <class T, class M>
std::optional<std::string> match_failure(const char* value_text, const char* matcher_text,
                                         const T& value, const M& matcher) {
  static_assert(Matcher<M, T>,
                "the second argument of VELT_ASSERT_THAT or VELT_CHECK_THAT is not a matcher for "
                "the value: it needs `bool match(const T&) const` and `std::string describe() "
                "const`");
  if (static_cast<bool>(matcher.match(value))) return std::nullopt;
  std::string text = value_text;
  text.append(" matches ").append(matcher_text);
  text.append("\nexpected: ").append(matcher.describe());
  text.append("\n  actual: ").append(print(value));
  return text;
}

}  // namespace detail

template <class V>
auto eq(V&& x) {
  return detail::Compared<detail::Relation::Eq, detail::Kept<V>>{std::forward<V>(x)};
}
template <class V>
auto ne(V&& x) {
  return detail::Compared<detail::Relation::Ne, detail::Kept<V>>{std::forward<V>(x)};
}
template <class V>
auto lt(V&& x) {
  return detail::Compared<detail::Relation::Lt, detail::Kept<V>>{std::forward<V>(x)};
}
template <class V>
auto le(V&& x) {
  return detail::Compared<detail::Relation::Le, detail::Kept<V>>{std::forward<V>(x)};
}
template <class V>
auto gt(V&& x) {
  return detail::Compared<detail::Relation::Gt, detail::Kept<V>>{std::forward<V>(x)};
}
template <class V>
auto ge(V&& x) {
  return detail::Compared<detail::Relation::Ge, detail::Kept<V>>{std::forward<V>(x)};
}

template <class V, class W>
auto near(V x, W tolerance) {
  using C = std::common_type_t<V, W>;
  return detail::Near<C>{static_cast<C>(x), static_cast<C>(tolerance)};
}

template <class V>
auto contains(V&& x) {
  if constexpr (detail::Described<std::decay_t<V>>) {
    return detail::Contains<std::decay_t<V>>{std::forward<V>(x)};
  } else {
    return detail::Contains<detail::Kept<V>>{std::forward<V>(x)};
  }
}

inline auto starts_with(std::string prefix) {
  return detail::Affix<detail::Edge::Start>{std::move(prefix)};
}
inline auto ends_with(std::string suffix) {
  return detail::Affix<detail::Edge::End>{std::move(suffix)};
}
inline auto matches_regex(std::string pattern) { return detail::MatchesRegex{std::move(pattern)}; }
inline auto is_empty() { return detail::IsEmpty{}; }

template <class M>
auto size_is(M&& size) {
  if constexpr (detail::Described<std::decay_t<M>>) {
    return detail::SizeIs<std::decay_t<M>>{std::forward<M>(size)};
  } else {
    return detail::SizeIs<detail::Compared<detail::Relation::Eq, std::size_t>>{
        {static_cast<std::size_t>(size)}};
  }
}

template <class... M>
auto elements_are(M&&... elements) {
  return detail::ElementsAre<decltype(detail::as_element(std::forward<M>(elements)))...>{
      {detail::as_element(std::forward<M>(elements))...}};
}

template <class... M>
auto unordered_elements_are(M&&... elements) {
  return detail::UnorderedElementsAre<decltype(detail::as_element(std::forward<M>(elements)))...>{
      {detail::as_element(std::forward<M>(elements))...}};
}

template <class M>
auto each(M&& m) {
  return detail::Each<decltype(detail::as_matcher(std::forward<M>(m)))>{
      detail::as_matcher(std::forward<M>(m))};
}

template <class... M>
auto all_of(M&&... ms) {
  return detail::Combined<true, decltype(detail::as_matcher(std::forward<M>(ms)))...>{
      {detail::as_matcher(std::forward<M>(ms))...}};
}

template <class... M>
auto any_of(M&&... ms) {
  return detail::Combined<false, decltype(detail::as_matcher(std::forward<M>(ms)))...>{
      {detail::as_matcher(std::forward<M>(ms))...}};
}

template <class M>
auto not_(M&& m) {
  return detail::Not<decltype(detail::as_matcher(std::forward<M>(m)))>{
      detail::as_matcher(std::forward<M>(m))};
}

template <detail::Described A, detail::Described B>
auto operator&&(A&& a, B&& b) {
  return all_of(std::forward<A>(a), std::forward<B>(b));
}
template <detail::Described A, detail::Described B>
auto operator||(A&& a, B&& b) {
  return any_of(std::forward<A>(a), std::forward<B>(b));
}
template <detail::Described M>
auto operator!(M&& m) {
  return not_(std::forward<M>(m));
}

}  // namespace velt::test

// VELT_ASSERT_THAT(value, matcher) or with a trailing "format {}", args...: ends the test when
// the value does not match, showing what was expected and what the value is.
#define VELT_ASSERT_THAT(value, matcher, ...)                                          \
  do {                                                                                 \
    if (const auto velt_failure_ =                                                     \
            ::velt::test::detail::match_failure(#value, #matcher, (value), (matcher))) \
      ::velt::test::detail::assert_failed(velt_failure_->c_str(),                      \
                                          ::velt::test::detail::format(__VA_ARGS__),   \
                                          ::velt::test::SourceLocation::current());    \
  } while (0)

// VELT_CHECK_THAT(value, matcher): the same, recorded as a failed check; the test goes on.
#define VELT_CHECK_THAT(value, matcher, ...)                                           \
  do {                                                                                 \
    if (const auto velt_failure_ =                                                     \
            ::velt::test::detail::match_failure(#value, #matcher, (value), (matcher))) \
      ::velt::test::detail::check_failed(velt_failure_->c_str(),                       \
                                         ::velt::test::detail::format(__VA_ARGS__),    \
                                         ::velt::test::SourceLocation::current());     \
  } while (0)
