// A model terminal that reads what is written to it by one terminfo entry's own strings, for the
// terminal types libvterm does not speak: rows x columns of glyphs, a cursor, the entry's wrap
// (am, xenl), a scroll region, line insert and delete, erasing, repeating and attributes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "console/terminal/terminfo.h"

namespace support {

// One cell of the model terminal: its glyph (a code point, or a byte outside UTF-8) and the
// attributes it was drawn in.
struct ModelCell {
  char32_t glyph = U' ';
  int fg = -1, bg = -1;
  bool bold = false, reverse = false;
};

// What one of the entry's strings does on the model terminal.
struct Action {
  // clang-format off
  enum Op : unsigned char {
    cup, hpa, vpa, cuf, cub, cud, cuu, cr, ind, ri, indn, rin, csr, il, dl, ech, el, clear, rep,
    sgr0, bold, rev, setaf, setab, op,
    civis, cnorm, smam, rmam, none
  };
  // clang-format on

  Op code = none;
  short a = 0, b = 0;    // its parameters
  const char* cap = "";  // the capability it came from, for reports
  bool operator==(const Action& o) const { return code == o.code && a == o.a && b == o.b; }
};

// bytes with escape shown as \E and other control bytes and bytes above 0x7E in octal.
std::string printable(std::string_view bytes);

// One entry's strings, filled in for every value a terminal of up to rows x cols needs, keyed by
// their bytes: what the model terminal reads its input by. Costly to make; one serves many
// terminals of that size or smaller.
class TerminfoStrings {
 public:
  // Everything a string of these bytes may mean; more than one when capabilities share it.
  struct Meaning {
    static constexpr int kMost = 6;
    Action act[kMost];
    unsigned char count = 0;
  };

  TerminfoStrings(const terminal::Terminfo& entry, int rows, int cols);

  // The longest string shorter than len that text starts with, its length then in len; null
  // when none does.
  const Meaning* match(std::string_view text, std::size_t& len) const;

  bool auto_wrap() const { return auto_wrap_; }
  bool backward_wrap() const { return backward_wrap_; }
  bool deferred_wrap() const { return deferred_wrap_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }

 private:
  void add(std::string&& bytes, const Action& a);
  void add_each(const terminal::Terminfo& entry);

  int rows_, cols_;
  bool auto_wrap_, deferred_wrap_, backward_wrap_;
  std::vector<std::pair<std::string, Action>> all_;
  std::string pool_;
  std::unordered_map<std::string_view, Meaning> meanings_;
  std::vector<unsigned char> lengths_[256];  // by first byte, the lengths there, longest first
};

// A model terminal of one terminfo entry. Every byte written is read as the longest of the
// entry's strings that it starts, or else as a glyph.
class TerminfoScreen {
 public:
  // A terminal of rows x cols (no larger than strings was made for), taking glyphs as UTF-8
  // when utf8 (else one byte each), every cell showing fill, the cursor where nothing written
  // has put it yet, the whole screen the scroll region.
  TerminfoScreen(const TerminfoStrings& strings, int rows, int cols, bool utf8,
                 char32_t fill = U' ');

  // Reads bytes as the terminal would. False with a one-line reason, naming the offset among
  // all bytes written so far, at the first that cannot be read: a control byte no string
  // starts, a string whose capabilities mean different things here, a string for a place
  // beyond the screen, a glyph or a relative move while the cursor is not known; nothing after
  // it is read.
  bool write(std::string_view bytes, std::string& error);
  // The terminal is rows x cols now: cells kept where they fit, the rest blank, the whole
  // screen the scroll region, the cursor not known.
  void resize(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // The cell at 0-based row and column.
  const ModelCell& cell(int row, int col) const { return cells_[index(row, col)]; }
  // The cursor's 0-based row and column; -1 when nothing written has told it.
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }
  bool cursor_visible() const { return cursor_visible_; }
  int region_top() const { return top_; }
  int region_bottom() const { return bottom_; }
  // The screen's rows as text (UTF-8), trailing blanks left out, one line each: for reports.
  std::string text() const;

 private:
  bool in_range(const Action& a) const;
  bool fits(const TerminfoStrings::Meaning& m) const;
  bool agree(const Action& x, const Action& y) const;
  bool apply(const TerminfoStrings::Meaning& m, std::string& why);
  bool act(const Action& a, std::string& why);
  bool glyph(char32_t g, std::string& why);
  void line_feed();
  void scroll(int top, int bottom, int n);  // rows top..bottom up by n, down for n < 0
  void erase(int row, int from, int to);    // columns from..to - 1 of row
  std::size_t index(int row, int col) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) +
           static_cast<std::size_t>(col);
  }

  const TerminfoStrings& strings_;
  bool utf8_;
  int rows_ = 0, cols_ = 0;
  std::vector<ModelCell> cells_;
  int row_ = -1, col_ = -1;
  bool wrap_pending_ = false;  // xenl: the last column was written, the wrap waits
  bool auto_wrap_ = false;
  int top_ = 0, bottom_ = 0;
  ModelCell pen_;  // the attributes glyphs are drawn in
  char32_t last_ = 0;
  bool cursor_visible_ = true;
  std::size_t written_ = 0;
};

}  // namespace support
