// The alternate character set of a terminfo entry as terminfo(5) and ncurses define it: the
// glyph each acsc letter names, what each byte shows while the set is on, and which code page 437
// glyphs an entry can draw through it. A test oracle, derived from terminfo(5)'s table of letters,
// code page 437 as glibc's IBM437 converter reads it and the Unicode box-drawing chart alone.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "console/terminal/terminfo.h"

namespace support {

// One glyph of the alternate set: the acsc letter that names it, and the glyph.
struct AcsGlyph {
  char letter;
  char32_t glyph;
};

// Every letter an acsc may name: the VT100 set, the Teletype 5410 additions, ncurses' own, and
// ncurses' double and thick lines.
std::span<const AcsGlyph> acs_glyphs();
// The glyph an acsc letter names; 0 for a letter that names none.
char32_t acs_glyph(char letter);

// An entry's acsc read as its pairs: a letter, then the byte that draws the letter's glyph while
// the alternate set is on.
class AcsMap {
 public:
  // No pairs.
  AcsMap() : AcsMap(std::string_view()) {}
  // The pairs of acsc (a last byte without a pair is left out).
  explicit AcsMap(std::string_view acsc);
  // The pairs of entry's acsc; none when it has no acsc.
  explicit AcsMap(const terminal::Terminfo& entry);

  // The byte acsc sends for letter; -1 when it has none.
  int byte_of(char letter) const { return byte_of_[static_cast<unsigned char>(letter)]; }
  // The glyph byte b shows while the set is on: that of the one letter acsc maps to it, or,
  // where several are, of the one code page 437 has (an entry gives the nearest glyph it has for
  // those it lacks); 0 when acsc maps it to no letter that names a glyph, or to several alike.
  char32_t shown(unsigned char b) const { return shown_[b]; }
  // Whether acsc has no pair at all.
  bool empty() const { return empty_; }

 private:
  std::array<short, 256> byte_of_{};
  std::array<char32_t, 256> shown_{};
  bool empty_ = true;
};

// How a code page 437 glyph can be drawn in an entry's alternate set: the letter to draw and
// the glyph the terminal shows for it (the glyph itself, or a double line's single form).
struct AcsForm {
  char letter = 0;  // 0: the set has no form of the glyph
  char32_t shown = 0;
};

// For every code page 437 byte, the form of its glyph in an alternate set, as far as its acsc
// reaches, for the glyphs the program takes from the set (the lines, blocks, shades, arrows and
// ° ± · π ≤ ≥): the letter that names the glyph itself, else, for a double or mixed line, the
// letter of the single line with the same arms. A form is one whose byte shows that glyph
// (AcsMap::shown).
std::array<AcsForm, 256> acs_reach(const AcsMap& acs);
// The same for entry's acsc; no form of any glyph without both smacs and rmacs, since there is
// no set to enter then.
std::array<AcsForm, 256> acs_reach(const terminal::Terminfo& entry);

}  // namespace support
