// What a terminal of any size is to show of the 80x25 screen, for the checks of the update, told
// by the golden pictures (support/golden.h) and never by the program's own rule: the rows a
// terminal of 23, 24 or more rows shows of the message screen, the banner and the prompt
// (tests/golden/rows.txt, banner.txt, no_files.txt), and the notice a terminal too small shows
// at each size the tests use (tests/golden/notice.txt). Each file is read once.
#pragma once

#include <utility>
#include <vector>

#include "console/conio.h"
#include "support/golden.h"

namespace support {

// The size the program needs, as its notice says ("tarnwick needs 80x23"): a terminal with fewer
// rows or columns shows the notice.
inline constexpr int kNeededRows = 23, kNeededCols = 80;

// Whether a terminal of rows x cols shows the notice instead of the screen.
inline bool too_small(int rows, int cols) {
  return rows < kNeededRows || cols < kNeededCols;
}

// The banner and the prompt of a directory without messages as the program shows them
// (banner.txt and no_files.txt), as console screens: each glyph the ASCII byte it is, in light
// grey on black, the colour of the program's own text; the cursor where the picture has it.
const conio::Screen& golden_banner();
const conio::Screen& golden_prompt();

// What a terminal of rows x cols is to show of a screen.
struct Fitted {
  bool notice = false;
  const Picture* notice_picture = nullptr;  // with notice
  const std::vector<int>* from = nullptr;   // without: the screen row of each terminal row
  int cursor = 0;                           // without: the 1-based row of the cursor

  // The 0-based screen row that 0-based terminal row r shows; -1 for none (beyond the screen,
  // or the notice).
  int row(int r) const { return notice ? -1 : (*from)[static_cast<std::size_t>(r)]; }
  // The notice's glyph at 0-based row r, column c.
  char32_t notice_glyph(int r, int c) const { return notice_picture->at(r, c).glyph; }
};

// What a terminal of rows x cols shows of screen s: the notice of notice.txt for that size (its
// form for a terminal whose bottom-right cell scrolls, where that differs); or the rows that
// rows.txt shows of the banner or the prompt where s is one of them, of the message screen for
// any other screen; a terminal of 25 rows or more shows all of them, as on 120x40. On a row
// given up the cursor stands on the row that took its place. Throws std::runtime_error where the
// golden files hold no picture for that size.
Fitted fitted(const conio::Screen& s, int rows, int cols, bool corner_scrolls);

// The 0-based screen row that each row of a terminal of rows rows (23 or more) shows of the
// message screen, -1 for none, as rows.txt shows it.
const std::vector<int>& message_rows(int rows);

// The sizes, rows and columns, whose notice notice.txt holds from 10x20 up to 40x120, in its
// order: those a step of the presenter fuzz target may resize to (its model terminal is made for
// up to 40x120), which the target's corpus names by their place here.
std::vector<std::pair<int, int>> notice_sizes_in_reach();

}  // namespace support
