// Golden files: the saved expected output under tests/golden that the tests compare the program
// with, and the pictures of terminal screens they hold, one screen row a line. With
// TARNWICK_GOLDEN=rewrite in the environment a comparison writes the file anew instead (the
// build's rewrite-golden target runs every comparison so), for a change that was meant.
//
// A picture in a golden file: a header line, then one line for each row of the terminal, its
// glyphs in UTF-8 with the blanks at its end left out; then, where any cell is drawn in other
// than the terminal's own colours, a legend and one line of letters for each row, a letter a
// cell ("." the terminal's own colours, the dots at the end of a row left out):
//   == the banner: 80x25, cursor at 59,8
//   ...25 rows...
//   -- a: fg cyan; b: fg black bg white bold
//   ...25 rows of letters...
// The header names the picture, gives its size as columns x rows and, where the cursor belongs
// to it, where the cursor stands or that it is hidden.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace support {

// The text of golden file name (a path under tests/golden). Throws std::runtime_error naming
// the file when it cannot be read.
std::string golden_text(std::string_view name);

// How text differs from golden file name: empty when it is the same; else the first line that
// differs, both ways, and the command that rewrites the files. Under TARNWICK_GOLDEN=rewrite,
// writes text to the file (when it differs) and gives empty.
std::string golden_mismatch(std::string_view name, std::string_view text);

// One cell of a picture: its glyph, and how it is drawn.
struct PictureCell {
  char32_t glyph = U' ';
  int fg = -1, bg = -1;  // palette index; -1 the terminal's own colour
  bool bold = false, reverse = false;
  bool operator==(const PictureCell&) const = default;
};

// What a terminal shows: rows x cols cells and, where it belongs to the picture, the cursor.
struct Picture {
  std::string title;
  int rows = 0, cols = 0;
  std::vector<PictureCell> cells;  // row by row
  enum class Cursor { left_out, hidden, shown } cursor = Cursor::left_out;
  int cursor_x = 0, cursor_y = 0;  // 1-based, when shown

  // A picture of rows x cols blank cells, no cursor.
  Picture(std::string title_, int rows_, int cols_)
      : title(std::move(title_)), rows(rows_), cols(cols_), cells(rows_ * cols_) {}
  Picture() = default;

  // The cell at 0-based row r, column c.
  PictureCell& at(int r, int c) { return cells[static_cast<std::size_t>(r * cols + c)]; }
  const PictureCell& at(int r, int c) const {
    return cells[static_cast<std::size_t>(r * cols + c)];
  }
  // Row r's glyphs in UTF-8, the blanks at its end left out.
  std::string row_text(int r) const;
  // Alike: the title, the size, every cell and the cursor as far as the picture has it.
  bool operator==(const Picture& o) const {
    return title == o.title && rows == o.rows && cols == o.cols && cells == o.cells &&
           cursor == o.cursor &&
           (cursor != Cursor::shown || (cursor_x == o.cursor_x && cursor_y == o.cursor_y));
  }
};

// The text of pictures as a golden file holds them.
std::string render(const std::vector<Picture>& pictures);
// The pictures of golden text; throws std::runtime_error naming where it cannot be read.
std::vector<Picture> parse_pictures(std::string_view text);
// The pictures of golden file name.
std::vector<Picture> golden_pictures(std::string_view name);
// The picture of those titled title at cols x rows; null when there is none.
const Picture* find_picture(const std::vector<Picture>& pictures, std::string_view title, int rows,
                            int cols);

}  // namespace support
