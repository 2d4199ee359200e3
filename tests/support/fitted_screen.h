// What a terminal of any size is to show of the 80x25 screen, for the checks of the update: the
// screen whole on 25 rows or more; on 24 the key line (row 25) in place of the lower rule (row
// 24); on 23 one more row given up, the upper rule (row 6) where it holds no text, else the
// lowest blank row above row 24; and on a terminal smaller than 80x23 only the notice of the size
// it needs and the size it has, centred.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "console/conio.h"

namespace support {

// Whether a terminal of rows x cols shows the notice instead of the screen.
inline bool too_small(int rows, int cols) {
  return rows < 23 || cols < 80;
}

// The 0-based screen rows a terminal of rows rows gives up, as many as it lacks (none on 25 or
// more).
inline std::vector<int> given_up(const conio::Screen& s, int rows) {
  if (rows >= conio::kRows) return {};
  if (rows == conio::kRows - 1) return {23};
  // A row holds no text when every cell is a blank (code page 437's 0, 32 and 255) or, for row 6,
  // a line; it is blank when every cell is a blank on the black background.
  auto all = [&](int r, bool lines) {
    for (const conio::Cell& c : s.cells[r]) {
      const bool blank = c.ch == 0 || c.ch == ' ' || c.ch == 0xFF;
      const bool line = c.ch >= 0xB3 && c.ch <= 0xDA;
      if (lines ? !blank && !line : !blank || (c.attr & 0x70) != 0) return false;
    }
    return true;
  };
  if (all(5, true)) return {5, 23};
  for (int r = 22; r > 5; --r)
    if (all(r, false)) return {r, 23};
  return {5, 23};
}

// The 0-based screen row that row r of a terminal of rows rows (23 or more) shows.
inline int screen_row(const conio::Screen& s, int rows, int r) {
  for (const int gone : given_up(s, rows))
    if (gone <= r) ++r;
  return r;
}

// The 1-based row the cursor of s stands on, on a terminal of rows rows (23 or more): on a row
// given up, the row that took its place.
inline int cursor_row(const conio::Screen& s, int rows) {
  int y = std::max(1, std::min(s.y, conio::kRows));
  int above = 0;
  for (const int gone : given_up(s, rows))
    if (gone < y - 1) ++above;
  return std::min(y - above, rows);
}

// One line of the notice: its 0-based place and text.
struct NoticeLine {
  int row, col;
  std::string text;
};

// The notice on a terminal of rows x cols: two lines, "tarnwick needs 80x23" and "this terminal
// is COLSxROWS", in the longest of the forms below that fits, joined by ", " on one row; each
// centred, stopping short of the bottom-right cell where a glyph there scrolls; clipped where
// not even the shortest form fits.
inline std::vector<NoticeLine> notice(int rows, int cols, bool corner_scrolls) {
  const std::string size = std::to_string(cols) + "x" + std::to_string(rows);
  const std::vector<std::pair<std::string, std::string>> forms = {
      {"tarnwick needs 80x23", "this terminal is " + size},
      {"tarnwick needs 80x23", "this one is " + size},
      {"needs 80x23", "this is " + size},
      {"need 80x23", "have " + size},
      {"80x23", size}};
  const int lines = rows > 1 ? 2 : 1, top = (rows - lines) / 2;
  auto room = [&](int i) { return cols - (top + i == rows - 1 && corner_scrolls ? 1 : 0); };
  std::vector<std::string> text;
  for (const auto& [needs, has] : forms) {
    text = lines == 1 ? std::vector<std::string>{needs + ", " + has}
                      : std::vector<std::string>{needs, has};
    bool fit = true;
    for (int i = 0; i < lines; ++i) fit = fit && static_cast<int>(text[i].size()) <= room(i);
    if (fit) break;
  }
  std::vector<NoticeLine> out;
  for (int i = 0; i < lines; ++i) {
    const std::string t = text[i].substr(0, static_cast<std::size_t>(std::max(room(i), 0)));
    out.push_back({top + i, (room(i) - static_cast<int>(t.size())) / 2, t});
  }
  return out;
}

// The glyph the notice shows at 0-based (row, col): a blank where it has no text.
inline char notice_glyph(const std::vector<NoticeLine>& lines, int row, int col) {
  for (const NoticeLine& l : lines)
    if (l.row == row && col >= l.col && col < l.col + static_cast<int>(l.text.size()))
      return l.text[static_cast<std::size_t>(col - l.col)];
  return ' ';
}

}  // namespace support
