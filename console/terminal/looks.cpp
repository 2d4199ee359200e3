// How emulated cells look on a terminal: the glyph rule, the glyphs' bytes in the locale's
// character set, the glyphs' forms in an alternate character set, and the colour rule.
#include "console/terminal/looks.h"

#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <cwctype>

#include "console/conio.h"
#include "console/glyphs.h"
#include "console/terminal/looks_internal.h"

namespace terminal {
namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to ANSI colour numbers.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Names nl_langinfo(CODESET) may give the two sets that need no conversion.
constexpr const char* kUtf8Names[] = {"UTF-8", "utf8"};
constexpr const char* kAsciiNames[] = {"ANSI_X3.4-1968", "ASCII", "US-ASCII"};

// The letters of acsc that name a glyph: the VT100 set, the Teletype 5410 additions, ncurses'
// own, its double and its thick lines; pc where code page 437 has the glyph.
struct AcsLetter {
  char letter;
  bool pc;
};
// clang-format off
constexpr AcsLetter kAcsLetters[] = {
    // Lines, corners, tees and the cross (─ │ ┌ ┐ └ ┘ ├ ┤ ┴ ┬ ┼), then ◆ ▒ ° ± · ⎺ ⎽.
    {'q', true},  {'x', true},  {'l', true},  {'k', true},  {'m', true},  {'j', true},
    {'t', true},  {'u', true},  {'v', true},  {'w', true},  {'n', true},
    {'`', false}, {'a', true},  {'f', true},  {'g', true},  {'~', true},  {'o', false},
    {'s', false},
    // ← → ↓ ↑ ░, the lantern, █.
    {',', true},  {'+', true},  {'.', true},  {'-', true},  {'h', true},  {'i', false},
    {'0', true},
    // ⎻ ⎼ ≤ ≥ π ≠ £.
    {'p', false}, {'r', false}, {'y', true},  {'z', true},  {'{', true},  {'|', false},
    {'}', true},
    // Double lines: ═ ║ ╔ ╗ ╚ ╝ ╠ ╣ ╩ ╦ ╬.
    {'R', true},  {'Y', true},  {'C', true},  {'B', true},  {'D', true},  {'A', true},
    {'F', true},  {'G', true},  {'H', true},  {'I', true},  {'E', true},
    // Thick lines, which code page 437 lacks.
    {'Q', false}, {'X', false}, {'L', false}, {'K', false}, {'M', false}, {'J', false},
    {'T', false}, {'U', false}, {'V', false}, {'W', false}, {'N', false},
};
// clang-format on

// A code page 437 glyph the alternate set may draw: by the letter of the glyph itself, else by
// the letter of its single form (0: none).
struct AcsForm {
  unsigned char byte;
  char exact, single;
};
// clang-format off
constexpr AcsForm kAcsForms[] = {
    // Single lines, corners, tees and the cross.
    {0xC4, 'q', 0}, {0xB3, 'x', 0}, {0xDA, 'l', 0}, {0xBF, 'k', 0}, {0xC0, 'm', 0},
    {0xD9, 'j', 0}, {0xC3, 't', 0}, {0xB4, 'u', 0}, {0xC1, 'v', 0}, {0xC2, 'w', 0},
    {0xC5, 'n', 0},
    // Double lines.
    {0xCD, 'R', 'q'}, {0xBA, 'Y', 'x'}, {0xC9, 'C', 'l'}, {0xBB, 'B', 'k'}, {0xC8, 'D', 'm'},
    {0xBC, 'A', 'j'}, {0xCC, 'F', 't'}, {0xB9, 'G', 'u'}, {0xCA, 'H', 'v'}, {0xCB, 'I', 'w'},
    {0xCE, 'E', 'n'},
    // Single and double mixed, which no letter names.
    {0xB5, 0, 'u'}, {0xB6, 0, 'u'}, {0xB7, 0, 'k'}, {0xB8, 0, 'k'}, {0xBD, 0, 'j'},
    {0xBE, 0, 'j'}, {0xC6, 0, 't'}, {0xC7, 0, 't'}, {0xCF, 0, 'v'}, {0xD0, 0, 'v'},
    {0xD1, 0, 'w'}, {0xD2, 0, 'w'}, {0xD3, 0, 'm'}, {0xD4, 0, 'm'}, {0xD5, 0, 'l'},
    {0xD6, 0, 'l'}, {0xD7, 0, 'n'}, {0xD8, 0, 'n'},
    // The full block, the light and medium shades.
    {0xDB, '0', 0}, {0xB0, 'h', 0}, {0xB1, 'a', 0},
    // The arrows ↑ ↓ → ←, and the triangles ▲ ▼ ► ◄ as the arrows.
    {0x18, '-', 0}, {0x19, '.', 0}, {0x1A, '+', 0}, {0x1B, ',', 0},
    {0x1E, '-', 0}, {0x1F, '.', 0}, {0x10, '+', 0}, {0x11, ',', 0},
    // Degree, plus-minus, middle dot, pi, less-or-equal, greater-or-equal.
    {0xF8, 'f', 0}, {0xF1, 'g', 0}, {0xFA, '~', 0}, {0xE3, '{', 0}, {0xF3, 'y', 0},
    {0xF2, 'z', 0},
};
// clang-format on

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

// Whether a terminal outside UTF-8 takes byte c for a control, whatever the locale makes of it:
// C0, DEL, and C1 (0x80-0x9F), which 8-bit terminals act on (the Linux console outside UTF-8
// mode, xterm without allowC1Printable), though KOI8-R and the PC code pages put glyphs there.
bool control_byte(int c) {
  return (c >= 0 && c < 0x20) || (c >= 0x7F && c < 0xA0);
}

// Takes the n bytes at bytes as g when the current locale reads them as u alone, printable and
// one column wide, and none of them is a control byte: bytes that the locale or the terminal
// takes for a control (as Latin-1 does 0x80-0x9F, and an 8-bit terminal does in any set) or for
// a wide character never stand for a glyph.
bool readable(const char* bytes, std::size_t n, wchar_t u, GlyphBytes& g) {
  if (n == 0 || n > sizeof g.bytes) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (control_byte(static_cast<unsigned char>(bytes[i]))) return false;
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
    if (!control_byte(u) && wcwidth(u) == 1) return u;  // Unicode has its controls there too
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
    const wchar_t shown = glyph_of(byte, utf8_);
    encode(shown, g);
    stand_in_[b] = shown != u;
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
}

AlternateSet::AlternateSet(std::string_view acsc) {
  short byte_of[256];
  std::fill_n(byte_of, 256, static_cast<short>(-1));
  for (std::size_t i = 0; i + 1 < acsc.size(); i += 2)
    byte_of[static_cast<unsigned char>(acsc[i])] = static_cast<unsigned char>(acsc[i + 1]);
  // The letter whose glyph each byte shows: the one letter there, or the one of them that code
  // page 437 has (an entry gives the nearest glyph it has for those it lacks).
  unsigned char named[256] = {}, named_pc[256] = {};
  char letter_at[256] = {}, pc_letter_at[256] = {};
  for (const AcsLetter& l : kAcsLetters) {
    const int b = byte_of[static_cast<unsigned char>(l.letter)];
    if (b < 0) continue;
    ++named[b];
    letter_at[b] = l.letter;
    if (l.pc) {
      ++named_pc[b];
      pc_letter_at[b] = l.letter;
    }
  }
  const auto draws = [&](char letter) {
    const int b = letter == 0 ? -1 : byte_of[static_cast<unsigned char>(letter)];
    if (b <= ' ' || control_byte(b)) return false;  // no form: no pair, a space or a control
    return (named[b] == 1 ? letter_at[b] : named_pc[b] == 1 ? pc_letter_at[b] : 0) == letter;
  };
  for (const AcsForm& f : kAcsForms) {
    const char letter = draws(f.exact) ? f.exact : draws(f.single) ? f.single : 0;
    if (letter == 0) continue;
    form_[f.byte] = static_cast<char>(byte_of[static_cast<unsigned char>(letter)]);
  }
}

namespace {

// Whether a PC attribute is shown in the terminal's own colours.
bool in_terminal_colours(unsigned char attr) {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  return bg == 0 && (fg == conio::kLightGrey || fg == conio::kWhite);
}

}  // namespace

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
