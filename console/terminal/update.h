// The terminal update: brings the terminal from what it shows to the emulated screen by writing
// only the difference in the terminal's own strings: a block of rows that moved is scrolled
// there, changed cells are reached by the cheapest cursor move and drawn with a style change
// only where the style changes. Part of the terminal presenter.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/conio.h"
#include "console/terminal/caps.h"
#include "console/terminal/looks.h"

namespace terminal {

// Bytes on their way to the terminal, gathered so that an update goes out in one write.
class Output {
 public:
  // Hands bytes to the terminal; called when the buffer is full and by flush.
  using Send = void (*)(const char* bytes, std::size_t n);
  explicit Output(Send send) : send_(send) {}
  void put(std::string_view bytes);
  void put(char c) {
    if (len_ == kSize) flush();
    buf_[len_++] = c;
  }
  // Sends what is gathered, if anything.
  void flush();
  // Forgets what is gathered, unsent.
  void drop() { len_ = 0; }
  bool empty() const { return len_ == 0; }

 private:
  static constexpr std::size_t kSize = 1 << 15;
  Send send_;
  std::size_t len_ = 0;
  char buf_[kSize];
};

// What one terminal shows, as far as the updates have told it, and the update itself.
class Presenter {
 public:
  // Shows screens through caps, each byte drawn as its glyph in glyphs, writing to out. The
  // terminal is taken to be of the type's own size until resize tells otherwise.
  Presenter(const Caps& caps, const GlyphSet& glyphs, Output& out);
  // The same with the glyphs of a UTF-8 locale, or the ASCII stand-ins.
  Presenter(const Caps& caps, bool utf8, Output& out)
      : Presenter(caps, GlyphSet(utf8 ? "UTF-8" : "ANSI_X3.4-1968"), out) {}

  // The terminal is rows x cols now; the next present draws it whole from a cleared screen.
  void resize(int rows, int cols);
  // What the terminal shows is no longer known (it was given away meanwhile): the next present
  // draws it whole from a cleared screen.
  void forget();
  // Writes what brings the terminal to screen, in the part of it that fits: nothing when the
  // terminal already shows it. A terminal of 24 rows shows the bottom row (the key line) in place
  // of the row above it. The caller flushes.
  void present(const conio::Screen& screen);
  // Writes what gives the terminal's own state back from the one the updates left, but for the
  // cursor, which the caller shows last: ordinary attributes, the whole screen as scroll region.
  // Then forgets what the terminal shows.
  void leave();

  // The string that makes the whole terminal the scroll region again at its present size; empty
  // without a scroll region.
  std::string_view whole_region() const { return {region_reset_, region_reset_len_}; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }

 private:
  struct Move;

  // Whether row r of screen is what the terminal shows.
  bool same_row(const conio::Screen& s, int r) const;
  bool erasable(const conio::Cell& c) const;
  int weight(const conio::Screen& s, int r);
  void redraw_from_clear(const conio::Screen& s);
  void blank_beyond();
  void hide_cursor();
  void place_cursor(const conio::Screen& s);
  void set_style(const Style& style);
  void put(Prepared p) { out_.put(caps_[p]); }
  void put_times(Prepared p, int n);
  // Cursor moves.
  bool down_is_safe(int to) const;
  bool up_is_safe(int to) const;
  void horizontal(Move& m, int from, int to) const;
  void go_to(int row, int col);
  void go_near(const conio::Cell* want, int row, int col);
  // Scrolling.
  bool has_region() const;
  bool region_scrolls(bool up) const;
  bool can_scroll(bool up) const;
  int scroll_overhead(int top, int bottom, int n) const;
  int cost_after_scroll(const conio::Screen& s, int top, int bottom, int n, int bound);
  void scroll_if_worth(const conio::Screen& s, int& first, int& last);
  void scroll(const conio::Screen& s, int top, int bottom, int n);
  void set_region(int top, int bottom);
  void set_whole_region();
  // Drawing.
  bool corner_scrolls() const;
  bool corner_undrawable() const;
  bool wrap_scrolls(int row) const;
  void put_cell(int row, int col, const conio::Cell& c);
  int repeat_run(const conio::Cell* want, int col, int limit) const;
  void draw_row(const conio::Screen& s, int r);
  const conio::Screen& bottom_row_up(const conio::Screen& s);

  const Caps& caps_;
  Output& out_;
  Style style_of_attr_[128];                       // by attribute without the blink bit
  bool plain_attr_[128];                           // the attribute looks like a cleared cell
  GlyphBytes glyph_[256];                          // what each byte is drawn as
  bool blank_glyph_[256];                          // the byte is drawn as a space
  bool repeatable_[256];                           // rep may repeat the byte's glyph
  int rows_ = conio::kRows, cols_ = conio::kCols;  // the terminal's size
  char region_reset_[64];
  std::size_t region_reset_len_ = 0;

  // What the terminal is known to show; meaningless while !known_.
  conio::Cell shown_[conio::kRows][conio::kCols];
  bool known_ = false;
  int row_ = -1, col_ = -1;  // the terminal's cursor, -1 when not known
  Style style_;              // the terminal's attributes, valid while style_known_
  bool style_known_ = false;
  int region_top_ = -1, region_bottom_ = -1;  // the scroll region, -1 when not known
  int cursor_shown_ = -1;                     // 1 shown, 0 hidden, -1 not known
  int weights_[conio::kRows];                 // weight of each new row, -1 not yet counted
  conio::Screen view_;                        // what a terminal of 24 rows is brought to
};

}  // namespace terminal
