// The terminal's own strings: the terminfo capabilities the presenter writes, looked up once when
// the terminal is taken, with their parameters filled in and their padding left out for every value
// an 80x25 screen can need, so that an update only copies bytes. Part of the terminal presenter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/conio.h"
#include "console/terminal/looks.h"

namespace terminal {

// One prepared string in Caps::pool; empty when the terminal lacks the capability. Small, since
// the tables hold thousands of them.
struct Piece {
  std::uint16_t at = 0;
  std::uint16_t len = 0;
};

// What the presenter writes to one terminal type. Rows and columns are 0-based; tables by count
// hold entry n for a count of n (entry 0 empty).
struct Caps {
  std::string pool;  // the bytes of every piece

  Piece clear, el, sgr0, op, bold, rev, civis, cnorm, smcup, rmcup, smkx, rmkx, bel;
  Piece cr, ind, ri, cud1, cuu1, cuf1, cub1, il1, dl1, smam, rmam;
  Piece cup[conio::kRows][conio::kCols];
  Piece hpa[conio::kCols], vpa[conio::kRows];
  Piece cuf[conio::kCols + 1], cub[conio::kCols + 1], cud[conio::kRows + 1], cuu[conio::kRows + 1];
  Piece ech[conio::kCols + 1];
  // What follows a glyph to repeat it n - 1 more times (the rep string without its character).
  Piece rep[conio::kCols + 1];
  Piece indn[conio::kRows + 1], rin[conio::kRows + 1], il[conio::kRows + 1], dl[conio::kRows + 1];
  Piece csr[conio::kRows][conio::kRows];  // scroll region by top and bottom row
  Piece setaf[16], setab[16];

  bool auto_wrap = false;            // am: a glyph in the last column moves the cursor on
  bool deferred_wrap = false;        // xenl: ... but only once the next glyph comes
  int colours = 0;                   // max_colors, 0 without colour
  int term_rows = 0, term_cols = 0;  // the type's own size, for a terminal that reports none
  std::string csr_source;            // the csr string with its parameters, for other sizes

  std::string_view operator[](Piece p) const { return {pool.data() + p.at, p.len}; }
};

// What the colour rule may rely on with these capabilities.
Palette palette_of(const Caps& caps);

// Reads the terminfo entry of terminal type term (it becomes the current one) and fills caps; a
// type without an entry whose name speaks_ecma48 gets the built-in one. False with a one-line
// reason when the type is unknown, cannot address the cursor, or memory runs out (errno is then
// ENOMEM).
bool load_caps(const char* term, Caps& caps, std::string& error);

// When load_caps took the built-in entry (builtin.h) for a type without one of its own, the line
// that says so ("no terminfo entry for ..."), to be told after the end; empty otherwise.
const std::string& stand_in_note();

// The current entry's string capability of that short name ("kcuu1"); empty when it has none.
std::string_view terminfo_string(const char* name);

// Writes the csr string for rows top..bottom of a terminal of any size, padding done, into out
// (room bytes): its length, or 0 without csr or when it cannot be made. Allocates nothing of ours.
std::size_t region_string(const Caps& caps, int top, int bottom, char* out, std::size_t room);

// Lets the current terminfo entry go; load_caps reads a new one.
void release_caps();

}  // namespace terminal
