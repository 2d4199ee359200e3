// How emulated cells look on a terminal: the character drawn for each code page 437 byte and its
// bytes in the locale's character set, the forms of the glyphs in a terminal's alternate
// character set, and the colours and attributes of each PC colour attribute. Plain rules; the
// presenter draws cells by them.
#pragma once

#include <cwchar>
#include <string_view>

namespace terminal {

// One glyph in the bytes of a character set: one printable character one column wide.
struct GlyphBytes {
  char bytes[4];
  unsigned char len;
};

// What each byte is drawn as in one character set: its code page 437 glyph where the set has
// it, else its ASCII stand-in.
class GlyphSet {
 public:
  // The glyphs in the set that nl_langinfo(CODESET) calls codeset. UTF-8 has every glyph that is
  // one column wide in the current LC_CTYPE locale; another set goes through iconv, and a glyph
  // is taken only when the locale reads its bytes back as that same printable one-column
  // character and none of them is a control byte (C0, DEL, C1), which a terminal outside UTF-8
  // may act on. A set iconv does not know gives the stand-ins.
  explicit GlyphSet(const char* codeset);
  const GlyphBytes& operator[](unsigned char byte) const { return glyphs_[byte]; }
  // Whether the set lacks byte's glyph, so that its ASCII stand-in is drawn.
  bool stand_in(unsigned char byte) const { return stand_in_[byte]; }
  // Whether the set is UTF-8.
  bool utf8() const { return utf8_; }

 private:
  GlyphBytes glyphs_[256] = {};
  bool stand_in_[256] = {};
  bool utf8_ = false;
};

// The code page 437 glyphs a terminal's alternate character set draws, by its acsc (pairs of a
// letter that names a glyph, as terminfo(5) and ncurses name them, and the byte the terminal
// shows it for while the set is on). The set draws the single lines, corners, tees and the
// cross; the double and mixed lines by ncurses' double letters where acsc has them, else as their
// single forms; the full block and the light and medium shades; the arrows, and the triangles as
// the arrows they point like; degree, plus-minus, middle dot, pi, less-or-equal and
// greater-or-equal. A letter draws only where its byte is its own (no other letter that names a
// glyph shares it, or the others name glyphs code page 437 lacks), and only by a byte that is no
// space and no control: printable ASCII, or 0xA0 to 0xFF, the code page's own bytes that the PC
// consoles' sets send. A C0, DEL or C1 byte would reach the terminal as a control.
class AlternateSet {
 public:
  // A set that draws nothing.
  AlternateSet() = default;
  // The set acsc describes; a letter given twice sends the byte of its last pair.
  explicit AlternateSet(std::string_view acsc);
  // The byte that draws byte's glyph (or its single form) while the set is on; 0 for none.
  char operator[](unsigned char byte) const { return form_[byte]; }

 private:
  char form_[256] = {};
};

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

// The style of a PC attribute (low nibble foreground, bits 4-6 background, blink not shown):
// light grey and white on black in the terminal's own colours, white in bold, so the screen
// reads well on light and dark themes alike; any other attribute in its colours as they are.
Style style_of(unsigned char attr, const Palette& palette);

}  // namespace terminal
