// Fatal assertions: the first that fails ends the test, as a panic with a message that shows
// the expression and the values involved. Each takes an optional message, "format {}", args....
//
//   VELT_ASSERT(cond)                      VELT_ASSERT_NEAR(a, b, tolerance)
//   VELT_ASSERT_EQ(a, b)  _NE _LT _LE _GT _GE
//   VELT_ASSERT_THROWS(expr, Type)         VELT_ASSERT_THROWS_WITH(expr, "substring")
//   VELT_ASSERT_NO_THROW(expr)             VELT_PANIC("format {}", args...)
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>  // std::cmp_equal, std::cmp_less

#include "print.h"            // the values shown, and the formatted message
#include "source_location.h"  // where an assertion is written

namespace velt::test {

// Ends the running test (or thread) as a failure with `message`.
[[noreturn]] void panic(std::string message,
                        SourceLocation where = ::velt::test::SourceLocation::current());

namespace detail {

// What the report of a failed equality reads of a large operand to show where it differs:
// a text's characters, or a range's elements as they print. The report and the diff are
// compiled in the library; this header only hands the parts over.
class DiffInput;
void diff_text(DiffInput& in, std::string_view text);
// Adds one element; false once the diff has as many as it reads.
bool diff_element(DiffInput& in, std::string element);

template <class T>
void diff_parts(const void* p, DiffInput& in) {
  const T& v = *static_cast<const T*>(p);
  if constexpr (Text<T>) {
    if constexpr (std::is_pointer_v<T>) {
      if (v == nullptr) return;
    }
    const std::basic_string_view<typename TextOf<T>::type> s(v);
    diff_text(in, std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
  } else {
    for (const auto& element : v) {
      std::string text;
      if constexpr (Map<T>) {
        print_to(text, element.first);
        text += ": ";
        print_to(text, element.second);
      } else {
        print_to(text, element);
      }
      if (!diff_element(in, std::move(text))) break;
    }
  }
}

// How to read the parts of an operand of type T: texts of bytes and ranges have them.
template <class T>
constexpr void (*diff_parts_of())(const void*, DiffInput&) {
  if constexpr (Text<T>) {
    using C = typename TextOf<T>::type;
    if constexpr (std::is_same_v<C, char> || std::is_same_v<C, char8_t>) return &diff_parts<T>;
    return nullptr;
  } else if constexpr (Range<T>) {
    return &diff_parts<T>;
  } else {
    return nullptr;
  }
}

// Where an assertion's operands are and how to print them. Filled only when a comparison
// fails, and read within the same full expression, so a reference into a temporary operand
// is never kept past its life; trivially destructible, so a passing assertion leaves no
// clean-up code behind. An equality also says how to read its operands' parts, for a diff.
struct Operands {
  const void* left;
  const void* right;
  std::string (*print_left)(const void*);
  std::string (*print_right)(const void*);
  void (*parts_left)(const void*, DiffInput&);   // null for a comparison that is no equality,
  void (*parts_right)(const void*, DiffInput&);  // or an operand that has no parts
};

// The source an assertion was written as.
struct Site {
  const char* op;  // "==", or a whole phrase for the assertions that are not comparisons
  const char* left_text;
  const char* right_text;
};

// What a failed assertion or check does: panic, or record and go on.
enum class Severity : unsigned char { Assert, Check };

[[noreturn]] void assert_failed(const char* condition, std::string message, SourceLocation where);
[[noreturn]] void compare_failed(const Site& site, const Operands& operands, std::string message,
                                 SourceLocation where);
struct NearOperands {
  Operands values;
  const void* tolerance;
  std::string (*print_tolerance)(const void*);
  std::string (*print_difference)(const void*, const void*);
};
[[noreturn]] void near_failed(const Site& site, const NearOperands& operands, std::string message,
                              SourceLocation where);
// Inside a catch handler: a panic passes through; any other exception fails the assertion
// with its type and message. `what` is "throws `T`" or "does not throw".
[[noreturn]] void threw_other(const char* expression, const char* what, std::string message,
                              SourceLocation where);
[[noreturn]] void threw_nothing(const char* expression, const char* what, std::string message,
                                SourceLocation where);
// Inside a catch handler: whether the exception's message contains `substring`; a panic
// passes through.
bool threw_with(std::string_view substring);

// Integers and characters are compared by value, whatever their types: -1 < 1u, and 'A' ==
// 65. Unary plus promotes characters to int (char32_t to unsigned int), which std::cmp_*
// accept.
template <class L, class R>
concept ByValue = std::is_integral_v<L> && std::is_integral_v<R> && !std::is_same_v<L, bool> &&
                  !std::is_same_v<R, bool>;

// Two C strings (pointers or arrays of the same character type) compare by content, as
// everything else that prints as a text does; comparing their addresses is never what an
// assertion on texts means.
template <class L, class R>
concept CStrings = (std::is_pointer_v<std::decay_t<L>> && std::is_pointer_v<std::decay_t<R>>)&&Text<
    L>&& Text<R>&& std::is_same_v<typename TextOf<L>::type, typename TextOf<R>::type>;

template <class C>
int compare_c_strings(const C* l, const C* r) {
  if (l == nullptr || r == nullptr) return l == r ? 0 : (l == nullptr ? -1 : 1);
  const std::basic_string_view<C> a(l), b(r);
  return a.compare(b);
}

// The six comparisons of the ASSERT_ and CHECK_ macros, one template over the operator. The
// macros name them Eq to Ge; those are classes rather than aliases, so that other enumerators
// of those names in this namespace do not shadow them.
enum class CmpOp { Eq, Ne, Lt, Le, Gt, Ge };

template <CmpOp op>
struct Compare {
  static constexpr const char* text = op == CmpOp::Eq   ? "=="
                                      : op == CmpOp::Ne ? "!="
                                      : op == CmpOp::Lt ? "<"
                                      : op == CmpOp::Le ? "<="
                                      : op == CmpOp::Gt ? ">"
                                                        : ">=";

  template <class L, class R>
  static bool holds(const L& l, const R& r) {
    if constexpr (ByValue<L, R>) {
      if constexpr (op == CmpOp::Eq) return std::cmp_equal(+l, +r);
      if constexpr (op == CmpOp::Ne) return std::cmp_not_equal(+l, +r);
      if constexpr (op == CmpOp::Lt) return std::cmp_less(+l, +r);
      if constexpr (op == CmpOp::Le) return std::cmp_less_equal(+l, +r);
      if constexpr (op == CmpOp::Gt) return std::cmp_greater(+l, +r);
      if constexpr (op == CmpOp::Ge) return std::cmp_greater_equal(+l, +r);
    } else if constexpr (CStrings<L, R>) {
      const int c = compare_c_strings<typename TextOf<L>::type>(l, r);
      if constexpr (op == CmpOp::Eq) return c == 0;
      if constexpr (op == CmpOp::Ne) return c != 0;
      if constexpr (op == CmpOp::Lt) return c < 0;
      if constexpr (op == CmpOp::Le) return c <= 0;
      if constexpr (op == CmpOp::Gt) return c > 0;
      if constexpr (op == CmpOp::Ge) return c >= 0;
    } else {
      if constexpr (op == CmpOp::Eq) return l == r;
      if constexpr (op == CmpOp::Ne) return l != r;
      if constexpr (op == CmpOp::Lt) return l < r;
      if constexpr (op == CmpOp::Le) return l <= r;
      if constexpr (op == CmpOp::Gt) return l > r;
      if constexpr (op == CmpOp::Ge) return l >= r;
    }
  }
};
struct Eq : Compare<CmpOp::Eq> {};
struct Ne : Compare<CmpOp::Ne> {};
struct Lt : Compare<CmpOp::Lt> {};
struct Le : Compare<CmpOp::Le> {};
struct Gt : Compare<CmpOp::Gt> {};
struct Ge : Compare<CmpOp::Ge> {};

// Where an operand is, for print_erased; a volatile one too (VELT_ASSERT_EQ(flag, 1) with a
// `volatile int flag`), and one whose type overloads unary &.
template <class T>
const void* erased(const T& v) {
  return const_cast<const void*>(static_cast<const volatile void*>(__builtin_addressof(v)));
}

// True when `l Op r` holds; otherwise notes where the operands are, for the failure message.
template <class Op, class L, class R>
bool holds(const L& l, const R& r, Operands& out) {
  if (Op::holds(l, r)) [[likely]] {
    return true;
  }
  if constexpr (std::is_base_of_v<Compare<CmpOp::Eq>, Op>) {
    out = Operands{erased(l),        erased(r),          &print_erased<L>,
                   &print_erased<R>, diff_parts_of<L>(), diff_parts_of<R>()};
  } else {
    out = Operands{erased(l), erased(r), &print_erased<L>, &print_erased<R>, nullptr, nullptr};
  }
  return false;
}

// The type NEAR computes in: the operands' common type, or double when that is no floating
// type (VELT_ASSERT_NEAR(n, 3, 1) with an int n).
template <class L, class R, class T>
using NearType = std::conditional_t<std::is_floating_point_v<std::common_type_t<L, R, T>>,
                                    std::common_type_t<L, R, T>, double>;

template <class C, class L, class R>
std::string print_difference(const void* l, const void* r) {
  const C a = static_cast<C>(*static_cast<const L*>(l));
  const C b = static_cast<C>(*static_cast<const R*>(r));
  return to_text(a > b ? a - b : b - a, true);
}

// |l - r| <= tolerance. Equal values (infinities too) are near; NaN is near nothing, since
// every comparison with it is false.
template <class L, class R, class T>
bool near_holds(const L& l, const R& r, const T& tolerance, NearOperands& out) {
  using C = NearType<L, R, T>;
  const C a = static_cast<C>(l), b = static_cast<C>(r);
  if (a == b || (a > b ? a - b : b - a) <= static_cast<C>(tolerance)) [[likely]] {
    return true;
  }
  out = NearOperands{
      Operands{erased(l), erased(r), &print_erased<L>, &print_erased<R>, nullptr, nullptr},
      erased(tolerance), &print_erased<T>, &print_difference<C, L, R>};
  return false;
}

}  // namespace detail
}  // namespace velt::test

// Fails the running test with a formatted message: VELT_PANIC("bad value {}", v).
#define VELT_PANIC(...) ::velt::test::panic(::velt::test::detail::format(__VA_ARGS__))

// VELT_ASSERT(cond) or VELT_ASSERT(cond, "format {}", args...).
#define VELT_ASSERT(cond, ...)                                                              \
  do {                                                                                      \
    if (!static_cast<bool>(cond))                                                           \
      ::velt::test::detail::assert_failed(#cond, ::velt::test::detail::format(__VA_ARGS__), \
                                          ::velt::test::SourceLocation::current());         \
  } while (0)

// The comparison, and on failure the report, within one full expression: the operands are
// evaluated once, and temporaries among them live until the report has printed them. The
// message's arguments are evaluated only on failure.
#define VELT_CMP_(on_failure, Op, l, r, ...)                                                  \
  do {                                                                                        \
    ::velt::test::detail::Operands velt_operands_;                                            \
    (void)(::velt::test::detail::holds<::velt::test::detail::Op>((l), (r), velt_operands_) || \
           (::velt::test::detail::on_failure(                                                 \
                ::velt::test::detail::Site{::velt::test::detail::Op::text, #l, #r},           \
                velt_operands_, ::velt::test::detail::format(__VA_ARGS__),                    \
                ::velt::test::SourceLocation::current()),                                     \
            false));                                                                          \
  } while (0)

// VELT_ASSERT_EQ(left, right) or with a trailing "format {}", args...; both values are shown.
#define VELT_ASSERT_EQ(l, r, ...) VELT_CMP_(compare_failed, Eq, l, r, __VA_ARGS__)
#define VELT_ASSERT_NE(l, r, ...) VELT_CMP_(compare_failed, Ne, l, r, __VA_ARGS__)
#define VELT_ASSERT_LT(l, r, ...) VELT_CMP_(compare_failed, Lt, l, r, __VA_ARGS__)
#define VELT_ASSERT_LE(l, r, ...) VELT_CMP_(compare_failed, Le, l, r, __VA_ARGS__)
#define VELT_ASSERT_GT(l, r, ...) VELT_CMP_(compare_failed, Gt, l, r, __VA_ARGS__)
#define VELT_ASSERT_GE(l, r, ...) VELT_CMP_(compare_failed, Ge, l, r, __VA_ARGS__)

#define VELT_NEAR_(on_failure, l, r, tolerance, ...)                                         \
  do {                                                                                       \
    ::velt::test::detail::NearOperands velt_operands_;                                       \
    (void)(::velt::test::detail::near_holds((l), (r), (tolerance), velt_operands_) ||        \
           (::velt::test::detail::on_failure(::velt::test::detail::Site{#tolerance, #l, #r}, \
                                             velt_operands_,                                 \
                                             ::velt::test::detail::format(__VA_ARGS__),      \
                                             ::velt::test::SourceLocation::current()),       \
            false));                                                                         \
  } while (0)

// VELT_ASSERT_NEAR(a, b, tolerance): |a - b| <= tolerance; shows both values, the difference
// and the tolerance. NaN is near nothing.
#define VELT_ASSERT_NEAR(l, r, tolerance, ...) VELT_NEAR_(near_failed, l, r, tolerance, __VA_ARGS__)

// The three exception forms, fatal or not: `other` and `nothing` are the functions that report
// an exception of another kind and no exception. Once the expression has thrown, nothing more
// is reported, whether `other` returned (a check) or not.
#define VELT_THROWS_(other, nothing, expression, Type, ...)                    \
  do {                                                                         \
    bool velt_threw_ = false;                                                  \
    try {                                                                      \
      (void)(expression);                                                      \
    } catch (const Type&) {                                                    \
      velt_threw_ = true;                                                      \
    } catch (...) {                                                            \
      velt_threw_ = true;                                                      \
      ::velt::test::detail::other(#expression, "throws `" #Type "`",           \
                                  ::velt::test::detail::format(__VA_ARGS__),   \
                                  ::velt::test::SourceLocation::current());    \
    }                                                                          \
    if (!velt_threw_)                                                          \
      ::velt::test::detail::nothing(#expression, "throws `" #Type "`",         \
                                    ::velt::test::detail::format(__VA_ARGS__), \
                                    ::velt::test::SourceLocation::current());  \
  } while (0)

#define VELT_THROWS_WITH_(other, nothing, expression, substring, ...)          \
  do {                                                                         \
    bool velt_threw_ = false;                                                  \
    try {                                                                      \
      (void)(expression);                                                      \
    } catch (...) {                                                            \
      velt_threw_ = true;                                                      \
      if (!::velt::test::detail::threw_with(substring))                        \
        ::velt::test::detail::other(#expression, "throws with " #substring,    \
                                    ::velt::test::detail::format(__VA_ARGS__), \
                                    ::velt::test::SourceLocation::current());  \
    }                                                                          \
    if (!velt_threw_)                                                          \
      ::velt::test::detail::nothing(#expression, "throws with " #substring,    \
                                    ::velt::test::detail::format(__VA_ARGS__), \
                                    ::velt::test::SourceLocation::current());  \
  } while (0)

#define VELT_NO_THROW_(other, expression, ...)                               \
  do {                                                                       \
    try {                                                                    \
      (void)(expression);                                                    \
    } catch (...) {                                                          \
      ::velt::test::detail::other(#expression, "does not throw",             \
                                  ::velt::test::detail::format(__VA_ARGS__), \
                                  ::velt::test::SourceLocation::current());  \
    }                                                                        \
  } while (0)

// VELT_ASSERT_THROWS(expr, Type): passes when `expr` throws a Type, or a type derived from it.
#define VELT_ASSERT_THROWS(expression, Type, ...) \
  VELT_THROWS_(threw_other, threw_nothing, expression, Type, __VA_ARGS__)

// VELT_ASSERT_THROWS_WITH(expr, "substring"): passes when `expr` throws an exception whose
// message (what(), or the thrown text) contains the substring.
#define VELT_ASSERT_THROWS_WITH(expression, substring, ...) \
  VELT_THROWS_WITH_(threw_other, threw_nothing, expression, substring, __VA_ARGS__)

// VELT_ASSERT_NO_THROW(expr): fails, naming the exception and its message, if `expr` throws.
#define VELT_ASSERT_NO_THROW(expression, ...) VELT_NO_THROW_(threw_other, expression, __VA_ARGS__)
