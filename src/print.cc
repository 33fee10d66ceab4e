// How values are shown in failure messages: the non-template half of include/velt/print.h.
#include "include/velt/print.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <sstream>

#include "src/helpers/float_digits.h"
#include "src/helpers/utf8.h"

namespace velt::test::detail {
namespace {

// Shortest round-trip digits laid out like a literal: 1.0, 0.1, 1234.5, 1e16, 1.5e-7.
template <class F>
std::string float_string(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  const std::optional<FloatDigits> split = shortest_digits(v);
  if (!split) return "?";
  const std::string& digits = split->digits;
  const int exp = split->exponent;

  std::string text = split->negative ? "-" : "";
  const int n = static_cast<int>(digits.size());
  if (v != 0 && (exp < -4 || exp >= 16)) {
    text += digits.front();
    if (n > 1) text += '.' + digits.substr(1);
    return text + 'e' + std::to_string(exp);
  }
  if (exp + 1 >= n) {
    text += digits + std::string(static_cast<std::size_t>(exp + 1 - n), '0') + ".0";
  } else if (exp < 0) {
    text += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
  } else {
    const auto point = static_cast<std::size_t>(exp + 1);
    text += digits.substr(0, point) + '.' + digits.substr(point);
  }
  return text;
}

template <class I>
std::string integer_string(I v) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, static_cast<std::size_t>(end - buf));
}

// Texts of wider characters are decoded to code points; what is no character (a lone
// surrogate, a value past U+10FFFF) shows as its code.
void append_code_point(std::string& out, char32_t cp, char quote) {
  if (utf8::is_scalar(cp)) {
    utf8::append_escaped(out, cp, quote);
  } else {
    out += "\\u{";
    char buf[16];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(cp), 16);
    out.append(buf, static_cast<std::size_t>(end - buf));
    out += '}';
  }
}

template <class C>
void append_wide(std::string& out, const char* prefix, const C* p, std::size_t n) {
  out += prefix;
  out += '"';
  for (std::size_t i = 0; i < n; ++i) {
    char32_t cp = static_cast<char32_t>(p[i]);
    if constexpr (sizeof(C) == 2) {
      // A surrogate pair is one character; a lone surrogate is shown as its code.
      if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(p[i + 1]) - 0xDC00);
        ++i;
      }
    }
    append_code_point(out, cp, '"');
  }
  out += '"';
}

}  // namespace

std::string number_string(long long v) { return integer_string(v); }
std::string number_string(unsigned long long v) { return integer_string(v); }
std::string number_string(float v) { return float_string(v); }
std::string number_string(double v) { return float_string(v); }
std::string number_string(long double v) { return float_string(v); }

std::string char_string(char c) {
  const auto byte = static_cast<unsigned char>(c);
  std::string text = "'";
  if (byte < 0x80) {
    utf8::append_escaped(text, byte, '\'');
  } else {
    // A lone byte of a multi-byte character: show the byte, not a code point it is not.
    utf8::append_byte(text, byte);
  }
  return text + "'";
}

void append_code_unit(std::string& out, char32_t code, int width) {
  if (width == 1) {
    out += char_string(static_cast<char>(code));
    return;
  }
  out += '\'';
  append_code_point(out, code, '\'');
  out += '\'';
}

std::string quoted(std::string_view s) {
  std::string text;
  append_text(text, s.data(), s.size());
  return text;
}

void append_text(std::string& out, const char* p, std::size_t n) {
  const std::string_view s(p, n);
  out.reserve(out.size() + n + 2);
  out += '"';
  utf8::append_escaped(out, s, '"');
  out += '"';
}

void append_text(std::string& out, const char16_t* p, std::size_t n) {
  append_wide(out, "u", p, n);
}
void append_text(std::string& out, const char32_t* p, std::size_t n) {
  append_wide(out, "U", p, n);
}
void append_text(std::string& out, const wchar_t* p, std::size_t n) { append_wide(out, "L", p, n); }

std::string pointer_string(const void* p) {
  if (p == nullptr) return "nullptr";
  std::string text = "0x";
  char buf[24];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, reinterpret_cast<std::uintptr_t>(p), 16);
  return text.append(buf, static_cast<std::size_t>(end - buf));
}

void append_streamed(std::string& out, void (*write)(std::ostream&, const void*),
                     const void* value) {
  std::ostringstream os;
  write(os, value);
  out += std::move(os).str();
}

void append_unprintable(std::string& out, std::string_view type, const void* bytes,
                        std::size_t size) {
  out.append("<unprintable value of type ");
  // Clang spells an anonymous namespace "(anonymous namespace)", GCC "{anonymous}": one
  // spelling keeps a message the same whichever compiler built the test.
  constexpr std::string_view CLANG_ANONYMOUS = "(anonymous namespace)";
  for (std::size_t at; (at = type.find(CLANG_ANONYMOUS)) != std::string_view::npos;) {
    out.append(type.substr(0, at)).append("{anonymous}");
    type.remove_prefix(at + CLANG_ANONYMOUS.size());
  }
  out.append(type);
  if (size > 0) {
    // Bytes in pairs, as a hex dump groups them: "<64-00 00-00>". The pairs keep their place
    // (offsets 0-1, 2-3, ...) past the gap of a long object.
    constexpr std::size_t SHOWN_WHOLE = 64, HEAD = 32, TAIL = 16;
    constexpr char HEX[] = "0123456789ABCDEF";
    const auto* p = static_cast<const unsigned char*>(bytes);
    out += ": " + std::to_string(size) + "-byte object <";
    for (std::size_t i = 0; i < size; ++i) {
      if (size > SHOWN_WHOLE && i == HEAD) {
        out += " ... ";
        i = size - TAIL;
      } else if (i > 0) {
        out += i % 2 == 0 ? ' ' : '-';
      }
      out += HEX[p[i] >> 4];
      out += HEX[p[i] & 0xF];
    }
    out += '>';
  }
  out += '>';
}

void append_more(std::string& out, std::size_t left_out) {
  out += ", ... (" + std::to_string(left_out) + " more)";
}

std::string format_message(std::string_view format, const std::string* args, std::size_t n) {
  std::string text;
  text.reserve(format.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    const char after = i + 1 < format.size() ? format[i + 1] : '\0';
    if ((c == '{' && after == '{') || (c == '}' && after == '}')) {
      text += c;
      ++i;
    } else if (c == '{' && after == '}' && next < n) {
      text += args[next++];
      ++i;
    } else {
      text += c;  // a lone brace, or "{}" with no argument left, stays as written
    }
  }
  return text;
}

}  // namespace velt::test::detail
