// What a terminal of any size is to show of the screen, read from the golden pictures: the rows
// each picture of rows.txt shows of its 80x25 picture, found by matching rows, and the notices.
#include "support/fitted_screen.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

namespace support {
namespace {

using conio::kCols;
using conio::kRows;

// A console screen of a golden picture of plain ASCII text.
conio::Screen screen_of(const Picture& p) {
  if (p.rows != kRows || p.cols != kCols) throw std::runtime_error(p.title + " is not 80x25");
  conio::Screen s;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      const PictureCell& cell = p.at(r, c);
      if (cell.glyph < 0x20 || cell.glyph > 0x7E || !(cell == PictureCell{cell.glyph}))
        throw std::runtime_error(p.title + ": a cell not of plain ASCII at row " +
                                 std::to_string(r + 1) + " column " + std::to_string(c + 1));
      s.cells[r][c] = conio::Cell{static_cast<unsigned char>(cell.glyph), conio::kLightGrey};
    }
  s.cursor_visible = p.cursor == Picture::Cursor::shown;
  s.x = s.cursor_visible ? p.cursor_x : 1;
  s.y = s.cursor_visible ? p.cursor_y : 1;
  return s;
}

// Whether row r of a and row q of b show the same over the screen's 80 columns.
bool same_row(const Picture& a, int r, const Picture& b, int q) {
  for (int c = 0; c < kCols; ++c)
    if (!(a.at(r, c) == b.at(q, c))) return false;
  return true;
}

bool blank_row(const Picture& p, int r) {
  for (int c = 0; c < p.cols; ++c)
    if (!(p.at(r, c) == PictureCell{})) return false;
  return true;
}

// The 0-based row of whole (80x25) that each row of shown stands for: each row the first one
// after the row before that is the same; -1 for a blank row past them all. Rows alike (blank
// ones) may be matched otherwise than the program fitted them; what the terminal shows is the
// same either way.
std::vector<int> rows_of(const Picture& whole, const Picture& shown) {
  std::vector<int> from;
  int next = 0;
  for (int r = 0; r < shown.rows; ++r) {
    for (int c = kCols; c < shown.cols; ++c)
      if (!(shown.at(r, c) == PictureCell{}))
        throw std::runtime_error(shown.title + " on " + std::to_string(shown.cols) +
                                 " columns: a glyph beyond the screen, row " +
                                 std::to_string(r + 1));
    int q = next;
    while (q < kRows && !same_row(shown, r, whole, q)) ++q;
    if (q < kRows) {
      from.push_back(q);
      next = q + 1;
    } else if (blank_row(shown, r) && next == kRows) {
      from.push_back(-1);
    } else {
      throw std::runtime_error(shown.title + " on " + std::to_string(shown.rows) + " rows: row " +
                               std::to_string(r + 1) + " is none of the screen's");
    }
  }
  return from;
}

const Picture& one(const std::vector<Picture>& pictures, const char* title, int rows, int cols) {
  if (const Picture* p = find_picture(pictures, title, rows, cols)) return *p;
  throw std::runtime_error("no golden picture of " + std::string(title) + " on " +
                           std::to_string(cols) + "x" + std::to_string(rows));
}

// The 80x25 pictures of the banner and the prompt, read once.
const Picture& banner_picture() {
  static const Picture p = one(golden_pictures("banner.txt"), "the banner", kRows, kCols);
  return p;
}
const Picture& prompt_picture() {
  static const Picture p = one(golden_pictures("no_files.txt"), "the prompt", kRows, kCols);
  return p;
}

// The rows shown and the notices, read once.
struct Golden {
  // By screen (0 the message screen, 1 the banner, 2 the prompt): the rows shown on 23 and 24
  // rows.
  std::vector<int> rows[3][2];
  // On 40 rows, for every screen: as the message screen on 120x40.
  std::vector<int> tall;
  std::vector<Picture> notices = golden_pictures("notice.txt");

  Golden() {
    const std::vector<Picture> fitted = golden_pictures("rows.txt");
    const Picture& message = one(fitted, "the message screen", kRows, kCols);
    const struct {
      const char* title;
      const Picture& whole;
    } screens[3] = {{"the message screen", message},
                    {"the banner", banner_picture()},
                    {"the prompt", prompt_picture()}};
    for (int k = 0; k < 3; ++k)
      for (int rows : {23, 24})
        this->rows[k][rows - 23] =
            rows_of(screens[k].whole, one(fitted, screens[k].title, rows, kCols));
    tall = rows_of(message, one(fitted, "the message screen", 40, 120));
  }
};

const Golden& golden() {
  static const Golden g;
  return g;
}

bool same_cells(const conio::Screen& a, const conio::Screen& b) {
  for (int r = 0; r < kRows; ++r)
    if (!std::equal(a.cells[r], a.cells[r] + kCols, b.cells[r])) return false;
  return true;
}

}  // namespace

const conio::Screen& golden_banner() {
  static const conio::Screen s = screen_of(banner_picture());
  return s;
}

const conio::Screen& golden_prompt() {
  static const conio::Screen s = screen_of(prompt_picture());
  return s;
}

Fitted fitted(const conio::Screen& s, int rows, int cols, bool corner_scrolls) {
  const Golden& g = golden();
  Fitted f;
  if (too_small(rows, cols)) {
    f.notice = true;
    if (corner_scrolls)
      f.notice_picture = find_picture(g.notices, "the notice where the corner scrolls", rows, cols);
    if (f.notice_picture == nullptr)
      f.notice_picture = find_picture(g.notices, "the notice", rows, cols);
    if (f.notice_picture == nullptr)
      throw std::runtime_error("tests/golden/notice.txt holds no notice on " +
                               std::to_string(cols) + "x" + std::to_string(rows) +
                               ": add the size to the update test's list and rewrite it");
    return f;
  }
  // 25 rows or more: those of 40 rows, as far as they reach, blank below.
  static std::map<int, std::vector<int>> taller;  // by rows
  if (rows >= kRows && !taller.contains(rows)) {
    std::vector<int> from(g.tall.begin(),
                          g.tall.begin() + std::min<std::size_t>(rows, g.tall.size()));
    from.resize(static_cast<std::size_t>(rows), -1);
    taller.emplace(rows, std::move(from));
  }
  const int screen = same_cells(s, golden_banner()) ? 1 : same_cells(s, golden_prompt()) ? 2 : 0;
  f.from = rows >= kRows ? &taller.at(rows) : &g.rows[screen][rows - kNeededRows];
  // The cursor on the first row that shows its row or one below it.
  const int y = std::clamp(s.y, 1, kRows) - 1;
  f.cursor = rows;
  for (int r = 0; r < rows; ++r)
    if ((*f.from)[static_cast<std::size_t>(r)] >= y) {
      f.cursor = r + 1;
      break;
    }
  return f;
}

const std::vector<int>& message_rows(int rows) {
  static const conio::Screen none{};  // neither the banner nor the prompt
  return *fitted(none, rows, kCols, false).from;
}

std::vector<std::pair<int, int>> notice_sizes_in_reach() {
  std::vector<std::pair<int, int>> sizes;
  for (const Picture& p : golden().notices)
    if (p.title == "the notice" && p.rows >= 10 && p.rows <= 40 && p.cols >= 20 && p.cols <= 120)
      sizes.emplace_back(p.rows, p.cols);
  return sizes;
}

}  // namespace support
