// The alternate character set's glyphs by the table of terminfo(5) and ncurses' additions to it,
// an entry's acsc read by them, and the code page 437 glyphs the set can draw.
#include "support/alternate_set.h"

namespace support {
namespace {

// clang-format off
constexpr AcsGlyph kGlyphs[] = {
    // The VT100 set: lines, corners, tees and the cross, then its symbols.
    {'q', U'─', true},  {'x', U'│', true},  {'l', U'┌', true},  {'k', U'┐', true},
    {'m', U'└', true},  {'j', U'┘', true},  {'t', U'├', true},  {'u', U'┤', true},
    {'v', U'┴', true},  {'w', U'┬', true},  {'n', U'┼', true},
    {'`', U'◆', false}, {'a', U'▒', true},  {'f', U'°', true},  {'g', U'±', true},
    {'~', U'·', true},  {'o', U'⎺', false}, {'s', U'⎽', false},
    // The Teletype 5410 additions; the lantern has no glyph of its own, ncurses draws a snowman.
    {',', U'←', true},  {'+', U'→', true},  {'.', U'↓', true},  {'-', U'↑', true},
    {'h', U'░', true},  {'i', U'☃', false}, {'0', U'█', true},
    // ncurses' own: scan lines 3 and 7, relations, pi, pound.
    {'p', U'⎻', false}, {'r', U'⎼', false}, {'y', U'≤', true},  {'z', U'≥', true},
    {'{', U'π', true},  {'|', U'≠', false}, {'}', U'£', true},
    // ncurses' double lines.
    {'R', U'═', true},  {'Y', U'║', true},  {'C', U'╔', true},  {'B', U'╗', true},
    {'D', U'╚', true},  {'A', U'╝', true},  {'F', U'╠', true},  {'G', U'╣', true},
    {'H', U'╩', true},  {'I', U'╦', true},  {'E', U'╬', true},
    // ncurses' thick lines.
    {'Q', U'━', false}, {'X', U'┃', false}, {'L', U'┏', false}, {'K', U'┓', false},
    {'M', U'┗', false}, {'J', U'┛', false}, {'T', U'┣', false}, {'U', U'┫', false},
    {'V', U'┻', false}, {'W', U'┳', false}, {'N', U'╋', false},
};
// clang-format on

// A code page 437 glyph the set may draw: the letter of the glyph itself, and the letter of its
// single form for double and mixed lines (0 where there is none).
struct PcForm {
  unsigned char byte;
  char exact, single;
};

// clang-format off
constexpr PcForm kPcForms[] = {
    // Single lines, corners, tees and the cross.
    {0xC4, 'q', 0}, {0xB3, 'x', 0}, {0xDA, 'l', 0}, {0xBF, 'k', 0}, {0xC0, 'm', 0},
    {0xD9, 'j', 0}, {0xC3, 't', 0}, {0xB4, 'u', 0}, {0xC1, 'v', 0}, {0xC2, 'w', 0},
    {0xC5, 'n', 0},
    // Double lines: their own letters, else the single forms.
    {0xCD, 'R', 'q'}, {0xBA, 'Y', 'x'}, {0xC9, 'C', 'l'}, {0xBB, 'B', 'k'}, {0xC8, 'D', 'm'},
    {0xBC, 'A', 'j'}, {0xCC, 'F', 't'}, {0xB9, 'G', 'u'}, {0xCA, 'H', 'v'}, {0xCB, 'I', 'w'},
    {0xCE, 'E', 'n'},
    // Single and double mixed: no letter names them, so the single forms.
    {0xB5, 0, 'u'}, {0xB6, 0, 'u'}, {0xB7, 0, 'k'}, {0xB8, 0, 'k'}, {0xBD, 0, 'j'},
    {0xBE, 0, 'j'}, {0xC6, 0, 't'}, {0xC7, 0, 't'}, {0xCF, 0, 'v'}, {0xD0, 0, 'v'},
    {0xD1, 0, 'w'}, {0xD2, 0, 'w'}, {0xD3, 0, 'm'}, {0xD4, 0, 'm'}, {0xD5, 0, 'l'},
    {0xD6, 0, 'l'}, {0xD7, 0, 'n'}, {0xD8, 0, 'n'},
    // The full block, the light and medium shades, the arrows.
    {0xDB, '0', 0}, {0xB0, 'h', 0}, {0xB1, 'a', 0},
    {0x18, '-', 0}, {0x19, '.', 0}, {0x1A, '+', 0}, {0x1B, ',', 0},
    // Degree, plus-minus, middle dot, pi, less-or-equal, greater-or-equal.
    {0xF8, 'f', 0}, {0xF1, 'g', 0}, {0xFA, '~', 0}, {0xE3, '{', 0}, {0xF3, 'y', 0},
    {0xF2, 'z', 0},
};
// clang-format on

const AcsGlyph* find_glyph(char letter) {
  for (const AcsGlyph& g : kGlyphs)
    if (g.letter == letter) return &g;
  return nullptr;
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
    if (g.pc) {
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
  for (const PcForm& f : kPcForms) {
    const char letter = draws(f.exact) ? f.exact : draws(f.single) ? f.single : 0;
    if (letter != 0) reach[f.byte] = {letter, acs_glyph(letter)};
  }
  return reach;
}

std::array<AcsForm, 256> acs_reach(const terminal::Terminfo& entry) {
  const char *smacs = entry.text("smacs"), *rmacs = entry.text("rmacs");
  if (smacs == nullptr || rmacs == nullptr || *smacs == '\0' || *rmacs == '\0') return {};
  return acs_reach(AcsMap(entry));
}

}  // namespace support
