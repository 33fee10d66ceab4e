// How velt-test shows a value in a failure message, and how a user teaches it a type.
//
// A value is shown by the first of these that applies:
//   1. velt::test::Printer<T>, when the user specialises it:
//        template <> struct velt::test::Printer<Money> {
//          static std::string print(const Money& m) { return std::to_string(m.cents) + "c"; }
//        };
//   2. built-ins: bool, characters ('A', '\n', '\u{1}'), numbers (floating point with the
//      shortest digits that read back the same), texts of every character type (quoted, with
//      escapes), nullptr, std::nullopt;
//   3. the type's own operator<< (which also names enumerators, where the user wrote one);
//   4. optionals, std::optional and any type shaped like it, as optional(12) or nullopt, told
//      apart from the plain 12 they are often compared with (found by their shape, so this
//      header needs no <optional>); ranges ([1, 2, 3]; maps as {k: v}; long ones cut),
//      std::pair and std::tuple ((1, "a")), enums (their underlying value), pointers (their
//      address);
//   5. "<unprintable value of type T: 8-byte object <64-00 00-00 00-00 00-00>>": the object's
//      bytes in memory order, as hexadecimal pairs, so two values that differ show it. Past
//      64 bytes only the first 32 and the last 16 are shown, with " ... " between. An object
//      of an empty class has no value to show, and shows "<unprintable value of type T>".
// This header includes <ostream>, so whether a type can be streamed never depends on what the
// including file happened to include (which would show a value one way in one file and another
// way in the next, and leave the linker to keep one of the two).
#pragma once

#include <cstddef>      // std::size_t
#include <iterator>     // std::begin, std::end
#include <ostream>      // operator<< of the standard types, for the streamable test
#include <string>       // every printed value is a std::string
#include <string_view>  // texts of every character type
#include <type_traits>
#include <utility>  // std::tuple_size of pairs, std::index_sequence

namespace velt::test {

// Specialise to print T your own way: `static std::string print(const T& value)`. The second
// parameter allows partial specialisations constrained with std::enable_if_t.
template <class T, class Enable = void>
struct Printer {
  using velt_builtin = void;  // marks the primary template: no user printer
};

namespace detail {

std::string number_string(long long v);
std::string number_string(unsigned long long v);
std::string number_string(long double v);
std::string number_string(double v);
std::string number_string(float v);  // its own shortest digits: 0.1f shows as 0.1
std::string char_string(char c);     // 'a', '\n', '\u{1}', '\xe9'
std::string quoted(std::string_view text);
std::string pointer_string(const void* p);

// Appenders, compiled once; the templates below only pick one.
void append_code_unit(std::string& out, char32_t code, int width);  // a character literal
void append_text(std::string& out, const char* p, std::size_t n);   // quoted, escaped
void append_text(std::string& out, const char16_t* p, std::size_t n);
void append_text(std::string& out, const char32_t* p, std::size_t n);
void append_text(std::string& out, const wchar_t* p, std::size_t n);
void append_streamed(std::string& out, void (*write)(std::ostream&, const void*),
                     const void* value);
// "<unprintable value of type T: N-byte object <..>>", or without the bytes when `size` is 0.
void append_unprintable(std::string& out, std::string_view type, const void* bytes,
                        std::size_t size);
inline constexpr std::size_t RANGE_LIMIT = 32;  // elements shown before "... (N more)"
void append_more(std::string& out, std::size_t left_out);

// The name of T as the compiler spells it, from the signature of this function.
template <class T>
constexpr std::string_view type_name() {
  std::string_view f = __PRETTY_FUNCTION__;  // "... [with T = Opaque; ...]" or "[T = Opaque]"
  const std::size_t begin = f.find("T = ") + 4;
  return f.substr(begin, f.find_first_of(";]", begin) - begin);
}

template <class T>
concept UserPrinted = !requires {
  typename Printer<T>::velt_builtin;
};

template <class T>
concept CharKind = std::is_same_v<T, char> || std::is_same_v<T, signed char> ||
    std::is_same_v<T, unsigned char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
    std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

// The character type of a text (string, string_view, literal or pointer), or void.
template <class T>
struct TextOf {
  using type = void;
};
template <CharKind C>
struct TextOf<const C*> {
  using type = C;
};
template <CharKind C>
struct TextOf<C*> {
  using type = C;
};
template <CharKind C, std::size_t N>
struct TextOf<C[N]> {
  using type = C;
};
template <class T>
requires requires {
  typename T::traits_type;
  typename T::value_type;
} && CharKind<typename T::value_type> &&
    std::is_convertible_v<const T&, std::basic_string_view<typename T::value_type>>
struct TextOf<T> {
  using type = typename T::value_type;
};
template <class T>
concept Text = !std::is_void_v<typename TextOf<T>::type>;

template <class T>
concept Streamable = requires(std::ostream& os, const T& v) {
  os << v;
};

template <class T>
concept Range = requires(const T& v) {
  std::begin(v);
  std::end(v);
};

template <class T>
concept Map = Range<T> && requires {
  typename T::key_type;
  typename T::mapped_type;
};

template <class T>
concept TupleLike = requires {
  std::tuple_size<T>::value;
};

// std::optional and its look-alikes; not std::expected, which has an error to show.
template <class T>
concept OptionalLike = requires(const T& v) {
  typename T::value_type;
  static_cast<bool>(v.has_value());
  *v;
  v.value();
}
&&!requires(const T& v) { v.error(); };

// std::nullopt_t, known by its name: the type lives in <optional>, which this header leaves
// out. libc++ spells it in an inline namespace, std::__1::nullopt_t.
template <class T>
constexpr bool is_nullopt() {
  constexpr std::string_view name = type_name<T>();
  return name.starts_with("std::") && name.ends_with("::nullopt_t");
}

template <class T>
void print_to(std::string& out, const T& v);

template <class T>
void print_text_to(std::string& out, const T& v) {
  using C = typename TextOf<T>::type;
  if constexpr (std::is_pointer_v<T>) {
    if (v == nullptr) {
      out += "nullptr";
      return;
    }
  }
  const std::basic_string_view<C> s(v);
  if constexpr (std::is_same_v<C, char> || std::is_same_v<C, char8_t>) {
    append_text(out, reinterpret_cast<const char*>(s.data()), s.size());
  } else {
    append_text(out, s.data(), s.size());
  }
}

template <class T>
void print_range_to(std::string& out, const T& v) {
  out += Map<T> ? '{' : '[';
  std::size_t i = 0;
  auto it = std::begin(v);
  const auto end = std::end(v);
  for (; it != end && i < RANGE_LIMIT; ++it, ++i) {
    if (i > 0) out += ", ";
    if constexpr (Map<T>) {
      print_to(out, it->first);
      out += ": ";
      print_to(out, it->second);
    } else {
      print_to(out, *it);
    }
  }
  std::size_t left_out = 0;
  for (; it != end; ++it) ++left_out;
  if (left_out > 0) append_more(out, left_out);
  out += Map<T> ? '}' : ']';
}

template <class T, std::size_t... I>
void print_tuple_to(std::string& out, const T& v, std::index_sequence<I...>) {
  using std::get;
  out += '(';
  ((out += I == 0 ? "" : ", ", print_to(out, get<I>(v))), ...);
  out += ')';
}

template <class T>
void print_to(std::string& out, const T& v) {
  using U = std::remove_cv_t<T>;
  if constexpr (UserPrinted<U>) {
    out += Printer<U>::print(v);
  } else if constexpr (std::is_same_v<U, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_same_v<U, char>) {
    out += char_string(v);
  } else if constexpr (CharKind<U>) {
    append_code_unit(out, static_cast<char32_t>(static_cast<std::make_unsigned_t<U>>(v)),
                     static_cast<int>(sizeof(U)));
  } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
    out += "nullptr";
  } else if constexpr (std::is_floating_point_v<U>) {
    out += number_string(v);
  } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
    out += number_string(static_cast<long long>(v));
  } else if constexpr (std::is_integral_v<U>) {
    out += number_string(static_cast<unsigned long long>(v));
  } else if constexpr (Text<U>) {
    print_text_to(out, v);
  } else if constexpr (Streamable<U>) {
    append_streamed(
        out, [](std::ostream& os, const void* p) { os << *static_cast<const U*>(p); }, &v);
  } else if constexpr (OptionalLike<U>) {
    if (v.has_value()) {
      out += "optional(";
      print_to(out, *v);
      out += ')';
    } else {
      out += "nullopt";
    }
  } else if constexpr (Range<U>) {
    print_range_to(out, v);
  } else if constexpr (TupleLike<U>) {
    print_tuple_to(out, v, std::make_index_sequence<std::tuple_size<U>::value>());
  } else if constexpr (std::is_enum_v<U>) {
    out += number_string(static_cast<std::conditional_t<std::is_signed_v<std::underlying_type_t<U>>,
                                                        long long, unsigned long long>>(v));
  } else if constexpr (std::is_pointer_v<U> && std::is_function_v<std::remove_pointer_t<U>>) {
    out += pointer_string(reinterpret_cast<const void*>(v));
  } else if constexpr (std::is_pointer_v<U>) {
    out += pointer_string(static_cast<const void*>(v));
  } else if constexpr (is_nullopt<U>()) {
    out += "nullopt";
  } else if constexpr (std::is_empty_v<U>) {
    append_unprintable(out, type_name<U>(), nullptr, 0);
  } else {
    append_unprintable(
        out, type_name<U>(),
        const_cast<const void*>(static_cast<const volatile void*>(__builtin_addressof(v))),
        sizeof(U));
  }
}

// How a value appears in an assertion message; `debug` quotes texts and characters, `display`
// (for the arguments of a formatted message) shows them as they are.
template <class T>
std::string to_text(const T& v, bool debug) {
  std::string out;
  if constexpr (std::is_same_v<T, char>) {
    if (!debug) return std::string(1, v);
  } else if constexpr (Text<T> && (std::is_same_v<typename TextOf<T>::type, char>)) {
    if (!debug) {
      if constexpr (std::is_pointer_v<T>) {
        if (v == nullptr) return "nullptr";
      }
      return std::string(std::string_view(v));
    }
  }
  print_to(out, v);
  return out;
}

// The text of a value as assertions show it, behind a function pointer: an assertion stores
// where its operands are and how to print them, so it instantiates one printer per type.
template <class T>
std::string print_erased(const void* p) {
  return to_text(*static_cast<const T*>(p), true);
}

// "{}" placeholders are replaced by the arguments in order; "{{" and "}}" stand for braces.
std::string format_message(std::string_view format, const std::string* args, std::size_t n);

// The number of "{}" placeholders format_message fills in `format`.
constexpr std::size_t count_placeholders(std::string_view format) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < format.size(); ++i) {
    const char c = format[i], after = format[i + 1];
    if ((c == '{' && after == '{') || (c == '}' && after == '}')) {
      ++i;
    } else if (c == '{' && after == '}') {
      ++n;
      ++i;
    }
  }
  return n;
}

// Never defined: called only while a format string is checked at compile time, where calling
// it is the error that names the mistake.
void format_placeholders_do_not_match_the_arguments();

// A literal format string for these argument types, its placeholders counted at compile time:
// VELT_PANIC("{} of {}", i) does not compile, as with std::format.
template <class... A>
struct FormatString {
  template <std::size_t N>
  consteval FormatString(const char (&literal)[N]) : text(literal) {
    if (count_placeholders(text) != sizeof...(A)) format_placeholders_do_not_match_the_arguments();
  }
  std::string_view text;
};

inline std::string format() { return {}; }
template <class... A>
std::string format(FormatString<std::type_identity_t<A>...> fmt, const A&... args) {
  const std::string texts[sizeof...(A) + 1] = {to_text(args, false)..., std::string()};
  return format_message(fmt.text, texts, sizeof...(A));
}
// A message that is no literal (a std::string built by the test) takes no arguments, and is
// formatted at run time: its braces are read as a literal's are.
template <class S>
requires(!std::is_array_v<S> && std::is_convertible_v<const S&, std::string_view>) std::string
    format(const S& message) {
  return format_message(message, nullptr, 0);
}

}  // namespace detail

// The text velt-test shows for `value` in a failure message.
template <class T>
std::string print(const T& value) {
  return detail::to_text(value, true);
}

}  // namespace velt::test
