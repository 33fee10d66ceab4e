// UTF-8 decoding and the escaped form of characters, for showing texts in messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velt::utf8 {

// The length of the strictly valid UTF-8 sequence at `s[i]`, or 0 when the bytes there are no
// valid sequence (overlong forms, surrogates and code points above U+10FFFF included); then
// `*bad` is the length of the maximal invalid subpart (at least 1), the bytes that one U+FFFD
// replaces.
std::size_t valid_length(std::string_view s, std::size_t i, std::size_t* bad);

// Decodes one strictly valid UTF-8 character at `s[i]`; returns its length, or 0 for a byte
// that starts no valid sequence.
std::size_t decode(std::string_view s, std::size_t i, char32_t* cp);

// Whether `cp` shows as itself: not a control, nor an invisible formatting character.
bool is_printable(char32_t cp);

// Whether `cp` is a Unicode scalar value (no surrogate, at most U+10FFFF).
bool is_scalar(char32_t cp);

void append(std::string& out, char32_t cp);  // its UTF-8 bytes

// Appends `cp` as it appears inside a quoted text: \\, \t, \r, \n, \0, the escaped `quote`,
// \u{hex} for what would not show, and printable characters as themselves.
void append_escaped(std::string& out, char32_t cp, char quote);

// Appends the bytes `s` as they appear inside a quoted text: each character as above, and \xhh
// for each byte that is no UTF-8.
void append_escaped(std::string& out, std::string_view s, char quote);

// \xhh, for a byte that is no text.
void append_byte(std::string& out, unsigned char byte);

}  // namespace velt::utf8
