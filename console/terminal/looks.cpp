// How emulated cells look on a terminal: the glyph rule and the colour rule.
#include "console/terminal/looks.h"

#include "console/conio.h"
#include "console/glyphs.h"

namespace terminal {
namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to ANSI colour numbers.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

wchar_t glyph_of(unsigned char byte, bool utf8) {
  if (utf8) {
    auto u = static_cast<wchar_t>(conio::kCp437Unicode[byte]);
    bool control = u < 0x20 || (u >= 0x7F && u < 0xA0);
    if (!control && wcwidth(u) == 1) return u;
  }
  char a = conio::kCp437Ascii[byte];
  return a >= 0x20 && a <= 0x7E ? static_cast<wchar_t>(a) : L' ';
}

bool in_terminal_colours(unsigned char attr) {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  return bg == 0 && (fg == conio::kLightGrey || fg == conio::kWhite);
}

Style style_of(unsigned char attr, const Palette& p) {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  const bool bright = fg >= 8;
  Style s;
  if (in_terminal_colours(attr)) {
    s.bold = bright;
    return s;
  }
  if (!p.colour) {
    s.bold = bright;
    s.reverse = bg != 0;
    return s;
  }
  s.fg = kPcToAnsi[fg & 7] + (bright && p.bright ? 8 : 0);
  s.bold = bright && !p.bright;
  s.bg = bg == 0 && p.default_bg ? -1 : kPcToAnsi[bg];
  return s;
}

}  // namespace terminal
