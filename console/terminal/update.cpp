// The terminal update: compares the emulated screen with what the terminal is known to show and
// writes only the difference, in the terminal's own prepared strings.
//
// An update, in order: rows that moved as a block (the pane after a line or page step) are
// scrolled on the terminal with its scroll region, or with line insert and delete, when that is
// cheaper than drawing them; then each row that still differs is drawn cell by cell, reaching
// each changed cell by the cheapest cursor move, with a style change only where the style
// changes, erasing a blank rest of a row with el (never writing it: a mouse selection would copy
// the spaces), blank runs with ech and repeating a long run of one glyph with rep. Glyphs the
// locale's character set lacks are drawn in the terminal's alternate character set where it has
// them, switched to and from only between glyphs of the two sets (a blank, a move, el and ech
// work in either); the set is off between updates. A terminal of 23 or 24 rows shows the screen
// with a row or two given up; one too small for it, a notice. The scroll region stays where the
// last scroll put it, so the next line step needs no region change; moves that the region could
// bend (LF, cud, cuu) are used only where it cannot.
//
// The file reads from present() down, each part after the one that calls it; the start, the
// output buffer and leave() come last. What the terminal's cursor, attributes, scroll region and
// cursor visibility are, and whether the alternate set is on, is kept as a std::optional, empty
// while it is not known.
#include "console/terminal/update.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/terminal/give_back.h"
#include "console/terminal/tparm.h"

namespace terminal {
namespace {

using conio::Cell;
using conio::kCols;
using conio::kRows;

static_assert(sizeof(Cell) == 2, "rows are compared as bytes");

constexpr Cell kBlank{' ', conio::kLightGrey};  // what a cleared cell shows

// The costs the update weighs, in about the bytes each takes.
constexpr int kImpossible = 1 << 20;  // a move the terminal cannot make
constexpr int kRowMove = 4;           // reaching a row
constexpr int kLineChange = 4;        // inserting or deleting one line with il1 or dl1
constexpr int kMostScrollCost = 5;    // the scroll itself, n times ind but at most one indn
// How far the short forms are tried: cuf1, cub1, cud1 and cuu1 repeated at most this many
// times, and at most this many unchanged cells written again in place of a move.
constexpr int kMostSingleSteps = 4;
constexpr int kMostRewritten = 6;

// A cell that differs from c: what the terminal is taken to show where it shows nothing known.
Cell anything_but(const Cell& c) {
  return Cell{static_cast<unsigned char>(c.ch ^ 1), c.attr};
}

bool rows_equal(const Cell* a, const Cell* b, int cols) {
  return std::memcmp(a, b, sizeof(Cell) * static_cast<std::size_t>(cols)) == 0;
}

// The alternate character set the presenter draws in: the one caps's acsc describes where the
// terminal enters and leaves it by two strings, neither of them sgr0's (which would enter it at
// every attribute change); none in UTF-8, whose terminals draw the glyphs themselves.
AlternateSet alternate_set_of(const Caps& caps, const GlyphSet& glyphs) {
  const std::string_view on = caps[caps.smacs], off = caps[caps.rmacs];
  if (glyphs.utf8() || on.empty() || off.empty() || on == off || on == caps[caps.sgr0]) return {};
  return AlternateSet(caps.acsc);
}

bool row_blank(const Cell* a, int cols) {
  for (int c = 0; c < cols; ++c)
    if (a[c].ch != kBlank.ch || a[c].attr != kBlank.attr) return false;
  return true;
}

}  // namespace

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

// ---- The update ----------------------------------------------------------------------------

void Presenter::present(const conio::Screen& screen) {
  if (too_small()) {
    show_notice();
    return;
  }
  const conio::Screen& s = fit_rows(screen);
  const int rows = std::min(rows_, kRows);
  // A terminal that cannot clear is taken to differ from s everywhere, which tells nothing of
  // what it shows: no row of it can be scrolled into place then.
  const bool rows_guessed = !shown_known_ && caps_.clear.len == 0;
  if (!shown_known_) {
    hide_cursor();
    redraw_from_clear(s);
  }
  int first = 0;
  while (first < rows && same_row(s, first)) ++first;
  if (first < rows) {
    int last = rows - 1;
    while (last > first && same_row(s, last)) --last;
    std::fill_n(draw_cost_, kRows, std::nullopt);
    hide_cursor();
    if (!rows_guessed) scroll_if_worth(s, first, last);
    for (int r = first; r <= last; ++r)
      if (!same_row(s, r)) draw_row(s, r);
  }
  // Between updates the terminal is left in its ordinary attributes and character set, so that
  // nothing it prints of its own (and nothing after the end) comes out bold, coloured or as line
  // drawing.
  set_style(Style{});
  use_set(Set::ordinary);
  place_cursor(s);
}

// The screen as a terminal of fewer than 25 rows shows it, rows giving way from the bottom up. On
// 24 rows the key line, the only place that says how to leave, takes the place of the lower rule
// (row 24); on 23 one more row goes (second_to_give_way). The cursor stays on the row it stood
// on; on a row that gave way, on the row that took its place.
const conio::Screen& Presenter::fit_rows(const conio::Screen& s) {
  if (rows_ >= kRows) return s;
  bool gives_way[kRows] = {};
  gives_way[kRows - 2] = true;
  if (rows_ < kRows - 1) gives_way[second_to_give_way(s)] = true;
  const int y = std::clamp(s.y, 1, kRows);
  int to = 0, above = 0;
  for (int r = 0; r < kRows; ++r) {
    if (gives_way[r]) {
      if (r < y - 1) ++above;
      continue;
    }
    std::memcpy(fitted_.cells[to++], s.cells[r], sizeof s.cells[r]);
  }
  for (; to < kRows; ++to) std::fill_n(fitted_.cells[to], kCols, kBlank);  // never shown
  fitted_.x = s.x;
  fitted_.y = y - above;
  fitted_.cursor_visible = s.cursor_visible;
  return fitted_;
}

// The row (0-based) that gives way on 23 rows besides the lower rule: the upper rule (row 6)
// when it holds nothing but line glyphs and blanks, as on the message screen; else the lowest
// blank row above the lower rule, so that no text is lost where a blank row can go instead (the
// banner's text reaches row 8); else row 6 all the same. Told from the screen alone, so that
// every terminal of 23 rows gives up the same rows.
int Presenter::second_to_give_way(const conio::Screen& s) const {
  constexpr int kUpperRule = 5;
  auto blank = [](const Cell& c) { return c.ch == 0 || c.ch == ' ' || c.ch == 0xFF; };
  auto no_text = [&](const Cell& c) { return blank(c) || (c.ch >= 0xB3 && c.ch <= 0xDA); };
  auto looks_blank = [&](const Cell& c) { return blank(c) && (c.attr & 0x70) == 0; };
  if (std::all_of(s.cells[kUpperRule], s.cells[kUpperRule] + kCols, no_text)) return kUpperRule;
  for (int r = kRows - 3; r > kUpperRule; --r)
    if (std::all_of(s.cells[r], s.cells[r] + kCols, looks_blank)) return r;
  return kUpperRule;
}

void Presenter::hide_cursor() {
  if (cursor_shown_ == false) return;
  put(caps_.civis);
  cursor_shown_ = false;
}

// Clears the terminal and takes it to be blank, with the whole screen as scroll region; without
// a way to clear, takes every cell to differ from s.
void Presenter::redraw_from_clear(const conio::Screen& s) {
  if (has_region()) out_.put(whole_region());
  region_ = Region{0, rows_ - 1};
  cursor_.reset();
  style_.reset();
  set_style(Style{});
  if (caps_.clear.len > 0) {
    put(caps_.clear);
    cursor_ = Position{0, 0};
    for (auto& row : shown_) std::fill_n(row, kCols, kBlank);
    std::memset(erased_, true, sizeof erased_);
  } else {
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) shown_[r][c] = anything_but(s.cells[r][c]);
    std::memset(erased_, false, sizeof erased_);
    blank_beyond_screen();
  }
  shown_known_ = true;
}

// Blanks the part of a terminal larger than the screen, which no row drawing reaches: what a
// terminal that cannot clear showed there stays otherwise. Each row's part is cleared with el,
// or with spaces on a terminal without it.
void Presenter::blank_beyond_screen() {
  const Prepared down = caps_.ind.len > 0 ? caps_.ind : mover(caps_.cud1);
  use_set(set_of_[static_cast<unsigned char>(' ')]);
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
      put_repeated(down, r - kRows + 1);
    }
    if (caps_.el.len > 0) {
      put(caps_.el);
    } else {
      const int end = r == rows_ - 1 && corner_scrolls() ? cols_ - 1 : cols_;
      for (int c = from; c < end; ++c) out_.put(' ');
    }
    cursor_.reset();
  }
}

// Whether row r of screen is what the terminal shows.
bool Presenter::same_row(const conio::Screen& s, int r) const {
  return rows_equal(s.cells[r], shown_[r], std::min(cols_, kCols));
}

// ---- The notice --------------------------------------------------------------------------

// A notice's two lines: what the program needs, then the start of what the terminal is, which
// its size follows. The longest form whose lines fit; on one row, the two joined.
struct NoticeForm {
  const char* needs;
  const char* has;
};
constexpr NoticeForm kNoticeForms[] = {
    {"tarnwick needs 80x23", "this terminal is "},
    {"tarnwick needs 80x23", "this one is "},
    {"needs 80x23", "this is "},
    {"need 80x23", "have "},
    {"80x23", ""},
};

// Smaller than the 80 columns of the screen, or than its header, pane and key line.
bool Presenter::too_small() const {
  return rows_ < kRows - 2 || cols_ < kCols;
}

// Shows the notice of the size needed on a cleared terminal, the first time after a resize or
// after what it shows was forgotten: in the terminal's own colours, each line centred, nothing
// written but the text, the cursor hidden. A line that would end in the bottom-right cell of a
// terminal that scrolls there stops short of it; where no form fits, the shortest is clipped.
void Presenter::show_notice() {
  if (notice_shown_) return;
  notice_shown_ = true;
  hide_cursor();
  style_.reset();
  set_style(Style{});
  erase_whole_terminal();
  const int lines = rows_ > 1 ? 2 : 1, top = (rows_ - lines) / 2;
  auto room = [&](int line) { return cols_ - (top + line == rows_ - 1 && corner_scrolls()); };
  char text[2][80];
  int len[2] = {0, 0};
  for (const NoticeForm& form : kNoticeForms) {
    if (lines == 1) {
      len[0] =
          std::snprintf(text[0], sizeof text[0], "%s, %s%dx%d", form.needs, form.has, cols_, rows_);
      if (len[0] <= room(0)) break;
    } else {
      len[0] = std::snprintf(text[0], sizeof text[0], "%s", form.needs);
      len[1] = std::snprintf(text[1], sizeof text[1], "%s%dx%d", form.has, cols_, rows_);
      if (len[0] <= room(0) && len[1] <= room(1)) break;
    }
  }
  use_set(Set::ordinary);  // the notice is plain ASCII, in the ordinary set
  set_style(Style{});      // again where leaving the alternate set resets the attributes
  for (int i = 0; i < lines; ++i) {
    const int n = std::clamp(len[i], 0, std::max(room(i), 0));
    put_position(top + i, (room(i) - n) / 2);
    out_.put({text[i], static_cast<std::size_t>(n)});
  }
  cursor_.reset();
}

// Clears the terminal: with clear, else each row with el, ech or, where the terminal has none of
// them, with spaces (short of a bottom-right cell that would scroll).
void Presenter::erase_whole_terminal() {
  if (caps_.clear.len > 0) {
    put(caps_.clear);
    return;
  }
  for (int r = 0; r < rows_; ++r) {
    put_position(r, 0);
    if (caps_.el.len > 0) {
      put(caps_.el);
    } else if (caps_.ech(cols_).len > 0) {
      put(caps_.ech(cols_));
    } else {
      const int end = r == rows_ - 1 && corner_scrolls() ? cols_ - 1 : cols_;
      for (int c = 0; c < end; ++c) out_.put(' ');
    }
  }
}

// Writes the cursor address of (row, col), also beyond the 80x25 the strings are prepared for.
void Presenter::put_position(int row, int col) {
  if (row < kRows && col < kCols) {
    put(caps_.cup(row, col));
    return;
  }
  char room[256];
  const int params[2] = {row, col};
  const std::size_t n =
      tparm(caps_.source[static_cast<int>(Param::cup)].c_str(), params, 2, room, sizeof room);
  if (n <= sizeof room) out_.put({room, n});
}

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
  if (has_region() && region_ && region_->top <= first && last <= region_->bottom &&
      region_->bottom < kRows && *region_ != Region{first, last})
    consider(region_->top, region_->bottom);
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
  return region_scrolls(up) ||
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
  if (!rows_equal(s.cells[key_row], shown_[key_row + n], cols)) return kImpossible;
  int cost = scroll_overhead(top, bottom, k);
  for (int r = top; r <= bottom && cost < bound; ++r) {
    const int from = r + n;
    const bool same = from >= top && from <= bottom ? rows_equal(s.cells[r], shown_[from], cols)
                                                    : row_blank(s.cells[r], cols);
    if (!same) cost += cost_to_draw(s, r);
  }
  return cost;
}

// About the bytes a scroll of rows top..bottom by n costs before anything is drawn.
int Presenter::scroll_overhead(int top, int bottom, int n) const {
  if (!has_region()) return 2 * kRowMove + 2 * n * kLineChange;
  int cost = kRowMove + std::min(n * std::max<int>(caps_.ind.len, 1), kMostScrollCost);
  if (region_ != Region{top, bottom})
    cost += static_cast<int>(caps_.csr(top, bottom).len) + kRowMove;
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
  if (region_scrolls(up)) {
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
  std::memmove(shown_[to], shown_[from], sizeof shown_[0] * kept);
  std::memmove(erased_[to], erased_[from], sizeof erased_[0] * kept);
  for (int r = fresh; r < fresh + k; ++r) {
    std::fill_n(shown_[r], kCols, kBlank);
    std::fill_n(erased_[r], kCols, true);
  }
  // A bottom-right cell that could not be drawn was taken as shown; moved up, it is not.
  if (up && bottom == rows_ - 1 && cols_ <= kCols && corner_undrawable()) {
    shown_[bottom - k][cols_ - 1] = anything_but(s.cells[bottom - k][cols_ - 1]);
    erased_[bottom - k][cols_ - 1] = false;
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

// ---- Drawing -------------------------------------------------------------------------------

void Presenter::draw_row(const conio::Screen& s, int r) {
  const int cols = std::min(cols_, kCols);
  const Cell* want = s.cells[r];
  Cell* have = shown_[r];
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
        std::fill_n(erased_[r] + c, k, true);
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
      std::fill_n(erased_[r] + c + 1, k - 1, false);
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
  const bool* erased = erased_[r];
  int from = tail;
  while (from < cols && erased[from]) ++from;
  std::copy(want + tail, want + from, shown_[r] + tail);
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
  std::copy(want + at, want + cols, shown_[r] + at);
  std::fill(erased_[r] + at, erased_[r] + cols, true);
}

// Whether c looks like a cell that el or ech leaves: a blank in the ordinary attributes.
bool Presenter::erasable(const Cell& c) const {
  return blank_glyph_[c.ch] && plain_attr_[c.attr & 0x7F];
}

// Brings the cursor to (row, col), on the way along a row: writes the few unchanged cells between
// the cursor and col again when that is cheaper than a move, else moves.
void Presenter::move_or_rewrite(const Cell* want, int row, int col) {
  if (cursor_ && row == cursor_->row) {
    if (col == cursor_->col) return;  // as along a run of changed cells
    if (col > cursor_->col && col - cursor_->col <= kMostRewritten && style_ &&
        rewrite_to(want, col))
      return;
  }
  go_to(row, col);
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
  std::fill(erased_[cursor_->row] + from, erased_[cursor_->row] + col, false);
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
      shown_[row][col] = c;
      erased_[row][col] = false;
      cursor_.reset();
      return;
    }
  }
  ready_for(c);
  if (g.len == 1)
    out_.put(g.bytes[0]);
  else
    out_.put({g.bytes, g.len});
  shown_[row][col] = c;
  erased_[row][col] = false;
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

// Whether byte's glyph is drawn in the character set the terminal is in now.
inline bool Presenter::in_present_set(unsigned char byte) const {
  return set_of_[byte] == Set::either || alternate_on_ == (set_of_[byte] == Set::alternate);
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

// ---- Attributes, the character set and the cursor's visibility --------------------------------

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

// Writes what takes the terminal's attributes back to its ordinary ones from style_: sgr0, and op
// where colours may be set, since not every terminal's sgr0 takes the colours back as well.
void Presenter::put_attribute_reset() {
  put(caps_.sgr0);
  if (!style_ || style_->fg >= 0 || style_->bg >= 0) put(caps_.op);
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
  if (!uses_alternate_ || set == Set::either || alternate_on_ == (set == Set::alternate)) return;
  if (set == Set::alternate && enacs_due_) {
    put(caps_.enacs);
    enacs_due_ = false;
  }
  put(set == Set::alternate ? caps_.smacs : caps_.rmacs);
  alternate_on_ = set == Set::alternate;
  if (set == Set::ordinary && switch_resets_style_) style_.reset();
}

void Presenter::place_cursor(const conio::Screen& s) {
  if (!s.cursor_visible) {
    hide_cursor();
    return;
  }
  const int rows = std::min(rows_, kRows), cols = std::min(cols_, kCols);
  go_to(std::clamp(s.y, 1, rows) - 1, std::clamp(s.x, 1, cols) - 1);
  if (cursor_shown_ != true) {
    put(caps_.cnorm);
    cursor_shown_ = true;
  }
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

void Presenter::put_repeated(Prepared p, int n) {
  for (int i = 0; i < n; ++i) put(p);
}

// ---- Start and size ------------------------------------------------------------------------

Presenter::Presenter(const Caps& caps, const GlyphSet& glyphs, Output& out)
    : caps_(caps), out_(out) {
  const Palette palette = palette_of(caps);
  for (int a = 0; a < 128; ++a) {
    style_of_attr_[a] = style_of(static_cast<unsigned char>(a), palette);
    plain_attr_[a] = style_of_attr_[a] == Style{};
  }
  const AlternateSet acs = alternate_set_of(caps, glyphs);
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    GlyphBytes& g = glyph_[b] = glyphs[byte];
    const bool alternate = glyphs.stand_in(byte) && acs[byte] != 0;
    if (alternate) g = GlyphBytes{{acs[byte]}, 1};
    uses_alternate_ = uses_alternate_ || alternate;
    blank_glyph_[b] = g.len == 1 && g.bytes[0] == ' ';
    set_of_[b] = alternate                              ? Set::alternate
                 : blank_glyph_[b] && acs.space_blank() ? Set::either
                                                        : Set::ordinary;
    // Many terminals that claim rep repeat only ASCII characters (tmux) or nothing at all, and
    // in a UTF-8 locale the terminal is most likely such an emulator: there rep is not used.
    repeatable_[b] = !glyphs.utf8() && g.len == 1 && static_cast<unsigned char>(g.bytes[0]) < 0x80;
  }
  if (uses_alternate_) {
    const std::string_view sgr0 = caps[caps.sgr0], on = caps[caps.smacs], off = caps[caps.rmacs];
    const auto last = [&](std::string_view s) {
      const std::size_t at = sgr0.rfind(s);
      return at == std::string_view::npos ? -1L : static_cast<long>(at);
    };
    const long ends = last(off), starts = last(on);
    sgr0_set_ = ends > starts ? Sgr0Set::ends : starts > ends ? Sgr0Set::starts : Sgr0Set::keeps;
    switch_resets_style_ = !sgr0.empty() && off.find(sgr0) != std::string_view::npos;
  } else {
    std::fill_n(set_of_, 256, Set::either);
  }
  resize(caps.term_rows > 0 ? caps.term_rows : kRows, caps.term_cols > 0 ? caps.term_cols : kCols);
}

void Presenter::resize(int rows, int cols) {
  rows_ = std::max(rows, 1);
  cols_ = std::max(cols, 1);
  if (rows_ <= kRows) {
    whole_region_ = caps_[caps_.csr(0, rows_ - 1)];
  } else {
    // A size beyond the prepared table: made now, with the room Caps gives its own strings; the
    // old string stays when the new one cannot be made.
    std::string made;
    for (const std::size_t room : {std::size_t{1} << 10, std::size_t{1} << 16}) {
      made.resize(room);
      const std::size_t n = region_string(caps_, 0, rows_ - 1, made.data(), made.size());
      if (n == 0) continue;
      made.resize(n);
      whole_region_ = std::move(made);
      break;
    }
  }
  forget();
}

void Presenter::forget() {
  shown_known_ = false;
  notice_shown_ = false;
  cursor_.reset();
  style_.reset();
  region_.reset();
  cursor_shown_.reset();
  alternate_on_.reset();
}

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
  send_(context_, buf_, n);
}

// ---- The end -------------------------------------------------------------------------------

void Presenter::leave() {
  const bool plain = style_ == Style{};
  GiveBack steps;  // only what the updates changed
  steps.attributes = !plain;
  steps.colours = !plain && (!style_ || style_->fg >= 0 || style_->bg >= 0);
  steps.charset = uses_alternate_ && alternate_on_ != false;
  steps.region = has_region() && region_ != Region{0, rows_ - 1};
  // The notice goes with the program, also from a terminal without an alternate screen.
  if (notice_shown_ && caps_.clear.len == 0) erase_whole_terminal();
  steps.clear = notice_shown_;
  write_give_back(caps_, whole_region(), steps, [this](std::string_view s) { out_.put(s); });
  forget();
  enacs_due_ = true;  // whoever has the terminal next may change what the alternate set is
}

}  // namespace terminal
