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
// them, switched to and from only between glyphs of the two sets (a move, el and ech work in
// either, and a blank is drawn in the ordinary set, since a terminal may show one in the
// alternate set as a glyph of its own); the set is off between updates. A terminal of 23 or 24 rows
// shows the screen with a row or two given up; one too small for it, a notice. The scroll region
// stays where the last scroll put it, so the next line step needs no region change; moves that the
// region could bend (LF, cud, cuu) are used only where it cannot.
//
// The update reads from present() down, each part after the one that calls it: this file holds
// present() and what only it calls, the notice, then the start, the output buffer, leave() and
// given_away(); update_scroll.cpp the scrolling; update_draw.cpp the drawing of rows with the
// attributes, the character set and the cursor moves it takes, kept in one file so that a line
// step's drawing stays inlined; update_parts.h what they share. What the terminal shows (its
// cells), where its cursor is, what its attributes, scroll region and cursor visibility are, and
// whether the alternate set is on, is each kept as a std::optional, empty while it is not known.
#include "console/terminal/update.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/terminal/give_back.h"
#include "console/terminal/update_parts.h"

namespace terminal {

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
  const bool rows_guessed = !shown_ && caps_.clear.len == 0;
  if (!shown_) {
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
// a way to clear, has this update draw every cell of s, whatever the terminal shows.
void Presenter::redraw_from_clear(const conio::Screen& s) {
  if (has_region()) out_.put(whole_region());
  region_ = Region{0, rows_ - 1};
  cursor_.reset();
  style_.reset();
  set_style(Style{});
  Shown& shown = shown_.emplace();  // its cells blank, as a Cell made anew is
  if (caps_.clear.len > 0) {
    put_clear();
    cursor_ = Position{0, 0};
    std::memset(shown.erased, true, sizeof shown.erased);
  } else {
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) shown.cells[r][c] = unlike(s.cells[r][c]);
    std::memset(shown.erased, false, sizeof shown.erased);
    blank_beyond_screen();
  }
}

// Blanks the part of a terminal larger than the screen, which no row drawing reaches: what a
// terminal that cannot clear showed there stays otherwise. Each row's part is cleared with el,
// or with spaces on a terminal without it.
void Presenter::blank_beyond_screen() {
  const Prepared down = caps_.ind.len > 0 ? caps_.ind : mover(caps_.cud1);
  use_set(Set::ordinary);  // the blanks in the ordinary set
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

// Shows the cursor where the screen has it, or hides it.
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
    put_clear();
    return;
  }
  for (int r = 0; r < rows_; ++r) {
    put_position(r, 0);
    if (caps_.el.len > 0) {
      put(caps_.el);
    } else if (caps_.ech(cols_).len > 0) {
      put(caps_.ech(cols_));
    } else {
      use_set(Set::ordinary);  // the blanks in the ordinary set
      const int end = r == rows_ - 1 && corner_scrolls() ? cols_ - 1 : cols_;
      for (int c = 0; c < end; ++c) out_.put(' ');
    }
  }
}

// Clears the whole terminal, the cursor to the top left: by clear the first time after the
// terminal was taken, when it shows what its user left there, else by erase, which on GNU
// screen's types hands nothing the updates drew to screen's history.
void Presenter::put_clear() {
  put(theirs_shown_ ? caps_.clear : caps_.erase);
  theirs_shown_ = false;
}

// Writes the cursor address of (row, col), also beyond the 80x25 the strings are prepared for.
void Presenter::put_position(int row, int col) {
  if (row < kRows && col < kCols) {
    put(caps_.cup(row, col));
    return;
  }
  char room[256];
  std::string larger;
  out_.put(caps_.filled_in(Param::cup, row, col, room, larger));
}

// ---- Start and size ------------------------------------------------------------------------

namespace {

// The alternate character set the presenter draws in: the one caps's acsc describes where the
// terminal enters and leaves it by two strings, neither of them sgr0's (which would enter it at
// every attribute change); none in UTF-8, whose terminals draw the glyphs themselves.
AlternateSet alternate_set_of(const Caps& caps, const GlyphSet& glyphs) {
  const std::string_view on = caps[caps.smacs], off = caps[caps.rmacs];
  if (glyphs.utf8() || on.empty() || off.empty() || on == off || on == caps[caps.sgr0]) return {};
  return AlternateSet(caps.acsc);
}

}  // namespace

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
    // A blank too is drawn in the ordinary set: a terminal may draw one in the alternate set as
    // a glyph of its own (mlterm draws a box).
    set_of_[b] = alternate ? Set::alternate : Set::ordinary;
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
  }
  resize(caps.term_rows > 0 ? caps.term_rows : kRows, caps.term_cols > 0 ? caps.term_cols : kCols);
}

void Presenter::resize(int rows, int cols) {
  rows_ = std::max(rows, 1);
  cols_ = std::max(cols, 1);
  if (rows_ <= kRows) {
    whole_region_ = caps_[caps_.csr(0, rows_ - 1)];
  } else {
    // A size beyond the prepared table: made now, in the room it needs; the old string stays
    // when the new one cannot be made.
    std::string made(std::size_t{1} << 10, '\0');
    const std::size_t n = region_string(caps_, 0, rows_ - 1, made.data(), made.size());
    if (n > made.size()) {
      made.resize(n);
      region_string(caps_, 0, rows_ - 1, made.data(), made.size());
    }
    if (n > 0) {
      made.resize(n);
      whole_region_ = std::move(made);
    }
  }
  forget();
}

void Presenter::forget() {
  shown_.reset();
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
  given_away();
}

void Presenter::given_away() {
  forget();
  enacs_due_ = true;     // whoever has the terminal next may change what the alternate set is
  theirs_shown_ = true;  // and what it shows
}

}  // namespace terminal
