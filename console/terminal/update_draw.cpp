// The terminal update's drawing: each changed cell of a row reached by the cheapest cursor move
// and drawn with the attributes and character set it needs, changed only where they change. One
// file, so that the drawing of a row and the moves and style changes it calls stay inlined.
#include <algorithm>
#include <cstdlib>

#include "console/terminal/give_back.h"
#include "console/terminal/update.h"
#include "console/terminal/update_parts.h"

namespace terminal {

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

// ---- Drawing -------------------------------------------------------------------------------

void Presenter::draw_row(const conio::Screen& s, int r) {
  const int cols = std::min(cols_, kCols);
  const Cell* want = s.cells[r];
  Cell* have = shown_->cells[r];
  // The blank rest of the row, from tail on, is erased from limit on after the rest is drawn.
  int tail = cols;
  while (tail > 0 && erasable(want[tail - 1])) --tail;
  const int limit = erase_from(want, r, tail, cols);
  // A run that fills a last column where a wrap scrolls stops short of it: put_cell draws it.
  const bool last_scrolls = cols == cols_ && wrap_scrolls(r);
  for (int c = 0; c < limit;) {
    if (want[c] == have[c]) {
      ++c;
      continue;
    }
    move_or_rewrite(want, r, c);
    if (erasable(want[c]) && caps_.ech(1).len > 0) {
      int k = 1, differ = 1;
      for (; c + k < limit && erasable(want[c + k]); ++k)
        if (!(want[c + k] == have[c + k])) ++differ;
      if (static_cast<int>(caps_.ech(k).len) + kRowMove < differ) {
        set_style(Style{});
        put(caps_.ech(k));
        std::copy(want + c, want + c + k, have + c);
        std::fill_n(shown_->erased[r] + c, k, true);
        c += k;
        continue;
      }
    }
    const int run_limit = last_scrolls ? std::min(limit, cols - 1) : limit;
    const int k = c < run_limit ? repeat_run(want, c, run_limit) : 1;
    const GlyphBytes& g = glyph_[want[c].ch];
    if (k >= kFewestRepeated && repeatable_[want[c].ch] && caps_.rep(k).len > 0 &&
        g.len + caps_.rep(k).len < g.len * static_cast<unsigned>(k)) {
      put_cell(r, c, want[c]);
      put(caps_.rep(k));  // repeats the glyph just written k - 1 more times
      std::copy(want + c + 1, want + c + k, have + c + 1);
      std::fill_n(shown_->erased[r] + c + 1, k - 1, false);
      if (cursor_) cursor_->col += k - 1;
      // libvterm (the terminal of vim and neovim) takes a repeat that ends next to the last
      // column as one that filled it, and wraps the next glyph: move there afresh.
      if (cursor_ && cursor_->col >= cols_ - 1) cursor_.reset();
      c += k;
      continue;
    }
    put_cell(r, c, want[c]);
    ++c;
  }
  if (limit < cols) erase_rest(want, r, tail, limit, cols);
}

// Where the blank rest of row r of want, from tail on, is erased from: its first cell the
// terminal does not show erased, since blanks written at the end of a row are copied by a mouse
// selection; cols when it shows all of it erased, or when it has neither el nor ech, where the
// row's drawing writes the blanks that differ. The cells it shows erased already are taken as
// want's.
int Presenter::erase_from(const Cell* want, int r, int tail, int cols) {
  const bool* erased = shown_->erased[r];
  int from = tail;
  while (from < cols && erased[from]) ++from;
  std::copy(want + tail, want + from, shown_->cells[r] + tail);
  if (from == cols || (caps_.el.len == 0 && caps_.ech(cols - from).len == 0)) return cols;
  return from;
}

// Erases row r from its blank tail (where tail is the first blank of want's rest, from the
// first cell the terminal does not show erased) to its end, with el or else ech: from the cursor
// where it already stands in the rest (what is erased there again is blank already), else from
// tail.
void Presenter::erase_rest(const Cell* want, int r, int tail, int from, int cols) {
  const bool there = cursor_ && cursor_->row == r && cursor_->col >= tail && cursor_->col <= from;
  // Moving to tail, never past it, leaves the cells a move may write again (rewrite_to) short
  // of the blanks that are to stay erased.
  const int at = there ? cursor_->col : tail;
  move_or_rewrite(want, r, at);
  set_style(Style{});
  put(caps_.el.len > 0 ? caps_.el : caps_.ech(cols - at));
  std::copy(want + at, want + cols, shown_->cells[r] + at);
  std::fill(shown_->erased[r] + at, shown_->erased[r] + cols, true);
}

// Brings the cursor to (row, col), on the way along a row: writes the few unchanged cells between
// the cursor and col again when that is cheaper than a move, else moves. Cells of the ordinary
// set after a line (its blanks, which are not written in the alternate set) are written so too
// where col needs the ordinary set: the set is left first, as col's cell would leave it.
void Presenter::move_or_rewrite(const Cell* want, int row, int col) {
  if (cursor_ && row == cursor_->row) {
    if (col == cursor_->col) return;  // as along a run of changed cells
    if (col > cursor_->col && col - cursor_->col <= kMostRewritten && style_) {
      if (rewrite_to(want, col) || (alternate_on_ == true && leave_and_rewrite(want, col))) return;
    }
  }
  go_to(row, col);
}

// With the alternate set on, leaves it and writes the cells of want from the cursor's column up
// to col again (rewrite_to), when they and col's cell are all drawn in the ordinary set, which
// can be entered without losing the attributes: whether it wrote them. The set is left only then,
// where col's cell would leave it anyway.
[[gnu::cold, gnu::noinline]] bool Presenter::leave_and_rewrite(const Cell* want, int col) {
  if (switch_resets_style_) return false;
  for (int c = cursor_->col; c <= col; ++c)
    if (set_of_[want[c].ch] != Set::ordinary) return false;
  use_set(Set::ordinary);
  return rewrite_to(want, col);
}

// Writes the cells of want from the cursor's column up to col again, when they are all in the
// present style and character set and take no more bytes than a move there: whether it did.
bool Presenter::rewrite_to(const Cell* want, int col) {
  const int from = cursor_->col;
  int bytes = 0;
  for (int c = from; c < col; ++c) {
    if (!(style_of_attr_[want[c].attr & 0x7F] == *style_) || !in_present_set(want[c].ch))
      return false;
    bytes += glyph_[want[c].ch].len;
  }
  Move m;
  add_move_along_row(m, from, col);
  if (bytes > m.cost) return false;
  for (int c = from; c < col; ++c) out_.put({glyph_[want[c].ch].bytes, glyph_[want[c].ch].len});
  std::fill(shown_->erased[cursor_->row] + from, shown_->erased[cursor_->row] + col, false);
  cursor_->col = col;
  return true;
}

// How many cells from col on are the same as want[col], stopping short of limit (which the
// caller keeps short of a bottom-right cell that put_cell must draw alone).
int Presenter::repeat_run(const Cell* want, int col, int limit) const {
  int n = 1;
  while (col + n < limit && want[col + n].ch == want[col].ch &&
         want[col + n].attr == want[col].attr)
    ++n;
  return n;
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
        ready_for(c);
        put(caps_.rmam);
        out_.put({g.bytes, g.len});
        put(caps_.smam);
      }
      shown_->cells[row][col] = c;
      shown_->erased[row][col] = false;
      cursor_.reset();
      return;
    }
  }
  ready_for(c);
  if (g.len == 1)
    out_.put(g.bytes[0]);
  else
    out_.put({g.bytes, g.len});
  shown_->cells[row][col] = c;
  shown_->erased[row][col] = false;
  // After the last column terminals differ on where the cursor is.
  if (cursor_ && ++cursor_->col >= cols_) cursor_.reset();
}

// Puts the terminal in the style and the character set cell c is drawn in: the style first,
// since an sgr0 in it may end the alternate set. The set is the rarer case, apart.
[[gnu::always_inline]] inline void Presenter::ready_for(const Cell& c) {
  set_style(style_of_attr_[c.attr & 0x7F]);
  if (uses_alternate_ && !in_present_set(c.ch)) ready_set_for(c);
}

void Presenter::ready_set_for(const Cell& c) {
  use_set(set_of_[c.ch]);
  if (!style_) set_style(style_of_attr_[c.attr & 0x7F]);  // the switch took the attributes too
}

// Whether byte's glyph is drawn in the character set the terminal is in now: any is, where the
// alternate set is not used.
inline bool Presenter::in_present_set(unsigned char byte) const {
  return !uses_alternate_ || alternate_on_ == (set_of_[byte] == Set::alternate);
}

// Whether a glyph in the last column of row would scroll: the terminal wraps at once, and row is
// the bottom of the scroll region (or of the screen, where terminals differ on what a line feed
// below the region does).
bool Presenter::wrap_scrolls(int row) const {
  return corner_scrolls() && (row == rows_ - 1 || (region_ && row == region_->bottom));
}

// Whether a glyph in the bottom-right cell would scroll the screen: the terminal wraps at once.
bool Presenter::corner_scrolls() const {
  return caps_.auto_wrap && !caps_.deferred_wrap;
}

// Whether the bottom-right cell cannot be drawn at all: it would scroll the screen, and the
// wrap cannot be turned off.
bool Presenter::corner_undrawable() const {
  return corner_scrolls() && (caps_.rmam.len == 0 || caps_.smam.len == 0);
}

// ---- Attributes and the character set -----------------------------------------------------

void Presenter::set_style(const Style& to) {
  if (style_ == to) return;
  Style from = style_.value_or(Style{});
  const bool reset = !style_ || to == Style{} || (from.bold && !to.bold) ||
                     (from.reverse && !to.reverse) || (from.fg >= 0 && to.fg < 0) ||
                     (from.bg >= 0 && to.bg < 0);
  if (reset) {
    put_attribute_reset();
    from = Style{};
  }
  if (to.bold && !from.bold) put(caps_.bold);
  if (to.reverse && !from.reverse) put(caps_.rev);
  if (to.fg >= 0 && to.fg != from.fg) put(caps_.setaf(to.fg));
  if (to.bg >= 0 && to.bg != from.bg) put(caps_.setab(to.bg));
  style_ = to;
}

// Writes what takes the terminal's attributes back to its ordinary ones from style_, the first
// steps of the give-back: sgr0, and op where colours may be set, since not every terminal's sgr0
// takes the colours back as well.
void Presenter::put_attribute_reset() {
  GiveBack steps;
  steps.attributes = true;
  steps.colours = !style_ || style_->fg >= 0 || style_->bg >= 0;
  write_give_back(caps_, {}, steps, [this](std::string_view s) { out_.put(s); });
  // sgr0 ends the alternate set where it holds rmacs's bytes last. One that holds smacs's last
  // starts it only once enacs made it ready, and any other may or may not end a set that was on:
  // the set is in doubt after them.
  if (sgr0_set_ == Sgr0Set::ends)
    alternate_on_ = false;
  else if (sgr0_set_ == Sgr0Set::starts || alternate_on_ != false)
    alternate_on_.reset();
}

// Puts the terminal in set for the glyphs drawn next, the alternate set made ready first when it
// has not been since the terminal was taken. Nothing where the alternate set is not used.
void Presenter::use_set(Set set) {
  if (!uses_alternate_ || alternate_on_ == (set == Set::alternate)) return;
  if (set == Set::alternate && enacs_due_) {
    put(caps_.enacs);
    enacs_due_ = false;
  }
  put(set == Set::alternate ? caps_.smacs : caps_.rmacs);
  alternate_on_ = set == Set::alternate;
  if (set == Set::ordinary && switch_resets_style_) style_.reset();
}

// ---- Cursor moves --------------------------------------------------------------------------

void Presenter::go_to(int row, int col) {
  if (cursor_ && cursor_->row == row && cursor_->col == col) return;
  Move best = Move{}.then(mover(caps_.cup(row, col)));
  auto consider = [&](const Move& c) {
    if (c.cost < best.cost) best = c;
  };
  if (cursor_) {
    const Position at = *cursor_;
    if (row == at.row) {
      Move m;
      add_move_along_row(m, at.col, col);
      consider(m);
    } else {
      Move v = Move{}.then(mover(caps_.vpa(row)));
      add_move_along_row(v, at.col, col);
      consider(v);
      // Relative moves down or up: by count, one row at a time, or (down) from the left edge.
      const bool down = row > at.row;
      if (down ? down_is_safe(row) : up_is_safe(row)) {
        const int d = std::abs(row - at.row);
        const Prepared by_count = mover(down ? caps_.cud(d) : caps_.cuu(d));
        const Prepared one = mover(down ? caps_.cud1 : caps_.cuu1);
        auto then_along = [&](Move m, int from) {
          add_move_along_row(m, from, col);
          consider(m);
        };
        then_along(Move{}.then(by_count), at.col);
        if (d <= kMostSingleSteps) {
          then_along(Move{}.then(one, d), at.col);
          if (down) then_along(Move{}.then(mover(caps_.cr)).then(one, d), 0);
        }
      }
    }
  }
  for (int i = 0; i < best.parts; ++i) put_repeated(best.part[i], best.times[i]);
  cursor_ = Position{row, col};
}

// Adds the cheapest move along one row from column from to column to to m (which has at most one
// part yet).
void Presenter::add_move_along_row(Move& m, int from, int to) const {
  if (from == to) return;
  Move best;
  best.cost = kImpossible;
  auto consider = [&](const Move& c) {
    if (c.cost < best.cost) best = c;
  };
  const Prepared cr = mover(caps_.cr), cuf1 = mover(caps_.cuf1);
  consider(Move{}.then(mover(caps_.hpa(to))));
  if (to > from) {
    consider(Move{}.then(mover(caps_.cuf(to - from))));
    if (to - from <= kMostSingleSteps) consider(Move{}.then(cuf1, to - from));
  } else {
    consider(Move{}.then(mover(caps_.cub(from - to))));
    if (from - to <= kMostSingleSteps) consider(Move{}.then(mover(caps_.cub1), from - to));
  }
  if (to == 0)
    consider(Move{}.then(cr));
  else {
    consider(Move{}.then(cr).then(mover(caps_.cuf(to))));
    if (to <= kMostSingleSteps) consider(Move{}.then(cr).then(cuf1, to));
  }
  // Without any way along the row (no cuf, no hpa, and too far for cuf1 or cub1) the move
  // cannot be made: it must lose to cup or to writing the cells again, never go out empty.
  if (best.cost >= kImpossible) m.cost = kImpossible;
  for (int i = 0; i < best.parts; ++i) m.then(best.part[i], best.times[i]);
}

// p, or no string when p is made of printable bytes alone: the terminal writes those as glyphs
// (wy370-tek's cuf1 is a space), so such a move would blank every cell it passes over. Cells are
// written again on purpose only by rewrite_to.
Prepared Presenter::mover(Prepared p) const {
  const std::string_view bytes = caps_[p];
  for (const char c : bytes)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return p;
  return {};
}

// LF and cud stop at, or scroll, the bottom of the scroll region: they are used only for a move
// from a known cursor that does not cross it.
bool Presenter::down_is_safe(int to) const {
  return region_ && !(cursor_->row <= region_->bottom && to > region_->bottom);
}

bool Presenter::up_is_safe(int to) const {
  return region_ && !(cursor_->row >= region_->top && to < region_->top);
}

}  // namespace terminal
