// The alternate character set's glyphs by the table of terminfo(5) and ncurses' additions to it,
// an entry's acsc read by them, and the code page 437 glyphs the set can draw, found by glyph:
// code page 437 as glibc's IBM437 converter gives it, and for the double and mixed lines their
// arms as the Unicode box-drawing chart orders them.
#include "support/alternate_set.h"

#include <iconv.h>

#include <cstring>
#include <stdexcept>
#include <string_view>

namespace support {
namespace {

// clang-format off
// terminfo(5)'s "Line Graphics" table, by its glyph names, and ncurses' double and thick lines
// (its WACS_D_ and WACS_T_ symbols).
constexpr AcsGlyph kGlyphs[] = {
    // The VT100 set: lines, corners, tees and the cross, then its symbols.
    {'q', U'─'}, {'x', U'│'}, {'l', U'┌'}, {'k', U'┐'}, {'m', U'└'}, {'j', U'┘'}, {'t', U'├'},
    {'u', U'┤'}, {'v', U'┴'}, {'w', U'┬'}, {'n', U'┼'},
    {'`', U'◆'}, {'a', U'▒'}, {'f', U'°'}, {'g', U'±'}, {'~', U'·'}, {'o', U'⎺'}, {'s', U'⎽'},
    // The Teletype 5410 additions; the lantern has no glyph of its own, ncurses draws a snowman.
    {',', U'←'}, {'+', U'→'}, {'.', U'↓'}, {'-', U'↑'}, {'h', U'░'}, {'i', U'☃'}, {'0', U'█'},
    // ncurses' own: scan lines 3 and 7, relations, pi, pound.
    {'p', U'⎻'}, {'r', U'⎼'}, {'y', U'≤'}, {'z', U'≥'}, {'{', U'π'}, {'|', U'≠'}, {'}', U'£'},
    // ncurses' double lines.
    {'R', U'═'}, {'Y', U'║'}, {'C', U'╔'}, {'B', U'╗'}, {'D', U'╚'}, {'A', U'╝'}, {'F', U'╠'},
    {'G', U'╣'}, {'H', U'╩'}, {'I', U'╦'}, {'E', U'╬'},
    // ncurses' thick lines.
    {'Q', U'━'}, {'X', U'┃'}, {'L', U'┏'}, {'K', U'┓'}, {'M', U'┗'}, {'J', U'┛'}, {'T', U'┣'},
    {'U', U'┫'}, {'V', U'┻'}, {'W', U'┳'}, {'N', U'╋'},
};
// clang-format on

const AcsGlyph* find_glyph(char letter) {
  for (const AcsGlyph& g : kGlyphs)
    if (g.letter == letter) return &g;
  return nullptr;
}

// The letter that names glyph g; 0 for none.
char letter_of(char32_t g) {
  for (const AcsGlyph& a : kGlyphs)
    if (a.glyph == g) return a.letter;
  return 0;
}

// Code page 437's glyphs: ASCII, the bytes from 0x80 up as glibc's IBM437 converter reads them,
// and the four arrows of 0x18 to 0x1B, which the converter reads as the controls of those bytes
// (0 for the other bytes below 0x20 and 0x7F, whose glyphs no acsc letter names).
const std::array<char32_t, 256>& cp437() {
  static const std::array<char32_t, 256> glyphs = [] {
    std::array<char32_t, 256> g{};
    for (int b = 0x20; b < 0x7F; ++b) g[b] = static_cast<char32_t>(b);
    g[0x18] = U'↑', g[0x19] = U'↓', g[0x1A] = U'→', g[0x1B] = U'←';
    iconv_t cd = iconv_open("UTF-32LE", "IBM437");
    if (cd == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error("no IBM437 converter: code page 437 cannot be read");
    for (int b = 0x80; b < 0x100; ++b) {
      char in = static_cast<char>(b);
      unsigned char out[4] = {};
      char *from = &in, *to = reinterpret_cast<char*>(out);
      std::size_t left = 1, room = sizeof out;
      if (iconv(cd, &from, &left, &to, &room) == 0 && room == 0)
        g[b] = out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
    }
    iconv_close(cd);
    return g;
  }();
  return glyphs;
}

// Whether code page 437 has glyph g.
bool in_cp437(char32_t g) {
  for (char32_t c : cp437())
    if (c == g) return true;
  return false;
}

// The glyphs the program takes from the set: box drawing, block elements and shades, arrows, and
// ° ± · π ≤ ≥.
bool from_the_set(char32_t g) {
  return (g >= U'\u2500' && g <= U'\u259F') || (g >= U'\u2190' && g <= U'\u21FF') ||
         std::u32string_view(U"°±·π≤≥").find(g) != std::u32string_view::npos;
}

// The single line with the arms of double or mixed line g, 0 for any other glyph. The chart has
// ═ and ║, then, from U+2552, each of nine shapes three times (single down or up and double
// across, the other way round, double both).
char32_t single_form(char32_t g) {
  if (g == U'═') return U'─';
  if (g == U'║') return U'│';
  if (g < U'\u2552' || g > U'\u256C') return 0;
  constexpr char32_t kShapes[9] = {U'┌', U'┐', U'└', U'┘', U'├', U'┤', U'┬', U'┴', U'┼'};
  return kShapes[(g - U'\u2552') / 3];
}

}  // namespace

std::span<const AcsGlyph> acs_glyphs() {
  return kGlyphs;
}

char32_t acs_glyph(char letter) {
  const AcsGlyph* g = find_glyph(letter);
  return g == nullptr ? 0 : g->glyph;
}

AcsMap::AcsMap(std::string_view acsc) {
  byte_of_.fill(-1);
  // A letter given twice sends the byte of its last pair, as curses reads acsc.
  for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
    byte_of_[static_cast<unsigned char>(acsc[i])] = static_cast<unsigned char>(acsc[i + 1]);
    empty_ = false;
  }
  std::array<const AcsGlyph*, 256> any{}, pc{};
  std::array<unsigned char, 256> anies{}, pcs{};
  for (const AcsGlyph& g : kGlyphs) {
    const int b = byte_of(g.letter);
    if (b < 0) continue;
    any[b] = &g;
    ++anies[b];
    if (in_cp437(g.glyph)) {
      pc[b] = &g;
      ++pcs[b];
    }
  }
  for (int b = 0; b < 256; ++b)
    shown_[b] = anies[b] == 1 ? any[b]->glyph : pcs[b] == 1 ? pc[b]->glyph : 0;
}

AcsMap::AcsMap(const terminal::Terminfo& entry) : AcsMap(std::string_view()) {
  if (const char* acsc = entry.text("acsc")) *this = AcsMap(std::string_view(acsc));
}

std::array<AcsForm, 256> acs_reach(const AcsMap& acs) {
  // A letter draws its glyph when its byte shows that glyph.
  const auto draws = [&](char letter) {
    const int b = letter == 0 ? -1 : acs.byte_of(letter);
    return b >= 0 && acs.shown(static_cast<unsigned char>(b)) == acs_glyph(letter);
  };
  std::array<AcsForm, 256> reach{};
  for (int b = 0; b < 256; ++b) {
    const char32_t g = cp437()[b];
    if (g == 0 || !from_the_set(g)) continue;
    const char exact = letter_of(g), single = letter_of(single_form(g));
    const char letter = draws(exact) ? exact : draws(single) ? single : 0;
    if (letter != 0) reach[b] = {letter, acs_glyph(letter)};
  }
  return reach;
}

std::array<AcsForm, 256> acs_reach(const terminal::Terminfo& entry) {
  const char *smacs = entry.text("smacs"), *rmacs = entry.text("rmacs");
  if (smacs == nullptr || rmacs == nullptr || *smacs == '\0' || *rmacs == '\0') return {};
  return acs_reach(AcsMap(entry));
}

}  // namespace support
