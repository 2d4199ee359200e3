// What the files of the terminal update share: the blank cell, the costs it weighs, and the
// small members that more than one of them calls on a line step, defined here so that each file
// keeps them inlined (the build has no link-time optimisation). Included only by the update's
// own files.
#pragma once

#include <algorithm>
#include <cstring>

#include "console/terminal/update.h"

namespace terminal {

using conio::Cell;
using conio::kCols;
using conio::kRows;

static_assert(sizeof(Cell) == 2, "rows are compared as bytes");

inline constexpr Cell kBlank{' ', conio::kLightGrey};  // what a cleared cell shows
static_assert(Cell{} == kBlank, "a Cell made anew is blank");

// The costs the update weighs, in about the bytes each takes.
inline constexpr int kImpossible = 1 << 20;  // a move the terminal cannot make
inline constexpr int kRowMove = 4;           // reaching a row
inline constexpr int kLineChange = 4;        // inserting or deleting one line with il1 or dl1
inline constexpr int kMostScrollCost = 5;    // the scroll itself, n times ind but at most one indn
// How far the short forms are tried: cuf1, cub1, cud1 and cuu1 repeated at most this many
// times, and at most this many unchanged cells written again in place of a move.
inline constexpr int kMostSingleSteps = 4;
inline constexpr int kMostRewritten = 6;
// The shortest run of one glyph that rep is weighed for: rep repeats only one-byte glyphs here,
// so in a run of two its string, of a byte or more, would save nothing.
inline constexpr int kFewestRepeated = 3;

// A cell that differs from c, held where this very update is to draw c whatever the terminal
// shows there, so that the row comparisons find the cell changed. Never kept past the update that
// sets it: between updates every cell the update compares is what the terminal shows, unless
// shown_ is empty and nothing is known.
inline Cell unlike(const Cell& c) {
  return Cell{static_cast<unsigned char>(c.ch ^ 1), c.attr};
}

inline bool rows_equal(const Cell* a, const Cell* b, int cols) {
  return std::memcmp(a, b, sizeof(Cell) * static_cast<std::size_t>(cols)) == 0;
}

// Whether row r of screen is what the terminal shows: for the update's row loop and the
// scrolling's count of the rows to draw.
inline bool Presenter::same_row(const conio::Screen& s, int r) const {
  return rows_equal(s.cells[r], shown_->cells[r], std::min(cols_, kCols));
}

// Whether c looks like a cell that el or ech leaves: a blank in the ordinary attributes. The
// drawing and the scrolling's cost of a row test it for every cell.
inline bool Presenter::erasable(const Cell& c) const {
  return blank_glyph_[c.ch] && plain_attr_[c.attr & 0x7F];
}

// How many rows above the rows it scrolls a scroll region begins: one on GNU screen's types,
// which keep in their history each row a scroll takes off the top of the region, where lines are
// deleted and inserted below that top instead; none on every other.
inline int Presenter::region_above() const {
  return caps_.keeps_history ? 1 : 0;
}

// Writes p n times: ind or ri in a scroll, a step of a cursor move.
inline void Presenter::put_repeated(Prepared p, int n) {
  for (int i = 0; i < n; ++i) put(p);
}

}  // namespace terminal
