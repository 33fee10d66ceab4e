/*
 * Strict UTF-8 handling for showing text in messages. valid_length checks that one well-formed
 * sequence starts at a position, decode builds its code point and append encodes a code point back
 * into bytes. The string form of append_escaped walks a byte string: valid printable characters
 * appear as themselves, controls, invisible characters and the quote are escaped, and each byte
 * that starts no valid sequence becomes \xhh on its own.
 */
#include "src/helpers/utf8.h"

#include <charconv>
#include <cstdint>

namespace velt::utf8 {
namespace {

// Lowercase hexadecimal without leading zeros, so 0x1F gives "1f". Sixteen characters hold any
// 32-bit value.
void append_hex(std::string& out, std::uint32_t v) {
  char buf[16];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, 16);
  out.append(buf, static_cast<std::size_t>(end - buf));
}

}  // namespace

std::size_t valid_length(std::string_view s, std::size_t i, std::size_t* bad) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  // Continuation bytes and the overlong leads 0xC0 and 0xC1 (0x80–0xC1), as well as 0xF5–0xFF,
  // fall through to the rejecting branch with *bad = 1.
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    // E0 A0 80 is U+0800, the smallest three-byte character.
    if (lead == 0xE0) lower = 0xA0;  // overlong below U+0800
    if (lead == 0xED) upper = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lower = 0x90;  // overlong below U+10000
    if (lead == 0xF4) upper = 0x8F;  // above U+10FFFF
  } else {
    *bad = 1;
    return 0;
  }
  // The bounds of the second byte rule out what the lead byte alone cannot.
  for (std::size_t k = 1; k <= need; ++k) {
    // Running off the end of `s` counts as a bad continuation byte. For "\xE2\x82" at the end, k =
    // 2 fails and *bad = 2: the lead byte plus the one valid continuation byte.
    if (i + k >= s.size() || byte(i + k) < lower || byte(i + k) > upper) {
      *bad = k;
      return 0;
    }
    // Only the second byte has narrowed bounds; later bytes accept the full continuation range.
    lower = 0x80;
    upper = 0xBF;
  }
  return need + 1;
}

std::size_t decode(std::string_view s, std::size_t i, char32_t* cp) {
  std::size_t bad = 0;
  const std::size_t n = valid_length(s, i, &bad);
  if (n == 0) return 0;
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  static constexpr unsigned char LEAD_BITS[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  *cp = b(0) & LEAD_BITS[n];
  for (std::size_t k = 1; k < n; ++k) *cp = (*cp << 6) | (b(k) & 0x3F);
  return n;
}

// Characters that would vanish or move the cursor when shown: controls, and the invisible
// formatting characters most likely to sneak into a message.
bool is_printable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
  if (cp == 0xAD || cp == 0xFEFF) return false;  // soft hyphen, byte order mark
  if (cp >= 0x300 && cp <= 0x36F) return false;  // combining marks
  if ((cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
      (cp >= 0x2060 && cp <= 0x2064)) {
    return false;  // zero-width and direction controls, line and paragraph separators
  }
  return is_scalar(cp);
}

bool is_scalar(char32_t cp) { return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

void append(std::string& out, char32_t cp) {
  char bytes[4];
  std::size_t n = 0;
  // U+20AC takes the three-byte branch: E2, then 82, then AC from the final step.
  if (cp < 0x80) {
    bytes[n++] = static_cast<char>(cp);
  } else {
    if (cp < 0x800) {
      bytes[n++] = static_cast<char>(0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
      bytes[n++] = static_cast<char>(0xE0 | (cp >> 12));
      bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    } else {
      bytes[n++] = static_cast<char>(0xF0 | (cp >> 18));
      bytes[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  out.append(bytes, n);
}

void append_escaped(std::string& out, char32_t cp, char quote) {
  switch (cp) {
    case '\\':
      out += "\\\\";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\0':
      out += "\\0";
      return;
    default:
      break;
  }
  // The quote is escaped before the printability test, so a printable quote still gets a
  // backslash.
  if (cp == static_cast<unsigned char>(quote)) {
    out += '\\';
    out += quote;
  } else if (!is_printable(cp)) {
    out += "\\u{";
    append_hex(out, cp);
    out += '}';
  } else {
    append(out, cp);
  }
}

void append_escaped(std::string& out, std::string_view s, char quote) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    // decode returns 0 for invalid bytes, so the walk escapes one byte and moves on. "\xE2\x82"
    // therefore gives "\xe2\x82" as two separate escapes.
    if (const std::size_t len = decode(s, i, &cp)) {
      append_escaped(out, cp, quote);
      i += len;
    } else {
      append_byte(out, static_cast<unsigned char>(s[i++]));
    }
  }
}

void append_byte(std::string& out, unsigned char byte) {
  out += "\\x";
  // Always two digits: 0x0A gives "\x0a".
  if (byte < 0x10) out += '0';
  append_hex(out, byte);
}

}  // namespace velt::utf8
