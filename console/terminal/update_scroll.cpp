// The terminal update's scrolling: moves a block of rows that moved on the screen with the
// terminal's scroll region or line insert and delete, when that is cheaper than drawing them.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/terminal/update.h"
#include "console/terminal/update_parts.h"

namespace terminal {
namespace {

// Whether a row shows only cleared cells, as each row a scroll brings in does.
bool row_blank(const Cell* a, int cols) {
  for (int c = 0; c < cols; ++c)
    if (a[c].ch != kBlank.ch || a[c].attr != kBlank.attr) return false;
  return true;
}

}  // namespace

// ---- Scrolling -----------------------------------------------------------------------------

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
  const int above = region_above();
  if (has_region() && region_ && region_->top + above <= first && last <= region_->bottom &&
      region_->bottom < kRows && *region_ != Region{first - above, last})
    consider(region_->top + above, region_->bottom);
  consider(first, last);
  if (best_n == 0) return;
  // Drawing the rows where they are, counted only as far as it takes to lose to the scroll.
  int in_place = 0;
  for (int r = first; r <= last && in_place <= best; ++r)
    if (!same_row(s, r)) in_place += cost_to_draw(s, r);
  if (best >= in_place) return;
  scroll(s, best_top, best_bottom, best_n);
  // Rows of a wider region moved too, and may need drawing now.
  first = std::min(first, best_top);
  last = std::max(last, best_bottom);
}

bool Presenter::can_scroll(bool up) const {
  return (region_above() == 0 && region_scrolls(up)) ||
         ((caps_.dl1.len > 0 || caps_.dl(1).len > 0) && (caps_.il1.len > 0 || caps_.il(1).len > 0));
}

// Whether rows can be scrolled that way inside a scroll region.
bool Presenter::region_scrolls(bool up) const {
  return has_region() && region_ &&
         (up ? caps_.ind.len > 0 || caps_.indn(2).len > 0
             : caps_.ri.len > 0 || caps_.rin(2).len > 0);
}

bool Presenter::has_region() const {
  return caps_.csr(0, 0).len > 0;
}

// What drawing rows top..bottom costs after they are scrolled by n (up for n > 0), counted only
// until it reaches bound, where it can no longer be the cheapest.
int Presenter::cost_after_scroll(const conio::Screen& s, int top, int bottom, int n, int bound) {
  const int cols = std::min(cols_, kCols);
  const int k = std::abs(n);
  const int key_row = n > 0 ? top : bottom;
  // A block that really moved starts (or ends) with a row that was there before.
  if (!rows_equal(s.cells[key_row], shown_->cells[key_row + n], cols)) return kImpossible;
  // No region begins above the top row (GNU screen's types).
  if (top < region_above()) return kImpossible;
  int cost = scroll_overhead(top, bottom, k);
  for (int r = top; r <= bottom && cost < bound; ++r) {
    const int from = r + n;
    const bool same = from >= top && from <= bottom
                          ? rows_equal(s.cells[r], shown_->cells[from], cols)
                          : row_blank(s.cells[r], cols);
    if (!same) cost += cost_to_draw(s, r);
  }
  return cost;
}

// About the bytes a scroll of rows top..bottom by n costs before anything is drawn.
int Presenter::scroll_overhead(int top, int bottom, int n) const {
  if (!has_region()) return 2 * kRowMove + 2 * n * kLineChange;
  const int above = region_above();
  const int step = above > 0 ? kLineChange : std::max<int>(caps_.ind.len, 1);
  int cost = kRowMove + std::min(n * step, kMostScrollCost);
  if (region_ != Region{top - above, bottom})
    cost += static_cast<int>(caps_.csr(top - above, bottom).len) + kRowMove;
  return cost;
}

// About the bytes that drawing row r of s from a cleared row takes.
int Presenter::cost_to_draw(const conio::Screen& s, int r) {
  if (!draw_cost_[r]) {
    int cost = kRowMove;
    for (int c = 0, cols = std::min(cols_, kCols); c < cols; ++c)
      if (!erasable(s.cells[r][c])) cost += glyph_[s.cells[r][c].ch].len;
    draw_cost_[r] = cost;
  }
  return *draw_cost_[r];
}

// Scrolls rows top..bottom by n (up for n > 0) on the terminal and in shown_, on the way to s;
// the rows that come in are blank.
void Presenter::scroll(const conio::Screen& s, int top, int bottom, int n) {
  const bool up = n > 0;
  const int k = std::abs(n);
  set_style(Style{});  // a terminal may fill the new rows with the present background
  if (has_region() && region_above() > 0) {
    // Lines deleted or inserted at the block's first row, below the top of the region.
    set_region(top - region_above(), bottom);
    go_to(top, 0);
    const Prepared one = up ? caps_.dl1 : caps_.il1, many = up ? caps_.dl(k) : caps_.il(k);
    if (one.len > 0 && (many.len == 0 || one.len * static_cast<unsigned>(k) <= many.len))
      put_repeated(one, k);
    else
      put(many);
    // Terminals leave the cursor where it was or at the left edge: here both.
    cursor_ = Position{top, 0};
  } else if (region_scrolls(up)) {
    set_region(top, bottom);
    const int row = up ? bottom : top;
    go_to(row, cursor_ && cursor_->row == row ? cursor_->col : 0);
    const Prepared one = up ? caps_.ind : caps_.ri;
    const Prepared many = up ? caps_.indn(k) : caps_.rin(k);
    if (one.len == 0 || (k > 1 && many.len > 0 && many.len < one.len * k))
      put(many);
    else
      put_repeated(one, k);
  } else {
    auto change_lines = [&](Prepared one, Prepared many) {
      if (many.len > 0)
        put(many);
      else
        put_repeated(one, k);
      cursor_.reset();  // where the cursor is left differs between terminals
    };
    // Deleting lines pulls up everything below the block, inserting pushes it back down; both
    // act only inside the scroll region, which a scroll the other way may have left smaller.
    set_whole_region();
    const bool at_bottom = bottom >= rows_ - 1;
    if (up) {
      go_to(top, 0);
      change_lines(caps_.dl1, caps_.dl(k));
      if (!at_bottom) {
        go_to(bottom - k + 1, 0);
        change_lines(caps_.il1, caps_.il(k));
      }
    } else {
      if (!at_bottom) {
        go_to(bottom - k + 1, 0);
        change_lines(caps_.dl1, caps_.dl(k));
      }
      go_to(top, 0);
      change_lines(caps_.il1, caps_.il(k));
    }
  }
  // The rows move with what is known of them; those that come in are erased.
  const auto kept = static_cast<std::size_t>(bottom - top + 1 - k);
  const int from = up ? top + k : top, to = up ? top : top + k, fresh = up ? bottom - k + 1 : top;
  std::memmove(shown_->cells[to], shown_->cells[from], sizeof shown_->cells[0] * kept);
  std::memmove(shown_->erased[to], shown_->erased[from], sizeof shown_->erased[0] * kept);
  for (int r = fresh; r < fresh + k; ++r) {
    std::fill_n(shown_->cells[r], kCols, kBlank);
    std::fill_n(shown_->erased[r], kCols, true);
  }
  // A bottom-right cell that could not be drawn was taken as shown; moved up, where it can be,
  // this update draws it.
  if (up && bottom == rows_ - 1 && cols_ <= kCols && corner_undrawable()) {
    shown_->cells[bottom - k][cols_ - 1] = unlike(s.cells[bottom - k][cols_ - 1]);
    shown_->erased[bottom - k][cols_ - 1] = false;
  }
}

void Presenter::set_region(int top, int bottom) {
  if (region_ == Region{top, bottom}) return;
  put(caps_.csr(top, bottom));
  region_ = Region{top, bottom};
  cursor_.reset();  // where csr leaves the cursor differs between terminals
}

// Makes the whole screen the scroll region, at any size.
void Presenter::set_whole_region() {
  if (!has_region() || region_ == Region{0, rows_ - 1}) return;
  out_.put(whole_region());
  region_ = Region{0, rows_ - 1};
  cursor_.reset();
}

}  // namespace terminal
