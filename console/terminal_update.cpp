// The terminal update: compares the emulated screen with the one presented last and hands curses
// the rows that differ, as ready-made cells; a block of rows that moved by one, as the pane does
// for a line step, is scrolled in curses' copy first, so only the row that came into view is new.
// curses then finds the scroll itself and sends it with the terminal's own line moves.
#include "console/terminal_update.h"

#include <algorithm>
#include <cstring>

#include "console/terminal_curses.h"
#include "console/terminal_looks.h"

namespace terminal {
namespace {

// ---- Curses cells --------------------------------------------------------------------------

bool utf8_glyphs = false;
Palette palette;
bool palette_known = false;  // colour is started in curses on first need

short pair_of[16][9];  // by foreground, background + 1 (0: the terminal's own background)
short next_pair = 1;

cchar_t cells[128][256];  // by attribute without the blink bit, then byte; made on first use
bool cells_made[128];

// Starts colour in curses, once, and learns what the terminal can do with it.
void start_colours() {
  if (palette_known) return;
  palette_known = true;
  palette.colour = has_colors() && start_color() == OK;
  if (!palette.colour) return;
  palette.bright = COLORS >= 16;
  palette.default_bg = use_default_colors() == OK;
}

// The curses pair of a colour combination, made on first use; pair 0 once the terminal has no
// pairs left, so an odd colour never stops the drawing.
short pair_for(const Style& style) {
  if (style.fg < 0) return 0;  // only the terminal's own colours leave the foreground unset
  short& p = pair_of[style.fg][style.bg + 1];
  if (p == 0 && next_pair < COLOR_PAIRS &&
      init_pair(next_pair, static_cast<short>(style.fg), static_cast<short>(style.bg)) == OK)
    p = next_pair++;
  return p;
}

void make_cells(int attr) {
  const auto pc_attr = static_cast<unsigned char>(attr);
  if (!in_terminal_colours(pc_attr)) start_colours();
  const Style style = style_of(pc_attr, palette);
  const attr_t attrs = (style.bold ? A_BOLD : A_NORMAL) | (style.reverse ? A_REVERSE : A_NORMAL);
  const short pair = pair_for(style);
  for (int b = 0; b < 256; ++b) {
    wchar_t text[2] = {glyph_of(static_cast<unsigned char>(b), utf8_glyphs), 0};
    setcchar(&cells[attr][b], text, attrs, pair, nullptr);
  }
  cells_made[attr] = true;
}

// The 256 curses cells of a PC attribute, one per byte.
const cchar_t* cells_of(unsigned char attr) {
  const int i = attr & 0x7F;  // blink is not shown
  if (!cells_made[i]) make_cells(i);
  return cells[i];
}

// ---- The update ----------------------------------------------------------------------------

static_assert(sizeof(conio::Cell) == 2, "rows are compared as bytes");

conio::Screen presented;  // what stdscr holds, in the part that fitted
bool have_presented = false;
int presented_rows = 0, presented_cols = 0;
int cursor_state = -1;  // last curs_set value, -1 before the first

bool same_row(const conio::Screen& a, int row_a, const conio::Screen& b, int row_b, int cols) {
  return std::memcmp(a.cells[row_a], b.cells[row_b], sizeof(conio::Cell) * cols) == 0;
}

void hand_over_row(const conio::Screen& s, int row, int cols) {
  cchar_t line[conio::kCols];
  for (int c = 0; c < cols; ++c) line[c] = cells_of(s.cells[row][c].attr)[s.cells[row][c].ch];
  // The n-string call leaves the cursor alone, so the bottom-right cell needs no care here.
  mvwadd_wchnstr(stdscr, row, 0, line, cols);
}

// Whether rows first..last of s are the presented rows moved by one: up (by 1) or down (by -1).
bool moved_by(const conio::Screen& s, int first, int last, int by, int cols) {
  for (int r = std::max(first, first - by); r <= std::min(last, last - by); ++r)
    if (!same_row(s, r, presented, r + by, cols)) return false;
  return true;
}

// Moves stdscr's rows first..last by one, up (by 1) or down (by -1); the row that comes in is
// blank until it is handed over.
void scroll_rows(int first, int last, int by) {
  wsetscrreg(stdscr, first, last);
  scrollok(stdscr, TRUE);
  wscrl(stdscr, by);
  scrollok(stdscr, FALSE);
  wsetscrreg(stdscr, 0, LINES - 1);
}

// Hands over rows first..last of s, which hold every difference from the presented screen.
void hand_over_changes(const conio::Screen& s, int first, int last, int cols) {
  for (int by : {1, -1}) {
    if (last > first && moved_by(s, first, last, by, cols)) {
      scroll_rows(first, last, by);
      hand_over_row(s, by > 0 ? last : first, cols);
      return;
    }
  }
  for (int r = first; r <= last; ++r)
    if (!same_row(s, r, presented, r, cols)) hand_over_row(s, r, cols);
}

}  // namespace

void start_presenting(bool utf8) {
  utf8_glyphs = utf8;
  palette = Palette{};
  palette_known = false;
  std::memset(pair_of, 0, sizeof pair_of);
  std::memset(cells_made, 0, sizeof cells_made);
  next_pair = 1;
  have_presented = false;
  cursor_state = -1;
}

void present(const conio::Screen& s) {
  const int rows = std::min(LINES, conio::kRows), cols = std::min(COLS, conio::kCols);
  if (!have_presented || rows != presented_rows || cols != presented_cols) {
    for (int r = 0; r < rows; ++r) hand_over_row(s, r, cols);
  } else {
    int first = 0, last = rows - 1;
    while (first < rows && same_row(s, first, presented, first, cols)) ++first;
    while (last > first && same_row(s, last, presented, last, cols)) --last;
    if (first < rows) hand_over_changes(s, first, last, cols);
  }
  if (&s != &presented) presented = s;
  have_presented = true;
  presented_rows = rows;
  presented_cols = cols;

  const int want = s.cursor_visible ? 1 : 0;
  if (want != cursor_state) {
    curs_set(want);
    cursor_state = want;
  }
  if (rows > 0 && cols > 0)
    wmove(stdscr, std::clamp(s.y, 1, rows) - 1, std::clamp(s.x, 1, cols) - 1);
  wnoutrefresh(stdscr);
  doupdate();
}

void present_again() {
  clearok(curscr, TRUE);
  cursor_state = -1;
  if (!have_presented) {
    doupdate();
    return;
  }
  have_presented = false;
  present(presented);
}

}  // namespace terminal
