// A model terminal that reads what is written to it by one terminfo entry's own strings, for the
// terminal types libvterm does not speak: rows x columns of glyphs, a cursor, the entry's wrap
// (am, xenl), a scroll region, line insert and delete, erasing, repeating, attributes and the
// alternate character set; each cell tells a glyph written from one erased, and the rows that GNU
// screen would keep in its history are counted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "console/terminal/terminfo.h"
#include "support/alternate_set.h"

namespace support {

// One cell of the model terminal: its glyph (a code point, or a byte outside UTF-8) and the
// attributes it was drawn in.
struct ModelCell {
  char32_t glyph = U' ';
  int fg = -1, bg = -1;
  bool bold = false, reverse = false;
  bool acs = false;      // drawn while the alternate character set was on
  bool written = false;  // a glyph was written here; else erased, or never touched
};

// What one of the entry's strings does on the model terminal.
struct Action {
  // clang-format off
  enum Op : unsigned char {
    cup, hpa, vpa, cuf, cub, cud, cuu, cr, ind, ri, indn, rin, csr, il, dl, ech, el, ed, clear, rep,
    sgr0, bold, rev, setaf, setab, op, smacs, rmacs,
    civis, cnorm, smam, rmam, enacs, none
  };
  // clang-format on

  Op code = none;
  short a = 0, b = 0;    // its parameters
  const char* cap = "";  // the capability it came from, for reports
  bool operator==(const Action& o) const { return code == o.code && a == o.a && b == o.b; }
  // Whether it is a place the program never addresses: beyond the 80x25 screen. A string that
  // means such a place and one within (a column of 128 that wraps to 0 in a %c) means the one
  // within, since a terminal of that type cannot tell them apart.
  bool beyond_screen() const;
};

// bytes with escape shown as \E and other control bytes and bytes above 0x7E in octal.
std::string printable(std::string_view bytes);

// One entry's strings, filled in for every value a terminal of up to rows x cols needs, keyed by
// their bytes: what the model terminal reads its input by. A string of printable bytes alone (a
// cuf1 that is a space) is none of them: the terminal prints it. Costly to make; one serves many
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
  // The entry's acsc: what each byte shows while the alternate set is on.
  const AcsMap& acs() const { return acs_; }
  // Whether the entry has enacs, which must be sent before its alternate set can be used.
  bool has_enacs() const { return has_enacs_; }
  // Whether sgr0 turns the alternate set off too: it holds rmacs's bytes (after any of
  // smacs's), or it is sgr with every attribute off where sgr sets the set by its ninth
  // parameter.
  bool sgr0_ends_acs() const { return sgr0_ends_acs_; }
  // Whether sgr0 turns the alternate set on: it holds smacs's bytes after any of rmacs's. It
  // does so only once enacs, where the entry has one, has been sent.
  bool sgr0_starts_acs() const { return sgr0_starts_acs_; }

 private:
  void add(std::string&& bytes, const Action& a);
  void add_each(const terminal::Terminfo& entry);
  void add_acs(const terminal::Terminfo& entry);

  int rows_, cols_;
  bool auto_wrap_, deferred_wrap_, backward_wrap_;
  AcsMap acs_;
  bool has_enacs_ = false, sgr0_ends_acs_ = false, sgr0_starts_acs_ = false;
  std::vector<std::pair<std::string, Action>> all_;
  std::string pool_;
  std::unordered_map<std::string_view, Meaning> meanings_;
  std::vector<unsigned char> lengths_[256];  // by first byte, the lengths there, longest first
};

// A model terminal of one terminfo entry. Every byte written is read as the longest of the
// entry's strings that it starts, or else as a glyph: while the alternate set is on (smacs to
// rmacs, or to an sgr0 that ends it), a byte acsc maps as the glyph it shows there
// (AcsMap::shown), any other as itself. The alternate set is off to begin with; enacs is taken
// as done by then, but glyphs drawn in the set before it are counted.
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

  // Whether the alternate character set is on.
  bool acs_on() const { return acs_; }
  // Glyphs other than a blank written while the alternate set was on that the entry's acsc names
  // no glyph for (a byte it does not map, or maps for several alike): each shown as itself.
  int acs_unnamed() const { return acs_unnamed_; }
  // The first of them, "at byte N: U+XXXX 'X'", for reports; empty when there was none.
  const std::string& first_acs_unnamed() const { return first_acs_unnamed_; }
  // Glyphs written while the alternate set was on before the entry's enacs had been sent.
  int acs_before_enacs() const { return acs_before_enacs_; }
  // Control bytes (C0, DEL, C1) written while the alternate set was on that its acsc maps to a
  // glyph: such a terminal draws them, but a terminal that acts on them first does not.
  int acs_controls() const { return acs_controls_; }
  // Spaces written while the alternate set was on: a terminal may draw one as a glyph of the set
  // (mlterm a box), so that a blank there is no blank.
  int acs_blanks() const { return acs_blanks_; }
  // The rows of glyphs GNU screen would keep in its history (where it has no alternate screen):
  // each row a scroll up takes off the top of the scroll region, wherever that top is (ind or a
  // wrap at its bottom, indn, dl at its top row), and each row that holds a written glyph when
  // the whole screen is cleared (clear, or ed from the top left corner).
  int rows_to_history() const { return rows_to_history_; }
  // The blanks (spaces written as glyphs) that row ends in, before the erased cells after them:
  // the trailing spaces a mouse selection of the row copies. 0 when its last cell that is not
  // erased holds another glyph, or every cell is erased.
  int trailing_written_blanks(int row) const;

 private:
  bool in_range(const Action& a) const;
  bool fits(const TerminfoStrings::Meaning& m) const;
  bool agree(const Action& x, const Action& y) const;
  bool apply(const TerminfoStrings::Meaning& m, std::string& why);
  bool act(const Action& a, std::string& why);
  bool glyph(char32_t g, std::string& why);
  void read_glyph(std::string_view rest, std::size_t at, std::size_t& n, std::string& why);
  void line_feed();
  void scroll(int top, int bottom, int n);  // rows top..bottom up by n, down for n < 0
  void erase(int row, int from, int to);    // columns from..to - 1 of row
  void clear_all();                         // every row, those with glyphs to the history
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
  bool acs_ = false, enacs_sent_ = false;
  int acs_unnamed_ = 0, acs_before_enacs_ = 0, acs_controls_ = 0, acs_blanks_ = 0;
  int rows_to_history_ = 0;
  std::string first_acs_unnamed_;
};

}  // namespace support
