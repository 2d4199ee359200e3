// How emulated cells look on a terminal: the glyph rule, the glyphs' bytes in the locale's
// character set, and the colour rule.
#include "console/terminal/looks.h"

#include <iconv.h>
#include <strings.h>

#include <cstring>
#include <cwctype>

#include "console/conio.h"
#include "console/glyphs.h"

namespace terminal {
namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to ANSI colour numbers.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Names nl_langinfo(CODESET) may give the two sets that need no conversion.
constexpr const char* kUtf8Names[] = {"UTF-8", "utf8"};
constexpr const char* kAsciiNames[] = {"ANSI_X3.4-1968", "ASCII", "US-ASCII"};

template <std::size_t N>
bool named(const char* codeset, const char* const (&names)[N]) {
  for (const char* name : names)
    if (strcasecmp(codeset, name) == 0) return true;
  return false;
}

// The UTF-8 bytes of a code point below U+10000.
void encode(wchar_t u, GlyphBytes& g) {
  const auto c = static_cast<unsigned>(u);
  if (c < 0x80) {
    g.bytes[0] = static_cast<char>(c);
    g.len = 1;
  } else if (c < 0x800) {
    g.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    g.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    g.len = 2;
  } else {
    g.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    g.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    g.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    g.len = 3;
  }
}

// Takes the n bytes at bytes as g when the current locale reads them as u alone, printable and
// one column wide: bytes that the locale takes for a control (as Latin-1 does 0x80-0x9F) or for
// a wide character never stand for a glyph.
bool readable(const char* bytes, std::size_t n, wchar_t u, GlyphBytes& g) {
  if (n == 0 || n > sizeof g.bytes) return false;
  std::mbstate_t state{};
  wchar_t back = 0;
  if (std::mbrtowc(&back, bytes, n, &state) != n || back != u || !std::iswprint(back) ||
      wcwidth(back) != 1)
    return false;
  std::memcpy(g.bytes, bytes, n);
  g.len = static_cast<unsigned char>(n);
  return true;
}

// Converts u by cd into g when the set has it and the locale reads it back. An ASCII glyph is
// tried as its own byte first, as every locale's set holds ASCII (the locale still judges it):
// that spares a third of the conversions.
bool convert(iconv_t cd, wchar_t u, GlyphBytes& g) {
  const char ascii = static_cast<char>(u);
  if (u < 0x80 && readable(&ascii, 1, u, g)) return true;
  char out[8];
  char* in = reinterpret_cast<char*>(&u);
  char* at = out;
  std::size_t in_left = sizeof u, out_left = sizeof out;
  // One character at a time, ended by the return to the initial shift state, which a failed
  // conversion of one character never leaves.
  if (iconv(cd, &in, &in_left, &at, &out_left) == static_cast<std::size_t>(-1) ||
      iconv(cd, nullptr, nullptr, &at, &out_left) == static_cast<std::size_t>(-1))
    return false;
  return readable(out, static_cast<std::size_t>(at - out), u, g);
}

}  // namespace

wchar_t glyph_of(unsigned char byte, bool utf8) {
  if (utf8) {
    auto u = static_cast<wchar_t>(conio::kCp437Unicode[byte]);
    if (u >= 0x20 && u < 0x7F) return u;  // printable ASCII, one column wide in every locale
    bool control = u < 0x20 || (u >= 0x7F && u < 0xA0);
    if (!control && wcwidth(u) == 1) return u;
  }
  char a = conio::kCp437Ascii[byte];
  return a >= 0x20 && a <= 0x7E ? static_cast<wchar_t>(a) : L' ';
}

GlyphSet::GlyphSet(const char* codeset) : utf8_(named(codeset, kUtf8Names)) {
  // UTF-8 and ASCII need no iconv, which would load a conversion module at every start.
  const iconv_t cd = utf8_ || named(codeset, kAsciiNames) ? reinterpret_cast<iconv_t>(-1)
                                                          : iconv_open(codeset, "WCHAR_T");
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    GlyphBytes& g = glyphs_[b];
    const auto u = static_cast<wchar_t>(conio::kCp437Unicode[byte]);
    if (cd != reinterpret_cast<iconv_t>(-1) && convert(cd, u, g)) continue;
    encode(glyph_of(byte, utf8_), g);
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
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
