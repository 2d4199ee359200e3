// How emulated cells look on a terminal: the character drawn for each code page 437 byte, and
// the colours and attributes of each PC colour attribute. Plain rules, no terminal in them; the
// presenter draws cells by them.
#pragma once

#include <cwchar>

namespace terminal {

// The character shown for a byte: its code page 437 glyph when the locale is UTF-8 and the glyph
// takes one column, else its printable ASCII stand-in. Never a control character.
wchar_t glyph_of(unsigned char byte, bool utf8);

// What a terminal can do with colour, as far as the looks depend on it.
struct Palette {
  bool colour = false;      // colours can be set at all
  bool bright = false;      // 16 colours or more: bright foregrounds are colours of their own
  bool default_bg = false;  // the terminal's own background can be asked for
};

// How one PC attribute is shown. Colours are ANSI numbers (0-15), -1 for the terminal's own.
struct Style {
  int fg = -1, bg = -1;
  bool bold = false, reverse = false;
  bool operator==(const Style&) const = default;
};

// Whether a PC attribute is shown in the terminal's own colours: light grey and white on black,
// white in bold, so the screen reads well on light and dark themes alike.
bool in_terminal_colours(unsigned char attr);
// The style of a PC attribute (low nibble foreground, bits 4-6 background, blink not shown):
// the terminal's own colours where they stand in, else the colours as they are.
Style style_of(unsigned char attr, const Palette& palette);

}  // namespace terminal
