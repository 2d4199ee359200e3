// Code page 437: the Unicode glyph of every byte, and a plain ASCII stand-in for terminals
// whose locale cannot show them. Neither table holds a control character.
#pragma once

namespace conio {

// The Unicode code point drawn for each byte; 0x00 is a blank.
extern const char32_t kCp437Unicode[256];
// A printable ASCII character (0x20 to 0x7E) standing in for each byte.
extern const char kCp437Ascii[256];

}  // namespace conio
