// The terminal update: brings the terminal from what it shows to the emulated screen by writing
// only the difference in the terminal's own strings: a block of rows that moved is scrolled
// there, changed cells are reached by the cheapest cursor move and drawn with a style change
// only where the style changes, and a blank end of a row is erased, never written. A terminal
// too small for the screen shows a notice of the size it needs instead. Part of the terminal
// presenter.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "console/conio.h"
#include "console/terminal/caps.h"
#include "console/terminal/looks.h"

namespace terminal {

// Bytes on their way to the terminal, gathered so that an update goes out in one write.
class Output {
 public:
  // Hands bytes to the terminal, with the context the Output was made with; called when the
  // buffer is full and by flush.
  using Send = void (*)(void* context, const char* bytes, std::size_t n);
  Output(Send send, void* context) : send_(send), context_(context) {}
  void put(std::string_view bytes);
  void put(char c) {
    if (len_ == kSize) flush();
    buf_[len_++] = c;
  }
  // Sends what is gathered, if anything.
  void flush();
  // Forgets what is gathered, unsent.
  void drop() { len_ = 0; }

 private:
  static constexpr std::size_t kSize = 1 << 15;
  Send send_;
  void* context_;
  std::size_t len_ = 0;
  char buf_[kSize];
};

// What one terminal shows, as far as the updates have told it, and the update itself.
class Presenter {
 public:
  // Shows screens through caps, each byte drawn as its glyph in glyphs, writing to out; a glyph
  // that glyphs has only as a stand-in is drawn in the terminal's alternate character set where
  // that has it (not in UTF-8). The terminal is taken to be of the type's own size until resize
  // tells otherwise.
  Presenter(const Caps& caps, const GlyphSet& glyphs, Output& out);

  // Writes what brings the terminal to screen: nothing when the terminal already shows it. A
  // terminal of 24 rows shows the bottom row (the key line) in place of the row above it; one of
  // 23 gives up one more row, the upper rule where it holds no text, else a blank row. A
  // terminal smaller than 80x23 shows, once, a notice of the size needed and the size it has,
  // centred, the cursor hidden. The caller flushes.
  void present(const conio::Screen& screen);
  // The terminal is rows x cols now; the next present draws it whole from a cleared screen.
  void resize(int rows, int cols);
  // The string that makes the whole terminal the scroll region again at its present size; empty
  // without a scroll region.
  std::string_view whole_region() const { return whole_region_; }
  // Whether updates may draw in the terminal's alternate character set, so that a give-back
  // must leave it.
  bool uses_alternate_set() const { return uses_alternate_; }
  // Writes what gives the terminal's own state back from the one the updates left, but for the
  // cursor, which the caller shows last: ordinary attributes and character set, the whole screen
  // as scroll region, and a clear where the notice stands. Then forgets what the terminal shows;
  // the next use of the alternate character set makes it ready first (enacs), as after taking
  // the terminal.
  void leave();
  // The terminal was had by another program meanwhile, its state unknown: forgets what leave
  // forgets, writing nothing.
  void given_away();

 private:
  struct Move;
  struct Position {
    int row, col;
  };
  struct Region {
    int top, bottom;
    bool operator==(const Region&) const = default;
  };
  // The character set a byte's glyph is drawn in, where the alternate set is used.
  enum class Set : unsigned char { ordinary, alternate };
  // What sgr0 does to the character set: the last of rmacs's and smacs's bytes it holds.
  enum class Sgr0Set : unsigned char { keeps, ends, starts };

  // What the terminal shows is no longer known (it was given away meanwhile): the next present
  // draws it whole from a cleared screen.
  void forget();
  // The update, in the order present calls on it.
  const conio::Screen& fit_rows(const conio::Screen& s);
  int second_to_give_way(const conio::Screen& s) const;
  void hide_cursor();
  void redraw_from_clear(const conio::Screen& s);
  void blank_beyond_screen();
  bool same_row(const conio::Screen& s, int r) const;
  void place_cursor(const conio::Screen& s);
  // Scrolling.
  void scroll_if_worth(const conio::Screen& s, int& first, int& last);
  bool can_scroll(bool up) const;
  bool region_scrolls(bool up) const;
  int region_above() const;
  bool has_region() const;
  int cost_after_scroll(const conio::Screen& s, int top, int bottom, int n, int bound);
  int scroll_overhead(int top, int bottom, int n) const;
  int cost_to_draw(const conio::Screen& s, int r);
  void scroll(const conio::Screen& s, int top, int bottom, int n);
  void set_region(int top, int bottom);
  void set_whole_region();
  // Drawing.
  void draw_row(const conio::Screen& s, int r);
  int erase_from(const conio::Cell* want, int r, int tail, int cols);
  void erase_rest(const conio::Cell* want, int r, int tail, int from, int cols);
  bool erasable(const conio::Cell& c) const;
  void move_or_rewrite(const conio::Cell* want, int row, int col);
  bool leave_and_rewrite(const conio::Cell* want, int col);
  bool rewrite_to(const conio::Cell* want, int col);
  int repeat_run(const conio::Cell* want, int col, int limit) const;
  void put_cell(int row, int col, const conio::Cell& c);
  void ready_for(const conio::Cell& c);
  void ready_set_for(const conio::Cell& c);
  bool in_present_set(unsigned char byte) const;
  bool wrap_scrolls(int row) const;
  bool corner_scrolls() const;
  bool corner_undrawable() const;
  // Attributes and the character set.
  void set_style(const Style& style);
  void put_attribute_reset();
  void use_set(Set set);
  // The notice on a terminal too small for the screen.
  bool too_small() const;
  void show_notice();
  void erase_whole_terminal();
  void put_clear();
  void put_position(int row, int col);
  // Cursor moves.
  void go_to(int row, int col);
  Prepared mover(Prepared p) const;
  void add_move_along_row(Move& m, int from, int to) const;
  bool down_is_safe(int to) const;
  bool up_is_safe(int to) const;
  void put(Prepared p) { out_.put(caps_[p]); }
  void put_repeated(Prepared p, int n);

  const Caps& caps_;
  Output& out_;
  Style style_of_attr_[128];                       // by attribute without the blink bit
  bool plain_attr_[128];                           // the attribute looks like a cleared cell
  GlyphBytes glyph_[256];                          // what each byte is drawn as
  bool blank_glyph_[256];                          // the byte is drawn as a space
  bool repeatable_[256];                           // rep may repeat the byte's glyph
  int rows_ = conio::kRows, cols_ = conio::kCols;  // the terminal's size
  std::string whole_region_;                       // csr of the whole terminal, whole

  // The alternate character set: which bytes are drawn in it, and how its strings act.
  Set set_of_[256];                    // the set each byte is drawn in
  bool uses_alternate_ = false;        // some byte is drawn in the alternate set
  Sgr0Set sgr0_set_ = Sgr0Set::keeps;  // what sgr0 does to it
  bool switch_resets_style_ = false;   // rmacs holds sgr0's bytes: the attributes go back too
  bool enacs_due_ = true;              // enacs goes before the next smacs
  // The terminal shows what its user left there, so that the next clear hands their screen to a
  // history that keeps one, not ours (put_clear).
  bool theirs_shown_ = true;

  // What the terminal is known to show, each part empty while it is not known. Its cells, each
  // with whether clear, el, ech or a scroll left it blank rather than a glyph was written there:
  // a blank written at the end of a row is copied by a mouse selection.
  struct Shown {
    Shown() {}  // blank cells; erased is set by whoever makes one
    conio::Cell cells[conio::kRows][conio::kCols];
    bool erased[conio::kRows][conio::kCols];
  };
  std::optional<Shown> shown_;
  bool notice_shown_ = false;                   // the notice of a too small terminal stands
  std::optional<Position> cursor_;              // where the terminal's cursor is
  std::optional<Style> style_;                  // the terminal's attributes
  std::optional<Region> region_;                // the scroll region
  std::optional<bool> cursor_shown_;            // whether the cursor is shown
  std::optional<bool> alternate_on_;            // whether the alternate character set is on
  std::optional<int> draw_cost_[conio::kRows];  // of each row of this update, once counted
  conio::Screen fitted_;  // the screen as a terminal of 23 or 24 rows shows it
};

}  // namespace terminal
