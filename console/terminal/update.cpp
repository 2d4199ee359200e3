// The terminal update: compares the emulated screen with what the terminal is known to show and
// writes only the difference, in the terminal's own prepared strings.
//
// An update, in order: rows that moved as a block (the pane after a line or page step) are
// scrolled on the terminal with its scroll region, or with line insert and delete, when that is
// cheaper than drawing them; then each row that still differs is drawn cell by cell, reaching
// each changed cell by the cheapest cursor move, with a style change only where the style
// changes, erasing a blank rest of a row with el, blank runs with ech and repeating a long run of
// one glyph with rep. The scroll region stays where the last scroll put it, so the next line
// step needs no region change; moves that the region could bend (LF, cud, cuu) are used only
// where it cannot.
#include "console/terminal/update.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/terminal/give_back.h"

namespace terminal {
namespace {

using conio::Cell;
using conio::kCols;
using conio::kRows;

static_assert(sizeof(Cell) == 2, "rows are compared as bytes");

constexpr Cell kBlank{' ', conio::kLightGrey};  // what a cleared cell shows
constexpr int kImpossible = 1 << 20;            // the cost of a move a terminal cannot make
constexpr int kRowMove = 4;                     // about what reaching a row costs

// A cell that differs from c: what the terminal is taken to show where it shows nothing known.
Cell unlike(const Cell& c) {
  return Cell{static_cast<unsigned char>(c.ch ^ 1), c.attr};
}

bool rows_equal(const Cell* a, const Cell* b, int cols) {
  return std::memcmp(a, b, sizeof(Cell) * static_cast<std::size_t>(cols)) == 0;
}

bool row_blank(const Cell* a, int cols) {
  for (int c = 0; c < cols; ++c)
    if (a[c].ch != kBlank.ch || a[c].attr != kBlank.attr) return false;
  return true;
}

}  // namespace

// ---- Output --------------------------------------------------------------------------------

void Output::put(std::string_view bytes) {
  while (!bytes.empty()) {
    if (len_ == kSize) flush();
    const std::size_t n = std::min(bytes.size(), kSize - len_);
    std::memcpy(buf_ + len_, bytes.data(), n);
    len_ += n;
    bytes.remove_prefix(n);
  }
}

void Output::flush() {
  if (len_ == 0) return;
  const std::size_t n = len_;
  len_ = 0;
  send_(buf_, n);
}

// ---- Start and state -----------------------------------------------------------------------

Presenter::Presenter(const Caps& caps, const GlyphSet& glyphs, Output& out)
    : caps_(caps), out_(out) {
  const Palette palette = palette_of(caps);
  for (int a = 0; a < 128; ++a) {
    style_of_attr_[a] = style_of(static_cast<unsigned char>(a), palette);
    plain_attr_[a] = style_of_attr_[a] == Style{};
  }
  for (int b = 0; b < 256; ++b) {
    const GlyphBytes& g = glyph_[b] = glyphs[static_cast<unsigned char>(b)];
    blank_glyph_[b] = g.len == 1 && g.bytes[0] == ' ';
    // Many terminals that claim rep repeat only ASCII characters (tmux) or nothing at all, and
    // in a UTF-8 locale the terminal is most likely such an emulator: there rep is not used.
    repeatable_[b] = !glyphs.utf8() && g.len == 1 && static_cast<unsigned char>(g.bytes[0]) < 0x80;
  }
  resize(caps.term_rows > 0 ? caps.term_rows : kRows, caps.term_cols > 0 ? caps.term_cols : kCols);
}

void Presenter::resize(int rows, int cols) {
  rows_ = std::max(rows, 1);
  cols_ = std::max(cols, 1);
  if (rows_ <= kRows) {
    const std::string_view s = caps_[caps_.csr(0, rows_ - 1)];
    region_reset_len_ = std::min(s.size(), sizeof region_reset_);
    std::memcpy(region_reset_, s.data(), region_reset_len_);
  } else {
    // A size beyond the prepared table: made now, into our own buffer; the old string stays
    // when the new one cannot be made.
    const std::size_t n = region_string(caps_, 0, rows_ - 1, region_reset_, sizeof region_reset_);
    if (n > 0) region_reset_len_ = n;
  }
  forget();
}

void Presenter::forget() {
  known_ = false;
  row_ = col_ = -1;
  style_known_ = false;
  region_top_ = region_bottom_ = -1;
  cursor_shown_ = -1;
}

bool Presenter::same_row(const conio::Screen& s, int r) const {
  return rows_equal(s.cells[r], shown_[r], std::min(cols_, kCols));
}

bool Presenter::erasable(const Cell& c) const {
  return blank_glyph_[c.ch] && plain_attr_[c.attr & 0x7F];
}

// About the bytes that drawing row r of s from a cleared row takes.
int Presenter::weight(const conio::Screen& s, int r) {
  if (weights_[r] < 0) {
    int w = kRowMove;
    for (int c = 0, cols = std::min(cols_, kCols); c < cols; ++c)
      if (!erasable(s.cells[r][c])) w += glyph_[s.cells[r][c].ch].len;
    weights_[r] = w;
  }
  return weights_[r];
}

void Presenter::put_times(Prepared p, int n) {
  for (int i = 0; i < n; ++i) put(p);
}

// ---- Attributes and the cursor's visibility -------------------------------------------------

void Presenter::set_style(const Style& to) {
  if (style_known_ && style_ == to) return;
  Style from = style_;
  const bool reset = !style_known_ || to == Style{} || (from.bold && !to.bold) ||
                     (from.reverse && !to.reverse) || (from.fg >= 0 && to.fg < 0) ||
                     (from.bg >= 0 && to.bg < 0);
  if (reset) {
    put(caps_.sgr0);
    // Not every terminal's sgr0 takes the colours back as well.
    if (!style_known_ || from.fg >= 0 || from.bg >= 0) put(caps_.op);
    from = Style{};
  }
  if (to.bold && !from.bold) put(caps_.bold);
  if (to.reverse && !from.reverse) put(caps_.rev);
  if (to.fg >= 0 && to.fg != from.fg) put(caps_.setaf(to.fg));
  if (to.bg >= 0 && to.bg != from.bg) put(caps_.setab(to.bg));
  style_ = to;
  style_known_ = true;
}

void Presenter::hide_cursor() {
  if (cursor_shown_ == 0) return;
  put(caps_.civis);
  cursor_shown_ = 0;
}

void Presenter::place_cursor(const conio::Screen& s) {
  if (!s.cursor_visible) {
    hide_cursor();
    return;
  }
  const int rows = std::min(rows_, kRows), cols = std::min(cols_, kCols);
  go_to(std::clamp(s.y, 1, rows) - 1, std::clamp(s.x, 1, cols) - 1);
  if (cursor_shown_ != 1) {
    put(caps_.cnorm);
    cursor_shown_ = 1;
  }
}

// ---- Cursor moves --------------------------------------------------------------------------

// A cursor move: up to three strings, each written some number of times.
struct Presenter::Move {
  Prepared part[3];
  int times[3] = {0, 0, 0};
  int parts = 0;
  int cost = 0;

  // Adds p written n times; a string the terminal lacks makes the move impossible.
  Move& then(Prepared p, int n = 1) {
    if (n == 0) return *this;
    if (p.len == 0) cost = kImpossible;
    part[parts] = p;
    times[parts++] = n;
    cost += static_cast<int>(p.len) * n;
    return *this;
  }
};

// LF and cud stop at, or scroll, the bottom of the scroll region: they are used only for a move
// that does not cross it.
bool Presenter::down_is_safe(int to) const {
  return region_bottom_ >= 0 && !(row_ <= region_bottom_ && to > region_bottom_);
}

bool Presenter::up_is_safe(int to) const {
  return region_top_ >= 0 && !(row_ >= region_top_ && to < region_top_);
}

// Adds the cheapest move along one row to m (which has at most one part yet).
void Presenter::horizontal(Move& m, int from, int to) const {
  if (from == to) return;
  Move best;
  best.cost = kImpossible;
  auto consider = [&](const Move& c) {
    if (c.cost < best.cost) best = c;
  };
  consider(Move{}.then(caps_.hpa(to)));
  if (to > from) {
    consider(Move{}.then(caps_.cuf(to - from)));
    if (to - from <= 4) consider(Move{}.then(caps_.cuf1, to - from));
  } else {
    consider(Move{}.then(caps_.cub(from - to)));
    if (from - to <= 4) consider(Move{}.then(caps_.cub1, from - to));
  }
  if (to == 0)
    consider(Move{}.then(caps_.cr));
  else {
    consider(Move{}.then(caps_.cr).then(caps_.cuf(to)));
    if (to <= 4) consider(Move{}.then(caps_.cr).then(caps_.cuf1, to));
  }
  // Without any way along the row (no cuf, no hpa, and too far for cuf1 or cub1) the move
  // cannot be made: it must lose to cup or to writing the cells again, never go out empty.
  if (best.cost >= kImpossible) m.cost = kImpossible;
  for (int i = 0; i < best.parts; ++i) m.then(best.part[i], best.times[i]);
}

void Presenter::go_to(int row, int col) {
  if (row == row_ && col == col_) return;
  Move best = Move{}.then(caps_.cup(row, col));
  auto consider = [&](const Move& c) {
    if (c.cost < best.cost) best = c;
  };
  if (row_ >= 0 && col_ >= 0) {
    if (row == row_) {
      Move m;
      horizontal(m, col_, col);
      consider(m);
    } else {
      Move v = Move{}.then(caps_.vpa(row));
      horizontal(v, col_, col);
      consider(v);
      // Relative moves down or up: by count, one row at a time, or (down) from the left edge.
      const bool down = row > row_;
      if (down ? down_is_safe(row) : up_is_safe(row)) {
        const int d = std::abs(row - row_);
        const Prepared by_count = down ? caps_.cud(d) : caps_.cuu(d);
        const Prepared one = down ? caps_.cud1 : caps_.cuu1;
        auto then_along = [&](Move m, int from) {
          horizontal(m, from, col);
          consider(m);
        };
        then_along(Move{}.then(by_count), col_);
        if (d <= 4) {
          then_along(Move{}.then(one, d), col_);
          if (down) then_along(Move{}.then(caps_.cr).then(one, d), 0);
        }
      }
    }
  }
  for (int i = 0; i < best.parts; ++i) put_times(best.part[i], best.times[i]);
  row_ = row;
  col_ = col;
}

// Reaches (row, col) on the way along a row: writes the few unchanged cells between the cursor
// and col again when that is cheaper than a move.
void Presenter::go_near(const Cell* want, int row, int col) {
  if (row == row_ && col_ >= 0 && col > col_ && col - col_ <= 6 && style_known_) {
    int bytes = 0;
    for (int c = col_; c < col && bytes >= 0; ++c) {
      if (style_of_attr_[want[c].attr & 0x7F] == style_)
        bytes += glyph_[want[c].ch].len;
      else
        bytes = -1;
    }
    if (bytes >= 0) {
      Move m;
      horizontal(m, col_, col);
      if (bytes <= m.cost) {
        for (int c = col_; c < col; ++c)
          out_.put({glyph_[want[c].ch].bytes, glyph_[want[c].ch].len});
        col_ = col;
        return;
      }
    }
  }
  go_to(row, col);
}

// ---- Scrolling -----------------------------------------------------------------------------

bool Presenter::has_region() const {
  return caps_.csr(0, 0).len > 0;
}

// Whether rows can be scrolled that way inside a scroll region.
bool Presenter::region_scrolls(bool up) const {
  return has_region() && region_top_ >= 0 &&
         (up ? caps_.ind.len > 0 || caps_.indn(2).len > 0
             : caps_.ri.len > 0 || caps_.rin(2).len > 0);
}

bool Presenter::can_scroll(bool up) const {
  return region_scrolls(up) ||
         ((caps_.dl1.len > 0 || caps_.dl(1).len > 0) && (caps_.il1.len > 0 || caps_.il(1).len > 0));
}

// About the bytes a scroll of rows top..bottom by n costs before anything is drawn.
int Presenter::scroll_overhead(int top, int bottom, int n) const {
  if (!has_region()) return 2 * kRowMove + 2 * n * 4;
  int cost = kRowMove + std::min(n * std::max<int>(caps_.ind.len, 1), 5);
  if (region_top_ != top || region_bottom_ != bottom)
    cost += static_cast<int>(caps_.csr(top, bottom).len) + kRowMove;
  return cost;
}

// What drawing rows top..bottom costs after they are scrolled by n (up for n > 0), counted only
// until it reaches bound, where it can no longer be the cheapest.
int Presenter::cost_after_scroll(const conio::Screen& s, int top, int bottom, int n, int bound) {
  const int cols = std::min(cols_, kCols);
  const int k = std::abs(n);
  const int key_row = n > 0 ? top : bottom;
  // A block that really moved starts (or ends) with a row that was there before.
  if (!rows_equal(s.cells[key_row], shown_[key_row + n], cols)) return kImpossible;
  int cost = scroll_overhead(top, bottom, k);
  for (int r = top; r <= bottom && cost < bound; ++r) {
    const int from = r + n;
    const bool same = from >= top && from <= bottom ? rows_equal(s.cells[r], shown_[from], cols)
                                                    : row_blank(s.cells[r], cols);
    if (!same) cost += weight(s, r);
  }
  return cost;
}

// Scrolls the block of rows that moved, if any, when that is cheaper than drawing them anew.
void Presenter::scroll_if_worth(const conio::Screen& s, int& first, int& last) {
  if (last - first < 1) return;
  const bool can[2] = {can_scroll(false), can_scroll(true)};  // by up
  if (!can[0] && !can[1]) return;
  int best = kImpossible;
  int best_top = 0, best_bottom = 0, best_n = 0;
  auto consider = [&](int top, int bottom) {
    for (int k = 1; k <= bottom - top; ++k) {
      for (int n : {k, -k}) {
        if (!can[n > 0]) continue;
        const int cost = cost_after_scroll(s, top, bottom, n, best);
        if (cost < best) {
          best = cost;
          best_top = top;
          best_bottom = bottom;
          best_n = n;
        }
      }
    }
  };
  // The present region first: keeping it saves setting one.
  if (has_region() && region_top_ >= 0 && region_top_ <= first && last <= region_bottom_ &&
      region_bottom_ < kRows && (region_top_ != first || region_bottom_ != last))
    consider(region_top_, region_bottom_);
  consider(first, last);
  if (best_n == 0) return;
  // Drawing the rows where they are, counted only as far as it takes to lose to the scroll.
  int in_place = 0;
  for (int r = first; r <= last && in_place <= best; ++r)
    if (!same_row(s, r)) in_place += weight(s, r);
  if (best >= in_place) return;
  scroll(s, best_top, best_bottom, best_n);
  // Rows of a wider region moved too, and may need drawing now.
  first = std::min(first, best_top);
  last = std::max(last, best_bottom);
}

void Presenter::set_region(int top, int bottom) {
  if (region_top_ == top && region_bottom_ == bottom) return;
  put(caps_.csr(top, bottom));
  region_top_ = top;
  region_bottom_ = bottom;
  row_ = col_ = -1;  // where csr leaves the cursor differs between terminals
}

// Makes the whole screen the scroll region, at any size.
void Presenter::set_whole_region() {
  if (!has_region() || (region_top_ == 0 && region_bottom_ == rows_ - 1)) return;
  out_.put(whole_region());
  region_top_ = 0;
  region_bottom_ = rows_ - 1;
  row_ = col_ = -1;
}

// Scrolls rows top..bottom by n (up for n > 0) on the terminal and in shown_, on the way to s;
// the rows that come in are blank.
void Presenter::scroll(const conio::Screen& s, int top, int bottom, int n) {
  const bool up = n > 0;
  const int k = std::abs(n);
  set_style(Style{});  // a terminal may fill the new rows with the present background
  if (region_scrolls(up)) {
    set_region(top, bottom);
    const int row = up ? bottom : top;
    go_to(row, row_ == row && col_ >= 0 ? col_ : 0);
    const Prepared one = up ? caps_.ind : caps_.ri;
    const Prepared many = up ? caps_.indn(k) : caps_.rin(k);
    if (one.len == 0 || (k > 1 && many.len > 0 && many.len < one.len * k))
      put(many);
    else
      put_times(one, k);
  } else {
    auto lines = [&](Prepared one, Prepared many) {
      if (many.len > 0)
        put(many);
      else
        put_times(one, k);
      row_ = col_ = -1;  // where the cursor is left differs between terminals
    };
    // Deleting lines pulls up everything below the block, inserting pushes it back down; both
    // act only inside the scroll region, which a scroll the other way may have left smaller.
    set_whole_region();
    const bool at_bottom = bottom >= rows_ - 1;
    if (up) {
      go_to(top, 0);
      lines(caps_.dl1, caps_.dl(k));
      if (!at_bottom) {
        go_to(bottom - k + 1, 0);
        lines(caps_.il1, caps_.il(k));
      }
    } else {
      if (!at_bottom) {
        go_to(bottom - k + 1, 0);
        lines(caps_.dl1, caps_.dl(k));
      }
      go_to(top, 0);
      lines(caps_.il1, caps_.il(k));
    }
  }
  const std::size_t row_bytes = sizeof shown_[0];
  if (up) {
    std::memmove(shown_[top], shown_[top + k],
                 row_bytes * static_cast<std::size_t>(bottom - top + 1 - k));
    for (int r = bottom - k + 1; r <= bottom; ++r) std::fill_n(shown_[r], kCols, kBlank);
    // A bottom-right cell that could not be drawn was taken as shown; moved up, it is not.
    if (bottom == rows_ - 1 && cols_ <= kCols && corner_undrawable())
      shown_[bottom - k][cols_ - 1] = unlike(s.cells[bottom - k][cols_ - 1]);
  } else {
    std::memmove(shown_[top + k], shown_[top],
                 row_bytes * static_cast<std::size_t>(bottom - top + 1 - k));
    for (int r = top; r < top + k; ++r) std::fill_n(shown_[r], kCols, kBlank);
  }
}

// ---- Drawing -------------------------------------------------------------------------------

// Whether a glyph in the bottom-right cell would scroll the screen: the terminal wraps at once.
bool Presenter::corner_scrolls() const {
  return caps_.auto_wrap && !caps_.deferred_wrap;
}

// Whether the bottom-right cell cannot be drawn at all: it would scroll the screen, and the
// wrap cannot be turned off.
bool Presenter::corner_undrawable() const {
  return corner_scrolls() && (caps_.rmam.len == 0 || caps_.smam.len == 0);
}

// Whether a glyph in the last column of row would scroll: the terminal wraps at once, and row is
// the bottom of the scroll region (or of the screen, where terminals differ on what a line feed
// below the region does).
bool Presenter::wrap_scrolls(int row) const {
  return corner_scrolls() && (row == rows_ - 1 || row == region_bottom_);
}

// Draws cell c at (row, col), where the cursor stands.
void Presenter::put_cell(int row, int col, const Cell& c) {
  const GlyphBytes& g = glyph_[c.ch];
  if (col == cols_ - 1 && wrap_scrolls(row)) {
    if (row != rows_ - 1 && (caps_.rmam.len == 0 || caps_.smam.len == 0)) {
      // At the bottom of a smaller scroll region: with the region the whole screen again, the
      // wrap only moves the cursor down.
      set_whole_region();
      go_to(row, col);
    } else {
      // A glyph here would scroll such a terminal; only with the wrap off can it be drawn at all.
      if (caps_.rmam.len > 0 && caps_.smam.len > 0) {
        set_style(style_of_attr_[c.attr & 0x7F]);
        put(caps_.rmam);
        out_.put({g.bytes, g.len});
        put(caps_.smam);
      }
      shown_[row][col] = c;
      row_ = col_ = -1;
      return;
    }
  }
  set_style(style_of_attr_[c.attr & 0x7F]);
  if (g.len == 1)
    out_.put(g.bytes[0]);
  else
    out_.put({g.bytes, g.len});
  shown_[row][col] = c;
  // After the last column terminals differ on where the cursor is.
  if (++col_ >= cols_) row_ = col_ = -1;
}

// How many cells from col on are the same as want[col], stopping short of limit and of a
// bottom-right cell that put_cell must draw alone.
int Presenter::repeat_run(const Cell* want, int col, int limit) const {
  int n = 1;
  while (col + n < limit && want[col + n].ch == want[col].ch &&
         want[col + n].attr == want[col].attr)
    ++n;
  return n;
}

void Presenter::draw_row(const conio::Screen& s, int r) {
  const int cols = std::min(cols_, kCols);
  const Cell* want = s.cells[r];
  Cell* have = shown_[r];
  // A blank rest of the row that the terminal does not show blank is cleared with el when that
  // is cheaper than drawing its blanks.
  int limit = cols;
  int tail = cols;
  while (tail > 0 && erasable(want[tail - 1])) --tail;
  int clear_from = tail;
  while (clear_from < cols && have[clear_from] == want[clear_from]) ++clear_from;
  int dirty = 0;
  for (int c = clear_from; c < cols; ++c) dirty += have[c] == want[c] ? 0 : 1;
  const bool use_el = caps_.el.len > 0 && dirty > static_cast<int>(caps_.el.len);
  if (use_el) limit = clear_from;

  // A run that fills a last column where a wrap scrolls stops short of it: put_cell draws it.
  const bool last_scrolls = cols == cols_ && wrap_scrolls(r);
  for (int c = 0; c < limit;) {
    if (want[c] == have[c]) {
      ++c;
      continue;
    }
    go_near(want, r, c);
    if (erasable(want[c]) && caps_.ech(1).len > 0) {
      int k = 1, differ = 1;
      for (; c + k < limit && erasable(want[c + k]); ++k)
        if (!(want[c + k] == have[c + k])) ++differ;
      if (static_cast<int>(caps_.ech(k).len) + kRowMove < differ) {
        set_style(Style{});
        put(caps_.ech(k));
        std::copy(want + c, want + c + k, have + c);
        c += k;
        continue;
      }
    }
    const int run_limit = last_scrolls ? std::min(limit, cols - 1) : limit;
    const int k = c < run_limit ? repeat_run(want, c, run_limit) : 1;
    const GlyphBytes& g = glyph_[want[c].ch];
    if (k > 2 && repeatable_[want[c].ch] && caps_.rep(k).len > 0 &&
        g.len + caps_.rep(k).len < g.len * static_cast<unsigned>(k)) {
      put_cell(r, c, want[c]);
      put(caps_.rep(k));  // repeats the glyph just written k - 1 more times
      std::copy(want + c + 1, want + c + k, have + c + 1);
      col_ = row_ < 0 ? -1 : col_ + k - 1;
      // libvterm (the terminal of vim and neovim) takes a repeat that ends next to the last
      // column as one that filled it, and wraps the next glyph: move there afresh.
      if (col_ >= cols_ - 1) row_ = col_ = -1;
      c += k;
      continue;
    }
    put_cell(r, c, want[c]);
    ++c;
  }
  if (use_el) {
    go_near(want, r, clear_from);
    set_style(Style{});
    put(caps_.el);
    std::copy(want + clear_from, want + cols, have + clear_from);
  }
}

// Clears the terminal and takes it to be blank, with the whole screen as scroll region; without
// a way to clear, takes every cell to differ from s.
void Presenter::redraw_from_clear(const conio::Screen& s) {
  if (has_region()) out_.put(whole_region());
  region_top_ = 0;
  region_bottom_ = rows_ - 1;
  row_ = col_ = -1;
  style_known_ = false;
  set_style(Style{});
  if (caps_.clear.len > 0) {
    put(caps_.clear);
    row_ = col_ = 0;
    for (auto& row : shown_) std::fill_n(row, kCols, kBlank);
  } else {
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) shown_[r][c] = unlike(s.cells[r][c]);
    blank_beyond();
  }
  known_ = true;
}

// On a terminal of one row fewer than the screen, the screen with its bottom row in place of the
// row above it: there the key line, the only place that says how to leave, takes the place of the
// lower rule. The cursor needs nothing: place_cursor keeps it to the rows there are.
const conio::Screen& Presenter::bottom_row_up(const conio::Screen& s) {
  std::memcpy(view_.cells, s.cells, sizeof s.cells[0] * (kRows - 2));
  std::memcpy(view_.cells[kRows - 2], s.cells[kRows - 1], sizeof s.cells[0]);
  view_.x = s.x;
  view_.y = s.y;
  view_.cursor_visible = s.cursor_visible;
  return view_;
}

// Blanks the part of a terminal larger than the screen, which no row drawing reaches: what a
// terminal that cannot clear showed there stays otherwise. Each row's part is cleared with el,
// or with spaces on a terminal without it.
void Presenter::blank_beyond() {
  const Prepared down = caps_.ind.len > 0 ? caps_.ind : caps_.cud1;
  for (int r = 0; r < rows_; ++r) {
    const int from = r < kRows ? kCols : 0;
    if (from >= cols_) continue;
    if (r < kRows) {
      // Column 80 is reached by a space in column 79, which the row's drawing writes again.
      go_to(r, kCols - 1);
      out_.put(' ');
    } else {
      if (down.len == 0) return;
      go_to(kRows - 1, 0);
      put_times(down, r - kRows + 1);
    }
    if (caps_.el.len > 0) {
      put(caps_.el);
    } else {
      const int end = r == rows_ - 1 && corner_scrolls() ? cols_ - 1 : cols_;
      for (int c = from; c < end; ++c) out_.put(' ');
    }
    row_ = col_ = -1;
  }
}

void Presenter::present(const conio::Screen& screen) {
  const conio::Screen& s = rows_ == kRows - 1 ? bottom_row_up(screen) : screen;
  const int rows = std::min(rows_, kRows);
  if (!known_) {
    hide_cursor();
    redraw_from_clear(s);
  }
  int first = 0;
  while (first < rows && same_row(s, first)) ++first;
  if (first < rows) {
    int last = rows - 1;
    while (last > first && same_row(s, last)) --last;
    std::fill_n(weights_, kRows, -1);
    hide_cursor();
    scroll_if_worth(s, first, last);
    for (int r = first; r <= last; ++r)
      if (!same_row(s, r)) draw_row(s, r);
  }
  // Between updates the terminal is left in its ordinary attributes, so that nothing it prints
  // of its own (and nothing after the end) comes out bold or coloured.
  set_style(Style{});
  place_cursor(s);
}

void Presenter::leave() {
  const bool plain = style_known_ && style_ == Style{};
  GiveBack steps;  // only what the updates changed
  steps.attributes = !plain;
  steps.colours = !plain && (!style_known_ || style_.fg >= 0 || style_.bg >= 0);
  steps.region = has_region() && (region_top_ != 0 || region_bottom_ != rows_ - 1);
  write_give_back(caps_, whole_region(), steps, [this](std::string_view s) { out_.put(s); });
  forget();
}

}  // namespace terminal
