// The terminal's own strings: the terminfo capabilities the presenter writes, with padding left
// out. The plain ones are looked up when the terminal is taken; those with parameters are filled
// in for a value the first time the presenter asks for it and kept, so that an update copies
// bytes. Part of the terminal presenter.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "console/conio.h"
#include "console/terminal/error.h"
#include "console/terminal/looks.h"
#include "console/terminal/terminfo.h"

namespace terminal {

// One prepared string in the pool of its Caps; empty when the terminal lacks the capability.
struct Prepared {
  std::uint32_t at = 0;
  std::uint32_t len = 0;
};

// The capabilities with parameters, prepared for one value (or pair of values) at a time.
enum class Param : unsigned char {
  cup,
  hpa,
  vpa,
  cuf,
  cub,
  cud,
  cuu,
  ech,
  rep,
  indn,
  rin,
  il,
  dl,
  csr,
  setaf,
  setab
};
inline constexpr int kParams = static_cast<int>(Param::setab) + 1;

// What the presenter writes to one terminal type. Rows and columns are 0-based, within 80x25;
// a count runs from 1 to the columns or rows, a colour from 0 to the entry's colours, at most
// 16. A value outside that, or one the capability cannot be filled in for, gives an empty
// string.
class Caps {
 public:
  // Without capabilities. Written out, so that a Caps made anew is zeroed once, not twice.
  Caps() {}

  Prepared clear, el, sgr0, op, bold, rev, civis, cnorm, smcup, rmcup, smkx, rmkx, bel;
  Prepared cr, ind, ri, cud1, cuu1, cuf1, cub1, il1, dl1, smam, rmam;
  Prepared smacs, rmacs, enacs;  // the alternate character set entered, left, made ready
  // Blanks the whole screen, the cursor to the top left, and hands nothing of what it showed to a
  // history that keeps_history: clear, but there ed from the second row and el on the first.
  Prepared erase;

  bool auto_wrap = false;            // am: a glyph in the last column moves the cursor on
  bool deferred_wrap = false;        // xenl: ... but only once the next glyph comes
  int colours = 0;                   // max_colors, 0 without colour
  int term_rows = 0, term_cols = 0;  // the type's own size, for a terminal that reports none
  // One of GNU screen's types: without an alternate screen screen keeps in its history each row a
  // scroll takes off the top of the scroll region, wherever that top is, and the screen a clear
  // (or ed from the top left corner) erases.
  bool keeps_history = false;

  // The entry's acsc as it is (pairs of a letter and the byte that draws it), with no padding
  // taken out: its bytes are no string to send.
  std::string acsc;

  // Each capability with parameters as the entry has it, its padding left out (so that no byte
  // a parameter makes can join a delay); empty where the entry lacks it.
  std::string source[kParams];

  // The entry the strings come from, kept for its key strings (keys.h).
  Terminfo entry;
  // When the built-in entry (builtin.h) stood in for a type without one of its own, the line that
  // says so ("no terminfo entry for ..."), to be told after the end; empty otherwise.
  std::string stand_in;

  Prepared cup(int row, int col) const {
    if (row < 0 || row >= conio::kRows || col < 0 || col >= conio::kCols) return {};
    return prepared(Param::cup, row * conio::kCols + col, row, col);
  }
  Prepared hpa(int col) const { return for_value(Param::hpa, col, 0, conio::kCols - 1); }
  Prepared vpa(int row) const { return for_value(Param::vpa, row, 0, conio::kRows - 1); }
  Prepared cuf(int n) const { return for_value(Param::cuf, n, 1, conio::kCols); }
  Prepared cub(int n) const { return for_value(Param::cub, n, 1, conio::kCols); }
  Prepared cud(int n) const { return for_value(Param::cud, n, 1, conio::kRows); }
  Prepared cuu(int n) const { return for_value(Param::cuu, n, 1, conio::kRows); }
  Prepared ech(int n) const { return for_value(Param::ech, n, 1, conio::kCols); }
  // What follows a glyph to repeat it n - 1 more times (the rep string without its character).
  Prepared rep(int n) const { return for_value(Param::rep, n, 2, conio::kCols); }
  Prepared indn(int n) const { return for_value(Param::indn, n, 1, conio::kRows); }
  Prepared rin(int n) const { return for_value(Param::rin, n, 1, conio::kRows); }
  Prepared il(int n) const { return for_value(Param::il, n, 1, conio::kRows); }
  Prepared dl(int n) const { return for_value(Param::dl, n, 1, conio::kRows); }
  // The scroll region from row top to row bottom.
  Prepared csr(int top, int bottom) const {
    if (top < 0 || top > bottom || bottom >= conio::kRows) return {};
    return prepared(Param::csr, top * conio::kRows + bottom, top, bottom);
  }
  // Without colours (colours 0) no colour has a string.
  Prepared setaf(int i) const { return for_value(Param::setaf, i, 0, std::min(colours, 16) - 1); }
  Prepared setab(int i) const { return for_value(Param::setab, i, 0, std::min(colours, 16) - 1); }

  // Whether the entry has the capability at all, though it may not fill in for every value.
  bool has(Param p) const { return !source[static_cast<int>(p)].empty(); }

  // The bytes of a prepared string of this Caps.
  std::string_view operator[](Prepared p) const { return {pool_.data() + p.at, p.len}; }

  // p's source filled in with a and b, for values no slot keeps: in room when it fits there,
  // else in larger, made as large as the string needs; empty when it cannot be made.
  std::string_view filled_in(Param p, int a, int b, std::span<char> room,
                             std::string& larger) const;

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;  // in a slot's at: no string for its value

  // The string of p kept in slot, prepared now from parameters a and b when it has not been
  // yet. The fast way is one load and one test; a value without a string takes the call.
  Prepared prepared(Param p, int slot, int a, int b) const {
    const Prepared m = slots_[kFirst[static_cast<int>(p)] + slot];
    if (m.len > 0) [[likely]]
      return m;
    return prepare(p, slot, a, b);
  }
  // p for the one parameter v, kept in slot v, when v lies from low to high; nothing when high
  // is below low.
  Prepared for_value(Param p, int v, int low, int high) const {
    if (v < low || v > high) return {};
    return prepared(p, v, v, 0);
  }
  // Fills in p for parameters a and b, adds it to the pool and keeps it in the slot; an empty
  // string, at once, for a slot found to have no string before.
  [[gnu::cold]] Prepared prepare(Param p, int slot, int a, int b) const;

  // How many slots each capability has, one for each value: tables by count from 0, so slot 0
  // stays unused there.
  static constexpr int kPositions = conio::kRows * conio::kCols;
  static constexpr int kRegions = conio::kRows * conio::kRows;
  static constexpr int kByCol = conio::kCols + 1, kByRow = conio::kRows + 1;
  static constexpr int kSlots[kParams] = {
      kPositions, conio::kCols, conio::kRows, kByCol, kByCol, kByRow,   kByRow, kByCol,
      kByCol,     kByRow,       kByRow,       kByRow, kByRow, kRegions, 16,     16};
  // Where each capability's slots begin.
  static constexpr std::array<int, kParams + 1> kFirst = [] {
    std::array<int, kParams + 1> first{};
    for (int p = 0; p < kParams; ++p) first[p + 1] = first[p] + kSlots[p];
    return first;
  }();

  // The bytes of every string prepared so far. It grows only while a string is prepared for the
  // first time, so an update that needs no new string allocates nothing; running out of memory
  // there ends the program by the new-handler's rule, which gives the terminal back. A fixed
  // arena would put a limit on the strings an entry may have, and an entry needs only a few kB.
  mutable std::string pool_;
  mutable Prepared slots_[kFirst[kParams]] = {};  // {0, 0} until prepared, {kNone, 0} for none

  friend bool load_caps(const char* term, Caps& caps, Error& error);
};

// What the colour rule may rely on with these capabilities.
Palette palette_of(const Caps& caps);

// Reads the terminfo entry of terminal type term and fills caps from it; a type without an entry
// whose name speaks_ecma48 gets the built-in one. False with the reason when the type is unknown
// or cannot address the cursor; caps then holds no capability.
bool load_caps(const char* term, Caps& caps, Error& error);

// Writes the csr string for rows top..bottom of a terminal of any size, padding done, into out
// as far as its room bytes go, and returns the whole string's length, so that a caller with too
// little room learns how much it needs; 0 without csr or when it cannot be made. Allocates
// nothing of ours.
std::size_t region_string(const Caps& caps, int top, int bottom, char* out, std::size_t room);

}  // namespace terminal
